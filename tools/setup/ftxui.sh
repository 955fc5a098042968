# shellcheck shell=bash
# Where FTXUI 6 comes from, and how it is built. Sourced by tools/setup.sh, after messages.sh and
# apt.sh, with deps set to the folder that holds what the set-up fetches and builds.
#
# The ways, of which choose_ftxui names the first that applies:
#   source-only    the presets ftxui-source and tsan build FTXUI themselves, through CMake,
#                  offline, from Debian's source in .deps/ftxui-src, fetched when missing;
#   system         an FTXUI 6 installed system-wide is used as it is;
#   built          so is one built earlier into .deps/ftxui;
#   package        apt offers libftxui-dev 6.x: it is installed;
#   debian-source  the apt sources name a Debian archive, whose ftxui 6 source package is
#                  unpacked into .deps/ftxui-src and built into .deps/ftxui;
#   cmake          CMake builds FTXUI 6.1.9 from upstream's repository (cmake/FTXUI.cmake), as
#                  the preset ftxui-git always does.

ftxui_prefix="$deps/ftxui"
ftxui_source="$deps/ftxui-src"
# Where an FTXUI installed system-wide is looked for.
ftxui_system_prefixes=(/usr /usr/local)
# What fetching and unpacking Debian's source takes, and what CMake's fetch of upstream's
# repository takes.
source_tools=(dpkg-dev debian-archive-keyring)
fetch_tools=(git ca-certificates)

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

# One set-up at a time works on .deps/: CI's lanes run theirs side by side, and one would delete
# what another is fetching or building. The lock is held from the first look at .deps/ until
# FTXUI is provided; the project's build trees are the presets' own. flock is util-linux's, on
# every Linux; where there is none (macOS) set-ups are not to be run side by side.
lock_deps() {
  mkdir -p "$deps"
  exec {deps_lock}>"$deps/lock"
  command -v flock >/dev/null || return 0
  flock -n "$deps_lock" && return 0
  say "waiting for another set-up to finish its work on $deps"
  flock "$deps_lock"
}

# Unlocked before it is closed: a process started meanwhile may still hold the file open.
unlock_deps() {
  ! command -v flock >/dev/null || flock -u "$deps_lock"
  exec {deps_lock}>&-
}

have_source() { [[ -f "$ftxui_source/CMakeLists.txt" ]]; }

# The presets that build FTXUI themselves, through CMake, from the source kept in .deps/ftxui-src.
preset_builds_ftxui() { [[ "$1" == ftxui-source || "$1" == tsan ]]; }

# True when an FTXUI 6 is there already, system-wide or built here.
ftxui_installed() {
  [[ "$(ftxui_version "${ftxui_system_prefixes[@]}")" == 6.* ||
    "$(ftxui_version "$ftxui_prefix")" == 6.* ]]
}

# Prints the way FTXUI comes to the given preset; installs and builds nothing. Which FTXUI
# packages apt offers is known once its lists are updated.
choose_ftxui() {
  if preset_builds_ftxui "$1"; then
    echo source-only
  elif [[ "$1" == ftxui-git ]]; then
    echo cmake
  elif [[ "$(ftxui_version "${ftxui_system_prefixes[@]}")" == 6.* ]]; then
    echo system
  elif [[ "$(ftxui_version "$ftxui_prefix")" == 6.* ]]; then
    echo built
  elif [[ "$(apt_candidate libftxui-dev)" == 6.* ]]; then
    echo package
  elif [[ -n "$(debian_mirror)" ]] || have_source; then
    echo debian-source
  else
    echo cmake
  fi
}

