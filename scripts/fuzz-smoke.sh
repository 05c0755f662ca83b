#!/usr/bin/env bash
# Builds the libFuzzer targets (clang) and runs each briefly on its corpus: a smoke test that
# the parsers survive the corpus and some fresh mutations. Longer runs: ./fuzz.sh TARGET SECONDS.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${ZARN_FUZZ_SECONDS:-10}
dir=build-fuzz
export CCACHE_NOHASHDIR=1

CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DZARN_FUZZ=ON -DZARN_BUILD_APP=OFF -DZARN_BUILD_TESTS=OFF >"$dir.configure.log" 2>&1 \
  || { cat "$dir.configure.log"; exit 1; }
ninja -C "$dir" fuzz_all || exit 1

status=0
for target in "$dir"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target"); name=${name#fuzz_}
  corpus="tests/fuzz/corpus/$name"
  work=$(mktemp -d)
  echo "== fuzz $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
       -artifact_prefix="$work/" -print_final_stats=0 "$work" "$corpus" >"$work/log" 2>&1; then
    tail -n 40 "$work/log"
    echo "fuzz $name: FAILED (artefacts in $work)"
    status=1
  else
    grep -E '^#[0-9]+.*DONE' "$work/log" | tail -n 1
  fi
done
exit $status
