#include <csignal>
#include <cstddef>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

// The full page on the alternate screen. Input sent while the program is away is lost, so the
// marker waits for this.
bool fullPage(const VtermScreen& screen) {
  return screen.altScreen() && barDrawn(screen) && pageShown(screen);
}

class Suspend : public TabScreen {};

// Under a shell the program runs in its own foreground process group; only there does the
// stop signal it raises on Ctrl+Z take effect.
TEST_F(Suspend, CtrlZStopsWithTheTerminalGivenBackAndSigcontRedraws) {
  ASSERT_TRUE(start(80, 24, JobControl::kShell));
  ASSERT_TRUE(showPage());
  term().send(keys::kCtrlZ);
  ASSERT_TRUE(stopped(term()));
  EXPECT_TRUE(terminalRestored());

  const std::size_t entries = screenEntries(term().screen());
  term().signal(SIGCONT);
  ASSERT_TRUE(backOnItsScreen(term(), entries, fullPage));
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
TEST_F(Suspend, ContinuedInTheBackgroundComesBackWithFg) {
  ASSERT_TRUE(start(80, 24, JobControl::kShell));
  ASSERT_TRUE(showPage());
  term().send(keys::kCtrlZ);
  ASSERT_TRUE(stopped(term()));
  ASSERT_TRUE(term().bg(kWait)) << "the shell could not continue it in the background";
  // A key that changes nothing on the screen, should it reach the program after fg.
  term().send("x");
  // All it wrote before it stopped, so that only what it draws after fg counts.
  ASSERT_TRUE(stopped(term())) << "running in the background with a key queued";
  const termios modes = term().currentModes();
  EXPECT_TRUE(sameModes(term().initialModes(), modes))
      << "modes set from the background\nbefore: " << describeModes(term().initialModes())
      << "\nnow:    " << describeModes(modes);
  const std::size_t entries = screenEntries(term().screen());
  ASSERT_TRUE(term().fg(kWait)) << "the shell could not bring it to the foreground";
  ASSERT_TRUE(backOnItsScreen(term(), entries, fullPage));
  EXPECT_TRUE(drawsNothingElse(fullPage, "the bar and the page"));
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

// Straight under forkpty the program leads its own session, its process group is orphaned and
// the kernel discards the stop: the program must then simply carry on with its screen.
TEST_F(Suspend, CtrlZWithoutJobControlCarriesOn) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  const std::size_t entries = screenEntries(term().screen());
  term().send(keys::kCtrlZ);
  // It leaves its screen to give the terminal back, finds itself not stopped, and returns.
  ASSERT_TRUE(backOnItsScreen(term(), entries, fullPage));
  EXPECT_TRUE(drawsNothingElse(fullPage, "the bar and the page"));
  ASSERT_TRUE(term().running());
  EXPECT_TRUE(respondsThenLeaves());
}

// A terminal that parses no device control strings (qterminal) prints the program's question for
// the cursor style, which it asks on the shell's screen as the screen opens, at the start and after
// fg: nothing of it may stay there. The question must be asked there, before the alternate screen,
// for terminals that keep a style for each screen.
bool questionShown(const VtermScreen& screen) { return screen.contains("$q"); }

// Every question in the program's output came while the main screen was up.
::testing::AssertionResult askedOnTheMainScreen(const std::string& output) {
  static constexpr std::string_view kQuestion = "\x1bP$q q\x1b\\";
  int questions = 0;
  for (auto at = output.find(kQuestion); at != std::string::npos;
       at = output.find(kQuestion, at + 1)) {
    const auto entered = output.rfind("\x1b[?1049h", at);
    const auto left = output.rfind("\x1b[?1049l", at);
    if (entered != std::string::npos && (left == std::string::npos || left < entered)) {
      return ::testing::AssertionFailure()
             << "question " << questions + 1 << " came on the alternate screen";
    }
    ++questions;
  }
  if (questions == 0) {
    return ::testing::AssertionFailure() << "it never asked";
  }
  return ::testing::AssertionSuccess() << questions << " questions";
}

TEST_F(Suspend, AQuestionItCannotParseLeavesTheShellsScreenAsItWas) {
  setUpFarEnd([](PtyTerminal& t) { t.parseControlStrings(false); });
  ASSERT_TRUE(start(80, 24, JobControl::kShell));
  term().send(keys::kCtrlZ);
  ASSERT_TRUE(stopped(term()));
  EXPECT_FALSE(questionShown(term().screen())) << term().screen().screenText();
  const std::size_t entries = screenEntries(term().screen());
  term().signal(SIGCONT);
  ASSERT_TRUE(backOnItsScreen(term(), entries));
  term().send("q");
  ASSERT_TRUE(leavesCleanly());
  EXPECT_FALSE(questionShown(term().screen())) << term().screen().screenText();
  // As the program wrote it: the far end took the questions out.
  std::string output;
  for (const auto& entry : term().transcript().entries()) {
    if (entry.kind == Transcript::Kind::kOutput) {
      output += term().transcript().bytes(entry);
    }
  }
  EXPECT_TRUE(askedOnTheMainScreen(output));
}

}  // namespace
}  // namespace quorvel::terminal
