#!/usr/bin/env bash
# Sets everything up, builds the test executable and runs it.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
"$root/tools/setup.sh" --target quorvel_test >&2
exec "$root/build/tests/test" "$@"
