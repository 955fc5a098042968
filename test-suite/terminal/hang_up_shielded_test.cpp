#include <chrono>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

// Started with SIGTERM blocked and SIGHUP ignored, the program outlives the hang-up of its
// terminal unless it ends the screen by itself, and a SIGTERM that it sent itself would never
// arrive.
TEST(HangUpShielded, ProgramStartedWithSigtermBlockedEndsCleanly) {
  CheckedTerminal term(QUORVEL_SHIELDED_PROGRAM, 80, 24);
  ASSERT_TRUE(term.waitFor(barDrawn, kWait)) << checkBar(term).message();
  term.send("t");
  ASSERT_TRUE(term.waitFor(pageShown, kWait)) << term.screenText();
  term.hangUp();

  const auto status = term.waitExit(Millis(2000));
  ASSERT_TRUE(status.has_value()) << "still running 2 s after the hang-up, state "
                                  << term.programState();
  EXPECT_TRUE(exitedWithZero(*status));
}

}  // namespace
}  // namespace quorvel::terminal
