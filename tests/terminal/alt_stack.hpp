#pragma once

#include <csignal>
#include <cstddef>

namespace tty {

// A stack for signal handlers on the calling thread, for as long as the object lives: a handler
// for a stack overflow cannot run on the stack that overflowed.
class AltStack {
 public:
  AltStack();
  ~AltStack();
  AltStack(const AltStack&) = delete;
  AltStack& operator=(const AltStack&) = delete;
  AltStack(AltStack&&) = delete;
  AltStack& operator=(AltStack&&) = delete;

 private:
  std::size_t size_;
  void* memory_;
  stack_t previous_{};
};

}  // namespace tty
