#!/usr/bin/env bash
# Sets everything up, builds the project with its test suite and runs all the checks side by side:
# the suite under AddressSanitizer and UndefinedBehaviorSanitizer, the suite on the normal build,
# and a short benchmark run (to prove it works; it judges no time). The suites mostly wait on
# terminals, so running them together saves time without crowding the processor. Arguments go to
# both ctest runs. A part that passes prints its summary; a part that fails prints all it wrote,
# and the last line names what failed. A test whose inputs are those of its last pass is passed
# again without running, saying so; MAINTAINING.md says what a warm run reuses.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

logs=$(mktemp -d)
pids=()
cleanup() {
  ((${#pids[@]} == 0)) || kill "${pids[@]}" 2>/dev/null || true
  rm -rf "$logs"
}
trap cleanup EXIT

# The set-up's progress lines (and sudo's question, if any) show as they come; the build's output
# shows when the set-up fails.
setup() {
  if ! tools/setup.sh --tests "$@" >"$logs/setup"; then
    cat "$logs/setup"
    echo "test: failed: the set-up (tools/setup.sh --tests $*)" >&2
    exit 1
  fi
}
start() {
  local name=$1
  shift
  "$@" >"$logs/$name" 2>&1 &
  pids+=($!)
}
# The normal build is set up first: it does what both share (packages, FTXUI), and builds the
# terminal tests that the sanitizer build runs on its own programs. The sanitizer suite takes
# longest: it starts first.
setup
setup --preset asan
start asan ctest --preset asan "$@"
start default ctest --preset default "$@"
# The benchmark's proof run, too, is that of its last pass while the programs and the benchmark
# stay the same.
start bench test-suite/reuse/run_or_reuse.sh build/benchmarks/passes/short benchmarks/tab_screen_bench.py \
  build/tests/test build/lib/quorvel/libquorvel.so.1 build/benchmarks/baseline/tab_screen_baseline \
  -- tools/bench.sh --short

# A passing suite's summary. ctest lists a skipped test among those that did not run, at the end of
# its output; the test says why on a line of its output that starts with "skipped:", which ctest
# shows nowhere but keeps in its log. So do the tests that reused their last pass, with a line
# that starts with "reused:"; the summary counts them.
summary() {
  local name=$1 log=$2/Testing/Temporary/LastTest.log reused
  grep -E '^(100% tests passed|Total Test time)' "$logs/$name" || cat "$logs/$name"
  sed -n '/^The following tests did not run:/,$p' "$logs/$name"
  grep -h '^skipped: ' "$log" 2>/dev/null || true
  reused=$(grep -c '^reused: ' "$log" 2>/dev/null || true)
  ((${reused:-0} == 0)) || echo "reused: the last pass of $reused tests, their inputs unchanged \
(QUORVEL_RERUN=1 or CI=true runs them all)"
}

failed=()
names=(asan default bench)
titles=("test suite, sanitizer build" "test suite" "benchmark, short run")
builds=(build-asan build "")
for i in "${!names[@]}"; do
  echo "== ${titles[i]}"
  if wait "${pids[i]}"; then
    if [[ "${names[i]}" == bench ]]; then
      cat "$logs/bench"
    else
      summary "${names[i]}" "${builds[i]}"
    fi
  else
    failed+=("${titles[i]}")
    cat "$logs/${names[i]}"
  fi
done
pids=()
if ((${#failed[@]})); then
  printf -v list '%s, ' "${failed[@]}"
  echo "test: failed: ${list%, }" >&2
  exit 1
fi
