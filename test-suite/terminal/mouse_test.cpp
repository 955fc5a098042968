#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

class Mouse : public TabScreen {
 protected:
  // 1-based terminal coordinates of the middle of a label.
  void labelCentre(std::size_t index, int* x, int* y) {
    Bar bar;
    ASSERT_TRUE(checkBar(term().screen(), &bar));
    *x = bar.label_start[index] + static_cast<int>(kLabels[index].size()) / 2 + 1;
    *y = 2;
  }
  void clickLabel(std::size_t index) {
    int x = 0;
    int y = 0;
    ASSERT_NO_FATAL_FAILURE(labelCentre(index, &x, &y));
    term().click(x, y);
  }
};

TEST_F(Mouse, ClickOnTestingSelectsItAndTakesTheFocus) {
  ASSERT_TRUE(start());
  term().send(keys::kRight);  // focus away from Testing first
  ASSERT_TRUE(pageStays(false));
  clickLabel(0);
  ASSERT_TRUE(waitPage(true));
  term().send("p");
  ASSERT_TRUE(waitPage(false));
  term().send(keys::kReturn);  // the focus followed the click
  EXPECT_TRUE(waitPage(true));
}

TEST_F(Mouse, ClickOnPlayerSelectsItAndTakesTheFocus) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  clickLabel(1);
  ASSERT_TRUE(waitPage(false));
  term().send("t");
  ASSERT_TRUE(waitPage(true));
  term().send(keys::kReturn);  // Player has the focus
  ASSERT_TRUE(waitPage(false));
  term().send(keys::kLeft);  // one step left of Player is Testing
  term().send(keys::kReturn);
  EXPECT_TRUE(waitPage(true));
}

TEST_F(Mouse, ClickOnHelpSelectsItAndTakesTheFocus) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  clickLabel(2);
  ASSERT_TRUE(waitPage(false));
  term().send("t");
  ASSERT_TRUE(waitPage(true));
  term().send(keys::kLeft);  // one step left of Help is Player, not Testing
  term().send(keys::kReturn);
  ASSERT_TRUE(waitPage(false));
  term().send(keys::kLeft);
  term().send(keys::kReturn);
  EXPECT_TRUE(waitPage(true));
}

TEST_F(Mouse, HoveringChangesNothing) {
  ASSERT_TRUE(start());
  int x = 0;
  int y = 0;
  for (std::size_t i = 0; i < kLabels.size(); ++i) {
    ASSERT_NO_FATAL_FAILURE(labelCentre(i, &x, &y));
    term().mouseMove(x, y);
  }
  term().mouseMove(1, 1);
  ASSERT_TRUE(pageStays(false));  // nothing selected
  term().send(keys::kReturn);     // and the focus is still on Testing
  ASSERT_TRUE(waitPage(true));
  for (std::size_t i = kLabels.size(); i-- > 0;) {
    ASSERT_NO_FATAL_FAILURE(labelCentre(i, &x, &y));
    term().mouseMove(x, y);
  }
  EXPECT_TRUE(pageStays(true));
}

}  // namespace
}  // namespace quorvel::terminal
