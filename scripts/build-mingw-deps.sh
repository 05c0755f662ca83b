#!/usr/bin/env bash
# Cross-builds static libpng and libjpeg-turbo for x86_64-w64-mingw32 from Debian's source
# packages. Debian's JUCE uses the system's image libraries instead of its bundled copies, and
# Debian ships no MinGW build of them.
#
# Usage: scripts/build-mingw-deps.sh [prefix]
#   prefix defaults to $ZARN_MINGW_PREFIX or ~/.cache/zarn-mingw/prefix. Does nothing when the
#   prefix already holds this script's build.
#
# The deb-src entries are derived at run time from the machine's own apt sources and live in a
# private apt configuration beside the prefix; the system's apt configuration is never touched.
set -euo pipefail

host=x86_64-w64-mingw32
prefix="${1:-${ZARN_MINGW_PREFIX:-$HOME/.cache/zarn-mingw/prefix}}"
prefix="$(mkdir -p "$prefix" && cd "$prefix" && pwd)"
work="$(dirname "$prefix")/work"
stamp="$prefix/.zarn-mingw-deps-2"

if [ -f "$stamp" ]; then
  exit 0
fi

for tool in "$host-gcc-posix" "$host-ar" "$host-ranlib" cmake dpkg-source; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh windows" >&2; exit 1; }
done
zlib_dir=/usr/$host
[ -f "$zlib_dir/lib/libz.a" ] || { echo "missing $zlib_dir/lib/libz.a (libz-mingw-w64-dev)" >&2; exit 1; }

jobs="${ZARN_JOBS:-2}"
rm -rf "$work"
mkdir -p "$work"/apt/{sources.list.d,lists/partial,cache/archives/partial} "$work"/src

# ---- Private apt configuration with deb-src twins of the system's deb entries ----------
: > "$work/apt/sources.list"
shopt -s nullglob
for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
  [ -f "$f" ] || continue
  sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >> "$work/apt/sources.list"
done
for f in /etc/apt/sources.list.d/*.sources; do
  # deb822 stanzas: keep the enabled ones that carry binary packages, as source stanzas.
  awk 'BEGIN { RS=""; ORS="\n\n" }
       /(^|\n)Types:[^\n]*deb([ \t]|\n|$)/ && !/(^|\n)Enabled:[ \t]*no/ {
         sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
    "$f" > "$work/apt/sources.list.d/$(basename "$f")"
done
shopt -u nullglob

apt_opts=(
  -o "Dir::Etc::sourcelist=$work/apt/sources.list"
  -o "Dir::Etc::sourceparts=$work/apt/sources.list.d"
  -o "Dir::State::Lists=$work/apt/lists"
  -o "Dir::Cache=$work/apt/cache"
  -o "Dir::Cache::pkgcache=" -o "Dir::Cache::srcpkgcache="
  -o "APT::Sandbox::User=root"
  -o "Debug::NoLocking=1"
)
echo "== apt-get update (source indices, private configuration)"
apt-get "${apt_opts[@]}" -qq update
# A mirror may lack the newest source upload of a package: fall back to older versions.
fetch_source() {
  local package="$1" version
  for version in $(apt-cache "${apt_opts[@]}" showsrc "$package" | sed -n 's/^Version: //p' |
                   sort -u -r -V); do
    echo "== apt-get source $package=$version"
    if (cd "$work/src" && apt-get "${apt_opts[@]}" -qq source "$package=$version" >/dev/null 2>&1); then
      return 0
    fi
  done
  echo "cannot fetch the source of $package" >&2
  return 1
}
fetch_source libpng1.6
fetch_source libjpeg-turbo

png_src="$(find "$work/src" -maxdepth 1 -type d -name 'libpng1.6-*' | head -1)"
jpeg_src="$(find "$work/src" -maxdepth 1 -type d -name 'libjpeg-turbo-*' | head -1)"
[ -n "$png_src" ] && [ -n "$jpeg_src" ] || { echo "source packages not unpacked" >&2; exit 1; }

# ---- A CMake toolchain for the plain C libraries -------------------------------------
toolchain="$work/toolchain.cmake"
cat > "$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)

# ---- libjpeg-turbo ---------------------------------------------------------------------
echo "== libjpeg-turbo ($(basename "$jpeg_src"))"
nice cmake -S "$jpeg_src" -B "$work/build-jpeg" "${common[@]}" \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
  -DWITH_JAVA=OFF -Wno-dev >/dev/null
nice cmake --build "$work/build-jpeg" -j "$jobs" --target jpeg-static >/dev/null
mkdir -p "$prefix/include" "$prefix/lib"
cp "$work/build-jpeg/libjpeg.a" "$prefix/lib/libjpeg.a"
# JUCE compiles the loader with JPEG_INTERNALS, which pulls in jpegint.h.
for h in jpeglib.h jmorecfg.h jerror.h jpegint.h; do cp "$jpeg_src/$h" "$prefix/include/"; done
# The library is built with the Windows boolean of jconfig.h (unsigned char), but jconfig.h
# skips that typedef when rpcndr.h was read first; JUCE includes jpeglib.h inside a namespace
# after <windows.h>, which then has no 'boolean' of its own. Make the typedef unconditional.
sed '/^#ifndef __RPCNDR_H__/{N;N;s/^[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
  "$work/build-jpeg/jconfig.h" > "$prefix/include/jconfig.h"
if grep -q RPCNDR "$prefix/include/jconfig.h" ||
   ! grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"; then
  echo "unexpected jconfig.h layout: cannot fix its boolean typedef" >&2
  exit 1
fi

# ---- libpng ------------------------------------------------------------------------------
echo "== libpng ($(basename "$png_src"))"
nice cmake -S "$png_src" -B "$work/build-png" "${common[@]}" \
  -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF -DPNG_BUILD_ZLIB=OFF \
  -DSKIP_INSTALL_EXECUTABLES=ON -DSKIP_INSTALL_PROGRAMS=ON -DSKIP_INSTALL_FILES=ON \
  -DZLIB_INCLUDE_DIR="$zlib_dir/include" -DZLIB_LIBRARY="$zlib_dir/lib/libz.a" >/dev/null
nice cmake --build "$work/build-png" -j "$jobs" --target png_static >/dev/null
png_lib="$(find "$work/build-png" -maxdepth 1 -name 'libpng*.a' | head -1)"
cp "$png_lib" "$prefix/lib/libpng.a"
cp "$png_src/png.h" "$png_src/pngconf.h" "$work/build-png/pnglibconf.h" "$prefix/include/"

rm -rf "$work"
echo "$(basename "$png_src") $(basename "$jpeg_src")" > "$stamp"
echo "== MinGW image libraries installed in $prefix"
