// Input larger than every buffer between the terminal and FTXUI, and FTXUI slow to read it (each
// of its reads made late): the terminal holds back what the program has not taken yet, and no byte
// is dropped on the way.
#include <chrono>
#include <cstddef>
#include <string>

#include <gtest/gtest.h>

#include "fault_injection.hpp"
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

// A key's sequence that a read of the terminal cuts after its ESC (the relay reads 1 KiB at a
// time), and the loop slow to take what came before it (here the trigger makes one turn long):
// FTXUI, left 50 ms without the rest, would take the ESC for the Escape key and leave.
TEST_F(Paste, AKeyCutByAReadArrivesWhole) {
  ASSERT_TRUE(start(QUORVEL_SLOW_TURN_PROGRAM));
  ASSERT_TRUE(showPage());
  constexpr std::size_t kRead = 1024;
  std::string input(1, fault::kTrigger);
  input.append(kRead - 2, 'x').append(keys::kUp);
  term().send(input);
  EXPECT_TRUE(pageStaysShown()) << "the cut key taken for Escape";
  term().send("q");
  EXPECT_TRUE(endsWithZero(term()));
}

}  // namespace
}  // namespace quorvel::terminal
