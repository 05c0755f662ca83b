#!/usr/bin/env bash
# Cross-builds static libpng, libjpeg-turbo and OpenSSL's libcrypto for x86_64-w64-mingw32 from
# Debian's source packages. Debian's JUCE uses the system's image libraries instead of its
# bundled copies, the crypto tests check against OpenSSL, and Debian ships no MinGW build of
# any of them.
#
# Usage: scripts/build-mingw-deps.sh [prefix]
#   prefix defaults to $ZARN_MINGW_PREFIX or ~/.cache/zarn-mingw/prefix. A library already built
#   into the prefix by this script is skipped. ZARN_MINGW_LIBS names the libraries (default
#   "jpeg png openssl"; the Windows benchmarks add "benchmark", Google Benchmark).
#
# The deb-src entries are derived at run time from the machine's own apt sources and live in a
# private apt configuration beside the prefix; the system's apt configuration is never touched.
set -euo pipefail

host=x86_64-w64-mingw32
prefix="${1:-${ZARN_MINGW_PREFIX:-$HOME/.cache/zarn-mingw/prefix}}"
prefix="$(mkdir -p "$prefix" && cd "$prefix" && pwd)"
work="$(dirname "$prefix")/work"
logs="$(dirname "$prefix")/logs"
# Raise a library's number when the way it is built changes.
declare -A stamps=([jpeg]=.built-jpeg-1 [png]=.built-png-1 [openssl]=.built-openssl-3
                   [benchmark]=.built-benchmark-1)

wanted=()
for lib in ${ZARN_MINGW_LIBS:-jpeg png openssl}; do
  [ -n "${stamps[$lib]:-}" ] || { echo "unknown library: $lib" >&2; exit 2; }
  [ -f "$prefix/${stamps[$lib]}" ] || wanted+=("$lib")
