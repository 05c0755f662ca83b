#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: unit suites, the same suites under
# ASan+UBSan, the threaded ones under TSan, fuzz smoke runs, end-to-end tests under Xvfb and
# the Windows leg under Wine. Exits non-zero when anything fails.
set -uo pipefail
cd "$(dirname "$0")"
root=$(pwd)

# Pick legs with e.g. ZARN_TEST_LEGS="unit windows" ./test.sh; all by default.
legs="${ZARN_TEST_LEGS:-unit asan tsan fuzz e2e windows}"
has_leg() { [[ " $legs " == *" $1 "* ]]; }

if has_leg windows; then scripts/install-deps.sh all; else scripts/install-deps.sh linux; fi || {
  echo "test.sh: installing dependencies failed" >&2; exit 1; }

# Paths relative to the checkout: a fresh clone elsewhere (CI) reuses what an earlier build compiled.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1 CCACHE_MAXSIZE=10G
export CTEST_OUTPUT_ON_FAILURE=1
jobs=$(nproc)
failures=0
summary=()

# Runs ctest in a build folder and keeps its summary line for the closing total.
run_ctest() {
  local name=$1 dir=$2; shift 2
  local log="$dir/ctest-$name.log"
  echo "== $name: ctest $*"
  (cd "$dir" && ctest -j"$jobs" --timeout 300 "$@") 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  local line
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of' "$log" | tail -n 1)
  summary+=("$name: ${line:-no summary}")
  if [ "$status" -ne 0 ] || [ -z "$line" ]; then failures=$((failures + 1)); fi
}

# build DIR [cmake options...] [-- targets...]
build() {
  local dir=$1; shift
  local options=() targets=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && targets=("$@")
  cmake -S . -B "$dir" -G Ninja "${options[@]}" >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; return 1; }
  ninja -C "$dir" -j"$jobs" "${targets[@]}"
}

if has_leg unit; then
  if build build -DZARN_BUILD_BENCH=ON; then
    run_ctest unit build -LE e2e
  else
    summary+=("unit: build failed"); failures=$((failures + 1))
  fi
fi

if has_leg asan; then
  if build build-asan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
       -DZARN_SANITIZE=address,undefined -DZARN_BUILD_APP=OFF; then
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
      run_ctest asan build-asan -LE e2e
  else
    summary+=("asan: build failed"); failures=$((failures + 1))
  fi
fi

# Suites whose tests named Threaded* run under TSan (cli_tests: the parallel signing of zarnsign),
# and zarnsign's interruptions, where threads stop while one of them is stuck writing its output.
threaded_suites="base_tests settings_tests app_tests cli_tests"
if has_leg tsan; then
  if build build-tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" \
       -DZARN_SANITIZE=thread -DZARN_BUILD_APP=OFF -- $threaded_suites; then
    TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" run_ctest tsan build-tsan -R 'Threaded|^CliInterrupt\.'
  else
    summary+=("tsan: build failed"); failures=$((failures + 1))
  fi
fi

if has_leg fuzz && [ -x scripts/fuzz-smoke.sh ]; then
  if scripts/fuzz-smoke.sh; then summary+=("fuzz: smoke runs passed")
  else summary+=("fuzz: a smoke run failed"); failures=$((failures + 1)); fi
fi

if has_leg e2e && [ -x scripts/test-e2e.sh ]; then
  if scripts/test-e2e.sh build; then :; else failures=$((failures + 1)); fi
  [ -f build/ctest-e2e.log ] && summary+=("e2e: $(grep -E 'tests passed' build/ctest-e2e.log | tail -n 1)")
fi

if has_leg windows && [ -x scripts/test-windows.sh ]; then
  scripts/test-windows.sh 2>&1 | tee build-windows.log
  status=${PIPESTATUS[0]}
  line=$(grep -E 'tests passed, [0-9]+ tests? failed out of' build-windows.log | tail -n 1)
  summary+=("windows: ${line:-failed before its tests ran}")
  [ "$status" -eq 0 ] && [ -n "$line" ] || failures=$((failures + 1))
fi

passed=0; failed=0
for line in "${summary[@]}"; do
  if [[ $line =~ ([0-9]+)\ tests?\ failed\ out\ of\ ([0-9]+) ]]; then
    failed=$((failed + BASH_REMATCH[1])); passed=$((passed + BASH_REMATCH[2] - BASH_REMATCH[1]))
  fi
done
echo
echo "== Summary"
printf '  %s\n' "${summary[@]}"
[ "$failures" -ne 0 ] && echo "  $failures leg(s) failed"
echo "total: $passed passed, $failed failed"
[ "$failures" -eq 0 ]
