#!/usr/bin/env bash
# The script tests' reuse of a pass (reuse_last_pass in script_steps.sh), on a check of its own that
# counts its runs: it runs when it has not passed before, when an input changed, after a failure,
# in CI and when asked to; it is reused only on the inputs of its last pass.
# Usage: reuse_last_pass.sh SOURCE_DIR WORK_DIR
set -euo pipefail
source_dir=$1
work=$2
source "$source_dir/test-suite/script_steps.sh"
# Its inputs are itself and script_steps.sh, which the key covers already.
reuse_last_pass
rm -rf "$work"
mkdir -p "$work"

check="$work/check.sh"
cat >"$check" <<CHECK
#!/usr/bin/env bash
set -euo pipefail
work=\$1
source "$source_dir/test-suite/script_steps.sh"
reuse_last_pass "\$(cat "\$work/input")"
echo run >>"\$work/runs"
[[ "\$(cat "\$work/input")" != fails ]]
record_pass
CHECK
chmod +x "$check"

# The check's own folder, inside this test's: the key is kept beside it.
mkdir "$work/check"
failures=0
# Columns: the input; the environment beyond this test's, where CI and QUORVEL_RERUN are unset;
# whether the check passes; whether it runs.
while read -r input environment passes runs; do
  echo "$input" >"$work/check/input"
  rm -f "$work/check/runs"
  run=(env -u CI -u QUORVEL_RERUN)
  [[ "$environment" == - ]] || run+=("$environment")
  status=0
  "${run[@]}" "$check" "$work/check" >"$work/out" || status=$?
  got_runs=no
  [[ ! -s "$work/check/runs" ]] || got_runs=yes
  got_passes=yes
  ((status == 0)) || got_passes=no
  if [[ "$got_passes $got_runs" != "$passes $runs" ]]; then
    echo "FAIL: input $input, $environment: passes $got_passes, runs $got_runs; not $passes, $runs"
    failures=$((failures + 1))
  fi
  if [[ "$got_runs" == no ]] && ! grep -q '^reused: ' "$work/out"; then
    echo "FAIL: input $input, $environment: reused without saying so"
    failures=$((failures + 1))
  fi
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
((failures == 0)) || exit 1
echo "a pass is reused on the same inputs only, never in CI or when a run is asked for"
rm -rf "$work"
record_pass
