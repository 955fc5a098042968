#include <csignal>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

// Under a shell the program runs in its own foreground process group; only there does the
// stop signal it raises on Ctrl+Z take effect.
TEST_F(TabScreen, CtrlZStopsWithTheTerminalGivenBackAndSigcontRedraws) {
  ASSERT_TRUE(start(80, 24, JobControl::kShell));
  ASSERT_TRUE(showPage());
  term().send(keys::kCtrlZ);
  ASSERT_TRUE(term().waitState('T', kWait)) << "state " << term().programState();
  term().settle();
  EXPECT_TRUE(terminalRestored());

  term().signal(SIGCONT);
  ASSERT_TRUE(term().waitFor(
      [](const PtyTerminal& t) { return t.altScreen() && barDrawn(t) && pageShown(t); }, kWait))
      << term().screenText();
  term().settle();
  EXPECT_NE(term().mouseMode(), 0);
  EXPECT_EQ(term().currentModes().c_lflag & (ICANON | ECHO), 0U) << "input is not raw again";
  EXPECT_TRUE(checkPage(term()));
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

// Straight under forkpty the program leads its own session, its process group is orphaned and
// the kernel discards the stop: the program must then simply carry on with its screen.
TEST_F(TabScreen, CtrlZWithoutJobControlCarriesOn) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  term().send(keys::kCtrlZ);
  term().settle();
  ASSERT_TRUE(term().running());
  EXPECT_TRUE(term().waitFor(
      [](const PtyTerminal& t) { return t.altScreen() && barDrawn(t) && pageShown(t); }, kWait))
      << term().screenText();
  term().send("p");
  EXPECT_TRUE(waitPage(false));
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

}  // namespace
}  // namespace quorvel::terminal
