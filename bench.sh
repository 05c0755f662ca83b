#!/usr/bin/env bash
# Builds the benchmark programs (bench/*Bench.cpp) and runs each one, which prints its figures
# beside OpenSSL's and a ratio table; ends with a summary of every program's RATIO lines. Extra arguments go to every program, e.g.
# ./bench.sh --benchmark_filter=64MB. ZARN_BENCH_DIR names the build folder (default build-bench).
# Then the real window beside zarnsign on one dropped folder (bench/window_drop.py, in a private
# Xvfb display): ZARN_BENCH_WINDOW_FILES projects (default 100000; 0 skips it).
set -euo pipefail
cd "$(dirname "$0")"
export CCACHE_NOHASHDIR=1
dir=${ZARN_BENCH_DIR:-build-bench}

scripts/install-deps.sh linux >/dev/null || { echo "bench.sh: installing dependencies failed" >&2; exit 1; }
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZARN_BUILD_BENCH=ON -DZARN_BUILD_APP=OFF \
  -DZARN_BUILD_TESTS=OFF >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }

programs=()
for source in bench/*Bench.cpp; do
  programs+=("$(basename "$source" .cpp)")
done
nice ninja -C "$dir" "${programs[@]}"

# Every program ends with its "RATIO <name> <value>" lines; they are gathered into one summary.
log="$dir/bench-output.log"
: > "$log"
failed=()
for program in "${programs[@]}"; do
  echo
  echo "==== $program"
  "$dir/bench/$program" "$@" 2>&1 | tee -a "$log" || failed+=("$program")
done

window_files=${ZARN_BENCH_WINDOW_FILES:-100000}
if [ "$window_files" != 0 ]; then
  echo
  echo "==== window_drop"
  # run.sh's build: the app, and zarnsign and the drop tool built with it.
  cmake -S . -B build -G Ninja >build.configure.log 2>&1 || { cat build.configure.log; exit 1; }
  nice ninja -C build ZarnSignTool zarnsign zarn-xdnd-drop
  scripts/in-xvfb.sh python3 bench/window_drop.py "build/app/ZarnSignTool_artefacts/RelWithDebInfo/Zarn Sign Tool" \
    "$window_files" 2>&1 | tee -a "$log" || failed+=(window_drop)
fi

echo
echo "==== Summary (ours / OpenSSL unless the name says otherwise)"
# Colour codes may precede a line.
sed 's/\x1b\[[0-9;]*m//g' "$log" | grep -E '^RATIO ' || echo "(no RATIO lines)"
if [ ${#failed[@]} -gt 0 ]; then
  echo "bench.sh: failed: ${failed[*]}" >&2
  exit 1
fi
