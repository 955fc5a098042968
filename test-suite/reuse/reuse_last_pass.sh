#!/usr/bin/env bash
# The reuse of a pass (reuse_last_pass in script_steps.sh), on a check of its own that counts its
# runs, in a source tree of its own: a copy of script_steps.sh and the set-up's messages, and a
# file that the check reads. The check runs when it has not passed before, when any file of the
# tree changed or came, after a failure, in CI and when asked to; it is reused only on the tree of
# its last pass. A file that .gitignore leaves out is no part of the tree.
# Usage: reuse_last_pass.sh SOURCE_DIR WORK_DIR
source "$(dirname "$0")/../script_steps.sh"
script_arguments source_dir work -- "$@"
rm -rf "$work"
tree="$work/tree"
mkdir -p "$tree/test-suite/check" "$tree/tools/setup"
cp "$source_dir/test-suite/script_steps.sh" "$tree/test-suite/"
cp "$source_dir/tools/setup/messages.sh" "$tree/tools/setup/"
echo /ignored >"$tree/.gitignore"
cat >"$tree/test-suite/check/check.sh" <<'CHECK'
#!/usr/bin/env bash
source "$(dirname "$0")/../script_steps.sh"
script_arguments work -- "$@"
make_work_folder
reuse_last_pass
echo run >>"${work%/}.runs"
[[ "$(cat "$(dirname "$0")/input")" != fails ]]
record_pass
CHECK
chmod +x "$tree/test-suite/check/check.sh"

failures=0
# Runs one row: does what the row says to the tree, runs the check in the environment given
# beyond this test's (where CI and QUORVEL_RERUN are unset), compares.
row() {
  local change=$1 environment=$2 passes=$3 runs=$4 status=0 got_runs=no got_passes=yes
  case "$change" in
    -) ;;
    new) echo new >"$tree/new-file" ;;
    ignored) date +%N >"$tree/ignored" ;;
    *) echo "$change" >"$tree/test-suite/check/input" ;;
  esac
  rm -f "$work/check.runs"
  local run=(env -u CI -u QUORVEL_RERUN)
  [[ "$environment" == - ]] || run+=("$environment")
  "${run[@]}" "$tree/test-suite/check/check.sh" "$work/check" >"$work/out" 2>&1 || status=$?
  [[ ! -s "$work/check.runs" ]] || got_runs=yes
  ((status == 0)) || got_passes=no
  if [[ "$got_passes $got_runs" != "$passes $runs" ]]; then
    echo "FAIL: $change, $environment: passes $got_passes, runs $got_runs; not $passes, $runs"
    cat "$work/out"
    failures=$((failures + 1))
  elif [[ "$got_runs" == no ]] && ! grep -q '^reused: ' "$work/out"; then
    echo "FAIL: $change, $environment: reused without saying so"
    failures=$((failures + 1))
  fi
}

# Columns: what changes in the tree ("-" nothing; else the input's new text, a new file, or a
# file that .gitignore leaves out); the environment; whether the check passes; whether it runs.
while read -r line; do
  # shellcheck disable=SC2086 # the row's columns
  row $line
done <<'TABLE'
a        -                 yes  yes
-        -                 yes  no
-        CI=true           yes  yes
-        QUORVEL_RERUN=1   yes  yes
-        -                 yes  no
b        -                 yes  yes
a        -                 yes  yes
new      -                 yes  yes
ignored  -                 yes  no
fails    -                 no   yes
fails    -                 no   yes
a        -                 yes  yes
-        -                 yes  no
TABLE

((failures == 0)) || exit 1
echo "a pass is reused on the same source tree only, never in CI or when a run is asked for"
