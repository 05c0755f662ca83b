#!/usr/bin/env bash
# Installs a build into a fresh prefix and checks what lands there, then builds the .deb with
# CPack and checks its contents and dependencies.
# Usage: install_package.sh BUILD_FOLDER
set -euo pipefail
build=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "install_package: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$work/usr" >/dev/null
for file in "bin/zarnsign" "bin/Zarn Sign Tool" share/applications/zarn-sign-tool.desktop \
            share/icons/hicolor/256x256/apps/zarn-sign-tool.png share/man/man1/zarnsign.1; do
  [ -s "$work/usr/$file" ] || fail "not installed: $file"
done
[ -x "$work/usr/bin/zarnsign" ] && [ -x "$work/usr/bin/Zarn Sign Tool" ] || fail "programs are not executable"
"$work/usr/bin/zarnsign" --version | grep -qx 'zarnsign [0-9.]*' || fail "installed zarnsign does not run"
grep -qx 'Exec="/usr/local/bin/Zarn Sign Tool"\|Exec=".*/bin/Zarn Sign Tool"' \
  "$work/usr/share/applications/zarn-sign-tool.desktop" || fail "desktop entry does not start the window"
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$work/usr/share/applications/zarn-sign-tool.desktop" || fail "invalid desktop entry"
fi
# The command line links no GUI library.
if ldd "$work/usr/bin/zarnsign" | grep -Eq 'libX11|libfreetype|libGL|libpng'; then
  fail "zarnsign links a GUI library"
fi

(cd "$work" && cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
deb=$(ls "$work"/pkg/*.deb)
contents=$(dpkg-deb -c "$deb")
for file in ./usr/bin/zarnsign "./usr/bin/Zarn Sign Tool" ./usr/share/applications/zarn-sign-tool.desktop \
            ./usr/share/man/man1/zarnsign.1; do
  grep -qF "$file" <<<"$contents" || fail "not in the package: $file"
done
depends=$(dpkg-deb -f "$deb" Depends)
for library in libssl3 libc6 libfreetype6 libx11-6; do
  grep -q "$library" <<<"$depends" || fail "the package does not depend on $library: $depends"
done
echo "install_package: installed and packaged $(basename "$deb")"
