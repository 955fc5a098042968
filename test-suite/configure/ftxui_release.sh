#!/usr/bin/env bash
# Configures the project against installed FTXUI 6 packages of two releases: the one whose
# behaviour the screen relies on configures quietly, any other gives one warning that names both.
# The packages are stand-ins that declare FTXUI's three targets and a version; nothing is built.
# Usage: ftxui_release.sh SOURCE_DIR WORK_DIR
source "$(dirname "$0")/../script_steps.sh"
script_arguments source_dir work -- "$@"
make_work_folder

stand_in() {
  local dir=$work/ftxui-$1/lib/cmake/ftxui
  mkdir -p "$dir"
  cat >"$dir/ftxui-config.cmake" <<'CMAKE'
foreach(library screen dom component)
  if(NOT TARGET ftxui::${library})
    add_library(ftxui::${library} INTERFACE IMPORTED)
  endif()
endforeach()
CMAKE
  cat >"$dir/ftxui-config-version.cmake" <<CMAKE
set(PACKAGE_VERSION "$1")
set(PACKAGE_VERSION_COMPATIBLE TRUE)
CMAKE
  echo "$dir"
}

# The scratch tree stays from one run to the next, so that CMake detects the compiler once.
configure() {
  cmake -S "$source_dir" -B "$work/build" -G Ninja -Dftxui_DIR="$(stand_in "$1")" \
    -DQUORVEL_BUILD_TESTING=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF 2>&1
}

out=$(configure 6.1.9) || fail "configuring against 6.1.9 failed: $out"
! grep -q 'CMake Warning' <<<"$out" || fail "a warning against 6.1.9: $out"
out=$(configure 6.0.0) || fail "configuring against 6.0.0 failed: $out"
[[ $(grep -c 'CMake Warning' <<<"$out") == 1 ]] || fail "not exactly one warning against 6.0.0: $out"
flat=$(tr -s ' \n' '  ' <<<"$out")
grep -qF "FTXUI 6.0.0 is not 6.1.9" <<<"$flat" || fail "the warning does not name both: $out"
echo "6.1.9 configures quietly; 6.0.0 gives one warning"
