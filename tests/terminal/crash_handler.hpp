#pragma once

#include <array>
#include <csignal>
#include <cstddef>

#include "alt_stack.hpp"
#include "terminal.hpp"

namespace tty {

// A real fault (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, also when kill sends one) gives the
// terminal back before it ends the program, by the same signal at its default action, so that a
// crash stays a crash (a core dump, the shell's message, the status a caller sees).
//
// The handler is in place while the program holds the terminal: from arm() to disarm(). It runs on
// whichever thread faults, on that thread's alternate stack: it puts back standard output's flags,
// sends what other threads still write there to /dev/null, drops what the terminal has not taken
// yet (and wakes the loop's thread from a write that waits for room) and writes one fixed string
// that leaves the screen, puts back the shell's modes, and ends the program. It asks the terminal
// nothing; where the terminal takes no output at all, it gives up on the string after a short
// while. It reads only what was written before it was first installed, and ends the program
// whatever flags it runs with: it puts the default action back and unblocks the signal itself.
//
// A signal that was ignored when the program started stays ignored when another process sends it;
// a fault of the program's own still ends it, as the system would, with the terminal given back.
class CrashHandler {
 public:
  explicit CrashHandler(const Terminal& terminal);
  // Puts back the dispositions found.
  ~CrashHandler();
  CrashHandler(const CrashHandler&) = delete;
  CrashHandler& operator=(const CrashHandler&) = delete;
  CrashHandler(CrashHandler&&) = delete;
  CrashHandler& operator=(CrashHandler&&) = delete;

  void arm() const;
  // The default actions (ignoring, for a signal ignored when the program started), while the
  // terminal is the shell's: a crash then ends the program at once, as it would any program, with
  // nothing to give back.
  void disarm() const;

 private:
  static constexpr std::array<int, 5> kSignals = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

  AltStack stack_;
  std::array<bool, kSignals.size()> found_ok_{};
  std::array<struct sigaction, kSignals.size()> found_{};
};

}  // namespace tty
