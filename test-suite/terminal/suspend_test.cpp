#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

// The full page on the alternate screen, drawn after the given number of entries to it. Input
// sent while the program is away is lost, so the marker waits for this.
::testing::AssertionResult backOnItsScreen(PtyTerminal& t, std::size_t entries_before) {
  const auto back = [entries_before](const VtermScreen& screen) {
    return screenEntries(screen) > entries_before && screen.altScreen() && barDrawn(screen) &&
           pageShown(screen);
  };
  if (t.waitFor(back, kWait)) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "not back on its screen with the page, "
                                       << screenEntries(t.screen()) << " entries to it:\n"
                                       << t.screen().screenText();
}

bool fullPage(const VtermScreen& screen) {
  return screen.altScreen() && barDrawn(screen) && pageShown(screen);
}

// Under a shell the program runs in its own foreground process group; only there does the
// stop signal it raises on Ctrl+Z take effect.
TEST_F(TabScreen, CtrlZStopsWithTheTerminalGivenBackAndSigcontRedraws) {
  ASSERT_TRUE(start(80, 24, JobControl::kShell));
  ASSERT_TRUE(showPage());
  term().send(keys::kCtrlZ);
  ASSERT_TRUE(term().waitStopped(kWait)) << "state " << term().programState();
  // What the program wrote before it stopped may still be on its way through the pty.
  term().waitFor(
      [](const VtermScreen& screen) {
        return !screen.altScreen() && screen.mouseMode() == VTERM_PROP_MOUSE_NONE;
      },
      kWait);
  EXPECT_TRUE(terminalRestored());

  const std::size_t entries = screenEntries(term().screen());
  term().signal(SIGCONT);
  ASSERT_TRUE(backOnItsScreen(term(), entries));
  EXPECT_TRUE(drawsNothingElse(fullPage, "the bar and the page"));
  EXPECT_NE(term().screen().mouseMode(), VTERM_PROP_MOUSE_NONE);
  EXPECT_EQ(term().currentModes().c_lflag & (ICANON | ECHO), 0U) << "input is not raw again";
  EXPECT_TRUE(checkPage(term().screen()));
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

// bg continues the stopped program while the shell keeps the terminal: a key typed then is the
// shell's, and the program stops as any program in the background does once it reads the
// terminal or sets its modes, which stay the shell's. fg then brings its screen back, and it runs
// on; a read that failed in the background would have ended it instead.
TEST_F(TabScreen, ContinuedInTheBackgroundComesBackWithFg) {
  ASSERT_TRUE(start(80, 24, JobControl::kShell));
  term().holdSlave();  // for catchUp, as the shell holds it
  ASSERT_TRUE(showPage());
  term().send(keys::kCtrlZ);
  ASSERT_TRUE(term().waitStopped(kWait)) << "state " << term().programState();
  ASSERT_TRUE(term().bg(kWait)) << "the shell could not continue it in the background";
  // A key that changes nothing on the screen, should it reach the program after fg.
  term().send("x");
  ASSERT_TRUE(term().waitStopped(kWait))
      << "running in the background with a key queued, state " << term().programState();
  // All it wrote before it stopped, so that only what it draws after fg counts.
  ASSERT_TRUE(term().catchUp(kWait));
  const termios modes = term().currentModes();
  EXPECT_TRUE(sameModes(term().initialModes(), modes))
      << "modes set from the background\nbefore: " << describeModes(term().initialModes())
      << "\nnow:    " << describeModes(modes);
  const std::size_t entries = screenEntries(term().screen());
  ASSERT_TRUE(term().fg(kWait)) << "the shell could not bring it to the foreground";
  ASSERT_TRUE(backOnItsScreen(term(), entries));
  EXPECT_TRUE(drawsNothingElse(fullPage, "the bar and the page"));
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

// Straight under forkpty the program leads its own session, its process group is orphaned and
// the kernel discards the stop: the program must then simply carry on with its screen.
TEST_F(TabScreen, CtrlZWithoutJobControlCarriesOn) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  const std::size_t entries = screenEntries(term().screen());
  term().send(keys::kCtrlZ);
  // It leaves its screen to give the terminal back, finds itself not stopped, and returns.
  ASSERT_TRUE(backOnItsScreen(term(), entries));
  EXPECT_TRUE(drawsNothingElse(fullPage, "the bar and the page"));
  ASSERT_TRUE(term().running());
  term().send("p");
  EXPECT_TRUE(waitPage(false));
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

}  // namespace
}  // namespace quorvel::terminal
