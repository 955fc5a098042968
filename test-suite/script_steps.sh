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

# Makes REPOSITORY a git repository whose one commit holds the source tree as it is, changes not
# yet committed included, and prints the commit; it needs no history in the source (a tarball).
# What .gitignore leaves out stays out, and so does BUILD_DIR where it lies inside the source.
# Fixed names and dates give the same tree the same commit, which a tree that fetched it before
# has checked out already.
# Usage: commit_source_tree SOURCE_DIR REPOSITORY BUILD_DIR
commit_source_tree() {
  local source_dir=$1 repository=$2 build=$3
  local git=(git --git-dir="$repository/.git" --work-tree="$source_dir" -c user.name=quorvel
    -c user.email=quorvel@localhost -c commit.gpgsign=false)
  rm -rf "$repository"
  git init -q "$repository"
  [[ "$build/" != "$source_dir/"* ]] || echo "/${build#"$source_dir/"}/" >>"$repository/.git/info/exclude"
  "${git[@]}" add -A
  GIT_AUTHOR_DATE=2000-01-01T00:00:00Z GIT_COMMITTER_DATE=2000-01-01T00:00:00Z \
    "${git[@]}" commit -q --no-verify -m "quorvel source"
  "${git[@]}" rev-parse HEAD
}
