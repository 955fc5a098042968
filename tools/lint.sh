#!/usr/bin/env bash
# Runs clang-tidy on the project's own sources, with the compile commands of the default build.
# Exits non-zero when clang-tidy reports anything.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
[[ -f build/compile_commands.json ]] || tools/setup.sh --tests >/dev/null
mapfile -t sources < <(/usr/bin/python3 -c '
import json, sys
root = sys.argv[1] + "/"
for entry in json.load(open("build/compile_commands.json")):
    f = entry["file"]
    relative = f[len(root):] if f.startswith(root) else None
    if relative and not relative.startswith((".deps/", "build")):
        print(f)' "$root" | sort -u)
out=$(clang-tidy -p build --quiet "${sources[@]}" 2>/dev/null || true)
if grep -qE '(warning|error):' <<<"$out"; then
  printf '%s\n' "$out"
  exit 1
fi
echo "clang-tidy: clean (${#sources[@]} files)"