# Prints the packages that the way needs and that are not installed yet.
ftxui_packages() {
  case "$1" in
    # An older libftxui-dev may be installed: this one replaces it.
    package) echo libftxui-dev ;;
    debian-source | source-only) have_source || not_installed "${source_tools[@]}" ;;
    cmake) not_installed "${fetch_tools[@]}" ;;
  esac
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
  quietly "fetching the list of Debian's source packages" apt-get "${apt_opts[@]}" update ||
    return 1
  version=$(apt-cache "${apt_opts[@]}" showsrc ftxui 2>/dev/null |
    sed -n 's/^Version: //p' | grep -E '^6\.' | sort -V | tail -n 1 || true)
  if [[ -z "$version" ]]; then
    say "Debian's archive offers no FTXUI 6 source package"
    return 1
  fi

  local download="$deps/download"
  rm -rf "$download" "$ftxui_source"
  mkdir -p "$download"
  (cd "$download" &&
    quietly "fetching FTXUI $version's source" apt-get "${apt_opts[@]}" -qq source \
      --download-only "ftxui=$version") || return 1
  # Upstream's tree as released: Debian's patches drop the include path from the exported
  # targets, which only works where the headers sit in /usr/include.
  (cd "$download" &&
    quietly "unpacking FTXUI's source" dpkg-source --skip-patches -x ./*.dsc "$ftxui_source") ||
    return 1
  rm -rf "$download"
}

# How build_ftxui builds FTXUI: in release mode, with the build settings that CMake's own build of
# FTXUI uses too, which cmake/FTXUIBuildSettings.cmake says.
ftxui_build_type=Release
ftxui_build_settings=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../cmake" && pwd)/FTXUIBuildSettings.cmake
# Records the settings of the build in .deps/ftxui, so that a change to them builds it again.
ftxui_stamp="$ftxui_prefix/build-settings"
ftxui_settings_state() { echo "$ftxui_build_type" && cat "$ftxui_build_settings"; }

ftxui_settings_current() {
  [[ "$(cat "$ftxui_stamp" 2>/dev/null)" == "$(ftxui_settings_state)" ]]
}

# An FTXUI built into .deps/ftxui with other settings goes, to be provided anew.
drop_outdated_ftxui() {
  if [[ -d "$ftxui_prefix" ]] && ! ftxui_settings_current; then
    say "$ftxui_prefix was built with other settings: FTXUI is provided anew"
    rm -rf "$ftxui_prefix"
  fi
}

build_ftxui() {
  local version
  say "building FTXUI from $ftxui_source into $ftxui_prefix"
  rm -rf "$deps/ftxui-build" "$ftxui_prefix"
  quietly "configuring FTXUI" cmake -S "$ftxui_source" -B "$deps/ftxui-build" -G Ninja -Wno-dev \
    -DCMAKE_BUILD_TYPE="$ftxui_build_type" -DCMAKE_PROJECT_ftxui_INCLUDE="$ftxui_build_settings" \
    -DCMAKE_INSTALL_PREFIX="$ftxui_prefix" || exit 1
  # Ninja's own progress: one line on a terminal, a line a step elsewhere.
  cmake --build "$deps/ftxui-build" >&2 || die "failed: building FTXUI"
  quietly "installing FTXUI" cmake --install "$deps/ftxui-build" || exit 1
  rm -rf "$deps/ftxui-build"
  version=$(ftxui_version "$ftxui_prefix")
  [[ "$version" == 6.* ]] || die "FTXUI 6 expected in $ftxui_prefix, got '$version'"
  ftxui_settings_state >"$ftxui_stamp"
}

# Status 3 tells the caller that the preset cannot be built here, for want of FTXUI's source.
no_source() {
  say "no FTXUI source in $ftxui_source and none to fetch: the preset $1 cannot be built here"
  exit 3
}

# Says where FTXUI comes from when that is news: not again in the next set-up (the test command
# sets up two trees).
say_once() {
  [[ "$(cat "$deps/said" 2>/dev/null)" == "$*" ]] || say "$*"
  printf '%s\n' "$*" >"$deps/said"
}

# Provides FTXUI the given way to the given preset, once the packages that way needs are in.
provide_ftxui() {
  case "$1" in
    system) say_once "using the system's FTXUI $(ftxui_version "${ftxui_system_prefixes[@]}")" ;;
    package)
      say_once "using Debian's FTXUI package $(ftxui_version "${ftxui_system_prefixes[@]}")"
      ;;
    built) ;;
    debian-source)
      if have_source || fetch_debian_source; then
        build_ftxui
      else
        say "CMake builds FTXUI from upstream's source instead (needs the network)"
        apt_install_missing "${fetch_tools[@]}"
      fi
      ;;
    source-only) have_source || fetch_debian_source || no_source "$2" ;;
    cmake) say "CMake builds FTXUI from upstream's source (needs the network)" ;;
  esac
}
