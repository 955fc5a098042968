#!/usr/bin/env bash
# Memory errors and leaks of a whole run of the program under valgrind's memcheck, outside the
# sanitizers (the two do not mix). Standard input is not a terminal, so the run ends after the
# report. CI runs it on its libc++ build too.
# Usage: whole_run.sh VALGRIND PROGRAM
source "$(dirname "$0")/../script_steps.sh"
script_arguments valgrind program -- "$@"
"$valgrind" --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite "$program" \
  </dev/null
