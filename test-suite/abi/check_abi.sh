#!/usr/bin/env bash
# Compares the interface of the record library as built with the one of the commit named in
# baseline-commit, whose library is built here the same way: same compiler, flags and libabigail
# on both sides, so the answer does not hang on their versions. The baseline's build is kept in
# WORK_DIR and reused while the commit and the settings stay the same.
# Usage: check_abi.sh SOURCE_DIR LIBRARY WORK_DIR INITIAL_CACHE
# INITIAL_CACHE: a CMake script that sets the compiler, flags and FTXUI of the baseline's build.
#
# The baseline comes from the git history, which a shallow clone or a source tarball lacks. There
# the check is skipped (status 77, which the suite registers as a skip) with one line that says
# why, except in CI (CI=true), which must never skip it.
source "$(dirname "$0")/../script_steps.sh"
script_arguments source_dir library work initial_cache -- "$@"
baseline_file="$here/baseline-commit"
commit=$(tr -d '[:space:]' <"$baseline_file")
require_tools abidiff=abigail-tools readelf=binutils
make_work_folder

# Only the source folder's own repository counts: a tarball unpacked inside another repository
# must not read that one's history.
lacks="" how="run it in a full clone of the repository"
if [[ ! -e "$source_dir/.git" ]]; then
  lacks="this source has no git history (a tarball?)"
elif ! command -v git >/dev/null; then
  lacks="git is not installed" how="install git"
elif ! git -C "$source_dir" cat-file -e "$commit^{commit}" 2>/dev/null; then
  lacks="the repository lacks it"
  if [[ "$(git -C "$source_dir" rev-parse --is-shallow-repository)" == true ]]; then
    lacks="this shallow clone lacks it" how="run it after git fetch --unshallow, or in a full clone"
  fi
fi
if [[ -n "$lacks" ]]; then
  why="the ABI check needs the baseline commit ${commit:0:12} from the git history, and $lacks"
  [[ "${CI:-}" != true ]] || fail "$why: CI never skips it; $how"
  echo "skipped: $why: $how"
  exit 77
fi

soname() { readelf -d "$1" | sed -n 's/.*Library soname: \[\(.*\)\]/\1/p'; }

stamp="$commit $(cat "$initial_cache")"
baseline_build="$work/build"
if [[ "$(cat "$work/stamp" 2>/dev/null)" != "$stamp" ]]; then
  rm -rf "$work"
  mkdir -p "$work/src"
  git -C "$source_dir" archive "$commit" | tar -x -C "$work/src"
  quietly "configuring the baseline" cmake -S "$work/src" -B "$baseline_build" \
    -C "$initial_cache" -DQUORVEL_BUILD_TESTING=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF
  quietly "building the baseline" cmake --build "$baseline_build" --target quorvel
  printf '%s' "$stamp" >"$work/stamp"
fi
baseline=$(find "$baseline_build/lib/quorvel" -name 'libquorvel.so.*.*' | head -n 1)
[[ -n "$baseline" ]] || fail "the baseline's build holds no libquorvel.so.*.*"

old=$(soname "$baseline")
new=$(soname "$library")
renew="git rev-parse HEAD >test-suite/abi/baseline-commit"
if [[ "$old" != "$new" ]]; then
  echo "The SONAME changed from $old to $new: the interface of $old does not bind $new."
  echo "Once the change is committed, renew the baseline at the top of the repository: $renew"
  exit 0
fi

# Without debug information abidiff compares the symbols alone, and a change of Song's layout would
# pass unseen (its --fail-no-debug-info does not fail there either).
for lib in "$baseline" "$library"; do
  readelf -S --wide "$lib" | grep -q ' \.debug_info ' ||
    fail "$lib has no debug information, which the check needs: build with -g (the build types \
RelWithDebInfo and Debug have it)"
done

# Only the public header's types count; additions keep every earlier caller working.
status=0
abidiff --no-added-syms --hd1 "$work/src/lib/quorvel" \
  --hd2 "$source_dir/lib/quorvel" "$baseline" "$library" >"$work/report" 2>&1 || status=$?
cat "$work/report"
# abidiff's status is a bit field: 1 an error, 2 a usage error, 4 a change of the interface, 8 a
# change known to break callers.
if ((status & 3)); then
  fail "abidiff could not compare the libraries (status $status)"
elif ((status)); then
  cat >&2 <<EOF
FAIL: the interface of $new changed since commit ${commit:0:12} (abidiff's report above):
programs linked against $new would break on this build. Either
  - undo the change (additions, such as a new member function, are fine), or
  - take the next SONAME: raise the major version in project() of CMakeLists.txt, commit,
    then renew the baseline at the top of the repository: $renew
EOF
  exit 1
fi
echo "The interface of $new is that of commit ${commit:0:12}, or adds to it."
