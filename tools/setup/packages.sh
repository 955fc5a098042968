# shellcheck shell=bash
# What the build needs: Debian's packages, and a check of the tools where there is no apt.
# Sourced by tools/setup.sh, after messages.sh.

# The build, and the test suite (--tests).
build_packages=(g++ cmake ninja-build pkgconf libncurses-dev)
# git: the ABI check reads the baseline from the history, and script tests make clones. mold: the
# suite links its sanitized programs several times as fast (cmake/ProjectOptions.cmake).
test_packages=(libgtest-dev libgmock-dev libvterm-dev valgrind python3 abigail-tools meson git mold)

# The one command that, run as root on a fresh Debian, installs all that tools/run.sh and
# tools/test.sh need: the build's and the tests' packages, and FTXUI 6's, Debian's package where the
# archive has version 6, else what building Debian's source takes. Printed over lines of 80
# columns, which the shell joins (inside double quotes too).
root_command() {
  local list
  printf -v list '%s, ' "${build_packages[@]}" "${test_packages[@]}"
  list+="libftxui-dev (>= 6) | ${source_tools[0]}"
  printf -v list '%s, ' "$list" "${source_tools[@]:1}"
  printf 'apt-get update && apt-get satisfy -y --no-install-recommends "%s"\n' "${list%, }" |
    fold -s -w 74 | sed 's/ *$//; $!s/$/ \\/; 2,$s/^/  /'
}

# Stops the set-up, saying why, with the command to run as root.
stop_for_root() {
  say "$1"
  say "run this as root, which installs all that tools/run.sh and tools/test.sh need, then this \
command again:"
  root_command >&2
  exit 1
}

# Systems without apt: only checks, as the package names differ from system to system. CMake finds
# an installed FTXUI 6 itself, or builds one from source. Argument: 1 when the tests are wanted.
check_tools() {
  local with_tests=$1 missing=() have
  command -v c++ >/dev/null || command -v g++ >/dev/null || command -v clang++ >/dev/null ||
    missing+=("a C++17 compiler")
  have=$(cmake --version 2>/dev/null | sed -n 's/^cmake version \([0-9]*\.[0-9]*\).*/\1/p')
  if [[ -z "$have" ]] || [[ "$(printf '%s\n' 3.25 "$have" | sort -V | head -n 1)" != 3.25 ]]; then
    missing+=("CMake 3.25 or later")
  fi
  command -v ninja >/dev/null || missing+=(Ninja)
  command -v pkg-config >/dev/null || missing+=(pkg-config)
  # The program reads the terminal's entry through ncurses' terminfo library.
  ! command -v pkg-config >/dev/null || pkg-config --exists tinfo || pkg-config --exists ncursesw ||
    pkg-config --exists ncurses || missing+=("ncurses (its terminfo library, libtinfo)")
  if ((with_tests)); then
    [[ "$(uname -s)" == Linux ]] ||
      die "the test suite drives the program in Linux pseudo-terminals and runs on Linux only"
    # Without pkg-config these two cannot be asked for; it is named already.
    if command -v pkg-config >/dev/null; then
      pkg-config --exists gtest gmock || missing+=("GoogleTest with GoogleMock")
      pkg-config --exists vterm || missing+=(libvterm)
    fi
    command -v valgrind >/dev/null || missing+=(valgrind)
    command -v python3 >/dev/null || missing+=("Python 3")
    command -v abidiff >/dev/null || missing+=("libabigail's abidiff")
    command -v meson >/dev/null || missing+=(Meson)
    command -v git >/dev/null || missing+=(git)
  fi
  if ((${#missing[@]})); then
    say "no apt here: install these, with their development files, then run this again:"
    printf '  - %s\n' "${missing[@]}" >&2
    say "(Fedora: dnf install gcc-c++ cmake ninja-build pkgconf-pkg-config ncurses-devel"
    say " gtest-devel gmock-devel libvterm-devel valgrind python3 libabigail meson git;"
    say " macOS: brew install cmake ninja pkgconf)"
    exit 1
  fi
}
