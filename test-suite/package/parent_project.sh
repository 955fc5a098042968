#!/usr/bin/env bash
# Builds projects that take quorvel's source as a part of themselves, and runs their programs: one
# with add_subdirectory, one with FetchContent from a git repository made of the source tree as it
# is. Neither can find FTXUI (find_package(ftxui) disabled) or fetch it (its repository unreachable,
# git kept to local files): such a parent gets the record library alone, and only asking for the
# program or the tests brings in FTXUI, which then stops the configuration here.
# Usage: parent_project.sh SOURCE_DIR BUILD_DIR WORK_DIR
# BUILD_DIR: the suite's build tree, left out of the repository where it lies in the source.
# The parents' trees stay in WORK_DIR from one run to the next, so that CMake detects the compiler
# once; each run configures them again, and FetchContent takes a new commit only.
source "$(dirname "$0")/../script_steps.sh"
script_arguments source_dir build work -- "$@"
make_work_folder
reuse_last_pass
require_tools git=git ninja=ninja-build

export GIT_ALLOW_PROTOCOL=file
unreachable="file://$work/no-such-repository"
commit=$(commit_source_tree "$source_dir" "$work/repository" "$build")
declare -A takes=(
  [subdirectory]="-DQUORVEL_SOURCE_DIR=$source_dir"
  [fetchcontent]="-DQUORVEL_SOURCE_DIR= -DQUORVEL_GIT_REPOSITORY=file://$work/repository
                  -DQUORVEL_GIT_COMMIT=$commit"
)

# Columns: how the parent takes quorvel; what it asks for ("-" for nothing); what it gets: the
# library, or a configuration that stops for want of FTXUI. The options are the same either way,
# and FetchContent's configuration costs seconds, so the questions go to add_subdirectory's.
while read -r way asks expected; do
  tree="$work/$way"
  # What an earlier row asked for goes, so that the defaults count.
  options=(-U 'QUORVEL_BUILD_*')
  [[ "$asks" == - ]] || options+=("-D$asks")
  # shellcheck disable=SC2206 # the options of the way are meant to split into words
  options+=(${takes[$way]})
  status=0
  cmake -S "$here/parent" -B "$tree" -G Ninja --no-warn-unused-cli -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_DISABLE_FIND_PACKAGE_ftxui=ON -DQUORVEL_FTXUI_GIT_REPOSITORY="$unreachable" \
    "${options[@]}" >"$work/step.log" 2>&1 || status=$?
  log=$(tr -s ' \n' '  ' <"$work/step.log")
  row="$way, asking for ${asks/#-/nothing}"

  if [[ "$expected" == ftxui ]]; then
    if ((status == 0)) || ! grep -qF "FTXUI 6 is not installed, and its source cannot be fetched \
from $unreachable" <<<"$log"; then
      cat "$work/step.log" >&2
      fail "$row: FTXUI was not looked for"
    fi
    continue
  fi
  ((status == 0)) || { cat "$work/step.log" >&2; fail "$row: the configuration failed"; }
  ! grep -q '^-- .*FTXUI' "$work/step.log" || { cat "$work/step.log" >&2; fail "$row: FTXUI was looked for"; }
  if [[ "$way" == fetchcontent ]]; then
    fetched=$(git -C "$tree/_deps/quorvel-src" rev-parse HEAD)
    [[ "$fetched" == "$commit" ]] || fail "$row: FetchContent took $fetched, not $commit"
  fi
  # Nothing is linked but the library and the parent's program: no test executable, suite or
  # benchmark.
  linked=$(ninja -C "$tree" -t targets all | sed -n 's/.*_LINKER__\(.*\)_Release$/\1/p' |
    sort -u | paste -sd ' ')
  [[ "$linked" == "parent quorvel" ]] || fail "$row: linked are $linked"
  tests=$(find "$tree" -name CTestTestfile.cmake)
  [[ -z "$tests" ]] || fail "$row: tests are registered: $tests"
  quietly "$row: the build" cmake --build "$tree"
  "$tree/parent" || fail "$row: the program failed"
done <<'TABLE'
subdirectory  -                         library
fetchcontent  -                         library
subdirectory  QUORVEL_BUILD_PROGRAM=ON  ftxui
subdirectory  QUORVEL_BUILD_TESTING=ON  ftxui
TABLE
echo "parents with add_subdirectory and FetchContent: the library alone, without FTXUI"
record_pass
