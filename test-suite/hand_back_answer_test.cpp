#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "terminal/answers.hpp"

namespace {

// The answer is recognised byte by byte, wherever reads split it, and nothing else passes for it.
TEST(DeviceAttributesAnswer, IsRecognisedExactly) {
  struct Case {
    std::string_view input;
    int answers;
  };
  const std::vector<Case> cases = {
      {"\x1b[?1;2c", 1},
      {"\x1b[?64;1;2;6;9;15;18;21;22c", 1},
      {"\x1b[<35;64;12M\x1b[<35;65;12M\x1b[?6c\x1b[<35;66;12M", 1},
      {"\x1b[<35;64;12m", 0},    // SGR motion report, release form
      {"\x1b[1;2R", 0},          // a cursor position report, or Shift+F3
      {"\x1b[M#ab", 0},          // X10 mouse report
      {"\x1b[>1;10;0c", 0},      // secondary attributes
      {"\x1b[?c", 0},            // no attribute at all
      {"\x1b[?1;2x", 0},         // another final byte
      {"\x1b[?1;2Mc", 0},        // a final byte, then a c
      {"\x1b\x1b[?1;2c", 1},     // a lone Esc before it
      {"\x1b[?1\x1b[?1;2c", 1},  // a report cut short, then the answer
      {"c?1;2c", 0},             // no introducer
      {"\x1b[?1;2cc", 1},        // a key typed right after it
  };
  for (const auto& c : cases) {
    tty::DeviceAttributesAnswer answer;
    int found = 0;
    for (const char byte : c.input) {
      found += answer.feed(byte) ? 1 : 0;
    }
    EXPECT_EQ(found, c.answers) << ::testing::PrintToString(std::string(c.input));
  }
}

// Read in the largest pieces it allows, the input is never read past the end of the answer: what
// follows stays for the shell, and everything before it is taken.
TEST(DeviceAttributesAnswer, AllowsNoReadPastItsEnd) {
  const std::vector<std::string_view> cases = {
      "\x1b[?1;2cls\n",          "\x1b[<35;64;12M\x1b[<35;65;12M\x1b[?6cq",  "\x1b\x1b[?1;2cx",
      "\x1b[?1\x1b[?1;2c\x1b[A", "abcdefghij\x1b[?64;1;2;6;9;15;18;21;22cz",
  };
  for (const std::string_view input : cases) {
    const std::size_t end = input.find('c', input.rfind("\x1b[?")) + 1;
    tty::DeviceAttributesAnswer answer;
    std::size_t taken = 0;
    bool found = false;
    while (!found && taken < input.size()) {
      const std::size_t piece = std::min(answer.mostToRead(), input.size() - taken);
      ASSERT_GE(piece, 1U);
      for (std::size_t i = 0; i < piece; ++i) {
        found = answer.feed(input[taken + i]);
        ASSERT_FALSE(found && i + 1 < piece)
            << "read past the answer in " << ::testing::PrintToString(std::string(input));
      }
      taken += piece;
    }
    EXPECT_TRUE(found) << ::testing::PrintToString(std::string(input));
    EXPECT_EQ(taken, end) << ::testing::PrintToString(std::string(input));
  }
}

// Only a valid report counts, and it gives the style it reports: an invalid request's answer (0)
// or another report does not.
TEST(CursorStyleReport, GivesTheStyleOfAWholeReport) {
  struct Case {
    std::string_view input;
    std::optional<int> style;
  };
  const std::vector<Case> cases = {
      {"\x1bP1$r2 q\x1b\\", 2},                           // xterm: a steady block
      {"\x1b[<35;64;12M\x1bP1$r6 q\x1b\\\x1b[?1;2c", 6},  // after a report, before the answer
      {"\x1bP1$r q\x1b\\", 0},                            // no value: the default
      {"\x1bP0$r\x1b\\", std::nullopt},                   // the request is not understood
      {"\x1b[?1;2c", std::nullopt},                       // rxvt-unicode: no report at all
      {"\x1bP1\x1bP1$r4 q\x1b\\", 4},                     // a start cut short, then one whole
      {"\x1bP1$r4 q", std::nullopt},                      // not ended
      {"\x1bP1$r4 x\x1b\\", std::nullopt},                // the status of another setting
      {"\x1bP1$r1 q\x1b\\\x1bP1$r3 q\x1b\\", 3},          // asked again after a resume
      {"P1$r2 q\x1b\\", std::nullopt},                    // no introducer
  };
  for (const auto& c : cases) {
    tty::CursorStyleReport report;
    for (const char byte : c.input) {
      report.feed(byte);
    }
    EXPECT_EQ(report.style(), c.style) << ::testing::PrintToString(std::string(c.input));
  }
}

}  // namespace
