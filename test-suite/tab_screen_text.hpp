#pragma once

// The tab screen's texts, as the tests expect them: the bar's labels in their order, and the page
// that Testing shows. The pty tests and the in-process test both check against these; the
// benchmark's baseline draws them, and its script reads them from this file (each a braced list of
// string literals).

#include <array>
#include <string_view>

namespace quorvel {

inline constexpr std::array<std::string_view, 3> kLabels = {"t Testing", "p Player", "? Help"};
inline constexpr std::array<std::string_view, 3> kPageLines = {
    "Active tab: Testing", "Press s/t/p/? to switch tabs", "Press q or Esc to quit"};

}  // namespace quorvel
