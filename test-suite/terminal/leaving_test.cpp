#include <csignal>
#include <functional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

struct Leaving {
  const char* name;
  std::function<void(PtyTerminal&)> act;
};

void PrintTo(const Leaving& leaving, std::ostream* out) { *out << leaving.name; }

class LeavingTest : public TabScreen, public ::testing::WithParamInterface<Leaving> {};

TEST_P(LeavingTest, EndsWithStatusZeroAndGivesTheTerminalBack) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  GetParam().act(term());
  EXPECT_TRUE(leavesCleanly());
}

INSTANTIATE_TEST_SUITE_P(
    Ways, LeavingTest,
    ::testing::Values(Leaving{"q", [](PtyTerminal& t) { t.send("q"); }},
                      Leaving{"Escape", [](PtyTerminal& t) { t.send(keys::kEscape); }},
                      Leaving{"CtrlC", [](PtyTerminal& t) { t.send(keys::kCtrlC); }},
                      Leaving{"SIGTERM", [](PtyTerminal& t) { t.signal(SIGTERM); }},
                      Leaving{"SIGINT", [](PtyTerminal& t) { t.signal(SIGINT); }}),
    [](const ::testing::TestParamInfo<Leaving>& info) { return std::string(info.param.name); });

// FTXUI's loop sleeps on a condition variable, and the last of its worker threads to finish wakes
// it without taking the loop's lock: a loop that waits again once it has been asked to end may
// sleep for ever, the screen still up. With every wait made late that wake-up is always missed.
TEST_P(LeavingTest, EndsEvenWhenEveryWaitStartsLate) {
  ASSERT_TRUE(start(QUORVEL_LATE_WAIT_PROGRAM));
  ASSERT_TRUE(showPage());
  GetParam().act(term());
  EXPECT_TRUE(leavesCleanly());
}

// SIGHUP ignored, so that the program sees the hang-up and ends the screen by itself.
TEST_F(TabScreen, EndsOnAHangUpEvenWhenEveryWaitStartsLate) {
  ASSERT_TRUE(start(QUORVEL_LATE_WAIT_PROGRAM, HangUp::kIgnored));
  term().hangUp();
  EXPECT_TRUE(endsWithZero(term()));
}

TEST_F(TabScreen, LeavesFromTheFirstFrame) {
  ASSERT_TRUE(start());
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

// Escape and q in one read arrive as Alt+q, which is not a way out.
TEST_F(TabScreen, EscapeFollowedAtOnceByQDoesNotQuit) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  term().send("\x1bq");
  ASSERT_TRUE(pageStays(true));
  // Still listening: Player can be selected, then q leaves.
  term().send("p");
  ASSERT_TRUE(waitPage(false));
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

}  // namespace
}  // namespace quorvel::terminal
