#!/usr/bin/env bash
# The Windows program under Wine: opens "Zarn Sign Tool", goes through an OLE drag and drop of a
# project onto its window as the shell does it, and quits with exit code 0 when asked to close.
# Usage: smoke.sh <app.exe> <zarn_win_drop.exe>   (Wine and a display set up by test-windows.sh)
set -u
app=$1
drop=$2
title="Zarn Sign Tool"
work=$(mktemp -d)
app_pid=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "smoke: $*" >&2; [ -f "$work/app.log" ] && cat "$work/app.log" >&2; exit 1; }

printf '[Project]\nName=smoke\n' >"$work/smoke.zovp"
wine "$app" >"$work/app.log" 2>&1 &
app_pid=$!

wine "$drop" wait "$title" 60000 || fail "the window did not open"
answer=$(wine "$drop" drop "$title" "$(winepath -w "$work/smoke.zovp")" | tr -d '\r') ||
  fail "the drag and drop did not complete"
echo "smoke: the window $answer the dropped project"
kill -0 "$app_pid" 2>/dev/null || fail "the program ended during the drop"
wine "$drop" close "$title" 20000 || fail "the window did not close"
wait "$app_pid"
code=$?
app_pid=
[ "$code" -eq 0 ] || fail "exit code $code"
echo "smoke: ok"
