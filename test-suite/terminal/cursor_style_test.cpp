// The cursor's style after the program, and the terminal asked nothing once its main screen is
// back. The style is learnt as the screen opens (FTXUI asks for it then) and put back as it
// closes: a request sent later is answered into the shell's input, where the shell shows it as
// garbage, or after the program has gone, when nothing reads it.
#include <array>
#include <csignal>
#include <ostream>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "left_for_the_shell.hpp"
#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

// The requests a program may send: a status string (the cursor's style among them), the device
// attributes.
constexpr std::array<std::string_view, 2> kRequests = {"\x1bP", "\x1b[c"};

::testing::AssertionResult asksNothingOnceTheMainScreenIsBack(const VtermScreen& screen) {
  constexpr std::string_view kMainScreen = "\x1b[?1049l";
  const std::string& output = screen.rawLog();
  const auto back = output.rfind(kMainScreen);
  if (back == std::string::npos) {
    return ::testing::AssertionFailure() << "the program never left its alternate screen";
  }
  const std::string after = output.substr(back + kMainScreen.size());
  for (const std::string_view request : kRequests) {
    if (after.find(request) != std::string::npos) {
      return ::testing::AssertionFailure()
             << "asked " << printable(request)
             << " after the main screen was back: " << printable(after);
    }
  }
  return ::testing::AssertionSuccess();
}

struct Ending {
  WayOut way;
  const char* program;
  int signal;  // the one sent, or 0
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.way.name; }

class AfterTheScreen : public TabScreen, public ::testing::WithParamInterface<Ending> {};

// However it ends; how it ends and what it leaves are the leaving and abnormal-end tests' part.
TEST_P(AfterTheScreen, AsksNothingOnceTheMainScreenIsBack) {
  ASSERT_TRUE(start(GetParam().program));
  ASSERT_TRUE(showPage());
  GetParam().way.take(term());
  ASSERT_TRUE(term().waitExit(kWait).has_value())
      << "the program did not end, state " << term().programState();
  EXPECT_TRUE(asksNothingOnceTheMainScreenIsBack(term().screen()));
  if (GetParam().signal != 0) {
    EXPECT_TRUE(reportsOnlyAbout(GetParam().signal, term().takeSanitizerReports()));
  }
}

Ending killedBy(int signal) {
  // Through the launcher that leaves no core file.
  return {bySignal(signal), QUORVEL_NO_FAULT_PROGRAM, signal};
}

INSTANTIATE_TEST_SUITE_P(Endings, AfterTheScreen,
                         ::testing::Values(Ending{byKeys("q", "q"), QUORVEL_TEST_PROGRAM, 0},
                                           killedBy(SIGTERM), killedBy(SIGQUIT), killedBy(SIGHUP),
                                           killedBy(SIGABRT), killedBy(SIGSEGV), killedBy(SIGBUS),
                                           killedBy(SIGFPE), killedBy(SIGILL)),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return info.param.way.name;
                         });

// A style the user chose, other than the terminal's default (a blinking block), set in the
// terminal before the program runs.
struct Style {
  const char* name;
  std::string_view set;  // DECSCUSR
  int shape;             // VTERM_PROP_CURSORSHAPE_
  bool blinking;
};

void PrintTo(const Style& style, std::ostream* out) { *out << style.name; }

std::string describeStyle(int shape, bool blinking) {
  const char* name = shape == VTERM_PROP_CURSORSHAPE_BLOCK       ? "block"
                     : shape == VTERM_PROP_CURSORSHAPE_UNDERLINE ? "underline"
                     : shape == VTERM_PROP_CURSORSHAPE_BAR_LEFT  ? "bar"
                                                                 : "unknown shape";
  return std::string(blinking ? "a blinking " : "a steady ") + name;
}

::testing::AssertionResult cursorStyle(const VtermScreen& screen, int shape, bool blinking) {
  if (screen.cursorShape() == shape && screen.cursorBlinking() == blinking) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the cursor is " << describeStyle(screen.cursorShape(), screen.cursorBlinking())
         << ", not " << describeStyle(shape, blinking);
}

class CursorStyle : public TabScreen, public ::testing::WithParamInterface<Style> {
 protected:
  // The program at 80x24 with the style set, as far as its first frame; then q.
  void runAndLeave(bool answers_status_requests) {
    const Style& style = GetParam();
    setUpFarEnd([&style, answers_status_requests](PtyTerminal& t) {
      t.earlierOutput(style.set);
      EXPECT_TRUE(cursorStyle(t.screen(), style.shape, style.blinking)) << "before the program";
      t.answerStatusRequests(answers_status_requests);
    });
    ASSERT_TRUE(start());
    term().send("q");
    ASSERT_TRUE(leavesCleanly());
  }
};

// Exactly the style it had, shape and blinking: the terminal told the program as the screen
// opened.
TEST_P(CursorStyle, IsTheOneTheTerminalReportedAfterLeaving) {
  ASSERT_NO_FATAL_FAILURE(runAndLeave(/*answers_status_requests=*/true));
  EXPECT_TRUE(cursorStyle(term().screen(), GetParam().shape, GetParam().blinking));
}

// A terminal that does not say: terminfo's reset for xterm-256color (Se, ESC [ 2 SP q), a steady
// block; and no asking again once the main screen is back.
TEST_P(CursorStyle, IsASteadyBlockWhereTheTerminalDoesNotReportIt) {
  ASSERT_NO_FATAL_FAILURE(runAndLeave(/*answers_status_requests=*/false));
  EXPECT_TRUE(cursorStyle(term().screen(), VTERM_PROP_CURSORSHAPE_BLOCK, false));
  EXPECT_TRUE(asksNothingOnceTheMainScreenIsBack(term().screen()));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, CursorStyle,
    ::testing::Values(Style{"SteadyBar", "\x1b[6 q", VTERM_PROP_CURSORSHAPE_BAR_LEFT, false},
                      Style{"BlinkingUnderline", "\x1b[3 q", VTERM_PROP_CURSORSHAPE_UNDERLINE,
                            true}),
    [](const ::testing::TestParamInfo<Style>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::terminal
