#!/usr/bin/env bash
# The reuse of a pass, on two checks of its own that count their runs: a script test
# (reuse_last_pass in script_steps.sh) and a test program run through run_or_reuse.sh, as every
# GoogleTest shard is. Each runs when it has not passed before, when an input changed, after a
# failure, in CI and when asked to; it is reused only on the inputs of its last pass.
# Usage: reuse_last_pass.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
source "$source_dir/test-suite/script_steps.sh"
# Its inputs are itself, script_steps.sh and run_or_reuse.sh.
reuse_last_pass "$(cat "$source_dir/test-suite/reuse/run_or_reuse.sh")"
rm -rf "$work"
mkdir -p "$work"

# The script test; its folder is the one named, and its key is kept beside it.
cat >"$work/script.sh" <<CHECK
#!/usr/bin/env bash
set -euo pipefail
work=\$1
source "$source_dir/test-suite/script_steps.sh"
reuse_last_pass "\$(cat "\$work/input")"
echo run >>"\$work/runs"
[[ "\$(cat "\$work/input")" != fails ]]
record_pass
CHECK
# The test program; its input is a file that run_or_reuse.sh is told of. What it prints comes
# back with a reused pass.
cat >"$work/program.sh" <<'CHECK'
#!/usr/bin/env bash
echo run >>"$1/runs"
echo "skipped: a case"
[[ "$(cat "$1/input")" != fails ]]
CHECK
cat >"$work/program_check.sh" <<CHECK
#!/usr/bin/env bash
exec "$source_dir/test-suite/reuse/run_or_reuse.sh" "\$1/passes/program" "\$1/input" -- \
  "$work/program.sh" "\$1"
CHECK
chmod +x "$work"/*.sh

failures=0
fail_row() {
  echo "FAIL: $kind, $*"
  failures=$((failures + 1))
}
# Runs one row: writes the input, runs the check in the environment given beyond this test's
# (where CI, QUORVEL_RERUN and GTEST_FILTER are unset), compares.
row() {
  local input=$1 environment=$2 passes=$3 runs=$4 status=0 got_runs=no got_passes=yes
  # Written only when it changes: a rewritten file is a changed input, as to a build system.
  [[ "$(cat "$work/$kind/input" 2>/dev/null)" == "$input" ]] || echo "$input" >"$work/$kind/input"
  rm -f "$work/$kind/runs"
  local run=(env -u CI -u QUORVEL_RERUN -u GTEST_FILTER)
  [[ "$environment" == - ]] || run+=("$environment")
  "${run[@]}" "$work/${kind}.sh" "$work/$kind" >"$work/out" || status=$?
  [[ ! -s "$work/$kind/runs" ]] || got_runs=yes
  ((status == 0)) || got_passes=no
  [[ "$got_passes $got_runs" == "$passes $runs" ]] ||
    fail_row "input $input, $environment: passes $got_passes, runs $got_runs; not $passes, $runs"
  if [[ "$got_runs" == no ]]; then
    grep -q '^reused: ' "$work/out" || fail_row "input $input, $environment: reused without saying so"
    [[ "$kind" != program_check ]] || grep -q '^skipped: a case' "$work/out" ||
      fail_row "input $input: the reused pass does not show the output of the run that passed"
  fi
}

# Columns: the input; the environment; whether the check passes; whether it runs.
for kind in script program_check; do
  mkdir "$work/$kind"
  while read -r line; do
    # shellcheck disable=SC2086 # the row's columns
    row $line
  done <<'TABLE'
a      -                 yes  yes
a      -                 yes  no
a      CI=true           yes  yes
a      QUORVEL_RERUN=1   yes  yes
a      -                 yes  no
b      -                 yes  yes
a      -                 yes  yes
fails  -                 no   yes
fails  -                 no   yes
a      -                 yes  yes
a      -                 yes  no
TABLE
done

# A program's pass belongs to its environment and to the program itself too.
kind=program_check
row a GTEST_FILTER=One.* yes yes
row a GTEST_FILTER=One.* yes no
row a - yes yes
touch "$work/program.sh"
row a - yes yes
row a - yes no

((failures == 0)) || exit 1
echo "a pass is reused on the same inputs only, never in CI or when a run is asked for"
rm -rf "$work"
record_pass
