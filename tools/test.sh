#!/usr/bin/env bash
# Sets everything up, builds the project with its test suite and runs the suite.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" --tests
cd "$root"
ctest --preset default "$@"
