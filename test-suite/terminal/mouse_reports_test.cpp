// The far end's mouse reports, without a program: what the tests send must be what a terminal
// sends. libvterm encodes them once the modes that FTXUI sets are on: any motion (1003), SGR
// reports (1006).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "vterm_screen.hpp"

namespace quorvel::terminal {
namespace {

constexpr std::string_view kMouseOn = "\x1b[?1003h\x1b[?1006h";

struct Report {
  const char* name;
  std::function<std::string(VtermScreen&)> act;
  std::string expected;
};

const auto moveTo = [](int x, int y) {
  return [x, y](VtermScreen& screen) { return screen.mouseMove(x, y); };
};
const auto leftButton = [](bool pressed) {
  return [pressed](VtermScreen& screen) { return screen.mouseButton(pressed); };
};

// One pointer, one gesture in turn: each report as it follows the ones before.
TEST(FarEnd, SendsMouseReportsAsATerminalEncodesThem) {
  const std::vector<Report> gesture = {
      {"motion with no button held: code 3 + 32, final M", moveTo(10, 5), "\x1b[<35;10;5M"},
      {"press of the left button where the pointer is", leftButton(true), "\x1b[<0;10;5M"},
      {"motion with the left button held: code 0 + 32", moveTo(12, 6), "\x1b[<32;12;6M"},
      {"release: final m", leftButton(false), "\x1b[<0;12;6m"},
      {"no motion without a move", moveTo(12, 6), ""},
  };
  VtermScreen screen(80, 24);
  EXPECT_EQ(screen.mouseMove(3, 3), "") << "reports before the program asked for them";
  EXPECT_EQ(screen.process(kMouseOn), "");
  for (const Report& report : gesture) {
    EXPECT_EQ(report.act(screen), report.expected) << report.name;
  }
  EXPECT_EQ(screen.process("\x1b[?1003l\x1b[?1006l"), "");
  EXPECT_EQ(screen.mouseMove(20, 20), "") << "reports after the program turned them off";
}

}  // namespace
}  // namespace quorvel::terminal
