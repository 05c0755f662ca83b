#!/usr/bin/env bash
# Builds the .zip of the MinGW build with CPack and checks that it holds both programs.
# Usage: zip_package.sh BUILD_FOLDER
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; echo "zip_package: cpack failed" >&2; exit 1; }
zip=$(ls "$work"/pkg/*.zip)
listing=$(python3 -m zipfile -l "$zip")
for program in "bin/zarnsign.exe" "bin/Zarn Sign Tool.exe"; do
  grep -qF "$program" <<<"$listing" || { echo "zip_package: $program is not in $(basename "$zip")" >&2; exit 1; }
done
echo "zip_package: $(basename "$zip") holds both programs"
