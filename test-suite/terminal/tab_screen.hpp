#pragma once

// What the tab screen of the test executable looks like, and a fixture that runs it.

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "expected_report.hpp"
#include "pty_terminal.hpp"

namespace quorvel::terminal {

// Long enough for a sanitizer build on a busy machine; waits end as soon as the screen is right.
inline constexpr Millis kWait{5000};

inline constexpr std::array<std::string_view, 3> kLabels = {"t Testing", "p Player", "? Help"};
inline constexpr std::array<std::string_view, 3> kPageLines = {
    "Active tab: Testing", "Press s/t/p/? to switch tabs", "Press q or Esc to quit"};

namespace keys {
inline constexpr std::string_view kUp = "\x1b[A";
inline constexpr std::string_view kDown = "\x1b[B";
inline constexpr std::string_view kRight = "\x1b[C";
inline constexpr std::string_view kLeft = "\x1b[D";
inline constexpr std::string_view kTab = "\t";
inline constexpr std::string_view kShiftTab = "\x1b[Z";
inline constexpr std::string_view kReturn = "\r";
inline constexpr std::string_view kEscape = "\x1b";
inline constexpr std::string_view kCtrlC = "\x03";
inline constexpr std::string_view kCtrlZ = "\x1a";
}  // namespace keys

// One string per terminal column; the screen draws no wide characters.
std::vector<std::string> splitCells(const std::string& row);

// The bar as found on the screen: columns are 0-based.
struct Bar {
  int width = 0;
  std::array<int, 2> separators{};  // columns of the two vertical separators
  std::array<int, 3> label_start{};
};

// Checks the three bar rows at the top of the screen, full width; fills `bar` when they are right.
::testing::AssertionResult checkBar(const PtyTerminal& term, Bar* bar = nullptr);
bool barDrawn(const PtyTerminal& term);
// True when all page lines are shown, false when none is; a partial page counts as neither.
bool pageShown(const PtyTerminal& term);
bool pageAbsent(const PtyTerminal& term);
// True when some text of the bar is drawn in reverse video, as FTXUI draws selected text.
bool barHighlighted(const PtyTerminal& term);
::testing::AssertionResult checkPage(const PtyTerminal& term);
// Leading and trailing blanks of a row; centred text has them differ by at most one.
::testing::AssertionResult centredIn(std::string_view text, const std::vector<std::string>& cells,
                                     int from, int to);
// A wait status of an exit with status 0.
::testing::AssertionResult exitedWithZero(int status);

// A terminal whose program's sanitizer reports fail the test that ran it, whether or not the test
// waited for its end.
class CheckedTerminal : public PtyTerminal {
 public:
  using PtyTerminal::PtyTerminal;
  CheckedTerminal(const CheckedTerminal&) = delete;
  CheckedTerminal& operator=(const CheckedTerminal&) = delete;
  CheckedTerminal(CheckedTerminal&&) = delete;
  CheckedTerminal& operator=(CheckedTerminal&&) = delete;
  ~CheckedTerminal() {
    stop();
    const std::string reports = takeSanitizerReports();
    EXPECT_TRUE(reports.empty()) << reports;
  }
};

// Runs the executable and waits for its first frame.
class TabScreen : public ::testing::Test {
 protected:
  [[nodiscard]] ::testing::AssertionResult start(int cols = 80, int rows = 24,
                                                 JobControl jobs = JobControl::kDirect,
                                                 HangUp leader = HangUp::kDefault);
  // The same through a launcher that starts the executable, 80x24.
  [[nodiscard]] ::testing::AssertionResult start(const char* launcher,
                                                 HangUp leader = HangUp::kDefault);
  PtyTerminal& term() { return *term_; }

  // Waits until the page is shown (true) or absent (false).
  ::testing::AssertionResult waitPage(bool shown);
  // The input sent before must change nothing: the page stays as it was and the program alive.
  // Waits for a marker input to take effect rather than for a quiet spell, so that no slow effect
  // of the input slips past, and watches every screen drawn until then.
  ::testing::AssertionResult pageStays(bool shown);
  // Every screen drawn until the program has handled all input sent before, and the one after,
  // satisfy `screen`: nothing else is drawn, however late. The same marker as pageStays.
  ::testing::AssertionResult drawsNothingElse(const std::function<bool(const PtyTerminal&)>& screen,
                                              std::string_view what);
  // Selects Testing with its key, without moving the focus.
  [[nodiscard]] ::testing::AssertionResult showPage();
  // Ends with exit status 0, the terminal given back and the report on the main screen. What the
  // main screen keeps of its text across a resize is the terminal's business (libvterm versions
  // differ), so tests that resize pass `with_report` false.
  ::testing::AssertionResult leavesCleanly(bool with_report = true);
  // The terminal is given back as it was before the program ran.
  ::testing::AssertionResult terminalRestored(bool with_report = true);

 private:
  ::testing::AssertionResult firstFrame();

  std::unique_ptr<CheckedTerminal> term_;
};

}  // namespace quorvel::terminal
