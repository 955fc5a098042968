# shellcheck shell=bash
# What the suite's script tests share. Sourced with `work` set to the test's own folder.

fail() { echo "FAIL: $*" >&2; exit 1; }

# Runs a step with its output held back; when the step fails, shows that output and names it.
quietly() {
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "$*"; }
}

# Fails naming each missing tool, given as TOOL=DEBIAN_PACKAGE, and the package that has it.
require_tools() {
  local pair missing=()
  for pair in "$@"; do
    command -v "${pair%%=*}" >/dev/null || missing+=("${pair%%=*} (Debian: ${pair#*=})")
  done
  ((${#missing[@]} == 0)) || fail "missing: ${missing[*]}; tools/setup.sh --tests installs them"
}
