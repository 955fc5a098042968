#!/usr/bin/env bash
# Checks the project's own sources: clang-tidy on every one of them (.clang-tidy says what is
# off), one process per core, then clang-format, which must find nothing to change
# (.clang-format). Fails when a tool is missing, fails or finds anything, and shows what it found.
#
# clang-tidy reads the compile commands of the lint preset (build-lint/, configured here, nothing
# built), where each source is compiled on its own rather than in a unity build. Where the preset
# cannot be configured yet, the set-up runs first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

# Debian's clang-tidy package ships run-clang-tidy; clang-tidy-NN alone names it run-clang-tidy-NN.
run_clang_tidy=$(command -v run-clang-tidy || compgen -c run-clang-tidy- | sort -V | tail -n 1 ||
  true)
for tool in clang-tidy "${run_clang_tidy:-run-clang-tidy}" clang-format; do
  if ! command -v "$tool" >/dev/null; then
    echo "lint: $tool not found (Debian: apt-get install clang-tidy clang-format)" >&2
    exit 1
  fi
done

mapfile -t files < <(find lib tests test-suite benchmarks -type f \
  \( -name '*.cpp' -o -name '*.hpp' -o -name '*.test' \) | sort)
mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep '\.cpp$')

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

if ! cmake --preset lint >"$logs/configure" 2>&1; then
  echo "lint: setting up first (tools/setup.sh --tests)"
  if ! tools/setup.sh --tests >"$logs/setup" 2>&1 ||
    ! cmake --preset lint >"$logs/configure" 2>&1; then
    cat "$logs/setup" "$logs/configure" >&2
    echo "lint: failed: configuring the preset lint" >&2
    exit 1
  fi
fi

# The sources that the preset compiles, and those it does not: the package's consumer, built
# against the installed library, is checked with the flags that a user's build gives it.
listed=()
unlisted=()
for source in "${sources[@]}"; do
  if grep -qF "\"file\": \"$root/$source\"" build-lint/compile_commands.json; then
    listed+=("$root/$source")
  else
    unlisted+=("$source")
  fi
done
echo "lint: clang-tidy on ${#sources[@]} sources"
status=0
# run-clang-tidy takes regular expressions: here each a path, matched from its start.
"$run_clang_tidy" -p build-lint -quiet -j "$(nproc 2>/dev/null || echo 2)" \
  "${listed[@]/#/^}" >"$logs/tidy" 2>&1 || status=1
for source in "${unlisted[@]}"; do
  clang-tidy --quiet "$source" -- -std=c++17 -Ilib >>"$logs/tidy" 2>&1 || status=1
done
# run-clang-tidy colours what it shows, names each command it ran, and lets clang-tidy count what
# it did not show: only the findings stay.
sed 's/\x1b\[[0-9;]*m//g' "$logs/tidy" |
  grep -vE '^(\S*clang-tidy(-[0-9]+)? |[0-9]+ warnings? (and [0-9]+ errors? )?generated\.$)' \
    >"$logs/found" || true
if ((status)) || grep -qE ': (warning|error):' "$logs/found"; then
  echo "== clang-tidy"
  cat "$logs/found"
  status=1
else
  echo "clang-tidy: clean (${#sources[@]} sources and the headers they include)"
fi

if ! clang-format --dry-run --Werror "${files[@]}" 2>"$logs/format"; then
  echo "== clang-format: these need formatting (clang-format -i FILE)"
  cat "$logs/format"
  status=1
else
  echo "clang-format: clean (${#files[@]} files)"
fi
exit "$status"
