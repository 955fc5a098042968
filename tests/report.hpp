#pragma once

#include <iostream>
#include <string>
#include <string_view>

#include "terminal/blocking_output.hpp"

// Each line is flushed as soon as it is written, so that it is on the output before the step it
// announces runs, even if that step ends the program.
inline void reportLine(std::string_view text) {
  const tty::BlockingOutput blocking;
  std::cout << text << '\n' << std::flush;
}

inline void reportRule() { reportLine(std::string(54, '-')); }

// Opens the report block of one group of tests.
inline void reportBanner(std::string_view group) {
  reportRule();
  reportLine(std::string("Running tests on ").append(group));
}
