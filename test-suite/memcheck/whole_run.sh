#!/usr/bin/env bash
# Memory errors and leaks of a whole run of the program under valgrind's memcheck, outside the
# sanitizers (the two do not mix). Standard input is not a terminal, so the run ends after the
# report, and the same program on the same libraries makes the same run: a pass is reused while
# the program, the libraries it loads and valgrind are those of the last one. CI runs it on its
# libc++ build too.
# Usage: whole_run.sh VALGRIND PROGRAM WORK_DIR
set -euo pipefail
valgrind=$1
program=$2
work=$3
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/../script_steps.sh"

# ldd names the libraries as the loader finds them: "name => path (address)", or "path (address)".
libraries=$(ldd "$program" |
  sed -n 's/.*=> \(\/[^ ]*\) .*/\1/p; s/^[[:space:]]*\(\/[^ ]*\) .*/\1/p')
# shellcheck disable=SC2086 # one path a line, none with blanks
reuse_last_pass "$(md5sum "$program" $libraries)" "$(tool_versions "$valgrind")"
"$valgrind" --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite "$program" \
  </dev/null
record_pass
