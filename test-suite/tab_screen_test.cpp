// The tab screen's answers to keys and clicks, without a terminal: focus moves, keys and clicks
// that select, keys that pass through. The program's own uiTest() builds the screen and hands it
// to tty::runScreenLoop, which is defined here instead of the terminal's: it plays the case's
// events to the screen's component, as the terminal's loop would, and draws an 80x24 picture
// after each. A case takes milliseconds. The pty tests in terminal/ keep a few of these paths end
// to end, through a real terminal.
#include <cstddef>
#include <cstdlib>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <ftxui/component/component_base.hpp>
#include <ftxui/component/event.hpp>
#include <ftxui/component/mouse.hpp>
#include <ftxui/component/screen_interactive.hpp>
#include <ftxui/dom/node.hpp>
#include <ftxui/screen/screen.hpp>

#include "tab_screen_text.hpp"

// The program's tab screen, exactly as the test executable compiles it.
#include "ui.test"

namespace quorvel {
namespace {

constexpr int kCols = 80;
constexpr int kRows = 24;

// The screen as drawn after one event.
struct Picture {
  std::vector<std::string> rows;  // the characters of each row
  std::string drawn;              // the whole picture, styles included, as a terminal gets it
  bool handled = false;           // the screen's component consumed the event
  bool leaving = false;           // the screen asked its loop to end
};

// What a case plays to the screen, and what the screen drew: the first frame, then one picture
// per event played. As the terminal's loop does, the loop stops after the event that sets
// `leaving`, so a screen left too early has fewer pictures than the script has events.
struct Played {
  std::vector<ftxui::Event> script;
  std::vector<Picture> pictures;
  bool looped = false;
};

Played* current = nullptr;  // the run that the loop below plays, set by play()

Picture draw(const ftxui::Component& component) {
  ftxui::Screen screen(kCols, kRows);
  ftxui::Render(screen, component->Render());
  Picture picture;
  for (int y = 0; y < kRows; ++y) {
    std::string row;
    for (int x = 0; x < kCols; ++x) {
      // A cell that nothing was drawn into holds no character; a terminal shows a blank there.
      const std::string& cell = screen.at(x, y);
      row += cell.empty() ? " " : cell;
    }
    picture.rows.push_back(std::move(row));
  }
  picture.drawn = screen.ToString();
  return picture;
}

}  // namespace
}  // namespace quorvel

namespace tty {

// The terminal's loop, replaced: the screen never touches the terminal; each event of the case's
// script goes to the component, and the screen is drawn after it. The first frame comes before
// any event, as in the program, so that the buttons know where they are drawn for a click.
void runScreenLoop(ftxui::ScreenInteractive& /*screen*/, const ftxui::Component& component,
                   const bool& leaving) {
  quorvel::Played& run = *quorvel::current;
  run.looped = true;
  run.pictures.push_back(quorvel::draw(component));
  for (const ftxui::Event& event : run.script) {
    const bool handled = component->OnEvent(event);
    quorvel::Picture picture = quorvel::draw(component);
    picture.handled = handled;
    picture.leaving = leaving;
    run.pictures.push_back(std::move(picture));
    if (leaving) {
      break;
    }
  }
}

}  // namespace tty

namespace quorvel {
namespace {

// uiTest() opens the screen only where standard input is a terminal, so a pseudo-terminal stands
// in for it meanwhile. Nothing reads it: the events come from the script.
class TerminalAsInput {
 public:
  TerminalAsInput() : saved_(dup(STDIN_FILENO)), far_end_(posix_openpt(O_RDWR | O_NOCTTY)) {
    if (far_end_ < 0 || grantpt(far_end_) != 0 || unlockpt(far_end_) != 0) {
      ADD_FAILURE() << "no pseudo-terminal for standard input";
      return;
    }
    const int near_end = open(ptsname(far_end_), O_RDWR | O_NOCTTY);
    if (near_end < 0 || dup2(near_end, STDIN_FILENO) < 0) {
      ADD_FAILURE() << "no pseudo-terminal for standard input";
    }
    if (near_end >= 0) {
      close(near_end);
    }
  }
  TerminalAsInput(const TerminalAsInput&) = delete;
  TerminalAsInput& operator=(const TerminalAsInput&) = delete;
  TerminalAsInput(TerminalAsInput&&) = delete;
  TerminalAsInput& operator=(TerminalAsInput&&) = delete;
  ~TerminalAsInput() {
    if (saved_ >= 0) {
      dup2(saved_, STDIN_FILENO);
      close(saved_);
    } else {
      close(STDIN_FILENO);
    }
    if (far_end_ >= 0) {
      close(far_end_);
    }
  }

