#!/usr/bin/env bash
# Builds the test executable and the baseline program, then runs the side-by-side benchmark of
# the tab screen in a pseudo-terminal.
#
# Usage: tools/bench.sh [--short]
#   --short  3 repetitions and 0.25 s idle windows, a few seconds (to prove that it works); the
#            default takes about 90 s.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
mode=()
case "${1:-}" in
  "") ;;
  --short) mode=(--short) ;;
  *) echo "bench: unknown argument '$1' (usage: tools/bench.sh [--short])" >&2; exit 2 ;;
esac

cd "$root"
# A configured build/ already has its packages and FTXUI; set-up would also build the whole suite.
if [[ ! -f build/CMakeCache.txt ]]; then
  tools/setup.sh --tests >/dev/null
fi
if ! log=$(cmake --build build --target quorvel_test tab_screen_baseline 2>&1); then
  printf '%s\n' "$log" >&2
  echo "bench: building the programs failed" >&2
  exit 1
fi

exec /usr/bin/python3 "$root/benchmarks/tab_screen_bench.py" "${mode[@]}" \
  "$root/build/tests/test" "$root/build/benchmarks/baseline/tab_screen_baseline"
