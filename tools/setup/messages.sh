# shellcheck shell=bash
# Messages of the set-up, and steps whose output shows only when they fail. Sourced by
# tools/setup.sh and .ci/run.

say() { printf 'setup: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

# Runs a step with its output held back; when the step fails, shows that output and names it.
quietly() {
  local what=$1 log status=0
  shift
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  if ((status)); then
    cat "$log" >&2
    say "failed: $what"
  fi
  rm -f "$log"
  return "$status"
}
