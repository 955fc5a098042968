#!/usr/bin/env bash
# The set-up's list of the packages that are not installed, against a fake dpkg-query that knows a
# few packages in different states and fails on the others, as the real one does.
# Usage: missing_packages.sh SOURCE_DIR WORK_DIR
source "$(dirname "$0")/../script_steps.sh"
script_arguments source_dir work -- "$@"
rm -rf "$work"
mkdir -p "$work/bin"
cat >"$work/bin/dpkg-query" <<'FAKE'
#!/bin/bash
# Called as: dpkg-query -W -f=FORMAT PACKAGE...
status=0
for p in "${@:3}"; do
  case "$p" in
    ok | ok2) echo "$p install ok installed" ;;
    removed) echo "$p deinstall ok config-files" ;;
    broken) echo "$p install ok half-configured" ;;
    both) printf '%s\n' "$p install ok installed" "$p install ok installed" ;;
    *) echo "dpkg-query: no packages found matching $p" >&2; status=1 ;;
  esac
done
exit "$status"
FAKE
chmod +x "$work/bin/dpkg-query"
export PATH="$work/bin:$PATH"
source "$source_dir/tools/setup/apt.sh"

failures=0
# Columns: the packages asked for | those expected missing ("-" for none).
while IFS='|' read -r asked expected; do
  read -r -a packages <<<"$asked"
  # It lists; a package it cannot find is no failure of its own.
  got=$(not_installed "${packages[@]}") || { echo "FAIL: for '$asked': status $?"; failures=$((failures + 1)); }
  got=$(echo $got)
  [[ -n "$got" ]] || got=-
  expected=$(echo $expected)
  if [[ "$got" != "$expected" ]]; then
    echo "FAIL: for '$asked': missing '$got', not '$expected'"
    failures=$((failures + 1))
  fi
done <<'TABLE'
ok ok2                        | -
ok unknown ok2                | unknown
unknown other                 | unknown other
ok removed broken             | removed broken
both                          | -
TABLE
[[ -z "$(not_installed)" ]] || { echo "FAIL: asked for nothing, something is missing"; failures=$((failures + 1)); }
((failures == 0)) || exit 1
echo "the set-up names exactly the packages that are not installed"
rm -rf "$work"
