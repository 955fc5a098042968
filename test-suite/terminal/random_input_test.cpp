#include <array>
#include <cstdint>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "left_for_the_shell.hpp"
#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

// Random input that must never end the program: no q, no Ctrl+C/Z/\, and no Escape that could
// stand alone (each is followed by another byte in the same write).
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : random_(seed) {}

  int between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }

  std::string burst() {
    switch (between(0, 3)) {
      case 0:
        return bytes();
      case 1:
        return mouse();
      case 2:
        return halfSequence() + printable();
      default:
        return knownKeys();
    }
  }

 private:
  char printable() {
    for (;;) {
      const auto c = static_cast<char>(between(0x20, 0x7e));
      if (c != 'q') {
        return c;
      }
    }
  }

  std::string bytes() {
    std::string out;
    for (int n = between(1, 32); n > 0; --n) {
      const auto c = static_cast<unsigned char>(between(0, 255));
      if (c == 'q' || c == 0x03 || c == 0x1a || c == 0x1c) {
        continue;
      }
      out += static_cast<char>(c);
      if (c == 0x1b) {
        out += printable();
      }
    }
    return out.empty() ? std::string(1, printable()) : out;
  }

  std::string coordinate() {
    static const std::array<const char*, 5> odd = {"0", "-3", "99999", "4294967297", ""};
    return between(0, 3) == 0 ? odd[static_cast<std::size_t>(between(0, 4))]
                              : std::to_string(between(1, 320));
  }

  std::string mouse() {
    static const std::array<int, 8> buttons = {0, 1, 2, 3, 32, 35, 64, 65};
    std::string out = "\x1b[<" + std::to_string(buttons[static_cast<std::size_t>(between(0, 7))]) +
                      ";" + coordinate() + ";" + coordinate();
    // Sometimes clipped: the rest of the report never comes.
    return between(0, 4) == 0 ? out + printable() : out + (between(0, 1) == 0 ? "M" : "m");
  }

  std::string halfSequence() {
    static const std::array<const char*, 8> halves = {
        "\x1b[", "\x1b[<0;5", "\x1b[1;", "\x1bO", "\x1b]0;title", "\x1bP", "\x1b[?", "\xe2\x94"};
    return halves[static_cast<std::size_t>(between(0, 7))];
  }

  std::string knownKeys() {
    static const std::array<const char*, 12> known = {
        "\x1b[A", "\x1b[B", "\x1b[C", "\x1b[D", "\t", "\x1b[Z", "\r", "t", "p", "?", "h", "l"};
    std::string out;
    for (int n = between(1, 6); n > 0; --n) {
      out += known[static_cast<std::size_t>(between(0, 11))];
    }
    return out;
  }

  std::mt19937 random_;
};

// The end of what the program wrote, for failure messages.
std::string lastOutput(const VtermScreen& screen) {
  constexpr std::size_t kTail = 400;
  const std::string& log = screen.rawLog();
  return log.size() > kTail ? log.substr(log.size() - kTail) : log;
}

class RandomInput : public TabScreen, public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(RandomInput, KeepsRunningThenLeavesCleanly) {
  ASSERT_TRUE(start());
  Noise noise(GetParam());
  for (int round = 0; round < 60; ++round) {
    term().send(noise.burst());
    if (round % 6 == 5) {
      // Extremes now and then, random sizes otherwise.
      const int pick = noise.between(0, 4);
      const int cols = pick == 0 ? 1 : pick == 1 ? 300 : noise.between(1, 300);
      const int rows = pick == 0 ? 1 : pick == 1 ? 100 : noise.between(1, 100);
      term().resize(cols, rows);
    }
    // Varied pauses, the user's between bursts: some shorter than the input reader's wait for the
    // rest of an escape sequence (50 ms in FTXUI), some longer, so unfinished sequences are both
    // continued and abandoned. Their length is the point, so they are fixed.
    term().pause(Millis(noise.between(0, 70)));
    ASSERT_TRUE(term().running()) << "ended after round " << round << " of seed " << GetParam();
  }
  term().resize(80, 24);
  ASSERT_TRUE(inputHandled()) << "its last output: " << printable(lastOutput(term().screen()));
  ASSERT_TRUE(term().running());
  ASSERT_TRUE(redrawn(term())) << "alternate screen " << term().screen().altScreen()
                               << ", the program's threads:\n"
                               << term().threadsReport()
                               << "its last output: " << printable(lastOutput(term().screen()));
  term().send("q");
  EXPECT_TRUE(leavesCleanlyAfterResizing());
}

INSTANTIATE_TEST_SUITE_P(Seeds, RandomInput, ::testing::Values(1U, 2U, 3U, 4U));

}  // namespace
}  // namespace quorvel::terminal
