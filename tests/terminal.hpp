#pragma once
// Terminal plumbing of the tab screen: what FTXUI leaves undone when a terminal goes away or when
// the screen hands the terminal back.

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <iostream>
#include <thread>

#include <poll.h>
#include <termios.h>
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

// Recognises the terminal's answer to a primary device attributes request, ESC [ ? Ps ; ... c, fed
// one byte at a time. Mouse reports and keys end in letters too, so only that exact form counts.
class DeviceAttributesAnswer {
 public:
  // True on the byte that completes an answer.
  bool feed(char byte) {
    if (byte == '\x1b') {
      state_ = State::kEscape;
      return false;
    }
    const bool digit = byte >= '0' && byte <= '9';
    switch (state_) {
      case State::kEscape:
        state_ = byte == '[' ? State::kBracket : State::kNone;
        break;
      case State::kBracket:
        state_ = byte == '?' ? State::kQuestion : State::kNone;
        break;
      case State::kQuestion:
        state_ = digit ? State::kParameters : State::kNone;
        break;
      case State::kParameters:
        if (byte == 'c') {
          state_ = State::kNone;
          return true;
        }
        state_ = digit || byte == ';' ? State::kParameters : State::kNone;
        break;
      case State::kNone:
        break;
    }
    return false;
  }

 private:
  enum class State { kNone, kEscape, kBracket, kQuestion, kParameters };
  State state_ = State::kNone;
};

// Hands the terminal back to the shell clean, when the screen is left and when it is suspended.
//
// FTXUI turns mouse reporting off and gives back the cooked, echoing terminal in one step. A
// terminal that is still sending mouse-motion reports when the "off" reaches it (every terminal
// processes output a little later, one over a slow link much later) leaves them queued for the
// shell, which shows them as garbage, or the kernel echoes them onto the screen. So echo, line
// editing and the signal keys stay off while FTXUI hands the terminal back (FTXUI gives back the
// modes it found, which are these), the terminal is asked for its device attributes, which it
// answers only once it has processed everything written before, and the input up to that answer
// is dropped with the reports, keys typed meanwhile included. Only then does the terminal get the
// shell's modes back. Nothing of this happens unless standard input and output are terminals.
//
// Suspending goes through FTXUI's own hand-back too, which then raises SIGTSTP with the handler
// that it found restored: that handler, installed here, settles the terminal before it stops.
class TerminalHandBack {
 public:
  // Long enough for the round trip of a slow remote link (a mobile or satellite connection takes
  // several hundred milliseconds), short enough that leaving a terminal that never answers still
  // feels like leaving. Every terminal that reports the mouse also answers this request.
  static constexpr std::chrono::milliseconds kAnswerDeadline{1000};

  TerminalHandBack() {
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0 ||
        tcgetattr(STDIN_FILENO, &shell_modes_) != 0) {
      return;
    }
    struct sigaction on_suspend {};
    on_suspend.sa_handler = &TerminalHandBack::suspend;
    sigemptyset(&on_suspend.sa_mask);
    on_suspend.sa_flags = SA_RESTART;
    active_ = sigaction(SIGTSTP, &on_suspend, &previous_) == 0;
    if (active_) {
      quiet();
    }
  }
  // Settles here if settle() did not run, as when the loop ends by an exception.
  ~TerminalHandBack() { settle(); }
  TerminalHandBack(const TerminalHandBack&) = delete;
  TerminalHandBack& operator=(const TerminalHandBack&) = delete;
  TerminalHandBack(TerminalHandBack&&) = delete;
  TerminalHandBack& operator=(TerminalHandBack&&) = delete;

  // Runs once the loop has returned; gives the terminal back to the shell.
  void settle() {
    if (!active_) {
      return;
    }
    active_ = false;
    sigaction(SIGTSTP, &previous_, nullptr);
    // FTXUI's last words (the return to column one) are still buffered; the request follows them.
    std::cout.flush();
    handBack();
  }

 private:
  // Only what a signal handler may call from here on: the suspend handler runs all of it.
  static void quiet() {
    termios modes = shell_modes_;
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &modes);
  }

  static bool hungUp() {
    pollfd terminal{STDIN_FILENO, 0, 0};
    return poll(&terminal, 1, 0) > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  static std::chrono::milliseconds sinceStart(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec - start.tv_sec) +
           std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::nanoseconds(now.tv_nsec - start.tv_nsec));
  }

  // Drops the input up to the terminal's answer, or until the deadline. Reads byte by byte so that
  // what the user types after the answer stays for the shell.
  static void dropUntilAnswer() {
    static constexpr std::array<char, 3> kRequest{'\x1b', '[', 'c'};
    if (write(STDOUT_FILENO, kRequest.data(), kRequest.size()) !=
        static_cast<ssize_t>(kRequest.size())) {
      return;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    DeviceAttributesAnswer answer;
    for (;;) {
      const auto left = kAnswerDeadline - sinceStart(start);
      if (left.count() <= 0) {
        return;
      }
      pollfd terminal{STDIN_FILENO, POLLIN, 0};
      const int ready = poll(&terminal, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (ready <= 0) {
        return;
      }
      char byte = 0;
      const ssize_t got = read(STDIN_FILENO, &byte, 1);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0 || answer.feed(byte)) {
        return;
      }
    }
  }

  static void handBack() {
    if (!hungUp()) {
      dropUntilAnswer();
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &shell_modes_);
  }

  static void suspend(int /*signal*/) {
    const int saved_errno = errno;
    handBack();
    // Stop as the default action does, then take the terminal's modes as the shell hands them
    // back. Without job control the stop is discarded and the screen simply carries on.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction self {};
    sigaction(SIGTSTP, &stop, &self);
    sigset_t suspend_signal;
    sigemptyset(&suspend_signal);
    sigaddset(&suspend_signal, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &suspend_signal, nullptr);
    static_cast<void>(raise(SIGTSTP));
    sigaction(SIGTSTP, &self, nullptr);
    tcgetattr(STDIN_FILENO, &shell_modes_);
    quiet();
    errno = saved_errno;
  }

  // The suspend handler reads and renews it, so it cannot belong to one object.
  static inline termios shell_modes_{};
  bool active_ = false;
  struct sigaction previous_ {};
};
