#include "signal_events.hpp"

#include <array>
#include <cerrno>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace tty {
namespace {

// Where the handler notes a signal, a byte its number. Made before the handler is installed and
// closed after it has gone; both ends never block, and a full pipe drops the note of a signal that
// has come many times over already.
std::array<int, 2> notes{-1, -1};

void note(int signal) {
  const int saved = errno;
  const char number = static_cast<char>(signal);
  static_cast<void>(write(notes[1], &number, 1));
  errno = saved;
}

bool ends(int signal) {
  return signal == SIGINT || signal == SIGTERM || signal == SIGHUP || signal == SIGQUIT;
}

}  // namespace

SignalEvents::SignalEvents() {
  if (pipe2(notes.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    notes[0] = notes[1] = -1;
    return;
  }
  sigset_t blocked;
  pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
  sigemptyset(&unblocked_);
  struct sigaction ours {};
  ours.sa_handler = &note;
  // One at a time, so that they are noted in the order Linux delivers them, lowest number first:
  // a handler that another cut short would note the other first.
  sigemptyset(&ours.sa_mask);
  for (const int signal : kSignals) {
    sigaddset(&ours.sa_mask, signal);
  }
  ours.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    const int signal = kSignals[i];
    if (sigaction(signal, nullptr, &found_[i]) != 0) {
      continue;
    }
    if (signal == SIGWINCH) {
      if (sigismember(&blocked, signal) == 1) {
        sigaddset(&unblocked_, signal);
      }
    } else if (found_[i].sa_handler == SIG_IGN || sigismember(&blocked, signal) == 1) {
      continue;
    }
    handled_[i] = sigaction(signal, &ours, nullptr) == 0;
  }
  // From the loop's thread, before any other is started: they all take it from here.
  pthread_sigmask(SIG_UNBLOCK, &unblocked_, nullptr);
}

SignalEvents::~SignalEvents() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (handled_[i]) {
      sigaction(kSignals[i], &found_[i], nullptr);
    }
  }
  pthread_sigmask(SIG_BLOCK, &unblocked_, nullptr);
  collect();
  for (int& end : notes) {
    if (end >= 0) {
      close(end);
      end = -1;
    }
  }
  // Late, but as if the program had never handled them.
  for (const int signal : came_) {
    static_cast<void>(raise(signal));
  }
}

void SignalEvents::collect() {
  if (notes[0] < 0) {
    return;
  }
  std::array<char, 64> numbers{};
  for (;;) {
    const ssize_t got = read(notes[0], numbers.data(), numbers.size());
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return;
    }
    came_.insert(came_.end(), numbers.begin(), numbers.begin() + got);
  }
}

int SignalEvents::take() {
  collect();
  if (came_.empty()) {
    return 0;
  }
  const int signal = came_.front();
  came_.pop_front();
  return signal;
}

void SignalEvents::takeEffect(int signal) const {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (kSignals[i] == signal && handled_[i]) {
      struct sigaction ours {};
      sigaction(signal, &found_[i], &ours);
      static_cast<void>(raise(signal));
      sigaction(signal, &ours, nullptr);
    }
  }
}

void SignalEvents::stop() {
  collect();
  for (const int signal : came_) {
    if (ends(signal)) {
      takeEffect(signal);
    }
  }
  // Handled, SIGTSTP was not ignored when the program started: its action then stops the program.
  // A SIGTSTP that comes while it stops stops it again once it is continued, as it should.
  takeEffect(SIGTSTP);
}

}  // namespace tty
