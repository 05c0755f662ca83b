#!/usr/bin/env bash
# The primitives' benchmark (bench/CryptoBench.cpp) cross-built with MinGW-w64 and run under Wine,
# ours beside the same static libcrypto; ends with its RATIO lines. Arguments go to the program.
# Environment: ZARN_WIN_BENCH_BUILD (build folder, default build-win-bench).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${ZARN_WIN_BENCH_BUILD:-build-win-bench}"

scripts/install-deps.sh windows >/dev/null
ZARN_MINGW_LIBS="jpeg png openssl benchmark" scripts/build-mingw-deps.sh
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
  -DZARN_BUILD_BENCH=ON -DZARN_BUILD_APP=OFF -DZARN_BUILD_TESTS=OFF >"$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
nice ninja -C "$build" CryptoBench

export WINEPREFIX="$root/$build/wineprefix" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
wineboot >/dev/null 2>&1 </dev/null || true
status=0
wine "$build/bench/CryptoBench.exe" "$@" || status=$?
wineserver -k >/dev/null 2>&1 || true
exit "$status"