done
[ ${#wanted[@]} -eq 0 ] && exit 0

for tool in "$host-gcc-posix" "$host-ar" "$host-ranlib" "$host-windres" cmake make perl dpkg-source; do
  command -v "$tool" >/dev/null || { echo "missing $tool: run scripts/install-deps.sh windows" >&2; exit 1; }
done
zlib_dir=/usr/$host
[ -f "$zlib_dir/lib/libz.a" ] || { echo "missing $zlib_dir/lib/libz.a (libz-mingw-w64-dev)" >&2; exit 1; }

jobs="${ZARN_JOBS:-2}"
rm -rf "$work" "$logs"
mkdir -p "$work"/apt/{sources.list.d,lists/partial,cache/archives/partial} "$work"/src \
         "$prefix/include" "$prefix/lib" "$logs"
trap 'rm -rf "$work"' EXIT

# Runs one build step at low priority with its output, compiler warnings of the foreign sources
# included, in the library's log; shows the log's end when the step fails.
log=/dev/null
step() {
  nice "$@" >>"$log" 2>&1 || { echo "failed: $* (log: $log)" >&2; tail -n 40 "$log" >&2; return 1; }
}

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

# Fetches and unpacks a source package; prints its folder. A mirror may lack the newest
# source upload of a package: older versions are tried in turn.
fetch_source() {
  local package="$1" version folder
  for version in $(apt-cache "${apt_opts[@]}" showsrc "$package" | sed -n 's/^Version: //p' |
                   sort -u -r -V); do
    echo "== apt-get source $package=$version" >&2
    rm -rf "$work/src/$package"
    mkdir -p "$work/src/$package"
    if (cd "$work/src/$package" && apt-get "${apt_opts[@]}" -qq source "$package=$version" >/dev/null 2>&1); then
      folder="$(find "$work/src/$package" -mindepth 1 -maxdepth 1 -type d | head -1)"
      [ -n "$folder" ] && { echo "$folder"; return 0; }
    fi
  done
  echo "cannot fetch the source of $package" >&2
  return 1
}

# ---- A CMake toolchain for the plain C libraries -------------------------------------
toolchain="$work/toolchain.cmake"
cat > "$toolchain" <<EOF
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER $host-gcc-posix)
set(CMAKE_CXX_COMPILER $host-g++-posix)
set(CMAKE_RC_COMPILER $host-windres)
set(CMAKE_FIND_ROOT_PATH /usr/$host $prefix)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
EOF
common=(-G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_POSITION_INDEPENDENT_CODE=OFF)

# ---- libjpeg-turbo ---------------------------------------------------------------------
build_jpeg() {
  local src
  src="$(fetch_source libjpeg-turbo)"
  echo "== libjpeg-turbo ($(basename "$src"))"
  step cmake -S "$src" -B "$work/build-jpeg" "${common[@]}" \
    -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_SIMD=OFF -DWITH_TURBOJPEG=OFF \
    -DWITH_JAVA=OFF -Wno-dev
  step cmake --build "$work/build-jpeg" -j "$jobs" --target jpeg-static
  cp "$work/build-jpeg/libjpeg.a" "$prefix/lib/libjpeg.a"
  # JUCE compiles the loader with JPEG_INTERNALS, which pulls in jpegint.h.
  for h in jpeglib.h jmorecfg.h jerror.h jpegint.h; do cp "$src/$h" "$prefix/include/"; done
  # The library is built with the Windows boolean of jconfig.h (unsigned char), but jconfig.h
  # skips that typedef when rpcndr.h was read first; JUCE includes jpeglib.h inside a namespace
  # after <windows.h>, which then has no 'boolean' of its own. Make the typedef unconditional.
  sed '/^#ifndef __RPCNDR_H__/{N;N;s/^[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
    "$work/build-jpeg/jconfig.h" > "$prefix/include/jconfig.h"
  if grep -q RPCNDR "$prefix/include/jconfig.h" ||
     ! grep -q '^typedef unsigned char boolean;' "$prefix/include/jconfig.h"; then
    echo "unexpected jconfig.h layout: cannot fix its boolean typedef" >&2
    return 1
  fi
}

# ---- libpng ------------------------------------------------------------------------------
build_png() {
  local src lib
  src="$(fetch_source libpng1.6)"
  echo "== libpng ($(basename "$src"))"
  step cmake -S "$src" -B "$work/build-png" "${common[@]}" \
    -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_TESTS=OFF -DPNG_EXECUTABLES=OFF \
    -DZLIB_INCLUDE_DIR="$zlib_dir/include" -DZLIB_LIBRARY="$zlib_dir/lib/libz.a"
  step cmake --build "$work/build-png" -j "$jobs" --target png_static
  lib="$(find "$work/build-png" -maxdepth 1 -name 'libpng*.a' | head -1)"
  cp "$lib" "$prefix/lib/libpng.a"
  cp "$src/png.h" "$src/pngconf.h" "$work/build-png/pnglibconf.h" "$prefix/include/"
}

# ---- OpenSSL's libcrypto (the program's arithmetic and ciphers, the tests' reference) -----
build_openssl() {
  local src
  src="$(fetch_source openssl)"
  echo "== libcrypto ($(basename "$src"))"
  # Only RSA, SHA-1, AES and the DER codecs are needed; dropping the rest shortens the build.
  # The assembler paths (AES-NI, SHA extensions, Montgomery multiplication) stay on: the
  # program's speed rests on them.
  (cd "$src" &&
   step env CC="$host-gcc-posix" AR="$host-ar" RANLIB="$host-ranlib" RC="$host-windres" \
     perl Configure mingw64 no-shared no-tests no-module no-dso \
       no-engine no-comp no-legacy no-idea no-camellia no-seed no-bf no-cast no-rc2 no-rc4 \
       no-rc5 no-md4 no-mdc2 no-whirlpool no-sm2 no-sm3 no-sm4 no-aria no-srp no-ct no-ocsp \
       no-ts no-cms no-siphash no-scrypt no-gost no-dtls no-ssl3 no-tls1 no-tls1_1 \
       no-ec no-dh no-dsa no-des no-cmp no-chacha no-poly1305 no-blake2 no-ocb no-siv \
       no-rfc3779 no-sock no-srtp no-psk \
       --prefix="$prefix" --libdir=lib &&
   step make -j "$jobs" build_generated &&
   step make -j "$jobs" libcrypto.a)
  cp "$src/libcrypto.a" "$prefix/lib/libcrypto.a"
  rm -rf "$prefix/include/openssl"
  cp -r "$src/include/openssl" "$prefix/include/openssl"
}

# ---- Google Benchmark (the Windows benchmarks only) ---------------------------------------
build_benchmark() {
  local src
  src="$(fetch_source benchmark)"
  echo "== benchmark ($(basename "$src"))"
  # Without git the version is unknown; "0.0.0" makes it take the project's own.
  step cmake -S "$src" -B "$work/build-benchmark" "${common[@]}" \
    -DGIT_VERSION=0.0.0 -DBUILD_SHARED_LIBS=OFF -DBENCHMARK_ENABLE_TESTING=OFF -DBENCHMARK_ENABLE_GTEST_TESTS=OFF \
    -DBENCHMARK_ENABLE_WERROR=OFF -DBENCHMARK_ENABLE_INSTALL=ON -DCMAKE_EXE_LINKER_FLAGS="-static"
  step cmake --build "$work/build-benchmark" -j "$jobs"
  step cmake --install "$work/build-benchmark"
}

for lib in "${wanted[@]}"; do
  log="$logs/$lib.log"
  started=$(date +%s)
  "build_$lib"
  echo "== $lib: $(($(date +%s) - started)) s"
  : > "$prefix/${stamps[$lib]}"
done
echo "== MinGW libraries in $prefix: ${wanted[*]} built"
