/*
 * Starts the program in a terminal emulator at three sizes and checks its first screen, then the
 * page that the t key brings up. Both size tests start the program afresh and judge it through the
 * emulated screen, with a predicate for the picture allowed at that stage. The last test reads the
 * raw output log instead, because text written before the alternate screen opens is no longer
 * visible there.
 */
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

struct Size {
  int cols;
  int rows;
  Picture first_frame;  // the bar, the rows below it blank
};

// GoogleTest finds this by argument-dependent lookup; without it a failure would print the
// struct's raw bytes.
void PrintTo(const Size& size, std::ostream* out) { *out << size.cols << "x" << size.rows; }

// Test names allow only letters, digits and underscores and must be unique, so 80 by 24 becomes
// 80x24 and no size may be listed twice.
std::string sizeName(const ::testing::TestParamInfo<Size>& info) {
  return std::to_string(info.param.cols) + "x" + std::to_string(info.param.rows);
}

// Rows 0 to 2 belong to the bar, so the blank check starts at row 3.
bool barAlone(const VtermScreen& t) {
  for (int r = 3; r < t.rows(); ++r) {
    if (t.row(r).find_first_not_of(' ') != std::string::npos) {
      return false;
    }
  }
  return barDrawn(t);
}

bool barAndPage(const VtermScreen& t) { return barDrawn(t) && static_cast<bool>(checkPage(t)); }

class FirstFrame : public TabScreen, public ::testing::WithParamInterface<Size> {};

TEST_P(FirstFrame, ShowsTheBarAloneOnAFullScreen) {
  ASSERT_TRUE(start(GetParam().cols, GetParam().rows));
  EXPECT_TRUE(shows(GetParam().first_frame));
  EXPECT_TRUE(drawsNothingElse(barAlone, "the bar alone"));
  const VtermScreen& screen = term().screen();
  EXPECT_TRUE(checkBar(screen));
  EXPECT_TRUE(screen.altScreen());
  EXPECT_NE(screen.mouseMode(), VTERM_PROP_MOUSE_NONE);
  const termios modes = term().currentModes();
  EXPECT_EQ(modes.c_lflag & (ICANON | ECHO), 0U) << "input is not raw";
  // The same blank check as in barAlone, repeated on the screen as it stands now to name the
  // offending row.
  for (int r = 3; r < screen.rows(); ++r) {
    EXPECT_EQ(screen.row(r).find_first_not_of(' '), std::string::npos)
        << "row " << r << " is not blank:\n"
        << screen.screenText();
  }
}

TEST_P(FirstFrame, TShowsTheCentredPageBelowTheBar) {
  ASSERT_TRUE(start(GetParam().cols, GetParam().rows));
  // Without this, a page that was already there would pass as the answer to the key.
  ASSERT_TRUE(pageStaysAbsent());
  term().send("t");
  ASSERT_TRUE(pageAppears());
  EXPECT_TRUE(drawsNothingElse(barAndPage, "the bar and the page"));
  EXPECT_TRUE(checkBar(term().screen()));
  EXPECT_TRUE(checkPage(term().screen()));
}

// The first frames, drawn to the full width: the labels' shares grow alike.
// clang-format off
const Picture kBarAt80x24 = {
    "╭──────────────────────────┬──────────────────────────┬────────────────────────╮",
    "│        t Testing         │         p Player         │         ? Help         │",
    "╰──────────────────────────┴──────────────────────────┴────────────────────────╯"};
// Borders take 4 of the 101 columns and the labels 23, leaving 74 to share as 24, 25 and 25; an
// odd cell goes to the right of its label.
const Picture kBarAt101x12 = {
    "╭─────────────────────────────────┬─────────────────────────────────┬───────────────────────────────╮",
    "│            t Testing            │            p Player             │            ? Help             │",
    "╰─────────────────────────────────┴─────────────────────────────────┴───────────────────────────────╯"};
const Picture kBarAt40x8 = {
    "╭─────────────┬────────────┬───────────╮",
    "│  t Testing  │  p Player  │  ? Help   │",
    "╰─────────────┴────────────┴───────────╯"};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Sizes, FirstFrame,
                         ::testing::Values(Size{80, 24, kBarAt80x24}, Size{101, 12, kBarAt101x12},
                                           Size{40, 8, kBarAt40x8}),
                         sizeName);

class Opening : public TabScreen {};

TEST_F(Opening, ReportIsWrittenBeforeTheScreenOpens) {
  ASSERT_TRUE(start());
  std::string expected;
  for (const auto& line : expectedReportLines()) {
    expected += line + "\r\n";  // the terminal's output processing turns \n into \r\n
  }
  const auto& log = term().screen().rawLog();
  const auto screen_opens = log.find("\x1b[?1049h");
  ASSERT_NE(screen_opens, std::string::npos);
  // Output between the report and the screen's opening is tolerated, but a screen that opens early
  // cuts the prefix short and the comparison fails.
  EXPECT_EQ(log.substr(0, std::min(screen_opens, expected.size())), expected);
}

}  // namespace
}  // namespace quorvel::terminal
