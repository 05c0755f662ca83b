#!/usr/bin/env bash
# Runs the end-to-end tests (ctest label e2e) of a build folder in a private Xvfb display with
# openbox as window manager: JUCE registers WM_DELETE_WINDOW only when a window manager runs,
# so the close button reaches the app's shutdown as it does on a desktop.
set -uo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."

display_number=99
while [ -e "/tmp/.X11-unix/X$display_number" ] || [ -e "/tmp/.X$display_number-lock" ]; do
  display_number=$((display_number + 1))
done
export DISPLAY=":$display_number"

Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
xvfb_pid=$!
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT

for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
openbox >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
# openbox answers before it has finished starting; a window mapped in that moment can come up
# at the manager's default size.
sleep 2

(cd "$build" && ctest -L e2e --output-on-failure) 2>&1 | tee "$build/ctest-e2e.log"
exit "${PIPESTATUS[0]}"
