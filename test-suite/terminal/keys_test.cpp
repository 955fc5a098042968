#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

std::string caseName(const char* name) { return name; }

// A key that selects a tab: from the opposite page state, it must flip the page, and it must
// not move the focus, which stays on the first button (Return then selects Testing).
struct Selecting {
  const char* name;
  const char* key;
  bool shows_page;
};

void PrintTo(const Selecting& c, std::ostream* out) { *out << c.name; }

class SelectingKey : public TabScreen, public ::testing::WithParamInterface<Selecting> {};

TEST_P(SelectingKey, SelectsItsTabWithoutMovingTheFocus) {
  ASSERT_TRUE(start());
  if (!GetParam().shows_page) {
    ASSERT_TRUE(showPage());
  }
  term().send(GetParam().key);
  ASSERT_TRUE(waitPage(GetParam().shows_page));
  if (GetParam().shows_page) {
    term().send("p");
    ASSERT_TRUE(waitPage(false));
  }
  term().send(keys::kReturn);
  EXPECT_TRUE(waitPage(true));
}

INSTANTIATE_TEST_SUITE_P(Keys, SelectingKey,
                         ::testing::Values(Selecting{"t", "t", true}, Selecting{"p", "p", false},
                                           Selecting{"QuestionMark", "?", false}),
                         [](const auto& info) { return caseName(info.param.name); });

// Keys with no meaning: nothing is selected, the focus stays, the program keeps running.
struct Inert {
  const char* name;
  std::string_view key;
};

void PrintTo(const Inert& c, std::ostream* out) { *out << c.name; }

class InertKey : public TabScreen, public ::testing::WithParamInterface<Inert> {};

TEST_P(InertKey, ChangesNothingAndDoesNotQuit) {
  ASSERT_TRUE(start());
  term().send(GetParam().key);
  ASSERT_TRUE(pageStays(false));  // did not select Testing
  term().send(keys::kReturn);
  ASSERT_TRUE(waitPage(true));  // the key was handled before, and the focus did not move
  term().send(GetParam().key);
  ASSERT_TRUE(pageStays(true));  // did not select another tab
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

INSTANTIATE_TEST_SUITE_P(Keys, InertKey,
                         ::testing::Values(Inert{"T", "T"}, Inert{"P", "P"}, Inert{"Q", "Q"},
                                           Inert{"s", "s"}, Inert{"Up", keys::kUp},
                                           Inert{"Down", keys::kDown}),
                         [](const auto& info) { return caseName(info.param.name); });

TEST_F(TabScreen, RepeatedTChangesNothing) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  term().send("t");
  ASSERT_TRUE(pageStays(true));
  term().send("p");  // still responsive
  EXPECT_TRUE(waitPage(false));
}

TEST_F(TabScreen, ReturnAtStartSelectsTesting) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(pageStays(false));
  term().send(keys::kReturn);
  EXPECT_TRUE(waitPage(true));
}

TEST_F(TabScreen, ReturnAfterPSelectsTestingWhileTheFocusIsOnTheFirstButton) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  term().send("p");
  ASSERT_TRUE(waitPage(false));
  term().send(keys::kReturn);
  EXPECT_TRUE(waitPage(true));
}

// Focus moves are invisible until Return selects the focused button. Each case starts from the
// page state opposite to the expected one, so both a missing move and a wrong one show.
struct FocusCase {
  const char* name;
  std::vector<std::string_view> moves;
  bool focus_on_testing;
};

void PrintTo(const FocusCase& c, std::ostream* out) { *out << c.name; }

class FocusMove : public TabScreen, public ::testing::WithParamInterface<FocusCase> {};

TEST_P(FocusMove, MovesWithoutSelectingThenReturnSelectsTheFocusedButton) {
  const bool expected = GetParam().focus_on_testing;
  ASSERT_TRUE(start());
  if (!expected) {
    ASSERT_TRUE(showPage());
  }
  for (auto key : GetParam().moves) {
    term().send(key);
  }
  ASSERT_TRUE(pageStays(!expected));  // moving the focus selects nothing
  term().send(keys::kReturn);
  EXPECT_TRUE(waitPage(expected));
}

using namespace keys;  // NOLINT(google-build-using-namespace): short tables
INSTANTIATE_TEST_SUITE_P(
    Keys, FocusMove,
    ::testing::Values(FocusCase{"Right", {kRight}, false}, FocusCase{"l", {"l"}, false},
                      FocusCase{"Tab", {kTab}, false},
                      FocusCase{"RightRight", {kRight, kRight}, false},
                      FocusCase{"RightLeft", {kRight, kLeft}, true},
                      FocusCase{"lh", {"l", "h"}, true},
                      FocusCase{"TabShiftTab", {kTab, kShiftTab}, true},
                      FocusCase{"RightRightLeft", {kRight, kRight, kLeft}, false},
                      FocusCase{"Righth", {kRight, "h"}, true},
                      FocusCase{"TabTabShiftTab", {kTab, kTab, kShiftTab}, false},
                      FocusCase{"lTabhh", {"l", kTab, "h", "h"}, true}),
    [](const auto& info) { return caseName(info.param.name); });

}  // namespace
}  // namespace quorvel::terminal
