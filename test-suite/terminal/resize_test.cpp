#include <utility>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

class Resize : public TabScreen {};

TEST_F(Resize, RedrawsTheBarAndPageAtTheNewSize) {
  ASSERT_TRUE(start(80, 24));
  ASSERT_TRUE(showPage());
  for (const auto& [cols, rows] : {std::pair{120, 30}, std::pair{50, 10}}) {
    term().resize(cols, rows);
    ASSERT_TRUE(redrawn(term()));
    ASSERT_TRUE(pageAppears());
    EXPECT_TRUE(pageStaysShown());
    EXPECT_TRUE(checkBar(term().screen()));
    EXPECT_TRUE(checkPage(term().screen()));
  }
}

// The frame at 12x3: the bar's top border across the whole width, its labels cut.
bool tinyFrame(const VtermScreen& screen) {
  const std::string top = screen.row(0);
  return screen.altScreen() && top.rfind("╭", 0) == 0 && top.find("╮") != std::string::npos;
}

TEST_F(Resize, TinyTerminalDoesNotCrash) {
  ASSERT_TRUE(start(80, 24));
  term().resize(12, 3);
  ASSERT_TRUE(term().waitFor(tinyFrame, kWait)) << term().screen().screenText();
  ASSERT_TRUE(term().running());
  EXPECT_TRUE(term().screen().altScreen());
  term().send("t");
  term().send(keys::kRight);
  ASSERT_TRUE(drawsNothingElse(tinyFrame, "the frame at 12x3"));
  ASSERT_TRUE(term().running());
  term().send("q");
  EXPECT_TRUE(leavesCleanlyAfterResizing());
}

// Starting tiny: the first frame cannot hold the labels; growing the terminal must show them.
TEST(ResizeFromTiny, StartsInATinyTerminalAndRecoversWhenItGrows) {
  CheckedTerminal term(QUORVEL_TEST_PROGRAM, 12, 3);
  ASSERT_TRUE(term.waitFor(tinyFrame, kWait)) << term.screen().screenText();
  ASSERT_TRUE(term.running());
  term.resize(80, 24);
  EXPECT_TRUE(redrawn(term));
  term.send("q");
  EXPECT_TRUE(endsWithZero(term));
}

}  // namespace
}  // namespace quorvel::terminal
