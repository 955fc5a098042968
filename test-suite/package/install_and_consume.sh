#!/usr/bin/env bash
# Installs the project into a fresh prefix and builds a separate project against it.
# Usage: install_and_consume.sh BUILD_DIR WORK_DIR [CXX_FLAGS]
# CXX_FLAGS: what the consumer needs to link against this build (sanitizer runtimes, say).
set -euo pipefail
build=$1
work=$2
flags=${3:-}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"

fail() { echo "FAIL: $*" >&2; exit 1; }
# Runs a step with its output held back; when the step fails, shows that output and names it.
quietly() {
  "$@" >"$work/step.log" 2>&1 || { cat "$work/step.log" >&2; fail "$*"; }
}

quietly cmake --install "$build" --prefix "$prefix"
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

quietly cmake -S "$here/consumer" -B "$work/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_FLAGS="$flags"
quietly cmake --build "$work/consumer"
"$work/consumer/consumer"

# The version file accepts the same major version only. The consumer's tree is configured
# already, so this asks again without detecting the compiler anew.
if cmake -S "$here/consumer" -B "$work/consumer" -DQUORVEL_REQUIRED_VERSION=2 \
  >"$work/v2.log" 2>&1; then
  fail "a request for quorvel 2 accepted the installed version"
fi
grep -q 'version: 1.0.0' "$work/v2.log" || fail "no version mismatch reported: $(cat "$work/v2.log")"
echo "install and consume: ok"
