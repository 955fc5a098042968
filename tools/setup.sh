#!/usr/bin/env bash
# Prepares a machine to build the project, then configures and builds a CMake preset.
#
# Packages: with apt, missing ones are installed: as root, or through sudo, which may ask for the
# password when standard input is a terminal. Without a terminal sudo must not need to ask;
# otherwise the set-up stops and prints the one command that, run as root, installs all that the
# two commands need. Without apt, the set-up names what to install and goes on once it is there.
#
# FTXUI 6: an installed one, Debian's package, Debian's source built into .deps/ftxui, or else
# CMake's build from upstream's source; tools/setup/ftxui.sh tells which, and when.
#
# Usage: tools/setup.sh [--tests] [--preset NAME] [--target TARGET]...
# The presets ftxui-source and tsan build FTXUI through CMake, offline, from Debian's source in
# .deps/ftxui-src; when that source cannot be had, the set-up says so and exits with status 3.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$root/.deps"
source "$root/tools/setup/messages.sh"
source "$root/tools/setup/apt.sh"
source "$root/tools/setup/packages.sh"
source "$root/tools/setup/ftxui.sh"

usage="usage: tools/setup.sh [--tests] [--preset NAME] [--target TARGET]..."
with_tests=0
preset=default
targets=()
while (($#)); do
  case "$1" in
    --tests) with_tests=1 ;;
    --preset | --target)
      [[ $# -ge 2 && -n "$2" && "$2" != --* ]] || { say "$1 needs a value ($usage)"; exit 2; }
      if [[ "$1" == --preset ]]; then preset=$2; else targets+=(--target "$2"); fi
      shift
      ;;
    *) say "unknown argument '$1' ($usage)"; exit 2 ;;
  esac
  shift
done

# --- packages and FTXUI -----------------------------------------------------------------------
# apt is inside the lock too: two set-ups would otherwise race for dpkg's lock.
lock_deps
drop_outdated_ftxui
if have_apt; then
  packages=("${build_packages[@]}")
  ((with_tests)) && packages+=("${test_packages[@]}")
  mapfile -t missing < <(not_installed "${packages[@]}")
  if ((${#missing[@]})); then
    [[ -n "$(root_way)" ]] || stop_for_root "missing packages: ${missing[*]}; $(why_not_root)"
    # Which FTXUI packages apt offers is known once its lists are updated, after sudo asks: they are
    # named as the choice they are.
    ftxui_too=
    if ! ftxui_installed && ! preset_builds_ftxui "$preset"; then
      ftxui_too=", and for FTXUI 6 libftxui-dev where apt offers version 6"
      have_source || ftxui_too+=", else ${source_tools[*]} to build Debian's source"
    fi
    announce_sudo "${missing[*]}$ftxui_too"
    apt_update || stop_for_root "failed: apt-get update"
  fi
  ftxui=$(choose_ftxui "$preset")
  mapfile -t -O "${#missing[@]}" missing < <(ftxui_packages "$ftxui")
  ((${#missing[@]} == 0)) || apt_install "${missing[@]}"
  provide_ftxui "$ftxui" "$preset"
else
  ! preset_builds_ftxui "$preset" || have_source || no_source "$preset"
  check_tools "$with_tests"
fi
unlock_deps

# --- the project ------------------------------------------------------------------------------
configure_args=(--preset "$preset")
binary_dir=$root/build
[[ "$preset" == default ]] || binary_dir=$root/build-$preset
if ((with_tests)); then
  # The benchmark runs on the default build only.
  benchmarks=ON
  [[ "$preset" == default ]] || benchmarks=OFF
  configure_args+=(-DQUORVEL_BUILD_TESTING=ON -DQUORVEL_BUILD_BENCHMARKS=$benchmarks)
  # The sanitizer build runs the terminal tests of build/, where build/ has the suite: they and
  # their harness are built without the sanitizers in both trees
  # (test-suite/terminal/CMakeLists.txt).
  if [[ "$preset" == asan ]]; then
    from=
    ! grep -qx 'QUORVEL_BUILD_TESTING:BOOL=ON' "$root/build/CMakeCache.txt" 2>/dev/null ||
      from=$root/build
    configure_args+=("-DQUORVEL_TERMINAL_TESTS_FROM=$from")
  fi
elif [[ ! -f "$binary_dir/CMakeCache.txt" ]]; then
  # Without the test packages the suite cannot be configured; a tree that has it keeps it.
  configure_args+=(-DQUORVEL_BUILD_TESTING=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF)
fi
# CI treats every warning in our own code as an error. Said on every configure, either way: the
# cache would keep a CI run's ON for every later build.
werror=OFF
[[ "${CI:-}" != true ]] || werror=ON
configure_args+=("-DQUORVEL_WARNINGS_AS_ERRORS=$werror")
# Configured every time: where the tree is configured already, CMake takes a fraction of a second
# (it keeps what it found), and a build file that would not change is not written again.
quietly "configuring the preset $preset" cmake "${configure_args[@]}" || exit 1
# The build's own output goes to standard output: Ninja's progress, one line on a terminal and a
# line a step elsewhere. Where there is nothing to build it says nothing: a dry run tells (and
# configures again first, where a CMake file changed).
nothing_to_build() {
  local last from
  last=$(cmake --build "$@" -- -n 2>&1 | tail -n 1)
  [[ "$last" == "ninja: no work to do." ]] && return 0
  # A tree that runs the terminal tests of another brings them up to date there every time, as its
  # one step when it has nothing else to build.
  from=$(sed -n 's/^QUORVEL_TERMINAL_TESTS_FROM:PATH=//p' "$binary_dir/CMakeCache.txt")
  [[ -n "$from" && "$last" == "[1/1] "*" --build $from --target quorvel_terminal_tests" ]] &&
    nothing_to_build "$from" --target quorvel_terminal_tests
}
if ! nothing_to_build --preset "$preset" "${targets[@]}"; then
  say "building the preset $preset"
  cmake --build --preset "$preset" "${targets[@]}" || die "failed: building the preset $preset"
fi
