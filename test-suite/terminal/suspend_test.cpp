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
  // What the program wrote before it stopped may still be on its way through the pty.
  term().waitFor([](const PtyTerminal& t) { return !t.altScreen() && t.mouseMode() == 0; }, kWait);
  EXPECT_TRUE(terminalRestored());

  term().signal(SIGCONT);
  // The alternate screen may come back with the frame from before the stop: only the marker,
  // which the resumed program must draw, proves that it has drawn again.
  const auto full_page = [](const PtyTerminal& t) {
    return t.altScreen() && barDrawn(t) && pageShown(t);
  };
  ASSERT_TRUE(term().waitFor(full_page, kWait)) << term().screenText();
  EXPECT_TRUE(drawsNothingElse(full_page, "the bar and the page"));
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
  // It may leave the screen and come back: judged once it has handled the Ctrl+Z and the marker
  // after it, since the screen from before the Ctrl+Z alone would pass any wait for it.
  EXPECT_TRUE(drawsNothingElse([](const PtyTerminal&) { return true; }, "anything"));
  EXPECT_TRUE(term().altScreen() && barDrawn(term()) && pageShown(term())) << term().screenText();
  ASSERT_TRUE(term().running());
  term().send("p");
  EXPECT_TRUE(waitPage(false));
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

}  // namespace
}  // namespace quorvel::terminal
