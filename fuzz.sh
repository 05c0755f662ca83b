#!/usr/bin/env bash
# Runs one fuzz target for longer: ./fuzz.sh TARGET [SECONDS]; new corpus entries are kept
# in tests/fuzz/corpus/TARGET. Without arguments lists the targets.
set -euo pipefail
cd "$(dirname "$0")"
export CCACHE_NOHASHDIR=1
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARN_FUZZ=ON -DZARN_BUILD_APP=OFF -DZARN_BUILD_TESTS=OFF >/dev/null
ninja -C build-fuzz fuzz_all >/dev/null
if [ $# -lt 1 ]; then
  ls build-fuzz/fuzz | sed -n 's/^fuzz_//p'
  exit 0
fi
mkdir -p "tests/fuzz/corpus/$1"
exec "build-fuzz/fuzz/fuzz_$1" -max_total_time="${2:-300}" -timeout=10 -rss_limit_mb=2048 \
  "tests/fuzz/corpus/$1"
