#!/usr/bin/env bash
# Prepares a Debian machine to build the project: installs missing packages with apt, provides
# FTXUI 6 (the system's, or one built from Debian's source package into .deps/), then configures
# and builds a CMake preset.
#
# Usage: tools/setup.sh [--tests] [--preset NAME] [--target TARGET]
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
deps="$root/.deps"
ftxui_prefix="$deps/ftxui"

with_tests=0
preset=default
targets=()
while (($#)); do
  case "$1" in
    --tests) with_tests=1 ;;
    --preset) preset=$2; shift ;;
    --target) targets+=(--target "$2"); shift ;;
    *) echo "setup: unknown argument '$1'" >&2; exit 2 ;;
  esac
  shift
done

say() { printf 'setup: %s\n' "$*" >&2; }
die() { say "$*"; exit 1; }

# --- packages ---------------------------------------------------------------------------------
packages=(g++ cmake ninja-build pkgconf dpkg-dev debian-archive-keyring)
if ((with_tests)); then
  # python3: the benchmark driver, which runs with the test suite.
  packages+=(libgtest-dev libgmock-dev libvterm-dev valgrind python3)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if ((EUID == 0)); then
    as_root=()
  elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
    as_root=(sudo)
  else
    die "missing packages: ${missing[*]} (install them as root: apt-get install ${missing[*]})"
  fi
  say "installing ${missing[*]}"
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

# --- FTXUI 6 ----------------------------------------------------------------------------------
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

# The address of the Debian archive that this machine already uses, read from its apt sources.
debian_mirror() {
  {
    cat /etc/apt/sources.list.d/*.sources 2>/dev/null | sed -n 's/^URIs://p' | tr ' ' '\n'
    cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null |
      sed -nE 's/^deb\s+(\[[^]]*\]\s+)?(\S+).*/\2/p'
  } | grep -E '/debian/?$' | head -n 1 || true
}

build_ftxui() {
  local mirror apt_dir version src
  mirror=$(debian_mirror)
  [[ -n "$mirror" ]] || die "no Debian archive found in the apt sources; cannot fetch FTXUI's source"

  # A private apt configuration, so that the system's own sources stay untouched.
  apt_dir="$deps/apt"
  mkdir -p "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial" "$apt_dir/parts"
  printf 'deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] %s %s main\n' \
    "$mirror" testing "$mirror" unstable >"$apt_dir/sources.list"
  local apt_opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list"
    -o "Dir::Etc::SourceParts=$apt_dir/parts" -o "Dir::State::Lists=$apt_dir/lists"
    -o "Dir::Cache=$apt_dir/cache" -o "APT::Sandbox::User=$(id -un)")
  say "fetching the list of Debian's source packages"
  apt-get "${apt_opts[@]}" -qq update

  version=$(apt-cache "${apt_opts[@]}" showsrc ftxui 2>/dev/null |
    sed -n 's/^Version: //p' | grep -E '^6\.' | sort -V | tail -n 1 || true)
  [[ -n "$version" ]] || die "Debian's archive offers no FTXUI 6 source package; install FTXUI 6 \
and point CMAKE_PREFIX_PATH at it"

  rm -rf "$deps/src" "$deps/ftxui-build" "$ftxui_prefix"
  mkdir -p "$deps/src"
  say "fetching FTXUI $version source"
  (cd "$deps/src" && apt-get "${apt_opts[@]}" -qq source --download-only "ftxui=$version" \
    >/dev/null 2>&1) || die "apt-get source ftxui=$version failed"
  # Upstream's tree as released: Debian's patches drop the include path from the exported
  # targets, which only works where the headers sit in /usr/include.
  src="$deps/src/ftxui"
  (cd "$deps/src" && dpkg-source --skip-patches -x ./*.dsc "$src" >/dev/null 2>&1) ||
    die "unpacking FTXUI's source failed"

  say "building FTXUI $version into $ftxui_prefix"
  cmake -S "$src" -B "$deps/ftxui-build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$ftxui_prefix" \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_POSITION_INDEPENDENT_CODE=ON -DFTXUI_QUIET=ON \
    -DFTXUI_BUILD_EXAMPLES=OFF -DFTXUI_BUILD_DOCS=OFF -DFTXUI_BUILD_TESTS=OFF >/dev/null
  cmake --build "$deps/ftxui-build" >/dev/null
  cmake --install "$deps/ftxui-build" >/dev/null
  rm -rf "$deps/src" "$deps/ftxui-build"
}

system_ftxui=$(ftxui_version /usr /usr/local)
if [[ "$system_ftxui" == 6.* ]]; then
  say "using the system's FTXUI $system_ftxui"
else
  own_ftxui=$(ftxui_version "$ftxui_prefix")
  if [[ "$own_ftxui" != 6.* ]]; then
    [[ -z "$own_ftxui" ]] || say "found FTXUI '$own_ftxui' in $ftxui_prefix, not 6; rebuilding"
    build_ftxui
    own_ftxui=$(ftxui_version "$ftxui_prefix")
    [[ "$own_ftxui" == 6.* ]] || die "FTXUI 6 expected, got '$own_ftxui'"
  fi
fi

# --- the project ------------------------------------------------------------------------------
configure_args=(--preset "$preset")
binary_dir=$root/build
[[ "$preset" == default ]] || binary_dir=$root/build-$preset
if ((with_tests)); then
  configure_args+=(-DQUORVEL_BUILD_TESTING=ON -DQUORVEL_BUILD_BENCHMARKS=ON)
elif [[ ! -f "$binary_dir/CMakeCache.txt" ]]; then
  # Without the test packages the suite cannot be configured; a tree that has it keeps it.
  configure_args+=(-DQUORVEL_BUILD_TESTING=OFF -DQUORVEL_BUILD_BENCHMARKS=OFF)
fi
# CI treats every warning in our own code as an error.
[[ "${CI:-}" == true ]] && configure_args+=(-DQUORVEL_WARNINGS_AS_ERRORS=ON)
cmake "${configure_args[@]}" >/dev/null
cmake --build --preset "$preset" "${targets[@]}"
