#pragma once

#include <array>
#include <csignal>

namespace tty {

// The asynchronous signals that concern the screen, taken as events by the loop's thread: SIGINT
// and SIGTERM (leave), SIGHUP and SIGQUIT (leave, then end by the signal), SIGWINCH (draw at the
// new size) and SIGTSTP (hand the terminal back and stop).
//
// They are blocked on the calling thread from construction, before any other thread is started,
// and so on every thread started from it meanwhile (FTXUI's input and animation threads, the input
// relay): no handler runs for them anywhere, and no wait of FTXUI's is cut short by one. The loop
// takes them after each turn. A signal that was ignored when the program started is taken and
// dropped, so it stays ignored. One that comes after the last take() takes effect, at the action
// the program started with, once the mask is put back: when the object goes, or while the
// program stops.
class SignalEvents {
 public:
  SignalEvents();
  ~SignalEvents();
  SignalEvents(const SignalEvents&) = delete;
  SignalEvents& operator=(const SignalEvents&) = delete;
  SignalEvents(SignalEvents&&) = delete;
  SignalEvents& operator=(SignalEvents&&) = delete;

  // The next signal that has come, or 0 when none has.
  int take();
  // Stops the program as SIGTSTP's default action does, and returns once it is continued. Signals
  // that came meanwhile take effect first: the stop waits for nothing.
  void stop();

 private:
  static constexpr std::array<int, 6> kSignals = {SIGINT,  SIGTERM,  SIGHUP,
                                                  SIGQUIT, SIGWINCH, SIGTSTP};

  sigset_t set_{};
  sigset_t ignored_{};
  sigset_t before_{};
};

}  // namespace tty
