// Keys through a real terminal, end to end: that the terminal's bytes reach the screen as the keys
// they are. What each key does is tested in-process, row by row, in tab_screen_test.cpp; here a
// few paths remain: keys that select, a focus move and Return, a key that does nothing.
#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

TEST_F(TabScreen, RepeatedTChangesNothing) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  term().send("t");
  ASSERT_TRUE(pageStays(true));
  term().send("p");  // still responsive
  EXPECT_TRUE(waitPage(false));
}

TEST_F(TabScreen, ReturnAtStartSelectsTesting) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(pageStays(false));
  term().send(keys::kReturn);
  EXPECT_TRUE(waitPage(true));
}

TEST_F(TabScreen, ReturnAfterPSelectsTestingWhileTheFocusIsOnTheFirstButton) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  term().send("p");
  ASSERT_TRUE(waitPage(false));
  term().send(keys::kReturn);
  EXPECT_TRUE(waitPage(true));
}

// Right and Shift+Tab arrive as escape sequences: each moves the focus, selecting nothing, and
// Return selects the button it is on.
TEST_F(TabScreen, FocusMovesThenReturnSelectsTheFocusedButton) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  term().send(keys::kRight);
  ASSERT_TRUE(pageStays(true));
  term().send(keys::kReturn);  // Player
  ASSERT_TRUE(waitPage(false));
  term().send(keys::kShiftTab);
  ASSERT_TRUE(pageStays(false));
  term().send(keys::kReturn);  // back on Testing
  EXPECT_TRUE(waitPage(true));
}

// Up is an escape sequence too, and the screen must not take its first byte for Esc, which leaves.
TEST_F(TabScreen, UpChangesNothingAndDoesNotQuit) {
  ASSERT_TRUE(start());
  term().send(keys::kUp);
  ASSERT_TRUE(pageStays(false));  // did not select Testing
  term().send(keys::kReturn);
  ASSERT_TRUE(waitPage(true));  // the key was handled before, and the focus did not move
  term().send(keys::kUp);
  ASSERT_TRUE(pageStays(true));  // did not select another tab
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

}  // namespace
}  // namespace quorvel::terminal
