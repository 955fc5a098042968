#include "signal_events.hpp"

#include <cerrno>
#include <ctime>

#include <pthread.h>
#include <unistd.h>

namespace tty {

SignalEvents::SignalEvents() {
  sigemptyset(&set_);
  sigemptyset(&ignored_);
  for (const int signal : kSignals) {
    sigaddset(&set_, signal);
    struct sigaction found {};
    if (sigaction(signal, nullptr, &found) == 0 && found.sa_handler == SIG_IGN) {
      sigaddset(&ignored_, signal);
    }
  }
  pthread_sigmask(SIG_BLOCK, &set_, &before_);
}

SignalEvents::~SignalEvents() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }

int SignalEvents::take() {
  const timespec now{};
  for (;;) {
    const int signal = sigtimedwait(&set_, nullptr, &now);
    if (signal < 0 && errno == EINTR) {
      continue;
    }
    if (signal <= 0) {
      return 0;
    }
    if (sigismember(&ignored_, signal) == 0) {
      return signal;
    }
  }
}

void SignalEvents::stop() {
  // Pending for the process, as a signal from outside is, until the mask from before is back: then
  // those that end the program come first, as Linux delivers the lower numbers first. raise()
  // would make it the thread's own, which goes before any of the process's.
  static_cast<void>(kill(getpid(), SIGTSTP));
  sigset_t held;
  pthread_sigmask(SIG_SETMASK, &before_, &held);
  pthread_sigmask(SIG_SETMASK, &held, nullptr);
}

}  // namespace tty
