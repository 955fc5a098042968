#include "alt_stack.hpp"

#include <algorithm>

#include <sys/mman.h>
#include <unistd.h>

namespace tty {

// Mapped, not allocated: its pages cost nothing until a handler runs on them.
AltStack::AltStack()
    : size_(std::max<std::size_t>(std::size_t{128} * 1024,
                                  static_cast<std::size_t>(sysconf(_SC_SIGSTKSZ)))),
      memory_(mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0)) {
  if (memory_ == MAP_FAILED) {
    return;
  }
  stack_t stack{};
  stack.ss_sp = memory_;
  stack.ss_size = size_;
  sigaltstack(&stack, &previous_);
}

AltStack::~AltStack() {
  if (memory_ != MAP_FAILED) {
    sigaltstack(&previous_, nullptr);
    munmap(memory_, size_);
  }
}

}  // namespace tty
