#!/usr/bin/env bash
# Checks the project's own sources: clang-tidy on every one of them (.clang-tidy says what is
# off), one process per core, then clang-format, which must find nothing to change
# (.clang-format). Fails when a tool is missing, fails or finds anything, and shows what it found.
#
# clang-tidy takes the compile commands of the default build, configured with the test suite so
# that they cover every source; a build without it is configured again with it first.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"

for tool in clang-tidy clang-format; do
  if ! command -v "$tool" >/dev/null; then
    echo "lint: $tool not found (Debian: apt-get install $tool)" >&2
    exit 1
  fi
done

mapfile -t files < <(find lib tests test-suite benchmarks -type f \
  \( -name '*.cpp' -o -name '*.hpp' -o -name '*.test' \) | sort)
mapfile -t sources < <(printf '%s\n' "${files[@]}" | grep '\.cpp$')

cache=build/CMakeCache.txt
if ! grep -qx 'QUORVEL_BUILD_TESTING:BOOL=ON' "$cache" 2>/dev/null ||
  ! grep -qx 'QUORVEL_BUILD_BENCHMARKS:BOOL=ON' "$cache"; then
  echo "lint: configuring the default build with the test suite"
  if ! log=$(tools/setup.sh --tests 2>&1); then
    printf '%s\n' "$log" >&2
    echo "lint: the set-up failed" >&2
    exit 1
  fi
fi

logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# The compile commands of the build; for a source of a unity build, which the build compiles within
# a file of its own making, that file's command; and for a source that the build does not compile
# (the package's consumer, built against the installed library) the command of a test that uses the
# library too.
mkdir "$logs/db"
python3 - "$root" "$logs/db/compile_commands.json" "${sources[@]}" <<'EOF_PY'
import json, re, sys
root, out, sources = sys.argv[1], sys.argv[2], sys.argv[3:]
entries = json.load(open(f"{root}/build/compile_commands.json"))
unity_source = re.compile(r'^#include "(.*)"$', re.M)
for entry in list(entries):
    if "/Unity/unity_" in entry["file"]:
        for path in unity_source.findall(open(entry["file"]).read()):
            entries.append(dict(entry, file=path, command=entry["command"].replace(entry["file"], path)))
known = {e["file"] for e in entries}
model = next(e for e in entries if e["file"].endswith("/test-suite/song_record_test.cpp"))
for source in sources:
    path = f"{root}/{source}"
    if path not in known:
        entries.append(dict(model, file=path, command=model["command"].replace(model["file"], path)))
json.dump(entries, open(out, "w"))
EOF_PY

# One file: its output is kept only when clang-tidy fails or reports something.
tidy() {
  local file=$1 log=$2
  if clang-tidy -p "$logs/db" --quiet "$file" >"$log" 2>&1 &&
    ! grep -qE ': (warning|error):' "$log"; then
    rm -f "$log"
  fi
}

jobs=$(nproc 2>/dev/null || echo 2)
for i in "${!sources[@]}"; do
  while (($(jobs -rp | wc -l) >= jobs)); do
    wait -n
  done
  tidy "${sources[i]}" "$logs/$i" &
done
wait

status=0
for i in "${!sources[@]}"; do
  if [[ -f "$logs/$i" ]]; then
    echo "== clang-tidy: ${sources[i]}"
    cat "$logs/$i"
    status=1
  fi
done
((status)) || echo "clang-tidy: clean (${#sources[@]} sources and the headers they include)"

if ! clang-format --dry-run --Werror "${files[@]}" 2>"$logs/format"; then
  echo "== clang-format: these need formatting (clang-format -i FILE)"
  cat "$logs/format"
  status=1
else
  echo "clang-format: clean (${#files[@]} files)"
fi
exit "$status"
