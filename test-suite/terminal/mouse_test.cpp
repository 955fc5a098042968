// A click through a real terminal, end to end: the terminal's mouse report reaches the button
// under the pointer. What clicks and the pointer do is tested in-process, in tab_screen_test.cpp.
#include <chrono>
#include <csignal>
#include <functional>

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

// The pointer moving faster than the program handles its reports, as on a busy machine (here each
// event it takes costs it longer). FTXUI handles every event it has queued before it draws, and
// before it returns to the loop, which takes the signals: a stream that keeps that queue from
// emptying must hold off neither.
TEST_F(Mouse, AStreamFasterThanItIsHandledHoldsOffNeitherFramesNorSignals) {
  const Millis bound = endsWithinOf(timeToLeave());
  ASSERT_TRUE(start(QUORVEL_SLOW_EVENTS_PROGRAM));
  ASSERT_TRUE(showPage());
  int moves = 0;
  // Moves the pointer along the middle row, without a pause, until `done` holds: false if the
  // bound passes first.
  const auto streamUntil = [&](const std::function<bool()>& done) {
    constexpr int kMovesASweep = 300;
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
      if (std::chrono::steady_clock::now() >= until) {
        return false;
      }
      moves += term().mouseSweep(12, kMovesASweep);
    }
    return true;
  };
  term().send("p");
  EXPECT_TRUE(streamUntil([&] { return term().waitFor(pageAbsent, Millis{1}); }))
      << "no frame in " << bound.count() << " ms of motion, " << moves << " reports";
  term().signal(SIGTERM);
  // Taken once the program turns mouse reporting off to leave; the end may then wait for the
  // terminal to answer behind all the reports it has queued.
  EXPECT_TRUE(streamUntil([&] {
    return term().waitFor(
        [](const VtermScreen& screen) { return screen.mouseMode() == VTERM_PROP_MOUSE_NONE; },
        Millis{1});
  })) << "SIGTERM not taken in "
      << bound.count() << " ms of motion";
  EXPECT_TRUE(endsWithZero(term()));
  EXPECT_TRUE(terminalRestored());
}

}  // namespace
}  // namespace quorvel::terminal
