#!/usr/bin/env bash
# Builds the test executable and the baseline program, then runs the side-by-side benchmark of
# the tab screen in a pseudo-terminal.
#
# Usage: tools/bench.sh [--short]
#   --short  3 repetitions and 0.25 s idle windows, a few seconds, to prove that it works: five
#            lines of figures that are information, not a check. The default takes about 90 s
#            and prints the whole table.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=()
case "${1:-}" in
  "") ;;
  --short) mode=(--short) ;;
  *) echo "bench: unknown argument '$1' (usage: tools/bench.sh [--short])" >&2; exit 2 ;;
esac

cd "$root"
targets=(quorvel_test tab_screen_baseline)
# A build/ configured with the benchmark already has its packages and FTXUI, and is only built
# here; one configured without it (as tools/run.sh leaves it) or not at all goes through the
# set-up, which configures it with the benchmark and builds just these two programs.
if grep -qx 'QUORVEL_BUILD_BENCHMARKS:BOOL=ON' build/CMakeCache.txt 2>/dev/null; then
  what="building the programs"
  build=(cmake --build build --target "${targets[@]}")
else
  what="setting up build/ with the benchmark"
  build=(tools/setup.sh --tests)
  for t in "${targets[@]}"; do build+=(--target "$t"); done
fi
# The set-up's progress lines show as they come; the build's output shows when it fails.
if ! log=$("${build[@]}"); then
  printf '%s\n' "$log" >&2
  echo "bench: failed: $what (${build[*]})" >&2
  exit 1
fi

exec python3 "$root/benchmarks/tab_screen_bench.py" "${mode[@]}" \
  "$root/build/tests/test" "$root/build/benchmarks/baseline/tab_screen_baseline"
