#include <utility>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

TEST_F(TabScreen, ResizeRedrawsTheBarAndPageAtTheNewSize) {
  ASSERT_TRUE(start(80, 24));
  ASSERT_TRUE(showPage());
  for (const auto& [cols, rows] : {std::pair{120, 30}, std::pair{50, 10}}) {
    term().resize(cols, rows);
    ASSERT_TRUE(term().waitFor(barDrawn, kWait))
        << "after resizing to " << cols << "x" << rows << ": " << checkBar(term()).message();
    ASSERT_TRUE(term().waitFor(pageShown, kWait));
    EXPECT_TRUE(pageStays(true));
    EXPECT_TRUE(checkBar(term()));
    EXPECT_TRUE(checkPage(term()));
  }
}

TEST_F(TabScreen, TinyTerminalDoesNotCrash) {
  ASSERT_TRUE(start(80, 24));
  term().resize(12, 3);
  term().settle();
  ASSERT_TRUE(term().running());
  EXPECT_TRUE(term().altScreen());
  term().send("t");
  term().send(keys::kRight);
  term().settle();
  ASSERT_TRUE(term().running());
  term().send("q");
  EXPECT_TRUE(leavesCleanly(/*with_report=*/false));
}

// Starting tiny: the first frame cannot hold the labels; growing the terminal must show them.
TEST(TabScreenStart, StartsInATinyTerminalAndRecoversWhenItGrows) {
  CheckedTerminal term(QUORVEL_TEST_PROGRAM, 12, 3);
  ASSERT_TRUE(term.waitFor([](const PtyTerminal& t) { return t.altScreen(); }, kWait));
  term.settle();
  ASSERT_TRUE(term.running());
  EXPECT_EQ(term.row(0).rfind("╭", 0), 0U) << term.screenText();
  term.resize(80, 24);
  EXPECT_TRUE(term.waitFor(barDrawn, kWait)) << checkBar(term).message();
  term.send("q");
  const auto status = term.waitExit(kWait);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exitedWithZero(*status));
}

}  // namespace
}  // namespace quorvel::terminal
