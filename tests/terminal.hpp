#pragma once
// Terminal plumbing of the tab screen: what FTXUI leaves undone when a terminal goes away or when
// the screen hands the terminal back.

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <iostream>
#include <system_error>
#include <thread>

#include <poll.h>
#include <termios.h>
#include <unistd.h>

// Tells the screen's loop that the terminal on standard input has hung up.
//
// A hung-up terminal only ever reads end-of-file, and FTXUI's input thread then spins forever
// while the screen waits for a key that cannot come. SIGHUP does not always end the program
// first: it may be ignored or blocked (nohup), or never sent (a shell that ignores it stays
// alive). Waiting on the terminal itself covers every case and costs no wake-up until it happens.
//
// The watch only raises a flag. The loop's own thread looks at it after every turn and asks the
// screen to end from there: the screen is not to be touched from another thread.
class HangUpWatch {
 public:
  HangUpWatch() {
    if (pipe(stop_.data()) != 0) {
      complain(std::error_code(errno, std::generic_category()));
      return;
    }
    // Every signal blocked on the watch's thread, which inherits the mask, so that no handler
    // ever runs there: the suspend handler, for one, rewrites the terminal's modes, and a signal
    // sent to the process goes to any thread that does not block it.
    sigset_t all;
    sigfillset(&all);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread([this] { watch(); });
    } catch (const std::system_error& error) {
      complain(error.code());
      close(stop_[0]);
      close(stop_[1]);
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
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

  [[nodiscard]] bool hungUp() const { return hung_up_.load(); }

 private:
  // The screen still works without the watch; only a closed terminal may then leave it running.
  static void complain(const std::error_code& error) {
    std::cerr << "test: cannot watch the terminal for a hang-up: " << error.message() << '\n';
  }

  void watch() {
    // No events asked of the terminal: poll reports its hang-up (and errors) regardless, and
    // leaves the reading of input to FTXUI.
    std::array<pollfd, 2> fds{pollfd{STDIN_FILENO, 0, 0}, pollfd{stop_[0], POLLIN, 0}};
    for (;;) {
      if (poll(fds.data(), fds.size(), -1) < 0) {
        continue;  // EINTR or EAGAIN: no reason to give up
      }
      if (fds[1].revents != 0) {
        return;
      }
      if ((fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) {
        hung_up_.store(true);
        return;
      }
    }
  }

  std::array<int, 2> stop_{-1, -1};
  std::atomic<bool> hung_up_{false};
  std::thread thread_;
};

// Takes SIGINT and SIGTERM from FTXUI's handlers, so that the loop knows when it is to end.
//
// FTXUI's handlers end its loop by stopping its two worker threads and waiting for the last of
// them to say it has gone. That last word is a wake-up given without the queue's lock: given
// between the loop's look at the queue and its wait, it is lost, and the loop then waits for
// ever with the screen up. So the loop is never to wait once it has been asked to end; it leaves
// at the end of its turn instead, and ending the loop object stops the threads by joining them.
// Here a signal only raises the flag the loop looks at after every turn; it needs no wake-up of
// its own, as FTXUI's animation ticks wake the loop every 15 ms.
class LeaveSignals {
 public:
  // Runs before every turn of the loop, as FTXUI installs its handlers again each time the
  // screen comes back from a suspend. Ending the loop object puts back the dispositions that FTXUI
  // found, over these as it would over its own.
  static void claim() {
    for (const int signal : {SIGINT, SIGTERM}) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) != 0 || current.sa_handler == &record) {
        continue;
      }
      struct sigaction ours {};
      ours.sa_handler = &record;
      sigemptyset(&ours.sa_mask);
      ours.sa_flags = SA_RESTART;
      sigaction(signal, &ours, nullptr);
    }
  }

  [[nodiscard]] static bool received() { return received_.load(); }

 private:
  static_assert(std::atomic<bool>::is_always_lock_free, "set from a signal handler");
  static void record(int /*signal*/) { received_.store(true); }

  static inline std::atomic<bool> received_{false};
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
//
// The signals that end a program (SIGINT, SIGTERM, SIGQUIT, SIGHUP) are held, blocked, for the
// hand-back: from before FTXUI puts back the dispositions it found as it leaves, and for the whole
// run of the suspend handler, until the shell's modes are back. One that comes meanwhile takes
// its effect then, whatever the shell made it. Holding them rather than handling them: a handler
// can give the shell's modes back at once, but ending there leaves the reports the terminal is
// still sending queued or echoed; held, the drain ends first, at the answer or at the deadline.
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

  // Runs once the loop has ended, before FTXUI leaves it: holds the signals that end the program
  // until settle() has given the terminal back.
  void holdSignals() {
    if (!active_ || holding_) {
      return;
    }
    const sigset_t ending = endingSignals();
    holding_ = pthread_sigmask(SIG_BLOCK, &ending, &before_hold_) == 0;
  }

  // Runs once the loop has returned; gives the terminal back to the shell.
  void settle() {
    if (!active_) {
      return;
    }
    holdSignals();
    active_ = false;
    sigaction(SIGTSTP, &previous_, nullptr);
    // FTXUI's last words (the return to column one) are still buffered; the request follows them.
    std::cout.flush();
    handBack();
    if (holding_) {
      holding_ = false;
      pthread_sigmask(SIG_SETMASK, &before_hold_, nullptr);
    }
  }

 private:
  // Only what a signal handler may call from here on: the suspend handler runs all of it.
  static sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
      sigaddset(&set, signal);
    }
    return set;
  }

  static void setModes(const termios& modes) {
    while (tcsetattr(STDIN_FILENO, TCSANOW, &modes) != 0 && errno == EINTR) {
    }
  }

  static void quiet() {
    termios modes = shell_modes_;
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | ISIG);
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    setModes(modes);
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
    setModes(shell_modes_);
  }

  static void suspend(int /*signal*/) {
    const int saved_errno = errno;
    // Blocked here rather than through the handler's mask: FTXUI puts the handler back with
    // signal(), which drops the mask. The mask from before the handler returns with it.
    const sigset_t ending = endingSignals();
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    handBack();
    // Stop as the default action does, then take the terminal's modes as the shell hands them
    // back. Without job control the stop is discarded and the screen simply carries on. A signal
    // held since the handler started takes its effect as they are unblocked, before the stop.
    struct sigaction stop {};
    stop.sa_handler = SIG_DFL;
    sigemptyset(&stop.sa_mask);
    struct sigaction self {};
    sigaction(SIGTSTP, &stop, &self);
    sigset_t unblocked = ending;
    sigaddset(&unblocked, SIGTSTP);
    pthread_sigmask(SIG_UNBLOCK, &unblocked, nullptr);
    static_cast<void>(raise(SIGTSTP));
    sigaction(SIGTSTP, &self, nullptr);
    tcgetattr(STDIN_FILENO, &shell_modes_);
    quiet();
    errno = saved_errno;
  }

  // The suspend handler reads and renews it, so it cannot belong to one object.
  static inline termios shell_modes_{};
  bool active_ = false;
  bool holding_ = false;
  sigset_t before_hold_{};
  struct sigaction previous_ {};
};
