#!/bin/sh
# Usage: unused_ftxui.sh NM EXECUTABLE
#
# With FTXUI linked statically, the executable holds only the parts of FTXUI that the tab screen
# uses. The parts below are never used by it; a symbol of any of them means that the linker took
# whole objects of FTXUI for one function in them. A part that the screen does use must be there,
# so that an executable without symbols cannot pass.
set -eu
nm=$1
executable=$2

symbols=$("$nm" --demangle --defined-only "$executable")
status=0
if ! printf '%s\n' "$symbols" | grep -q 'ftxui::Loop::RunOnceBlocking('; then
  echo "no symbol of ftxui::Loop::RunOnceBlocking in $executable: nothing can be told"
  exit 1
fi
for unused in 'ftxui::Canvas::' 'ftxui::Table::' 'ftxui::Slider' 'ftxui::Dropdown('; do
  found=$(printf '%s\n' "$symbols" | grep -F -- "$unused" || true)
  if [ -n "$found" ]; then
    echo "unused part of FTXUI linked in: $(printf '%s\n' "$found" | wc -l) symbols of $unused, e.g."
    printf '%s\n' "$found" | head -n 3
    status=1
  fi
done
[ "$status" -ne 0 ] || echo "no unused part of FTXUI in $executable"
exit "$status"
