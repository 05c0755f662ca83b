#!/usr/bin/env bash
# Runs the end-to-end tests (ctest label e2e) of a build folder in a private Xvfb display.
set -uo pipefail
build=${1:-build}
cd "$(dirname "$0")/.."
root=$PWD
(cd "$build" && "$root/scripts/in-xvfb.sh" ctest -L e2e --output-on-failure) 2>&1 | tee "$build/ctest-e2e.log"
exit "${PIPESTATUS[0]}"
