#pragma once

namespace tty {

// FTXUI 6 sets handlers of its own with signal() each time it installs its screen, and puts back
// with signal() what it found as it leaves: for SIGINT, SIGTERM, SIGWINCH and SIGTSTP, and for the
// crash signals too, handlers that only count the signal. A counted fault returns into the
// faulting instruction for ever, and a handler put back with signal() loses its flags. The program
// handles these signals itself (SignalEvents, CrashHandler). While a shield lives, signal()
// changes nothing and returns the handler in place, so that there is no moment at which FTXUI's
// handler stands where the program's should. The program's own code sets handlers with sigaction
// only; outside a shield, signal() does what the C library's does.
//
// The program defines signal() (signal_shield.cpp) and so takes the C library's place for every
// caller, FTXUI built in or loaded as a shared library alike.
class SignalShield {
 public:
  SignalShield();
  ~SignalShield();
  SignalShield(const SignalShield&) = delete;
  SignalShield& operator=(const SignalShield&) = delete;
  SignalShield(SignalShield&&) = delete;
  SignalShield& operator=(SignalShield&&) = delete;
};

}  // namespace tty
