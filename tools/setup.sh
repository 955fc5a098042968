#!/usr/bin/env bash
# Prepares a machine to build the project, then configures and builds a CMake preset.
#
# Packages: with apt, missing ones are installed: as root, or through sudo, which may ask for the
# password when standard input is a terminal. Without a terminal sudo must not need to ask;
# otherwise the set-up stops and names the command to run as root. Without apt, the set-up names
# what to install and goes on once it is there.
#
# FTXUI 6, the first of these that applies:
#   1. an FTXUI 6 installed system-wide, or built earlier into .deps/ftxui, is used as it is;
#   2. apt offers libftxui-dev 6.x: it is installed;
#   3. the apt sources name a Debian archive with an ftxui 6 source package: that source is
#      unpacked into .deps/ftxui-src and built into .deps/ftxui;
#   4. otherwise CMake builds FTXUI 6.1.9 from upstream's source (cmake/FTXUI.cmake).
#
# Usage: tools/setup.sh [--tests] [--preset NAME] [--target TARGET]...
# The presets ftxui-source and tsan build FTXUI through step 4, offline, from Debian's source in
# .deps/ftxui-src; when that source cannot be had, the set-up says so and exits with status 3.
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$root/.deps"
ftxui_prefix="$deps/ftxui"
ftxui_source="$deps/ftxui-src"

