// The far end's own parts, without a program: the mouse reports it sends, and the marker it finds
// in the output.
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "output_marker.hpp"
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

// What the tests send must be what a terminal sends. libvterm encodes the reports once the modes
// that FTXUI sets are on: any motion (1003), SGR reports (1006). One pointer, one gesture in turn:
// each report as it follows the ones before.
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

// The marker comes out of the output wherever the reads split it, and the output around it
// comes through whole and in order, with the count of what came before it.
TEST(FarEnd, FindsItsMarkerHoweverTheReadsSplitTheOutput) {
  const std::string before = "\x1b[?1049l\x1b";  // ends in the byte the marker begins with
  const std::string after = "\x1b[<35;1;1M";
  const std::size_t length = before.size() + OutputMarker().start().size() + after.size();
  for (std::size_t first = 0; first <= length; ++first) {
    for (std::size_t second = first; second <= length; ++second) {
      OutputMarker marker;
      const std::string stream = std::string(before).append(marker.start()).append(after);
      std::string output;
      for (const auto& [from, to] : {std::pair{std::size_t{0}, first}, std::pair{first, second},
                                     std::pair{second, stream.size()}}) {
        output += marker.take(std::string_view(stream).substr(from, to - from));
      }
      const std::string split = "reads split at " + std::to_string(first) + " and " +
                                std::to_string(second) + " of " + std::to_string(stream.size());
      EXPECT_EQ(output, before + after) << split;
      EXPECT_EQ(marker.foundAfter(), before.size()) << split;
    }
  }
}

// A marker given up on holds nothing back, and a later one is another.
TEST(FarEnd, GivesUpItsMarkerWithoutLosingOutput) {
  OutputMarker marker;
  const std::string first = marker.start();
  EXPECT_EQ(marker.take("output" + first.substr(0, 3)), "output");
  EXPECT_EQ(marker.stop(), first.substr(0, 3));
  EXPECT_FALSE(marker.foundAfter().has_value());
  const std::string second = marker.start();
  EXPECT_NE(second, first);
  EXPECT_EQ(marker.take(first + second), first);
  EXPECT_EQ(marker.foundAfter(), 6 + 3 + first.size());
}

}  // namespace
}  // namespace quorvel::terminal