 private:
  int saved_;
  int far_end_;
};

// Runs the program's screen on `script`.
Played play(std::vector<ftxui::Event> script) {
  Played run;
  run.script = std::move(script);
  current = &run;
  {
    const TerminalAsInput input;
    uiTest();
  }
  current = nullptr;
  EXPECT_TRUE(run.looped) << "uiTest() never ran the screen's loop";
  return run;
}

// Appends events to a script; `add` gives the index of the picture drawn after the last of them.
struct Script {
  std::vector<ftxui::Event> events;
  std::size_t add(const std::vector<ftxui::Event>& more) {
    events.insert(events.end(), more.begin(), more.end());
    return events.size();
  }
};

::testing::AssertionResult withPicture(::testing::AssertionResult result, const Picture& picture) {
  result << "\nthe screen " << kCols << "x" << kRows << ":\n";
  for (const std::string& row : picture.rows) {
    result << row << "\n";
  }
  return result;
}

// The picture after event `index`, drawn and with the screen still up, unless `leaves`.
::testing::AssertionResult drawnAfter(const Played& run, std::size_t index, bool leaves = false) {
  if (run.pictures.empty()) {
    return ::testing::AssertionFailure() << "the screen drew nothing";
  }
  if (index >= run.pictures.size()) {
    return ::testing::AssertionFailure()
           << "the screen was left after event " << run.pictures.size() - 1 << " of "
           << run.script.size() << ", before event " << index;
  }
  if (run.pictures[index].leaving != leaves) {
    return withPicture(::testing::AssertionFailure()
                           << "event " << index << (leaves ? " did not leave" : " left")
                           << " the screen",
                       run.pictures[index]);
  }
  return ::testing::AssertionSuccess();
}

// The Testing page is shown (all its lines) or absent (none of them) after event `index`.
::testing::AssertionResult page(const Played& run, std::size_t index, bool shown) {
  if (auto drawn = drawnAfter(run, index); !drawn) {
    return drawn;
  }
  const Picture& picture = run.pictures[index];
  std::size_t found = 0;
  for (std::string_view line : kPageLines) {
    for (const std::string& row : picture.rows) {
      if (row.find(line) != std::string::npos) {
        ++found;
        break;
      }
    }
  }
  if (found == (shown ? kPageLines.size() : 0)) {
    return ::testing::AssertionSuccess();
  }
  return withPicture(::testing::AssertionFailure() << "after event " << index << " the page is not "
                                                   << (shown ? "shown" : "absent") << " (" << found
                                                   << " of " << kPageLines.size() << " lines)",
                     picture);
}

// The picture after event `index` is the same as after event `before`, styles included: the
// events in between changed nothing that shows.
::testing::AssertionResult unchanged(const Played& run, std::size_t before, std::size_t index) {
  if (auto drawn = drawnAfter(run, index); !drawn) {
    return drawn;
  }
  if (run.pictures[index].drawn == run.pictures[before].drawn) {
    return ::testing::AssertionSuccess();
  }
  return withPicture(withPicture(::testing::AssertionFailure()
                                     << "event " << index << " changed the picture; before, "
                                     << "after event " << before << ":",
                                 run.pictures[before])
                         << "then:",
                     run.pictures[index]);
}

ftxui::Event key(std::string_view character) {
  return ftxui::Event::Character(std::string(character));
}

struct Cell {
  int x = 0;
  int y = 0;
};

// The middle of label `index` as the first frame draws it, 0-based. Every frame draws the bar
// alike.
Cell labelCentre(std::size_t index) {
  const Played run = play({});
  if (run.pictures.empty()) {
    return {-1, -1};
  }
  const std::string& row = run.pictures.front().rows[1];
  const auto at = row.find(kLabels[index]);
  if (at == std::string::npos) {
    ADD_FAILURE() << "no '" << kLabels[index] << "' in the bar: " << row;
    return {-1, -1};
  }
  // The row holds the border's multi-byte characters: count the cells before the label.
  int column = 0;
  for (std::size_t i = 0; i < at; ++i) {
    if ((static_cast<unsigned char>(row[i]) & 0xC0U) != 0x80U) {
      ++column;
    }
  }
  return {column + static_cast<int>(kLabels[index].size()) / 2, 1};
}

ftxui::Event mouse(Cell at, ftxui::Mouse::Button button, ftxui::Mouse::Motion motion) {
  ftxui::Mouse m;
  m.button = button;
  m.motion = motion;
  m.x = at.x;
  m.y = at.y;
  return ftxui::Event::Mouse("", m);
}

ftxui::Event hover(Cell at) { return mouse(at, ftxui::Mouse::None, ftxui::Mouse::Moved); }

// As a terminal reports a click on a label: the pointer gets there, the left button goes down and
// up.
std::vector<ftxui::Event> click(std::size_t label) {
  const Cell at = labelCentre(label);
  return {hover(at), mouse(at, ftxui::Mouse::Left, ftxui::Mouse::Pressed),
          mouse(at, ftxui::Mouse::Left, ftxui::Mouse::Released)};
}

// A key that selects a tab: from the opposite page state, it must flip the page, and it must
// not move the focus, which stays on the first button (Return then selects Testing).
struct Selecting {
  const char* name;
  const char* key;
  bool shows_page;
};

void PrintTo(const Selecting& c, std::ostream* out) { *out << c.name; }

class SelectingKey : public ::testing::TestWithParam<Selecting> {};

TEST_P(SelectingKey, SelectsItsTabWithoutMovingTheFocus) {
  Script script;
  const std::size_t before = GetParam().shows_page ? 0 : script.add({key("t")});
  const std::size_t selected = script.add({key(GetParam().key)});
  const std::size_t away = GetParam().shows_page ? script.add({key("p")}) : selected;
  const std::size_t returned = script.add({ftxui::Event::Return});
  const Played run = play(script.events);
  ASSERT_TRUE(page(run, before, !GetParam().shows_page));
  ASSERT_TRUE(page(run, selected, GetParam().shows_page));
  ASSERT_TRUE(page(run, away, false));
  EXPECT_TRUE(page(run, returned, true));
}

INSTANTIATE_TEST_SUITE_P(Keys, SelectingKey,
                         ::testing::Values(Selecting{"t", "t", true}, Selecting{"p", "p", false},
                                           Selecting{"QuestionMark", "?", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Keys with no meaning: nothing is selected, nothing drawn differently, the focus stays, the
// screen stays up; and the screen does not consume them, so they pass through to what holds it.
struct Inert {
  const char* name;
  ftxui::Event key;
};

void PrintTo(const Inert& c, std::ostream* out) { *out << c.name; }

class InertKey : public ::testing::TestWithParam<Inert> {};

TEST_P(InertKey, ChangesNothingAndDoesNotQuit) {
  Script script;
  const std::size_t first = script.add({GetParam().key});
  const std::size_t returned = script.add({ftxui::Event::Return});
  const std::size_t second = script.add({GetParam().key});
  const std::size_t quit = script.add({key("q")});
  const Played run = play(script.events);
  ASSERT_TRUE(page(run, first, false));  // did not select Testing
  ASSERT_TRUE(unchanged(run, 0, first));
  EXPECT_FALSE(run.pictures[first].handled) << "the key was consumed";
  ASSERT_TRUE(page(run, returned, true));  // the focus did not move
  ASSERT_TRUE(page(run, second, true));    // did not select another tab
  ASSERT_TRUE(unchanged(run, returned, second));
  EXPECT_FALSE(run.pictures[second].handled) << "the key was consumed";
  EXPECT_TRUE(drawnAfter(run, quit, true));
}

INSTANTIATE_TEST_SUITE_P(Keys, InertKey,
                         ::testing::Values(Inert{"T", key("T")}, Inert{"P", key("P")},
                                           Inert{"Q", key("Q")}, Inert{"s", key("s")},
                                           Inert{"Up", ftxui::Event::ArrowUp},
                                           Inert{"Down", ftxui::Event::ArrowDown}),
                         [](const auto& info) { return std::string(info.param.name); });

// Focus moves show nothing until Return selects the focused button. Each case starts from the
// page state opposite to the expected one, so both a missing move and a wrong one show.
struct FocusCase {
  const char* name;
  std::vector<ftxui::Event> moves;
  bool focus_on_testing;
};

void PrintTo(const FocusCase& c, std::ostream* out) { *out << c.name; }

class FocusMove : public ::testing::TestWithParam<FocusCase> {};

TEST_P(FocusMove, MovesWithoutSelectingThenReturnSelectsTheFocusedButton) {
  const bool expected = GetParam().focus_on_testing;
  Script script;
  const std::size_t before = expected ? 0 : script.add({key("t")});
  const std::size_t moved = script.add(GetParam().moves);
  const std::size_t returned = script.add({ftxui::Event::Return});
  const Played run = play(script.events);
  ASSERT_TRUE(page(run, before, !expected));
  for (std::size_t i = before + 1; i <= moved; ++i) {
    ASSERT_TRUE(unchanged(run, before, i));  // moving the focus selects nothing, shows nothing
  }
  EXPECT_TRUE(page(run, returned, expected));
}

const ftxui::Event& kRight = ftxui::Event::ArrowRight;
const ftxui::Event& kLeft = ftxui::Event::ArrowLeft;
const ftxui::Event& kTab = ftxui::Event::Tab;
const ftxui::Event& kShiftTab = ftxui::Event::TabReverse;

INSTANTIATE_TEST_SUITE_P(
    Keys, FocusMove,
    ::testing::Values(FocusCase{"Right", {kRight}, false}, FocusCase{"l", {key("l")}, false},
                      FocusCase{"Tab", {kTab}, false},
                      FocusCase{"RightRight", {kRight, kRight}, false},
                      FocusCase{"RightLeft", {kRight, kLeft}, true},
                      FocusCase{"lh", {key("l"), key("h")}, true},
                      FocusCase{"TabShiftTab", {kTab, kShiftTab}, true},
                      FocusCase{"RightRightLeft", {kRight, kRight, kLeft}, false},
                      FocusCase{"Righth", {kRight, key("h")}, true},
                      FocusCase{"TabTabShiftTab", {kTab, kTab, kShiftTab}, false},
                      FocusCase{"lTabhh", {key("l"), kTab, key("h"), key("h")}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A click selects its button's tab and gives that button the focus: Return then selects it again,
// and the focus moves on from there.
TEST(Mouse, ClickOnTestingSelectsItAndTakesTheFocus) {
  Script script;
  const std::size_t moved = script.add({kRight});  // focus away from Testing first
  const std::size_t clicked = script.add(click(0));
  const std::size_t away = script.add({key("p")});
  const std::size_t returned = script.add({ftxui::Event::Return});  // the focus followed the click
  const Played run = play(script.events);
  ASSERT_TRUE(page(run, moved, false));
  ASSERT_TRUE(page(run, clicked, true));
  ASSERT_TRUE(page(run, away, false));
  EXPECT_TRUE(page(run, returned, true));
}

TEST(Mouse, ClickOnPlayerSelectsItAndTakesTheFocus) {
  Script script;
  const std::size_t shown = script.add({key("t")});
  const std::size_t clicked = script.add(click(1));
  const std::size_t back = script.add({key("t")});
  const std::size_t returned = script.add({ftxui::Event::Return});  // Player has the focus
  // One step left of Player is Testing.
  const std::size_t left = script.add({kLeft, ftxui::Event::Return});
  const Played run = play(script.events);
  ASSERT_TRUE(page(run, shown, true));
  ASSERT_TRUE(page(run, clicked, false));
  ASSERT_TRUE(page(run, back, true));
  ASSERT_TRUE(page(run, returned, false));
  EXPECT_TRUE(page(run, left, true));
}

TEST(Mouse, ClickOnHelpSelectsItAndTakesTheFocus) {
  Script script;
  const std::size_t shown = script.add({key("t")});
  const std::size_t clicked = script.add(click(2));
  const std::size_t back = script.add({key("t")});
  // One step left of Help is Player, not Testing.
  const std::size_t player = script.add({kLeft, ftxui::Event::Return});
  const std::size_t testing = script.add({kLeft, ftxui::Event::Return});
  const Played run = play(script.events);
  ASSERT_TRUE(page(run, shown, true));
  ASSERT_TRUE(page(run, clicked, false));
  ASSERT_TRUE(page(run, back, true));
  ASSERT_TRUE(page(run, player, false));
  EXPECT_TRUE(page(run, testing, true));
}

// The pointer over the labels selects nothing, draws nothing differently and takes no focus.
TEST(Mouse, HoveringChangesNothing) {
  std::vector<ftxui::Event> over;
  for (std::size_t i = 0; i < kLabels.size(); ++i) {
    over.push_back(hover(labelCentre(i)));
  }
  over.push_back(hover({0, 0}));
  Script script;
  const std::size_t hovered = script.add(over);
  const std::size_t returned = script.add({ftxui::Event::Return});  // the focus is on Testing
  const std::size_t back = script.add(std::vector<ftxui::Event>(over.rbegin() + 1, over.rend()));
  const Played run = play(script.events);
  for (std::size_t i = 1; i <= hovered; ++i) {
    ASSERT_TRUE(unchanged(run, 0, i));
  }
  ASSERT_TRUE(page(run, hovered, false));
  ASSERT_TRUE(page(run, returned, true));
  for (std::size_t i = returned + 1; i <= back; ++i) {
    ASSERT_TRUE(unchanged(run, returned, i));
  }
  EXPECT_TRUE(page(run, back, true));
}

}  // namespace
}  // namespace quorvel
