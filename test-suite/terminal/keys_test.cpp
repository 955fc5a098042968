// Keys through a real terminal, end to end: that the terminal's bytes reach the screen as the keys
// they are. What each key does is tested in-process, row by row, in tab_screen_test.cpp; here a
// few paths remain: keys that select, a focus move and Return, a key that does nothing.
#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

class Keys : public TabScreen {};

// The screen at 80x24 once Testing is selected.
const Picture kTestingPage = {
    "╭──────────────────────────┬──────────────────────────┬────────────────────────╮",
    "│        t Testing         │         p Player         │         ? Help         │",
    "╰──────────────────────────┴──────────────────────────┴────────────────────────╯",
    "                              Active tab: Testing",
    "                          Press s/t/p/? to switch tabs",
    "                             Press q or Esc to quit",
};

TEST_F(Keys, RepeatedTChangesNothing) {
  ASSERT_TRUE(start());
  term().send("t");
  ASSERT_TRUE(shows(kTestingPage));
  term().send("t");
  ASSERT_TRUE(shows(kTestingPage));
  term().send("p");  // still responsive
  EXPECT_TRUE(pageGoes());
}

TEST_F(Keys, ReturnAtStartSelectsTesting) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(pageStaysAbsent());
  term().send(keys::kReturn);
  EXPECT_TRUE(shows(kTestingPage));
}

TEST_F(Keys, ReturnAfterPSelectsTestingWhileTheFocusIsOnTheFirstButton) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  term().send("p");
  ASSERT_TRUE(pageGoes());
  term().send(keys::kReturn);
  EXPECT_TRUE(pageAppears());
}

// Right and Shift+Tab arrive as escape sequences: each moves the focus, selecting nothing, and
// Return selects the button it is on.
TEST_F(Keys, FocusMovesThenReturnSelectsTheFocusedButton) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  term().send(keys::kRight);
  ASSERT_TRUE(pageStaysShown());
  term().send(keys::kReturn);  // Player
  ASSERT_TRUE(pageGoes());
  term().send(keys::kShiftTab);
  ASSERT_TRUE(pageStaysAbsent());
  term().send(keys::kReturn);  // back on Testing
  EXPECT_TRUE(pageAppears());
}

// Up is an escape sequence too, and the screen must not take its first byte for Esc, which leaves.
TEST_F(Keys, UpChangesNothingAndDoesNotQuit) {
  ASSERT_TRUE(start());
  term().send(keys::kUp);
  ASSERT_TRUE(pageStaysAbsent());  // did not select Testing
  term().send(keys::kReturn);
  ASSERT_TRUE(pageAppears());  // the key was handled before, and the focus did not move
  term().send(keys::kUp);
  ASSERT_TRUE(pageStaysShown());  // did not select another tab
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

}  // namespace
}  // namespace quorvel::terminal
