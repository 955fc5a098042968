#!/usr/bin/env bash
# Sets everything up, builds the project with its test suite and runs all the checks: a short
# benchmark run (to prove it works; it judges no time), the suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the suite on the normal build. Arguments go to that last ctest.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

tools/setup.sh --tests --preset asan >/dev/null
tools/setup.sh --tests >/dev/null

echo "== benchmark, short run"
tools/bench.sh --short

echo "== test suite, sanitizer build"
ctest --preset asan

echo "== test suite"
ctest --preset default "$@"
