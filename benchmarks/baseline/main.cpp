// The tab screen written as plainly as FTXUI allows: the reference the benchmark compares the
// project's test executable against.
#include <array>
#include <iostream>
#include <string>
#include <string_view>

#include <unistd.h>

#include <ftxui/component/component.hpp>
#include <ftxui/component/component_options.hpp>
#include <ftxui/component/event.hpp>
#include <ftxui/component/screen_interactive.hpp>
#include <ftxui/dom/elements.hpp>

int main() {
  // The same ten report lines, each flushed, so that start-up does comparable output work.
  const std::string rule(54, '-');
  const std::array<std::string_view, 10> lines = {
      rule,
      "Running tests on song",
      "song creation with empty constructor",
      "song creation with parameterized constructor",
      "song setter/getter tests",
      rule,
      rule,
      "Running tests on album",
      "album creation with default constructor",
      rule,
  };
  for (const std::string_view line : lines) {
    std::cout << line << '\n' << std::flush;
  }

  // Without a terminal there is no way to leave the screen.
  if (isatty(STDIN_FILENO) == 0) {
    return 0;
  }

  auto screen = ftxui::ScreenInteractive::Fullscreen();
  std::string tab = "None";

  ftxui::ButtonOption option;
  option.transform = [](const ftxui::EntryState& state) {
    return ftxui::text(state.label) | ftxui::center;
  };
  auto testing = ftxui::Button(
      "t Testing", [&] { tab = "Testing"; }, option);
  auto player = ftxui::Button(
      "p Player", [&] { tab = "Player"; }, option);
  auto help = ftxui::Button(
      "? Help", [&] { tab = "Help"; }, option);
  auto bar = ftxui::Container::Horizontal({testing, player, help});

  auto view = ftxui::Renderer(bar, [&] {
    auto buttons = ftxui::hbox({testing->Render() | ftxui::flex, ftxui::separator(),
                                player->Render() | ftxui::flex, ftxui::separator(),
                                help->Render() | ftxui::flex}) |
                   ftxui::border;
    if (tab != "Testing") {
      return ftxui::vbox({buttons});
    }
    return ftxui::vbox(
        {buttons, ftxui::vbox({ftxui::text("Active tab: " + tab) | ftxui::center,
                               ftxui::text("Press s/t/p/? to switch tabs") | ftxui::center,
                               ftxui::text("Press q or Esc to quit") | ftxui::center}) |
                      ftxui::flex});
  });

  view |= ftxui::CatchEvent([&](const ftxui::Event& event) {
    if (event == ftxui::Event::Character("t")) {
      tab = "Testing";
    } else if (event == ftxui::Event::Character("p")) {
      tab = "Player";
    } else if (event == ftxui::Event::Character("?")) {
      tab = "Help";
    } else if (event == ftxui::Event::Character("q") || event == ftxui::Event::Escape) {
      screen.Exit();
    } else {
      return false;
    }
    return true;
  });

  screen.Loop(view);
  return 0;
}
