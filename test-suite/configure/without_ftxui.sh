#!/usr/bin/env bash
# Configures the project where no FTXUI 6 can be found and its repository cannot be reached: the
# configuration must stop with one message that names the three ways to provide FTXUI.
# Usage: without_ftxui.sh SOURCE_DIR WORK_DIR
source "$(dirname "$0")/../script_steps.sh"
script_arguments source_dir work -- "$@"
make_work_folder
# The scratch tree stays from one run to the next, so that CMake reuses its detection of the
# compiler (four fifths of the time of a first configuration); each run configures it again, and
# anything fetched is gone.
rm -rf "$work/build/_deps"

fail() { echo "FAIL: $*" >&2; printf '%s\n' "$out" >&2; exit 1; }
unreachable="file://$work/no-such-repository"
status=0
out=$(cmake -S "$source_dir" -B "$work/build" -G Ninja -DCMAKE_DISABLE_FIND_PACKAGE_ftxui=ON \
  -DQUORVEL_FTXUI_GIT_REPOSITORY="$unreachable" -DQUORVEL_BUILD_TESTING=OFF \
  -DQUORVEL_BUILD_BENCHMARKS=OFF 2>&1) || status=$?
((status != 0)) || fail "configuring succeeded without FTXUI"
[[ $(grep -c 'CMake Error' <<<"$out") == 1 ]] || fail "not exactly one error"
# CMake wraps long lines of a message.
flat=$(tr -s ' \n' '  ' <<<"$out")
for expected in "cannot be fetched from $unreachable" "Provide FTXUI 6 in one of three ways" \
  "1. install it" "CMAKE_PREFIX_PATH" "2. let CMake fetch FTXUI 6.1.9 from $unreachable" \
  "3. set FETCHCONTENT_SOURCE_DIR_FTXUI"; do
  grep -qF -- "$expected" <<<"$flat" || fail "the message lacks '$expected'"
done
echo "configuring stops with the message that names the three ways"
