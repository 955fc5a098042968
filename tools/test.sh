#!/usr/bin/env bash
# Sets everything up, builds the project with its test suite and runs all the checks side by side:
# the suite under AddressSanitizer and UndefinedBehaviorSanitizer, the suite on the normal build,
# and a short benchmark run (it proves that the benchmark works; its figures are information, not
# a check). The suites mostly wait on terminals, so running them together saves time without
# crowding the processor. Arguments go to both ctest runs.
#
# It names each phase as it starts; the builds show Ninja's progress, and while the checks run a
# terminal shows how many are done. Then a summary of each part, all the output of a part that
# failed, and on the last line the verdict: how many tests ran and passed, or what failed.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

say() { printf 'test: %s\n' "$*"; }
pids=()
cleanup() { ((${#pids[@]} == 0)) || kill "${pids[@]}" 2>/dev/null || true; }
trap cleanup EXIT

# The set-up says its phases; its builds show Ninja's progress.
setup() {
  tools/setup.sh --tests "$@" && return 0
  say "FAILED: the set-up, tools/setup.sh --tests${*:+ $*} (its output is above)"
  exit 1
}
say "setting up, and building build/ (the normal build)"
setup
say "building build-asan/ (AddressSanitizer and UndefinedBehaviorSanitizer)"
setup --preset asan

# Each part's output is kept, for the summary and for a look after a failure.
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
names=(asan default bench)
titles=("test suite, sanitizer build (build-asan/)" "test suite (build/)" "benchmark, short run")
trees=(build-asan build "")
start() {
  local name=$1
  shift
  "$@" >"$logs/$name.log" 2>&1 &
  pids+=($!)
}
say "running the suite in build-asan/ and build/, and the benchmark's short run"
# The sanitizer suite takes longest: it starts first.
start asan ctest --preset asan "$@"
start default ctest --preset default "$@"
start bench tools/bench.sh --short

# On a terminal, one line says how many tests are done, rewritten as they end, while any part runs.
running() {
  local pid
  for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && return 0; done
  return 1
}
if [[ -t 1 ]]; then
  began=$SECONDS
  while running; do
    # ctest's line for a test that ended: " 3/41 Test  #12: NAME ...".
    progress=$(awk '/^ *[0-9]+\/[0-9]+ Test +#/ { done++; if (!(FILENAME in total)) {
        split($1, n, "/"); total[FILENAME] = n[2]; all += n[2] } }
      END { printf "%d of %s", done, all ? all : "?" }' "$logs/asan.log" "$logs/default.log")
    printf '\r\033[Ktest: %s tests done (%d s)' "$progress" $((SECONDS - began))
    sleep 0.5
  done
  printf '\r\033[K'
fi

# The lines of the tests' output that start with PREFIX, each after the test's name, from the
# log that ctest keeps (it shows a passing test's output nowhere else).
lines_of() {
  awk -v prefix="$2" '/^[0-9]+\/[0-9]+ Test: / { sub(/^[0-9]+\/[0-9]+ Test: /, ""); test = $0 }
    index($0, prefix) == 1 { print test ": " substr($0, length(prefix) + 1) }' \
    "$1/Testing/Temporary/LastTest.log" 2>/dev/null || true
}
# A long line goes on over indented lines, so that all fits 80 columns.
wrap() { fold -s -w 76 | sed 's/ *$//; 2,$s/^/    /'; }

# The sum of the numbers on standard input, one a line.
sum() { awk '{ s += $1 } END { print s + 0 }'; }

failed=() ran=0 skipped=0 reused=()
for i in "${!names[@]}"; do
  name=${names[i]} tree=${trees[i]} status=0
  wait "${pids[i]}" || status=$?
  echo "== ${titles[i]}"
  if [[ "$name" == bench ]]; then
    cat "$logs/bench.log"
    ((status == 0)) || failed+=("the benchmark")
    continue
  fi
  if ((status != 0)); then
    cat "$logs/$name.log"
    # ctest's list at the end: "	 56 - NAME (Failed)", and the test's labels after it from CMake
    # 3.27 on. The suite's names hold no space.
    tests=$(sed -n '/^The following tests FAILED:/,$s/^[[:space:]]*[0-9]* - \([^ ]*\) (.*$/\1/p' \
      "$logs/$name.log")
    say "failed in $tree/: ${tests//$'\n'/ }; its output is above, and in \
$tree/Testing/Temporary/LastTest.log" | wrap
    failed+=("$tree/ $(wc -w <<<"$tests") of $(sed -n 's/.* tests failed out of //p' \
      "$logs/$name.log") tests")
    continue
  fi
  grep -E '^(100% tests passed|Total Test time)' "$logs/$name.log" || cat "$logs/$name.log"
  count=$(sed -n 's/^100% tests passed, 0 tests failed out of //p' "$logs/$name.log")
  # ctest counts a skipped test among the passed ones; its output says why on a "skipped:" line.
  while IFS= read -r line; do
    printf 'skipped: %s\n' "$line" | wrap
    skipped=$((skipped + 1))
  done < <(lines_of "$tree" "skipped: ")
  mapfile -t -O "${#reused[@]}" reused < <(lines_of "$tree" "reused: " | sed "s@: .*@ ($tree/)@")
  ran=$((ran + ${count:-0}))
  cases=$(sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\?\.$/\1/p' \
    "$tree/Testing/Temporary/LastTest.log" | sum)
  echo "GoogleTest cases: $cases passed"
done
pids=()

if ((${#failed[@]})); then
  printf -v list '%s, ' "${failed[@]}"
  say "FAILED: ${list%, }"
  exit 1
fi
if ((${#reused[@]})); then
  echo "reused: these checks, which build from a fresh copy of the source, did not run: nothing \
in the source tree or the installed packages changed since they passed (QUORVEL_RERUN=1 runs \
them)" | wrap
  printf '    %s\n' "${reused[@]}"
fi
ran=$((ran - skipped - ${#reused[@]}))
say "passed: $ran tests and the benchmark ran; $skipped skipped, ${#reused[@]} reused"
