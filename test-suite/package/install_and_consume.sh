#!/usr/bin/env bash
# Installs the project into a fresh prefix, checks what is installed, and builds a separate project
# against it two ways: with a plain g++ command line given pkg-config's flags, and with Meson (the
# CMake consumer is a ctest --build-and-test: CMakeLists.txt beside this file).
# Usage: install_and_consume.sh BUILD_DIR WORK_DIR [CXX_FLAGS]
# CXX_FLAGS: what the consumer needs to link against this build (sanitizer runtimes, say).
# The consumers' trees stay in WORK_DIR and are built again incrementally, as set-ups detect the
# compiler anew and cost seconds; what they were set up from changing sets them up anew.
source "$(dirname "$0")/../script_steps.sh"
script_arguments build work -- "$@"
flags=${3:-}
consumer="$here/consumer"
make_work_folder
prefix="$work/prefix"
rm -rf "$prefix" "$work/moved"

require_tools g++=g++ pkg-config=pkgconf meson=meson ninja=ninja-build

quietly "installing the package" cmake --install "$build" --prefix "$prefix"
libdir=$(find "$prefix" -name 'libquorvel.so.1.*' -printf '%h\n' | head -n 1)
[[ -n "$libdir" ]] || fail "no versioned libquorvel.so.1.* installed"
[[ "$(readlink "$libdir/libquorvel.so")" == libquorvel.so.1 ]] || fail "namelink libquorvel.so -> libquorvel.so.1 missing"
[[ "$(readlink "$libdir/libquorvel.so.1")" == libquorvel.so.1.* ]] || fail "SONAME link missing"
readelf -d "$libdir/libquorvel.so.1" | grep -q 'Library soname: \[libquorvel.so.1\]' || fail "SONAME is not libquorvel.so.1"
[[ -f "$prefix/include/quorvel/song.hpp" && -f "$prefix/include/quorvel/export.hpp" ]] || fail "headers missing"

# FTXUI is the executable's own business; built here from source or not, none of it is installed.
ftxui_files=$(find "$prefix" -iname '*ftxui*')
[[ -z "$ftxui_files" ]] || fail "FTXUI installed with the library: $ftxui_files"

# Song's members are exported, and nothing else.
symbols=$(nm -DC --defined-only "$libdir/libquorvel.so.1") || fail "nm cannot list the exports"
grep -q ' Song::Song(' <<<"$symbols" || fail "Song's constructors are not exported: $symbols"
others=$(awk '$2 != "A"' <<<"$symbols" | grep -v ' Song::' || true)
[[ -z "$others" ]] || fail "symbols exported beyond Song: $others"

# What the consumers are set up from: the installed files other than the library itself, their
# own sources and the flags.
state=$(
  printf '%s\n' "$flags"
  find "$prefix" "$consumer" -type f ! -name 'libquorvel.so*' -exec md5sum {} + | sort
)
# The consumers' checks are those of their last pass where the library and the tools are the same.
reuse_last_pass "$state" "$(md5sum "$libdir"/libquorvel.so.1.*)" "$(system_key)" \
  "$(tool_versions g++ pkg-config meson)"
if [[ "$(cat "$work/state" 2>/dev/null)" != "$state" ]]; then
  rm -rf "$work/meson" "$work/plain" "$work/state"
fi

# pkg-config: the version is the project's, and the flags are all a plain g++ needs.
pc=$(find "$prefix" -name quorvel.pc)
[[ -n "$pc" ]] || fail "quorvel.pc not installed"
export PKG_CONFIG_PATH=${pc%/quorvel.pc}
version=$(sed -n 's/^set(PACKAGE_VERSION "\(.*\)")$/\1/p' \
  "$libdir/cmake/quorvel/quorvelConfigVersion.cmake")
[[ "$(pkg-config --modversion quorvel)" == "$version" ]] ||
  fail "quorvel.pc gives version $(pkg-config --modversion quorvel), the project $version"
! pkg-config --exists 'quorvel >= 2' || fail "pkg-config accepts quorvel 2"
mkdir -p "$work/plain"
if [[ ! -x "$work/plain/consumer" ]]; then
  # shellcheck disable=SC2046,SC2086 # the flags are meant to split into words
  quietly "building the pkg-config consumer" g++ $flags "$consumer/main.cpp" \
    -o "$work/plain/consumer" $(pkg-config --cflags --libs quorvel)
fi
LD_LIBRARY_PATH=$(pkg-config --variable=libdir quorvel) "$work/plain/consumer"

# Meson, through pkg-config; the build directory keeps the library's place as its run path.
[[ -f "$work/meson/build.ninja" ]] ||
  CXXFLAGS=$flags LDFLAGS=$flags quietly "setting up the Meson consumer" \
    meson setup "$work/meson" "$consumer"
# Ninja straight away: "meson compile" would start Python for the same call, a second on a busy
# machine.
quietly "building the Meson consumer" ninja -C "$work/meson"
"$work/meson/consumer"
printf '%s' "$state" >"$work/state"

# A moved prefix: pkg-config's paths follow the file.
mv "$prefix" "$work/moved"
export PKG_CONFIG_PATH="$work/moved/${PKG_CONFIG_PATH#"$prefix/"}"
[[ -f "$(pkg-config --variable=includedir quorvel)/quorvel/song.hpp" ]] ||
  fail "after a move, quorvel.pc's includedir has no quorvel/song.hpp"
moved_libdir=$(pkg-config --variable=libdir quorvel)
[[ "$(pkg-config --cflags --libs quorvel)" == "-I$work/moved/"*" -L$work/moved/"*" -lquorvel"* ]] ||
  fail "after a move, pkg-config gives $(pkg-config --cflags --libs quorvel)"
LD_LIBRARY_PATH=$moved_libdir "$work/plain/consumer" >/dev/null ||
  fail "the consumer does not run on the library in the moved prefix"
mv "$work/moved" "$prefix"
echo "install and consume: ok"
record_pass
