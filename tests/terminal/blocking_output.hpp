#pragma once

#include <fcntl.h>
#include <unistd.h>

namespace tty {

// Standard output made blocking while the object lives, when another program that shares it (a
// terminal, most often) left its open file non-blocking; the flags found are put back. A write
// that the terminal refuses for falling behind would cut what is written, and the output stream
// drops the rest and every later write: a report line cut short, a screen that is never drawn
// again (FTXUI never clears the stream's error).
class BlockingOutput {
 public:
  BlockingOutput() : found_(fcntl(STDOUT_FILENO, F_GETFL)) {
    if (nonBlocking()) {
      fcntl(STDOUT_FILENO, F_SETFL, found_ & ~O_NONBLOCK);
    }
  }
  ~BlockingOutput() {
    if (nonBlocking()) {
      fcntl(STDOUT_FILENO, F_SETFL, found_);
    }
  }
  BlockingOutput(const BlockingOutput&) = delete;
  BlockingOutput& operator=(const BlockingOutput&) = delete;
  BlockingOutput(BlockingOutput&&) = delete;
  BlockingOutput& operator=(BlockingOutput&&) = delete;

 private:
  [[nodiscard]] bool nonBlocking() const { return found_ >= 0 && (found_ & O_NONBLOCK) != 0; }

  int found_;
};

}  // namespace tty
