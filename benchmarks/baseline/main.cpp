// The tab screen written as plainly as FTXUI allows: the reference the benchmark compares the
// project's test executable against.
#include <iostream>
#include <string>
#include <string_view>
#include <utility>

#include <unistd.h>

#include <ftxui/component/component.hpp>
#include <ftxui/component/component_options.hpp>
#include <ftxui/component/event.hpp>
#include <ftxui/component/screen_interactive.hpp>
#include <ftxui/dom/elements.hpp>

// The texts as the test suite has them, so that both programs show the same.
#include "expected_report.hpp"
#include "tab_screen_text.hpp"

int main() {
  using quorvel::kLabels;
  using quorvel::kPageLines;
  // The same ten report lines, each flushed, so that start-up does comparable output work.
  for (const std::string_view line : kReportLines) {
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
      std::string(kLabels[0]), [&] { tab = "Testing"; }, option);
  auto player = ftxui::Button(
      std::string(kLabels[1]), [&] { tab = "Player"; }, option);
  auto help = ftxui::Button(
      std::string(kLabels[2]), [&] { tab = "Help"; }, option);
  auto bar = ftxui::Container::Horizontal({testing, player, help});

  auto view = ftxui::Renderer(bar, [&] {
    auto buttons = ftxui::hbox({testing->Render() | ftxui::flex, ftxui::separator(),
                                player->Render() | ftxui::flex, ftxui::separator(),
                                help->Render() | ftxui::flex}) |
                   ftxui::border;
    if (tab != "Testing") {
      return ftxui::vbox({buttons});
    }
    ftxui::Elements page;
    for (const std::string_view line : kPageLines) {
      page.push_back(ftxui::text(std::string(line)) | ftxui::center);
    }
    return ftxui::vbox({buttons, ftxui::vbox(std::move(page)) | ftxui::flex});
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
