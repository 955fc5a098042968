#include "crash_handler.hpp"

#include <algorithm>

#include <fcntl.h>
#include <sys/mman.h>
#include <termios.h>
#include <unistd.h>

namespace tty {
namespace {

// All the handler reads, written before it is installed and not changed while it is.
struct ShellSide {
  int screen = -1;  // the terminal's output, never blocking; -1 when there is no screen to leave
  int modes = -1;   // the terminal, for its modes; -1 when they could not be read
  termios shell_modes{};
  int output_flags = -1;
  int nowhere = -1;  // /dev/null, for standard output
};
ShellSide shell_side;

void onCrash(int signal) {
  if (shell_side.output_flags >= 0) {
    fcntl(STDOUT_FILENO, F_SETFL, shell_side.output_flags);
  }
  // The rest of a frame that another thread is drawing now goes nowhere, rather than after the
  // string onto the shell's screen (a hidden cursor with it).
  if (shell_side.nowhere >= 0) {
    dup2(shell_side.nowhere, STDOUT_FILENO);
  }
  if (shell_side.screen >= 0) {
    static_cast<void>(write(shell_side.screen, kLeaveScreen.data(), kLeaveScreen.size()));
  }
  if (shell_side.modes >= 0) {
    tcsetattr(shell_side.modes, TCSANOW, &shell_side.shell_modes);
  }
  // SA_RESETHAND has made the default action the signal's again, and the signal is blocked until
  // the handler returns: then it ends the program, as a fault returned into would.
  static_cast<void>(raise(signal));
}

}  // namespace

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

CrashHandler::CrashHandler(const Terminal& terminal) {
  shell_side.screen = terminal.output();
  if (const termios* modes = terminal.shellModes()) {
    shell_side.modes = terminal.input();
    shell_side.shell_modes = *modes;
  }
  // Before the screen's modes make standard output blocking.
  shell_side.output_flags = fcntl(STDOUT_FILENO, F_GETFL);
  shell_side.nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    taken_[i] = sigaction(kSignals[i], nullptr, &found_[i]) == 0 && found_[i].sa_handler != SIG_IGN;
  }
  reclaim();
}

CrashHandler::~CrashHandler() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (taken_[i]) {
      sigaction(kSignals[i], &found_[i], nullptr);
    }
  }
  if (shell_side.nowhere >= 0) {
    close(shell_side.nowhere);
  }
}

void CrashHandler::reclaim() const {
  struct sigaction ours {};
  ours.sa_handler = &onCrash;
  // Nothing else runs on this thread meanwhile; a fault within the handler ends the program at
  // once.
  sigfillset(&ours.sa_mask);
  ours.sa_flags = static_cast<int>(SA_ONSTACK | SA_RESETHAND);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (taken_[i]) {
      sigaction(kSignals[i], &ours, nullptr);
    }
  }
}

}  // namespace tty
