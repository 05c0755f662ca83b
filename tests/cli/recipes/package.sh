#!/usr/bin/env bash
# Makes the Debian package of this build for the recipe tests, as a user does (cpack -G DEB), into
# OUT_FOLDER, replacing what an earlier run left there.
# Usage: package.sh BUILD_FOLDER OUT_FOLDER
set -euo pipefail
build=$(realpath "$1")
out=$2
rm -rf "$out"
mkdir -p "$out"
out=$(realpath "$out")
log="$out/cpack.log"
(cd "$out" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$out/pkg") >"$log" 2>&1 ||
  { cat "$log"; echo "package: cpack failed" >&2; exit 1; }
mv "$out"/pkg/*.deb "$out/"
rm -rf "$out/pkg" "$out/_CPack_Packages"
ls "$out"/*.deb