usage="usage: tools/setup.sh [--tests] [--preset NAME] [--target TARGET]..."
say() { printf 'setup: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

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

# Runs a step with its output held back; when the step fails, shows that output and names it.
quietly() {
  local what=$1 log status=0
  shift
  log=$(mktemp)
  "$@" >"$log" 2>&1 || status=$?
  if ((status)); then
    cat "$log" >&2
    say "failed: $what"
  fi
  rm -f "$log"
  return "$status"
}

# Prints the version of the FTXUI package config under the given prefixes, if any; only the
# places where CMake itself looks are tried, so nothing is searched.
ftxui_version() {
  local prefix f
  for prefix in "$@"; do
    for f in "$prefix"/lib/cmake/ftxui "$prefix"/lib/*/cmake/ftxui "$prefix"/share/cmake/ftxui; do
      f=$f/ftxui-config-version.cmake
      if [[ -f "$f" ]]; then
        sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' "$f"
        return 0
      fi
    done
  done
}

# --- systems without apt ----------------------------------------------------------------------
# Only checks: the package names differ from system to system. CMake finds an installed FTXUI 6
# itself, or builds one from source.
check_tools() {
  local missing=() have
  command -v c++ >/dev/null || command -v g++ >/dev/null || command -v clang++ >/dev/null ||
    missing+=("a C++17 compiler")
  have=$(cmake --version 2>/dev/null | sed -n 's/^cmake version \([0-9]*\.[0-9]*\).*/\1/p')
  if [[ -z "$have" ]] || [[ "$(printf '%s\n' 3.25 "$have" | sort -V | head -n 1)" != 3.25 ]]; then
    missing+=("CMake 3.25 or later")
  fi
  command -v ninja >/dev/null || missing+=(Ninja)
  command -v pkg-config >/dev/null || missing+=(pkg-config)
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
  fi
  if ((${#missing[@]})); then
    say "no apt here: install these, with their development files, then run this again:"
    printf '  - %s\n' "${missing[@]}" >&2
    say "(Fedora: dnf install gcc-c++ cmake ninja-build pkgconf-pkg-config gtest-devel"
    say " gmock-devel libvterm-devel valgrind python3 libabigail meson;"
    say " macOS: brew install cmake ninja pkgconf)"
    exit 1
  fi
}

# --- apt --------------------------------------------------------------------------------------
# The address of the Debian archive that this machine already uses, read from its apt sources.
debian_mirror() {
  {
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's/^URIs://p' | tr ' ' '\n'
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -nE 's/^deb\s+(\[[^]]*\]\s+)?(\S+).*/\2/p'
  } | grep -E '/debian/?$' | head -n 1 || true
}

not_installed() {
  # dpkg-query lists installed packages with their status, and fails on unknown ones.
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' ||
      printf '%s\n' "$p"
  done
}

# sudo may ask for the password only where someone can type it: with standard input a terminal.
# Its own timestamp then covers the calls that follow, so it asks once per run.
sudo_may_ask() { ((EUID != 0)) && [[ -t 0 ]] && command -v sudo >/dev/null; }

as_root() {
  if ((EUID == 0)); then
    env DEBIAN_FRONTEND=noninteractive "$@"
  elif ! command -v sudo >/dev/null; then
    return 1
  elif sudo_may_ask; then
    sudo env DEBIAN_FRONTEND=noninteractive "$@"
  elif sudo -n true 2>/dev/null; then
    sudo -n env DEBIAN_FRONTEND=noninteractive "$@"
  else
    return 1
  fi
}

# Says once, before sudo first runs, what it is for, so that a prompt for the password does not
# come out of nowhere.
announced=0
announce_sudo() {
  ((announced)) || ! sudo_may_ask || say "sudo may ask for your password, to install with apt: $*"
  announced=1
}

lists_updated=0
apt_update() {
  ((lists_updated)) && return 0
  as_root apt-get update -qq || return 1
  lists_updated=1
}

apt_install() {
  announce_sudo "$*"
  say "installing $*"
  { apt_update && as_root apt-get install -y -qq --no-install-recommends "$@" >/dev/null; } ||
    die "cannot install: $*
  (install them as root: apt-get update && apt-get install $*)"
}

# The version apt would install of a package, empty if none.
apt_candidate() {
  apt-cache policy "$1" 2>/dev/null | sed -n 's/^ *Candidate: \([0-9].*\)$/\1/p'
}

# Unpacks the newest ftxui 6 source package of Debian's testing or unstable into .deps/ftxui-src,
# through a private apt configuration, so that the system's own sources stay untouched. Returns 1
# when there is none to be had.
fetch_debian_source() {
  local mirror apt_dir version
  mirror=$(debian_mirror)
  if [[ -z "$mirror" ]]; then
    say "no Debian archive in the apt sources, so no FTXUI source package"
    return 1
  fi
  apt_dir="$deps/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
    "$mirror" testing "$mirror" unstable >"$apt_dir/sources.list"
  local apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts" -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=$(id -un)")
  say "fetching the list of Debian's source packages"
  apt-get "${apt_opts[@]}" -qq update || return 1
  version=$(apt-cache "${apt_opts[@]}" showsrc ftxui 2>/dev/null |
    sed -n 's/^Version: //p' | grep -E '^6\.' | sort -V | tail -n 1 || true)
  if [[ -z "$version" ]]; then
    say "Debian's archive offers no FTXUI 6 source package"
    return 1
  fi

  local download="$deps/download"
  rm -rf "$download" "$ftxui_source"
  mkdir -p "$download"
  say "fetching FTXUI $version source"
  (cd "$download" &&
    quietly "apt-get source ftxui=$version" apt-get "${apt_opts[@]}" -qq source --download-only \
      "ftxui=$version") || return 1
  # Upstream's tree as released: Debian's patches drop the include path from the exported
  # targets, which only works where the headers sit in /usr/include.
  (cd "$download" &&
    quietly "unpacking FTXUI's source" dpkg-source --skip-patches -x ./*.dsc "$ftxui_source") ||
    return 1
  rm -rf "$download"
}

# How build_ftxui builds FTXUI. A unity build compiles FTXUI's sources in a few batches, in half
# the time: most of the time goes into parsing the same headers again for each source. Each
# function and object in a section of its own lets the linker drop what a program does not use;
# without them it takes a whole batch of sources for any one function in it.
ftxui_settings=(-DCMAKE_UNITY_BUILD=ON -DCMAKE_BUILD_TYPE=Release
  "-DCMAKE_CXX_FLAGS=-ffunction-sections -fdata-sections" -DBUILD_SHARED_LIBS=OFF
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON)
# Records the settings of the build in .deps/ftxui, so that a change to them builds it again.
ftxui_stamp="$ftxui_prefix/build-settings"

ftxui_settings_current() {
  [[ "$(cat "$ftxui_stamp" 2>/dev/null)" == "$(printf '%s\n' "${ftxui_settings[@]}")" ]]
}

build_ftxui() {
  local version
  say "building FTXUI from $ftxui_source into $ftxui_prefix"
  rm -rf "$deps/ftxui-build" "$ftxui_prefix"
  quietly "configuring FTXUI" cmake -S "$ftxui_source" -B "$deps/ftxui-build" -G Ninja -Wno-dev \
    "${ftxui_settings[@]}" -DCMAKE_INSTALL_PREFIX="$ftxui_prefix" -DFTXUI_QUIET=ON \
    -DFTXUI_BUILD_EXAMPLES=OFF -DFTXUI_BUILD_DOCS=OFF -DFTXUI_BUILD_TESTS=OFF || exit 1
  quietly "building FTXUI" cmake --build "$deps/ftxui-build" || exit 1
  quietly "installing FTXUI" cmake --install "$deps/ftxui-build" || exit 1
  rm -rf "$deps/ftxui-build"
  version=$(ftxui_version "$ftxui_prefix")
  [[ "$version" == 6.* ]] || die "FTXUI 6 expected in $ftxui_prefix, got '$version'"
  printf '%s\n' "${ftxui_settings[@]}" >"$ftxui_stamp"
}

have_source() { [[ -f "$ftxui_source/CMakeLists.txt" ]]; }

# The presets that build FTXUI themselves, through CMake, from the source kept in .deps/ftxui-src.
preset_builds_ftxui() { [[ "$preset" == ftxui-source || "$preset" == tsan ]]; }

# Status 3 tells the caller that this preset cannot be built here, for want of FTXUI's source.
no_source() {
  say "no FTXUI source in $ftxui_source and none to fetch: the preset $preset cannot be built here"
  exit 3
}

# An FTXUI built into .deps/ftxui with other settings goes; the steps below provide it anew.
if [[ -d "$ftxui_prefix" ]] && ! ftxui_settings_current; then
  say "$ftxui_prefix was built with other settings: FTXUI is provided anew"
  rm -rf "$ftxui_prefix"
fi

if command -v apt-get >/dev/null && command -v dpkg-query >/dev/null; then
  packages=(g++ cmake ninja-build pkgconf)
  ((with_tests)) && packages+=(libgtest-dev libgmock-dev libvterm-dev valgrind python3 abigail-tools meson)
  # What fetching and unpacking Debian's source takes, and what CMake's fetch of upstream's
  # repository takes.
  source_tools=(dpkg-dev debian-archive-keyring)
  fetch_tools=(git ca-certificates)
  mapfile -t missing < <(not_installed "${packages[@]}")
  if ((${#missing[@]})); then
    # Which FTXUI packages apt offers is known after the update only.
    ftxui_too=", and what FTXUI 6 needs"
    [[ "$(ftxui_version /usr /usr/local)" == 6.* || "$(ftxui_version "$ftxui_prefix")" == 6.* ]] &&
      ftxui_too=
    announce_sudo "${missing[*]}$ftxui_too"
    apt_update || die "missing packages: ${missing[*]}
  (install them as root: apt-get install ${missing[*]})"
  fi

  ftxui=cmake
  if preset_builds_ftxui; then
    ftxui=source-only
  elif [[ "$(ftxui_version /usr /usr/local)" == 6.* ]]; then
    ftxui=system
  elif [[ "$(ftxui_version "$ftxui_prefix")" == 6.* ]]; then
    ftxui=built
  elif [[ "$(apt_candidate libftxui-dev)" == 6.* ]]; then
    ftxui=package
    missing+=(libftxui-dev)
  elif [[ -n "$(debian_mirror)" ]] || have_source; then
    ftxui=debian-source
  fi
  if [[ "$ftxui" == debian-source || "$ftxui" == source-only ]] && ! have_source; then
    mapfile -t -O "${#missing[@]}" missing < <(not_installed "${source_tools[@]}")
  elif [[ "$ftxui" == cmake ]]; then
    mapfile -t -O "${#missing[@]}" missing < <(not_installed "${fetch_tools[@]}")
  fi
  ((${#missing[@]} == 0)) || apt_install "${missing[@]}"

  case "$ftxui" in
    system) say "using the system's FTXUI $(ftxui_version /usr /usr/local)" ;;
    package) say "using Debian's FTXUI package $(ftxui_version /usr /usr/local)" ;;
    built) ;;
    debian-source)
      if have_source || fetch_debian_source; then
        build_ftxui
      else
        say "CMake builds FTXUI from upstream's source instead (needs the network)"
        mapfile -t missing < <(not_installed "${fetch_tools[@]}")
        ((${#missing[@]} == 0)) || apt_install "${missing[@]}"
      fi
      ;;
    source-only) have_source || fetch_debian_source || no_source ;;
    cmake) say "no FTXUI 6 from apt: CMake builds it from upstream's source (needs the network)" ;;
  esac
else
  ! preset_builds_ftxui || have_source || no_source
  check_tools
fi

# --- the project ------------------------------------------------------------------------------
configure_args=(--preset "$preset")
binary_dir=$root/build
[[ "$preset" == default ]] || binary_dir=$root/build-$preset
if ((with_tests)); then
  # The benchmark runs on the default build only.
  benchmarks=ON
  [[ "$preset" == default ]] || benchmarks=OFF
  configure_args+=(-DQUORVEL_BUILD_TESTING=ON -DQUORVEL_BUILD_BENCHMARKS=$benchmarks)
elif [[ ! -f "$binary_dir/CMakeCache.txt" ]]; then
  # Without the test packages the suite cannot be configured; a tree that has it keeps it.
  configure_args+=(-DQUORVEL_BUILD_TESTING=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF)
fi
# CI treats every warning in our own code as an error.
[[ "${CI:-}" == true ]] && configure_args+=(-DQUORVEL_WARNINGS_AS_ERRORS=ON)
quietly "configuring the preset $preset" cmake "${configure_args[@]}" || exit 1
# The build's own output goes to standard output: the callers decide whether to show it.
cmake --build --preset "$preset" "${targets[@]}" || die "failed: building the preset $preset"
