# shellcheck shell=bash
# Messages of the set-up, and steps whose output shows only when they fail. Sourced by
# tools/setup.sh, .ci/run and the suite's script tests (through test-suite/script_steps.sh), so it
# stands alone: the set-up works where the suite was never built.

# A message fits 80 columns: a long one goes on over indented lines.
say() { printf '%s\n' "$*" | fold -s -w 73 | sed 's/ *$//; 1s/^/setup: /; 2,$s/^/  /' >&2; }
die() { say "$*"; exit 1; }

# Names a step that quietly ran and that failed. The suite's scripts end there instead, with their
# own FAIL: line.
failed() { say "failed: $*"; }

# Names a step as it starts. The suite's scripts name none.
started() { say "$*"; }

# Runs a step with its output held back, after a line that names it; when the step fails, shows
# that output, names the step and returns its status.
# Usage: quietly WHAT COMMAND...
quietly() {
  local what=$1 log status=0
  shift
  started "$what"
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  ((status == 0)) || cat "$log" >&2
  rm -f "$log"
  ((status == 0)) || failed "$what"
  return "$status"
}
