#pragma once
// Reads one string capability straight from the compiled terminfo database, so that the tests need
// no curses library to learn what a terminal's entry says.

#include <optional>
#include <string>
#include <string_view>

namespace tty {

// The value of a string capability of a terminal's compiled terminfo entry, standard or extended
// (such as Se, which resets the cursor style); nothing when the entry or the capability is not
// found, or the file is not a valid compiled entry.
//
// The entry is the first regular file named <c>/<terminal> or <xx>/<terminal> (c the first
// character of the name, xx its code in two lower-case hexadecimal digits) in $TERMINFO,
// $HOME/.terminfo, each directory of $TERMINFO_DIRS (an empty element standing for the system
// directories), /etc/terminfo, /lib/terminfo and /usr/share/terminfo, in that order. A name that is
// empty, holds '/' or starts with '.' finds nothing, as it could name a file outside them.
//
// Both the 16-bit (magic 0432) and the 32-bit number (magic 01036) formats are read, with their
// extended section. Extended capabilities are found by name; of the standard ones, only those from
// cbt to ip in the compiled order (the cursor, erase, attribute and initialisation strings, such as
// cr, clear, cup, civis, cnorm, smcup, rmcup, sgr0 and is2). The value is the stored bytes, escapes
// interpreted as tic stores them (Se of xterm is "\x1b[2 q"). Cancelled and absent capabilities
// give nothing.
//
// Reads the environment and the file system; not for a signal handler.
std::optional<std::string> terminfoString(std::string_view terminal, std::string_view capability);

}  // namespace tty
