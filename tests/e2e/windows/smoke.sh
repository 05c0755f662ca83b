#!/usr/bin/env bash
# The Windows program under Wine: opens "Zarn Sign Tool", takes an OLE drag and drop of a project
# onto its window as the shell does it, signs the project with a key from the user's documents
# folder, and quits with exit code 0 when asked to close.
# Usage: smoke.sh <app.exe> <zarn_win_drop.exe>   (Wine and a display set up by test-windows.sh)
set -uo pipefail
app=$1
drop=$2
title="Zarn Sign Tool"
signer="Smoke Signer"
key_name="SmokeKey$$"
header="; ------- Zarn Orvane: signed project file"
work=$(mktemp -d)
app_pid=
key_file=
settings_file=
cleanup() {
  [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null
  [ -n "$key_file" ] && rm -f "$key_file"
  [ -n "$settings_file" ] && rm -f "$settings_file"
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "smoke: $*" >&2; [ -f "$work/app.log" ] && cat "$work/app.log" >&2; exit 1; }

# A folder of the Wine user, as a Linux path.
wine_folder() {
  local windows
  windows=$(wine cmd /c echo "%$1%" 2>/dev/null | tr -d '\r') && [ -n "$windows" ] || return 1
  winepath -u "$windows" 2>/dev/null
}

# Base64 of the PKCS #8 DER form of a fresh 1024-bit RSA key; key files take only 844 characters,
# and the DER length varies with the numbers' leading bytes.
key_text() {
  local text
  for _ in $(seq 100); do
    text=$(openssl genpkey -algorithm RSA -pkeyopt rsa_keygen_bits:1024 2>/dev/null |
           openssl pkcs8 -topk8 -nocrypt -outform DER | base64 -w0)
    [ ${#text} -eq 844 ] && { echo "$text"; return 0; }
  done
  return 1
}

profile=$(wine_folder USERPROFILE) || fail "no user profile folder in the Wine prefix"
app_data=$(wine_folder APPDATA) || fail "no application data folder in the Wine prefix"
docs="$profile/Documents"
# test-windows.sh makes the profile's folders real folders of the prefix; Wine's default links
# them to the Linux home, which the test must not write into.
[ -d "$docs" ] && [ ! -L "$docs" ] || fail "$docs is not a folder of the Wine prefix"

text=$(key_text) || fail "openssl gave no key text of 844 characters"
key_file="$docs/$key_name.zovk"
printf '[Keys]\nName1=%s\nDisplayName1=Smoke test key\nKey1=%s\n' "$key_name" "$text" >"$key_file"
# The settings file is named after the program file.
settings_file="$app_data/Zarn/$(basename "${app%.*}").zovs"
mkdir -p "$(dirname "$settings_file")"
printf '[Current]\nSignerName=%s\n' "$signer" >"$settings_file"

project="$work/smoke.zovp"
printf '[Project]\nName=smoke\n' >"$project"
wine "$app" >"$work/app.log" 2>&1 &
app_pid=$!

wine "$drop" wait "$title" 60000 || fail "the window did not open"
answer=$(wine "$drop" drop "$title" "$(winepath -w "$project")" | tr -d '\r') ||
  fail "the drag and drop did not complete"
[ "$answer" = accepted ] || fail "the window $answer the dropped project"

# Signing runs on a worker thread; the file is replaced by a rename, so it is whole once it shows.
for _ in $(seq 300); do
  [ "$(head -n 1 "$project" | tr -d '\r')" = "$header" ] && break
  sleep 0.1
done
[ "$(head -n 1 "$project" | tr -d '\r')" = "$header" ] || fail "the project was not signed: $(cat "$project")"
for line in "SigName-1=$key_name" "SignedBy-1=$signer"; do
  grep -qxF "$line" "$project" || fail "the signed project lacks the line $line: $(cat "$project")"
done
grep -qE '^Signature-1=.+' "$project" || fail "the signed project has no signature: $(cat "$project")"

kill -0 "$app_pid" 2>/dev/null || fail "the program ended during the drop"
wine "$drop" close "$title" 20000 || fail "the window did not close"
wait "$app_pid"
code=$?
app_pid=
[ "$code" -eq 0 ] || fail "exit code $code"
echo "smoke: ok (the window accepted the project and signed it)"
