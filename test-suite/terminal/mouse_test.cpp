// A click through a real terminal, end to end: the terminal's mouse report reaches the button
// under the pointer. What clicks and the pointer do is tested in-process, in tab_screen_test.cpp.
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

TEST_F(Mouse, ClickOnPlayerSelectsItAndTakesTheFocus) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  clickLabel(1);
  ASSERT_TRUE(pageGoes());
  term().send("t");
  ASSERT_TRUE(pageAppears());
  term().send(keys::kReturn);  // Player has the focus
  ASSERT_TRUE(pageGoes());
  term().send(keys::kLeft);  // one step left of Player is Testing
  term().send(keys::kReturn);
  EXPECT_TRUE(pageAppears());
}

}  // namespace
}  // namespace quorvel::terminal
