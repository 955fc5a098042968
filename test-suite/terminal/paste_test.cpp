// Input larger than every buffer between the terminal and FTXUI, and FTXUI slow to read it (each
// of its reads made late): the terminal holds back what the program has not taken yet, and no byte
// is dropped on the way.
#include <chrono>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

// More than the terminal's input queue and the pipe to FTXUI hold together (4 KiB and 64 KiB).
constexpr std::size_t kPaste = std::size_t{96} * 1024;
// FTXUI reads at most 100 bytes a read, each a millisecond late here: about a second for the
// paste, many times that for a sanitizer build on a busy machine.
constexpr Millis kReadAll{30'000};

class Paste : public TabScreen {};

TEST_F(Paste, TheKeyAfterALargePasteArrives) {
  ASSERT_TRUE(start(QUORVEL_SLOW_INPUT_PROGRAM));
  ASSERT_TRUE(showPage());
  // Keys that change nothing, then the one that leaves.
  term().send(std::string(kPaste, 'x') + "q");
  EXPECT_TRUE(endsWithZero(term(), kReadAll)) << "the q after the paste was lost";
  EXPECT_TRUE(terminalRestored());
}

}  // namespace
}  // namespace quorvel::terminal
