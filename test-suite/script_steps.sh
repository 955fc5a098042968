# shellcheck shell=bash
# What the suite's script tests share. A script test opens with
#   source "$(dirname "$0")/../script_steps.sh"
#   script_arguments NAME... -- "$@"
# which names its arguments in order (one of them `work`, its own folder in the build tree).
set -euo pipefail
# The script test's own folder.
here=$(cd "$(dirname "$0")" && pwd)

# quietly (a step whose output shows only when it fails) is the set-up's.
script_steps_messages="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/tools/setup/messages.sh"
# shellcheck source=tools/setup/messages.sh
source "$script_steps_messages"

fail() { echo "FAIL: $*" >&2; exit 1; }

# Sets the variables NAME... to the script's arguments, in order; fails naming them all when one
# is missing. Usage: script_arguments NAME... -- "$@"
script_arguments() {
  local names=() name
  while [[ "$1" != -- ]]; do names+=("$1"); shift; done
  shift
  (($# >= ${#names[@]})) || fail "usage: ${0##*/} ${names[*]^^}"
  for name in "${names[@]}"; do
    printf -v "$name" '%s' "$1"
    shift
  done
}
# A command that ends the script through set -e names itself, rather than ending it without a word.
trap 'echo "FAIL: line $LINENO: $BASH_COMMAND" >&2' ERR
# A step that quietly ran and failed ends the script with a FAIL: line, as any failure does.
failed() { fail "$@"; }
# Its steps show nothing as they start: the test's output is its verdict.
started() { :; }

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
# The same tree gives the same commit (fixed_commit), which a tree that fetched it before has
# checked out already. The repository stays from one call to the next: its index lets git read
# again only the files that changed.
# Usage: commit_source_tree SOURCE_DIR REPOSITORY [BUILD_DIR]
commit_source_tree() {
  local source_dir=$1 repository=$2 build=${3:-} tree
  tree=$(index_source_tree "$source_dir" "$repository" "$build")
  fixed_commit "$repository" "the source tree as it is" "$tree"
}

# Commits TREE in REPOSITORY, on top of the PARENTs, as its HEAD, and prints the commit. Fixed
# names and dates give the same tree on the same parents the same commit.
# Usage: fixed_commit REPOSITORY MESSAGE TREE [PARENT...]
fixed_commit() {
  local repository=$1 message=$2 tree=$3 parent commit
  shift 3
  local git=(git --git-dir="$repository/.git" -c user.name=quorvel -c user.email=quorvel@localhost
    -c commit.gpgsign=false)
  local parents=()
  for parent in "$@"; do parents+=(-p "$parent"); done
  commit=$(GIT_AUTHOR_DATE=2000-01-01T00:00:00Z GIT_COMMITTER_DATE=2000-01-01T00:00:00Z \
    "${git[@]}" commit-tree "${parents[@]}" -m "$message" "$tree")
  "${git[@]}" update-ref HEAD "$commit"
  echo "$commit"
}

# Indexes the source tree as it is in REPOSITORY (made on the first call) and prints the tree's
# hash. What .gitignore leaves out stays out, and so does BUILD_DIR where it lies in the source.
# Usage: index_source_tree SOURCE_DIR REPOSITORY [BUILD_DIR]
index_source_tree() {
  local source_dir=$1 repository=$2 build=${3:-}
  local git=(git --git-dir="$repository/.git" --work-tree="$source_dir")
  if [[ ! -d "$repository/.git" ]]; then
    rm -rf "$repository"
    git init -q "$repository"
    [[ -z "$build" || "$build/" != "$source_dir/"* ]] ||
      echo "/${build#"$source_dir/"}/" >>"$repository/.git/info/exclude"
  fi
  "${git[@]}" add -A
  "${git[@]}" write-tree
}

# --- reusing a pass -----------------------------------------------------------------------------
# A check that builds from nothing (a fresh clone, an archive, an installed package, a parent
# project) keeps its build trees in its folder, so that CMake and Ninja rebuild only what changed.
# Outside CI it also passes again without running while nothing it could read changed since its
# last pass: its key is the whole source tree as git would commit it (changes not yet committed
# included), the installed packages and the check's own parts. CI (CI=true) always runs the check,
# and so does QUORVEL_RERUN=1.

# The top of the source tree that holds these steps, whose files a key covers.
script_steps_source=${script_steps_messages%/tools/setup/messages.sh}

# Prints, one a line, what the named tools are: the file of each, its size and its time. That
# changes when the tool is replaced, and costs no start of it (meson's takes a second).
tool_versions() {
  local tool paths=()
  for tool in "$@"; do
    if hash "$tool" 2>/dev/null; then paths+=("$(type -P "$tool")"); else echo "$tool: none"; fi
  done
  ((${#paths[@]} == 0)) || stat -L -c '%n %s %Y' "${paths[@]}"
}

# Prints what stands for the installed packages: dpkg's record of them, where there is one, and
# the compiler and tools that CMake takes by default.
system_key() {
  md5sum /var/lib/dpkg/status 2>/dev/null || true
  printf 'CXX=%s CXXFLAGS=%s\n' "${CXX:-}" "${CXXFLAGS:-}"
  tool_versions c++ cmake ninja git
}

# Whether a pass may be reused: not in CI, nor when a full run is asked for.
reuse_allowed() { [[ "${CI:-}" != true && "${QUORVEL_RERUN:-}" != 1 ]]; }

# Ends the check with a pass, saying so on a line that starts with "reused:" (the test command
# counts them), when the source tree, the packages and the PARTs are those of its last pass;
# otherwise forgets that pass, and the check runs. The key goes beside the check's folder, which
# some checks clear. Usage: reuse_last_pass PART...  (each part a text: a version, a hash)
reuse_last_pass() {
  pass_stamp="${work%/}.passed"
  pass_key=$({
    index_source_tree "$script_steps_source" "${work%/}.tree"
    system_key
    printf '%s\n' "$@"
  } | sha256sum)
  pass_key=${pass_key%% *}
  if reuse_allowed && [[ "$(cat "$pass_stamp" 2>/dev/null)" == "$pass_key" ]]; then
    echo "reused: its last pass; nothing in the source tree or the packages changed since"
    exit 0
  fi
  rm -f "$pass_stamp"
}

# Keeps the key of the inputs of a check that has passed.
record_pass() { [[ -z "${pass_key:-}" ]] || printf '%s\n' "$pass_key" >"$pass_stamp"; }

# Makes the check's folder. In CI a check starts from nothing: what it keeps from one run to the
# next (its build trees, its copies) goes first.
make_work_folder() {
  [[ "${CI:-}" != true ]] || rm -rf "$work"
  mkdir -p "$work"
}
