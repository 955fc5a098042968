#!/usr/bin/env bash
# Memory errors and leaks of a whole run of the program under valgrind's memcheck, outside the
# sanitizers (the two do not mix). Standard input is not a terminal, so the run ends after the
# report. CI runs it on its libc++ build too.
# Usage: whole_run.sh VALGRIND PROGRAM
source "$(dirname "$0")/../script_steps.sh"
script_arguments valgrind program -- "$@"
# Inlined calls are left out of the stacks it reports: reading them costs a sixth of the run.
"$valgrind" --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite \
  --read-inline-info=no "$program" \
  </dev/null
