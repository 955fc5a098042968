#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

class HangUpShielded : public TabScreen {};

// Started with SIGTERM blocked and SIGHUP ignored, the program outlives the hang-up of its
// terminal unless it ends the screen by itself, and a SIGTERM that it sent itself would never
// arrive.
TEST_F(HangUpShielded, ProgramStartedWithSigtermBlockedEndsCleanly) {
  ASSERT_TRUE(start(QUORVEL_SHIELDED_PROGRAM));
  ASSERT_TRUE(showPage());
  term().hangUp();
  EXPECT_TRUE(endsWithZero(term(), Millis(2000)));
}

}  // namespace
}  // namespace quorvel::terminal
