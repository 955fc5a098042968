#pragma once

#include <iostream>
#include <string>
#include <string_view>

#include <fcntl.h>
#include <unistd.h>

// Standard output made blocking while the object lives, when another program that shares it (a
// terminal, most often) left its open file non-blocking; the flags found are put back. A write
// that the terminal refuses for falling behind would cut the line, and the stream would drop the
// rest of it and every later line.
class BlockingOutput {
 public:
  BlockingOutput() : flags_(fcntl(STDOUT_FILENO, F_GETFL)) {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) != 0) {
      fcntl(STDOUT_FILENO, F_SETFL, flags_ & ~O_NONBLOCK);
    }
  }
  ~BlockingOutput() {
    if (flags_ >= 0 && (flags_ & O_NONBLOCK) != 0) {
      fcntl(STDOUT_FILENO, F_SETFL, flags_);
    }
  }
  BlockingOutput(const BlockingOutput&) = delete;
  BlockingOutput& operator=(const BlockingOutput&) = delete;
  BlockingOutput(BlockingOutput&&) = delete;
  BlockingOutput& operator=(BlockingOutput&&) = delete;

 private:
  int flags_;
};

// Each line is flushed as soon as it is written, so that it is on the output before the step it
// announces runs, even if that step ends the program.
inline void reportLine(std::string_view text) {
  const BlockingOutput blocking;
  std::cout << text << '\n' << std::flush;
}

inline void reportRule() { reportLine(std::string(54, '-')); }

// Opens the report block of one group of tests.
inline void reportBanner(std::string_view group) {
  reportRule();
  reportLine(std::string("Running tests on ").append(group));
}
