#!/usr/bin/env bash
# The set-up and the suite where the source comes without its history: a shallow clone (git clone
# --depth 1), then an unpacked git archive, each made of the source tree as it is. There the set-up
# builds the library, and the ABI check is skipped with one line that says why and how to run it,
# except in CI, where it fails. In the shallow clone also: a set-up waits while another works on
# .deps/, and a CI run's warnings-as-errors does not outlast it.
# The copy takes the suite's FTXUI, built into .deps/ftxui or installed, rather than building it;
# the set-up, its configuration and build of the library, and ctest are the real ones.
# Usage: shallow_clone_and_tarball.sh SOURCE_DIR BUILD_DIR WORK_DIR
# BUILD_DIR: the suite's build tree, left out of the copies where it lies in the source.
# Both copies take the same place in turn, so that they share one build tree, which stays in
# WORK_DIR from one run to the next: CMake detects the compiler once. The copies are made anew.
source "$(dirname "$0")/../script_steps.sh"
script_arguments source_dir build work -- "$@"
make_work_folder
# The copies take the FTXUI built into .deps/ftxui too (an installed one is among the packages).
ftxui=""
[[ ! -d "$source_dir/.deps/ftxui" ]] ||
  ftxui=$(find -L "$source_dir/.deps/ftxui" -type f -printf '%P %s %T@\n' | sort)
reuse_last_pass "$ftxui"
require_tools git=git flock=util-linux

export GIT_ALLOW_PROTOCOL=file
origin="$work/origin"
commit=$(commit_source_tree "$source_dir" "$origin" "$build")
# A later commit, so that a clone of depth 1 leaves history out.
fixed_commit "$origin" "a later commit" "$commit^{tree}" "$commit" >/dev/null

copy="$work/copy"
# The set-up of the test suite, building the library alone: what the ABI check needs.
setup=(tools/setup.sh --tests --target quorvel)
abi=(ctest --preset default -R '^Abi\.')
in_copy() { (cd "$copy" && "$@") >"$work/step.log" 2>&1; }
as_user() { (unset CI && in_copy "$@"); }
werror() { sed -n 's/^QUORVEL_WARNINGS_AS_ERRORS:BOOL=//p' "$copy/build/CMakeCache.txt"; }

# Makes the copy of the given kind in place of the last one, keeping the build tree.
make_copy() {
  rm -rf "$work/kept"
  [[ ! -d "$copy/build" ]] || mv "$copy/build" "$work/kept"
  rm -rf "$copy"
  case "$1" in
    shallow)
      quietly "the shallow clone" git clone -q --depth 1 "file://$origin" "$copy"
      [[ "$(git -C "$copy" rev-parse --is-shallow-repository)" == true ]] ||
        fail "the clone is not shallow"
      ;;
    tarball)
      # Its files carry the commit's fixed date, older than the build: they are not compiled
      # again (nor when they change; the library's build is not what is checked here).
      mkdir "$copy"
      git -C "$origin" archive HEAD | tar -x -C "$copy"
      [[ ! -e "$copy/.git" ]] || fail "the tarball holds .git"
      ;;
  esac
  [[ ! -d "$work/kept" ]] || mv "$work/kept" "$copy/build"
  mkdir "$copy/.deps"
  [[ ! -d "$source_dir/.deps/ftxui" ]] || ln -s "$source_dir/.deps/ftxui" "$copy/.deps/ftxui"
}

# The set-up of CI, while another set-up holds the lock on .deps/: it says that it waits, and goes
# on once the lock is free.
ci_setup_waits() {
  local lock pid
  exec {lock}>"$copy/.deps/lock"
  flock "$lock"
  (cd "$copy" && CI=true "${setup[@]}" {lock}>&-) >"$work/setup.log" 2>&1 &
  pid=$!
  until grep -q '^setup: waiting for another set-up' "$work/setup.log"; do
    kill -0 "$pid" 2>/dev/null ||
      { cat "$work/setup.log" >&2; fail "the set-up did not wait for the lock on .deps/"; }
    sleep 0.05
  done
  # Unlocked, not just closed: the set-up's subshell holds the file open too.
  flock -u "$lock"
  exec {lock}>&-
  wait "$pid" || { cat "$work/setup.log" >&2; fail "CI=true ${setup[*]}"; }
  [[ "$(werror)" == ON ]] || fail "in CI, warnings are not errors: '$(werror)'"
}

# Columns: the kind of copy; whether CI's set-up runs first ("-" for no); how the reason for the
# skip ends.
while IFS='|' read -r head lacks; do
  read -r kind ci_first <<<"$head"
  read -r lacks <<<"$lacks"
  make_copy "$kind"
  [[ "$ci_first" == - ]] || ci_setup_waits

  as_user "${setup[@]}" || { cat "$work/step.log" >&2; fail "$kind: ${setup[*]}"; }
  [[ "$(werror)" == OFF ]] || fail "$kind: outside CI, warnings are errors: '$(werror)'"
  as_user "${abi[@]}" || { cat "$work/step.log" >&2; fail "$kind: ${abi[*]}"; }
  grep -q 'Abi\.LibraryKeepsTheInterfaceOfItsSoname .*\*\*\*Skipped' "$work/step.log" ||
    { cat "$work/step.log" >&2; fail "$kind: ctest does not report the ABI check as skipped"; }
  why=$(grep '^skipped: ' "$copy/build/Testing/Temporary/LastTest.log" || true)
  [[ "$why" == "skipped: the ABI check needs the baseline commit "*", and $lacks" ]] ||
    fail "$kind: the ABI check's reason is '$why', not one that ends with '$lacks'"

  # CI never skips it.
  if CI=true in_copy "${abi[@]}"; then
    cat "$work/step.log" >&2
    fail "$kind: in CI the ABI check passed without the baseline commit"
  fi
  grep -q "^FAIL: the ABI check needs the baseline commit .*: CI never skips it; " \
    "$work/step.log" ||
    { cat "$work/step.log" >&2; fail "$kind: in CI the ABI check failed without saying why"; }
  echo "$kind: $why"
done <<'TABLE'
shallow  ci |  this shallow clone lacks it: run it after git fetch --unshallow, or in a full clone
tarball  -  |  this source has no git history (a tarball?): run it in a full clone of the repository
TABLE
record_pass
