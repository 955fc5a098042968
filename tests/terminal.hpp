#pragma once
// Terminal plumbing of the tab screen: what FTXUI leaves undone when a terminal goes away or when
// the screen hands the terminal back.

#include <array>
#include <csignal>
#include <thread>

#include <poll.h>
#include <unistd.h>

// Ends the screen's loop if the terminal on standard input hangs up while the watch lives.
//
// A hung-up terminal only ever reads end-of-file, and FTXUI's input thread then spins forever
// while the screen waits for a key that cannot come. SIGHUP does not always end the program
// first: it may be ignored or blocked (nohup), or never sent (a shell that ignores it stays
// alive). Waiting on the terminal itself covers every case and costs no wake-up until it happens.
//
// The watch never touches the screen: the screen's members, its task queue's sender above all,
// are written without a lock by the main thread as the loop starts and ends, so any call into the
// screen from this thread races with them. It asks for the end the way SIGTERM does instead. While
// the loop runs, FTXUI's SIGTERM handler does nothing but count the signal in an atomic, and the
// loop reads that count on the main thread at its next tick and ends in the orderly way. The watch
// calls that handler itself rather than raising the signal. A raised SIGTERM would stay pending
// for good where the program inherited it blocked, and would kill the program where it arrived
// just after the loop had put back the default disposition; a call that comes that late only
// leaves a count that nothing reads. Until the loop has put its handler in place, the watch looks
// again at every tick.
class HangUpWatch {
 public:
  HangUpWatch() {
    // The disposition from before the loop, to tell the loop's handler apart from it.
    if (sigaction(SIGTERM, nullptr, &outside_loop_) == 0 && pipe(stop_.data()) == 0) {
      thread_ = std::thread([this] { watch(); });
    }
  }
  ~HangUpWatch() {
    if (thread_.joinable()) {
      const char stop = 0;
      static_cast<void>(write(stop_[1], &stop, 1));
      thread_.join();
      close(stop_[0]);
      close(stop_[1]);
    }
  }
  HangUpWatch(const HangUpWatch&) = delete;
  HangUpWatch& operator=(const HangUpWatch&) = delete;
  HangUpWatch(HangUpWatch&&) = delete;
  HangUpWatch& operator=(HangUpWatch&&) = delete;

 private:
  // FTXUI's loop wakes at least this often, so looking more often would gain nothing.
  static constexpr int kTickMs = 15;

  void watch() {
    // No events asked of the terminal: poll reports its hang-up (and errors) regardless, and
    // leaves the reading of input to FTXUI.
    std::array<pollfd, 2> fds{pollfd{STDIN_FILENO, 0, 0}, pollfd{stop_[0], POLLIN, 0}};
    for (;;) {
      if (poll(fds.data(), fds.size(), -1) < 0) {
        continue;  // interrupted by a signal
      }
      if (fds[1].revents != 0) {
        return;
      }
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        break;
      }
    }
    while (!askLoopToEnd()) {
      if (poll(&fds[1], 1, kTickMs) > 0) {
        return;
      }
    }
  }

  // Calls the loop's SIGTERM handler if it is in place; false if it is not (yet, or any more).
  [[nodiscard]] bool askLoopToEnd() const {
    struct sigaction now {};
    if (sigaction(SIGTERM, nullptr, &now) != 0 || (now.sa_flags & SA_SIGINFO) != 0) {
      return false;
    }
    const auto handler = now.sa_handler;
    if (handler == outside_loop_.sa_handler || handler == SIG_DFL || handler == SIG_IGN) {
      return false;
    }
    handler(SIGTERM);
    return true;
  }

  struct sigaction outside_loop_ {};
  std::array<int, 2> stop_{-1, -1};
  std::thread thread_;
};
