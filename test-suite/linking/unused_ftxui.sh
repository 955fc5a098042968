#!/usr/bin/env bash
# Usage: unused_ftxui.sh NM EXECUTABLE
#
# With FTXUI linked statically, the executable holds only the parts of FTXUI that the tab screen
# uses. The parts below are never used by it; a symbol of any of them means that the linker took
# whole objects of FTXUI for one function in them. A part that the screen does use must be there,
# so that an executable without symbols cannot pass.
source "$(dirname "$0")/../script_steps.sh"
script_arguments nm executable -- "$@"

marker='ftxui::Loop::RunOnceBlocking('
set -- 'ftxui::Canvas::' 'ftxui::Table::' 'ftxui::Slider' 'ftxui::Dropdown('
# One pass over the symbol table; the rest looks at the few lines that matched. An absolute symbol
# (nm's type "a") holds no code or data: mold 2 leaves a few, at address 0, for sections it
# collected.
hits=$("$nm" --demangle --defined-only "$executable" | grep -v -E '^[[:xdigit:]]+ [aA] ' |
  grep -F -e "$marker" -e "$(printf '%s\n' "$@")" || true)
status=0
if ! printf '%s\n' "$hits" | grep -qF -- "$marker"; then
  echo "no symbol of ftxui::Loop::RunOnceBlocking in $executable: nothing can be told"
  exit 1
fi
for unused in "$@"; do
  found=$(printf '%s\n' "$hits" | grep -F -- "$unused" || true)
  if [ -n "$found" ]; then
    echo "unused part of FTXUI linked in: $(printf '%s\n' "$found" | wc -l) symbols of $unused, e.g."
    printf '%s\n' "$found" | head -n 3
    status=1
  fi
done
[ "$status" -ne 0 ] || { echo "no unused part of FTXUI in $executable"; }
exit "$status"
