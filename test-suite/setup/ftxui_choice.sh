#!/usr/bin/env bash
# The set-up's choice of where FTXUI comes from, for a table of situations made of fake prefixes,
# a fake apt-cache and a fake list of apt sources; and that choosing installs and builds nothing.
# Usage: ftxui_choice.sh SOURCE_DIR WORK_DIR
source "$(dirname "$0")/../script_steps.sh"
script_arguments source_dir work -- "$@"
rm -rf "$work"
mkdir -p "$work/bin"

# Commands that install or build leave a trace instead.
for command in apt-get sudo cmake dpkg-source git; do
  printf '#!/bin/sh\necho "%s $*" >>"%s"\nexit 1\n' "$command" "$work/called" >"$work/bin/$command"
done
printf '#!/bin/sh\necho "  Installed: (none)"\necho "  Candidate: ${FAKE_CANDIDATE:-(none)}"\n' \
  >"$work/bin/apt-cache"
chmod +x "$work/bin"/*
export PATH="$work/bin:$PATH"

deps="$work/deps"
source "$source_dir/tools/setup/messages.sh"
source "$source_dir/tools/setup/apt.sh"
source "$source_dir/tools/setup/ftxui.sh"
ftxui_system_prefixes=("$work/usr" "$work/usr/local")
mirror=
debian_mirror() { printf '%s' "$mirror"; }

# An FTXUI package config of the given version in the given folder of a prefix.
install_fake() {
  mkdir -p "$1"
  echo "set(PACKAGE_VERSION \"$2\")" >"$1/ftxui-config-version.cmake"
}

failures=0
# Columns: preset; FTXUI in /usr; in /usr/local; built into .deps/ftxui; apt's candidate for
# libftxui-dev; an archive in the apt sources; Debian's source kept; the way expected.
# A dash is "none".
while read -r preset system local built candidate archive kept expected; do
  rm -rf "$work/usr" "$deps"
  [[ "$system" == - ]] || install_fake "$work/usr/lib/x86_64-linux-gnu/cmake/ftxui" "$system"
  [[ "$local" == - ]] || install_fake "$work/usr/local/share/cmake/ftxui" "$local"
  [[ "$built" == - ]] || install_fake "$deps/ftxui/lib/cmake/ftxui" "$built"
  [[ "$kept" == - ]] || { mkdir -p "$deps/ftxui-src" && touch "$deps/ftxui-src/CMakeLists.txt"; }
  FAKE_CANDIDATE=
  [[ "$candidate" == - ]] || FAKE_CANDIDATE=$candidate
  export FAKE_CANDIDATE
  mirror=
  [[ "$archive" == - ]] || mirror=$archive
  way=$(choose_ftxui "$preset")
  if [[ "$way" != "$expected" ]]; then
    echo "FAIL: $preset $system $local $built $candidate $archive $kept: '$way', not '$expected'"
    failures=$((failures + 1))
  fi
done <<'TABLE'
tsan          6.1.9 -     -     6.1.9-1 http://a/debian kept source-only
ftxui-source  -     -     -     -       -               -    source-only
ftxui-git     6.1.9 -     6.1.9 6.1.9-1 http://a/debian kept cmake
default       6.1.9 -     6.1.9 6.1.9-1 http://a/debian kept system
default       -     6.0.2 -     -       -               -    system
default       5.0.0 -     6.1.9 6.1.9-1 http://a/debian kept built
default       5.0.0 -     -     6.1.9-1 http://a/debian kept package
default       -     -     5.0.0 5.0.0-1 http://a/debian -    debian-source
default       -     -     -     (none)  -               kept debian-source
default       5.0.0 -     -     5.0.0-1 -               -    cmake
default       -     -     -     -       -               -    cmake
TABLE

if [[ -s "$work/called" ]]; then
  echo "FAIL: choosing ran commands that install or build:"
  cat "$work/called"
  failures=$((failures + 1))
fi
((failures == 0)) || exit 1
echo "the set-up chooses as the table says, and only chooses"
rm -rf "$work"
