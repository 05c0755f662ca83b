#!/usr/bin/env bash
# Runs a command in a private Xvfb display with openbox as window manager, and ends both after it:
# JUCE registers WM_DELETE_WINDOW only when a window manager runs, so the close button reaches the
# app's shutdown as it does on a desktop. Exits with the command's code.
#   scripts/in-xvfb.sh COMMAND [ARG...]
set -uo pipefail
source "$(dirname "$0")/xvfb.sh"
cleanup() {
  [ -n "${wm_pid:-}" ] && kill "$wm_pid" 2>/dev/null
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null
  wait 2>/dev/null
}
trap cleanup EXIT
start_xvfb 99 || { echo "in-xvfb: Xvfb did not start" >&2; exit 1; }
openbox >/dev/null 2>&1 &
wm_pid=$!
for _ in $(seq 100); do wmctrl -m >/dev/null 2>&1 && break; sleep 0.1; done
# openbox answers before it has finished starting; a window mapped in that moment can come up
# at the manager's default size.
sleep 2
"$@"
