#!/usr/bin/env bash
# Runs the end-to-end tests (ctest label e2e) of a build folder in a private Xvfb display with
# openbox as window manager: JUCE registers WM_DELETE_WINDOW only when a window manager runs,
# so the close button reaches the app's shutdown as it does on a desktop.
set -uo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."

source scripts/xvfb.sh
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
start_xvfb 99 || { echo "test-e2e: Xvfb did not start" >&2; exit 1; }
openbox >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
# openbox answers before it has finished starting; a window mapped in that moment can come up
# at the manager's default size.
sleep 2

(cd "$build" && ctest -L e2e --output-on-failure) 2>&1 | tee "$build/ctest-e2e.log"
exit "${PIPESTATUS[0]}"
