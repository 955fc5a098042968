#include <csignal>
#include <string>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

class Leaving : public TabScreen, public ::testing::WithParamInterface<WayOut> {};

TEST_P(Leaving, EndsWithStatusZeroAndGivesTheTerminalBack) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  GetParam().take(term());
  EXPECT_TRUE(leavesCleanly());
}

INSTANTIATE_TEST_SUITE_P(Ways, Leaving,
                         ::testing::Values(byKeys("q", "q"), byKeys("Escape", keys::kEscape),
                                           byKeys("CtrlC", keys::kCtrlC), bySignal(SIGTERM),
                                           bySignal(SIGINT)),
                         [](const ::testing::TestParamInfo<WayOut>& info) {
                           return info.param.name;
                         });

// FTXUI's loop sleeps on a condition variable, and the last of its worker threads to finish wakes
// it without taking the loop's lock: a loop that waits again once it has been asked to end may
// sleep for ever, the screen still up. With every wait made late that wake-up is always missed.
TEST_P(Leaving, EndsEvenWhenEveryWaitStartsLate) {
  ASSERT_TRUE(start(QUORVEL_LATE_WAIT_PROGRAM));
  ASSERT_TRUE(showPage());
  GetParam().take(term());
  EXPECT_TRUE(leavesCleanly());
}

class LeavingKeys : public TabScreen {};

TEST_F(LeavingKeys, LeaveFromTheFirstFrame) {
  ASSERT_TRUE(start());
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

// Escape and q in one read arrive as Alt+q, which is not a way out.
TEST_F(LeavingKeys, EscapeFollowedAtOnceByQDoesNotQuit) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  term().send("\x1bq");
  ASSERT_TRUE(pageStaysShown());
  EXPECT_TRUE(respondsThenLeaves());
}

}  // namespace
}  // namespace quorvel::terminal
