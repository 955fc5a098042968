#pragma once
// Terminal plumbing of the tab screen: what FTXUI leaves undone when a terminal goes away or when
// the screen hands the terminal back.

#include <array>
#include <functional>
#include <thread>
#include <utility>

#include <poll.h>
#include <unistd.h>

// Calls `on_hang_up` once if the terminal on standard input hangs up while it lives.
//
// A hung-up terminal only ever reads end-of-file, and FTXUI's input thread then spins forever
// while the screen waits for a key that cannot come. SIGHUP does not always end the program
// first: it may be ignored or blocked (nohup), or never sent (a shell that ignores it stays
// alive). Waiting on the terminal itself covers every case and costs no wake-up until it happens.
class HangUpWatch {
 public:
  explicit HangUpWatch(std::function<void()> on_hang_up) : on_hang_up_(std::move(on_hang_up)) {
    if (pipe(stop_.data()) == 0) {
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
        on_hang_up_();
        return;
      }
    }
  }

  std::function<void()> on_hang_up_;
  std::array<int, 2> stop_{-1, -1};
  std::thread thread_;
};
