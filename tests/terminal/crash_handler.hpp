#pragma once

#include <array>
#include <csignal>
#include <cstddef>

#include "terminal.hpp"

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

// A real fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, also when kill sends one) gives the
// terminal back before it ends the program, by the same signal at its default action, so that a
// crash stays a crash (a core dump, the shell's message, the status a caller sees). The handler
// runs on whichever thread faults, on that thread's alternate stack: it puts back standard
// output's flags, sends what other threads still write there to /dev/null, writes one fixed string
// that leaves the screen, puts back the shell's modes, and ends. It asks the terminal nothing and
// waits for nothing: its write goes to a file of the terminal that never blocks. What it reads is
// written once, before it is installed. A signal that was ignored when the program started stays
// ignored.
//
// FTXUI puts its own handler on SIGSEGV, SIGILL, SIGABRT and SIGFPE each time it installs its
// screen, one that only counts the signal: a fault would return into the faulting instruction for
// ever. reclaim() takes them back; it is called right after every install, before the loop's next
// turn.
class CrashHandler {
 public:
  explicit CrashHandler(const Terminal& terminal);
  // Puts back the dispositions found.
  ~CrashHandler();
  CrashHandler(const CrashHandler&) = delete;
  CrashHandler& operator=(const CrashHandler&) = delete;
  CrashHandler(CrashHandler&&) = delete;
  CrashHandler& operator=(CrashHandler&&) = delete;

  void reclaim() const;

 private:
  static constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

  AltStack stack_;
  std::array<bool, kSignals.size()> taken_{};
  std::array<struct sigaction, kSignals.size()> found_{};
};

}  // namespace tty
