#pragma once

#include <array>
#include <csignal>
#include <deque>

namespace tty {

// The asynchronous signals that concern the screen, taken as events by the loop's thread: SIGINT
// and SIGTERM (leave), SIGHUP and SIGQUIT (leave, then end by the signal), SIGWINCH (draw at the
// new size) and SIGTSTP (hand the terminal back and stop).
//
// Their handler only notes the signal in a pipe, on whichever thread it runs: one sent to a single
// thread (tgkill) counts as much as one sent to the process. It runs with SA_RESTART, so that a
// read or write it interrupts goes on. The loop takes the signals after each turn, and once more
// after it has given the terminal back.
//
// The signals are honoured as the program inherited them. One that was ignored when the program
// started stays ignored, and one that was blocked stays blocked, pending: the program does not act
// on either. SIGWINCH is the exception, as its default action already ignores it: a resize is
// always drawn. A signal that comes after the last take() takes effect at the action the program
// started with, once the object has gone or as the program stops.
class SignalEvents {
 public:
  SignalEvents();
  // Puts back the dispositions and the mask found, then raises what came since the last take().
  ~SignalEvents();
  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;
  SignalEvents(SignalEvents&&) = delete;
  SignalEvents& operator=(SignalEvents&&) = delete;

  // The next signal that has come, or 0 when none has.
  int take();
  // Stops the program as SIGTSTP's default action does, and returns once it is continued. Signals
  // that came meanwhile and end the program take effect first: the stop waits for nothing.
  void stop();

 private:
  static constexpr std::array<int, 6> kSignals = {SIGINT,  SIGTERM,  SIGHUP,
                                                  SIGQUIT, SIGWINCH, SIGTSTP};

  void collect();
  // At the action the program started with.
  void takeEffect(int signal) const;

  std::array<bool, kSignals.size()> handled_{};
  std::array<struct sigaction, kSignals.size()> found_{};
  sigset_t unblocked_{};  // SIGWINCH, where it was blocked
  std::deque<int> came_;
};

}  // namespace tty
