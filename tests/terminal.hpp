#pragma once
// Terminal plumbing of the tab screen: what FTXUI leaves undone when a terminal goes away or when
// the screen hands the terminal back.
//
// What it assumes of FTXUI 6.1.9 (configuring against another release warns), and the tests that
// would see each assumption fail:
// - While its screen is installed, its animation thread queues a tick every 15 ms, which wakes the
//   loop to look for a signal or a hang-up. The ticks stop once the loop has been asked to end,
//   and while the screen is suspended: the loop then must not wait. (Ways/LeavingTest,
//   TabScreen.EndsOnAHangUpEvenWhenEveryWaitStartsLate, Leaders/HangUpTest)
// - It installs its handlers with signal(), for SIGINT, SIGTERM, SIGSEGV, SIGILL, SIGABRT, SIGFPE,
//   SIGWINCH and SIGTSTP, each time its screen is installed: at the start and after every resume.
//   Leaving, it puts back the dispositions it found. (Signals/KilledBy, Faults/Crashing,
//   Moments/SignalAtRandom, TabScreen.CtrlZStopsWithTheTerminalGivenBackAndSigcontRedraws)
// - Its input and animation threads are started from the loop's thread, with its signal mask, and
//   joined before the dispositions are put back. (Moments/SignalWhileEchoGoesOff,
//   Signals/SecondSignalTest)
// - It writes its frames to std::cout and never checks or clears the stream's error state: after
//   one failed write nothing is drawn again. (Terminals/ResizeStorm)
// - It reads input from standard input with select() and read(), and takes read()'s result as an
//   unsigned length; it sets the terminal's modes on standard input too.
//   (HangUp.EndsTheProgramWhenAReadFailsAsTheTerminalHangsUp, HangUpWhileTerminalsComeAndGo)

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <iostream>
#include <string_view>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

// Stands between the terminal and FTXUI's input thread: that thread reads a pipe, which this fills
// with what the terminal sends, and only this reads the terminal.
//
// FTXUI 6.1.9 takes what read() returns on standard input as an unsigned length, so a failed read
// becomes a length of some 2^64 bytes: its reader runs off its buffer until it faults. A terminal
// fails a read as it goes away (when the far side of a pseudo-terminal closes, Linux marks it
// closed and wakes its readers before it hangs it up, and a read in between fails with EIO; a few
// in a thousand on a busy machine), and a non-blocking one fails a read that finds nothing. A pipe
// that this keeps open fails no read.
//
// It is the hang-up watch as well. A hung-up terminal reads end-of-file or fails, and FTXUI's loop
// would wait for keys that cannot come; SIGHUP does not always end the program first (it may be
// ignored or blocked, as by nohup, or never sent, as by a shell that ignores it). The relay only
// raises a flag: the loop's own thread looks at it after every turn and asks the screen to end
// from there, as the screen is not to be touched from another thread.
//
// FTXUI also sets and restores the terminal's modes on its standard input; on the pipe that does
// nothing, and TerminalHandBack sets them. The signal handlers stop the relay's reading while they
// hand the terminal back, and read the terminal themselves: pause() and resume() are all they
// call, and only what a signal handler may call.
class InputRelay {
 public:
  InputRelay() = default;
  ~InputRelay() { stop(); }
  InputRelay(const InputRelay&) = delete;
  InputRelay& operator=(const InputRelay&) = delete;
  InputRelay(InputRelay&&) = delete;
  InputRelay& operator=(InputRelay&&) = delete;

  // Standard input becomes the pipe; false, and nothing changed, if the relay cannot run.
  bool start() {
    terminal_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    if (terminal_ < 0 || pipe2(pipe_.data(), O_CLOEXEC) != 0 ||
        pipe2(control_.data(), O_CLOEXEC) != 0 || pipe2(ack_.data(), O_CLOEXEC) != 0) {
      complain(std::error_code(errno, std::generic_category()));
      closeAll();
      return false;
    }
    // Keys that FTXUI does not take while its screen is away are dropped rather than wait.
    fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
    // Every signal blocked on the relay's thread, which inherits the mask, so that no handler
    // runs there but for a fault of its own.
    sigset_t all;
    sigfillset(&all);
    sigset_t before;
    pthread_sigmask(SIG_SETMASK, &all, &before);
    try {
      thread_ = std::thread([this] { relay(); });
    } catch (const std::system_error& error) {
      complain(error.code());
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    if (!thread_.joinable() || dup2(pipe_[0], STDIN_FILENO) < 0) {
      stop();
      return false;
    }
    relay_thread_.store(thread_.native_handle());
    return true;
  }

  // Ends the relay, and standard input is the terminal again.
  void stop() {
    if (thread_.joinable()) {
      tell('s');
      thread_.join();
      relay_thread_.store(pthread_t{});
      dup2(terminal_, STDIN_FILENO);
    }
    closeAll();
  }

  [[nodiscard]] bool hungUp() const { return hung_up_.load(); }

  // The terminal, wherever standard input leads meanwhile.
  [[nodiscard]] static int terminal() {
    const int terminal = terminal_;
    return terminal >= 0 ? terminal : STDIN_FILENO;
  }

  // Returns once the relay has stopped reading the terminal, or after a second.
  static void pause() {
    if (!running() || pthread_equal(relay_thread_.load(), pthread_self()) != 0) {
      return;
    }
    tell('p');
    pollfd acknowledged{ack_[0], POLLIN, 0};
    while (poll(&acknowledged, 1, 1000) < 0 && errno == EINTR) {
    }
    char byte = 0;
    if ((acknowledged.revents & POLLIN) != 0) {
      static_cast<void>(read(ack_[0], &byte, 1));
    }
  }

  static void resume() {
    if (running()) {
      tell('r');
    }
  }

 private:
  static bool running() { return pthread_equal(relay_thread_.load(), pthread_t{}) == 0; }

  static void tell(char what) {
    while (write(control_[1], &what, 1) < 0 && errno == EINTR) {
    }
  }

  // Without the relay FTXUI reads the terminal itself, as it was made to.
  static void complain(const std::error_code& error) {
    std::cerr << "test: cannot relay the terminal's input: " << error.message() << '\n';
  }

  void closeAll() {
    for (auto* fds : {&pipe_, &control_, &ack_}) {
      for (int& fd : *fds) {
        if (fd >= 0) {
          close(fd);
          fd = -1;
        }
      }
    }
    if (terminal_ >= 0) {
      close(terminal_);
      terminal_ = -1;
    }
  }

  // Hands on what the terminal sends, all of it unless FTXUI has stopped reading.
  void forward(const char* data, std::size_t size) const {
    while (size > 0) {
      const ssize_t written = write(pipe_[1], data, size);
      if (written > 0) {
        data += written;
        size -= static_cast<std::size_t>(written);
      } else if (written == 0 || errno != EINTR) {
        return;
      }
    }
  }

  void relay() {
    std::array<char, 256> buffer{};
    bool reading = true;
    for (;;) {
      std::array<pollfd, 2> fds{pollfd{reading ? terminal_ : -1, POLLIN, 0},
                                pollfd{control_[0], POLLIN, 0}};
      if (poll(fds.data(), fds.size(), -1) < 0) {
        if (errno == EINTR || errno == EAGAIN) {
          continue;
        }
        // Anything else would fail again at once: the relay ends rather than spin, and FTXUI
        // waits on an empty pipe.
        complain(std::error_code(errno, std::generic_category()));
        return;
      }
      if ((fds[1].revents & POLLIN) != 0) {
        char what = 0;
        if (read(control_[0], &what, 1) != 1 || what == 's') {
          return;
        }
        reading = what == 'r' && !hung_up_.load();
        if (what == 'p') {
          static_cast<void>(write(ack_[1], &what, 1));
        }
        continue;
      }
      if (fds[0].revents == 0) {
        continue;
      }
      // What is left to read goes first; a hang-up shows as end-of-file or a failed read.
      const ssize_t got = read(terminal_, buffer.data(), buffer.size());
      if (got > 0) {
        forward(buffer.data(), static_cast<std::size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        hung_up_.store(true);
        reading = false;
      }
    }
  }

  // The handlers use them, so they cannot belong to one object; there is one relay.
  static inline int terminal_ = -1;
  static inline std::array<int, 2> control_{-1, -1};
  static inline std::array<int, 2> ack_{-1, -1};
  static inline std::atomic<pthread_t> relay_thread_{};
  std::array<int, 2> pipe_{-1, -1};
  std::atomic<bool> hung_up_{false};
  std::thread thread_;
};

// SIGINT and SIGTERM end the screen the orderly way, as q does.
//
// They are blocked on the loop's thread from before the terminal's modes change until the program
// ends, and so on every thread started from it meanwhile: FTXUI's input and animation threads,
// started at the screen's start and again after every resume. The loop takes a pending one after
// each turn. So no handler ever runs for them. FTXUI's own, installed at start and after every
// resume, ends its loop by stopping its worker threads and waiting for the last of them to say it
// has gone; that word is given without the queue's lock and may be lost, and the loop would wait
// for ever with the screen up. And there is no moment, at start-up or after a resume, at which one
// could still end the program at its default action with the terminal's modes changed. One that
// comes after the loop has ended takes its effect once the terminal is the shell's again.
class LeaveSignals {
 public:
  LeaveSignals() {
    const sigset_t set = signals();
    pthread_sigmask(SIG_BLOCK, &set, &before_);
  }
  ~LeaveSignals() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  LeaveSignals(const LeaveSignals&) = delete;
  LeaveSignals& operator=(const LeaveSignals&) = delete;
  LeaveSignals(LeaveSignals&&) = delete;
  LeaveSignals& operator=(LeaveSignals&&) = delete;

  // True when one has come; it is taken.
  [[nodiscard]] static bool received() {
    const sigset_t set = signals();
    const timespec now{};
    return sigtimedwait(&set, nullptr, &now) > 0;
  }

 private:
  static sigset_t signals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
  }

  sigset_t before_{};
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

// Recognises the start of a valid status report, ESC P 1 $ r, fed one byte at a time: the answer
// of a terminal that can tell its cursor style.
class CursorStyleReport {
 public:
  void feed(char byte) {
    static constexpr std::array<char, 5> kStart{'\x1b', 'P', '1', '$', 'r'};
    if (seen_) {
      return;
    }
    matched_ = byte == kStart[matched_] ? matched_ + 1 : (byte == kStart[0] ? 1 : 0);
    seen_ = matched_ == kStart.size();
  }
  [[nodiscard]] bool seen() const { return seen_; }

 private:
  std::size_t matched_ = 0;
  bool seen_ = false;
};

// Hands the terminal back to the shell clean, when the screen is left, when it is suspended, and
// when a signal ends the program. The terminal's modes are this class's: FTXUI's own setting and
// restoring of them goes to the input relay's pipe.
//
// FTXUI turns mouse reporting off as it leaves. A terminal that is still sending mouse-motion
// reports when the "off" reaches it (every terminal processes output a little later, one over a
// slow link much later) would leave them queued for the shell, which shows them as garbage, or
// the kernel would echo them onto the screen. So the screen's modes (no echo, no line editing, no
// signal keys) stay while the terminal is handed back, the terminal is asked for its device
// attributes, which it answers only once it has processed everything written before, and the
// input up to that answer is dropped with the reports, keys typed meanwhile included. Only then
// does the terminal get the shell's modes back. Without a terminal on standard output nothing
// answers, and only the modes are given back; without one on standard input, nothing happens.
//
// Suspending goes through FTXUI's own leaving of its screen too, which then raises SIGTSTP with
// the handler that it found restored: that handler, installed here, settles the terminal before it
// stops, and sets the screen's modes again when the program is continued.
//
// The signals that end a program at once (SIGQUIT, SIGHUP and the crashes: SIGABRT, SIGSEGV,
// SIGBUS, SIGFPE, SIGILL) have a handler from before the modes change until the shell's are back:
// it gives the terminal back itself, then ends the program by the same signal at its default
// action, so that a crash stays a crash (a core dump, the shell's message, the status a caller
// sees), on whichever thread it happens. FTXUI puts its own handler on four of them each time its
// screen is installed, one that only counts the signal: a fault returns into the faulting
// instruction for ever. So claim() takes them back before every turn of the loop. A signal that
// was ignored when the program started stays ignored.
//
// SIGINT, SIGTERM, SIGQUIT and SIGHUP are held, blocked, while the terminal is handed back: from
// before FTXUI puts back the dispositions it found as it leaves, and for the whole run of the
// suspend handler, until the shell's modes are back. One that comes meanwhile takes its effect
// then. Held rather than handled: ending at once would leave the reports the terminal is still
// sending queued or echoed; held, the drain ends first, at the answer or at the deadline.
//
// Standard output is made blocking while the screen runs, when another program sharing the
// terminal left its open file non-blocking, and its flags are put back whenever the terminal is
// handed back. A non-blocking terminal refuses a write when it falls behind, and the output stream
// then drops the rest of the frame and every later one (FTXUI never clears the stream's error).
// Recovering the stream instead would still lose what it dropped, and would have to wait for the
// terminal itself; a blocking write simply waits.
class TerminalHandBack {
 public:
  // Long enough for the round trip of a slow remote link (a mobile or satellite connection takes
  // several hundred milliseconds), short enough that leaving a terminal that never answers still
  // feels like leaving. Every terminal that reports the mouse also answers this request.
  static constexpr std::chrono::milliseconds kAnswerDeadline{1000};

  TerminalHandBack() {
    if (isatty(STDIN_FILENO) == 0 || tcgetattr(STDIN_FILENO, &shell_modes_) != 0) {
      return;
    }
    answers_ = isatty(STDOUT_FILENO) != 0;
    loop_thread_.store(pthread_self());
    struct sigaction on_suspend {};
    on_suspend.sa_handler = &TerminalHandBack::suspend;
    sigemptyset(&on_suspend.sa_mask);
    on_suspend.sa_flags = SA_RESTART;
    active_ = sigaction(SIGTSTP, &on_suspend, &previous_suspend_) == 0;
    if (!active_) {
      return;
    }
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
      struct sigaction found {};
      taken_[i] = sigaction(kFatalSignals[i], nullptr, &found) == 0 && found.sa_handler != SIG_IGN;
      if (taken_[i]) {
        previous_fatal_[i] = found;
        takeFatal(kFatalSignals[i]);
      }
    }
    output_flags_ = fcntl(STDOUT_FILENO, F_GETFL);
    makeOutputBlocking();
    handed_back_.store(false);
    raw();
    relay_.start();
  }
  // Settles here if settle() did not run, as when the loop ends by an exception.
  ~TerminalHandBack() { settle(); }
  TerminalHandBack(const TerminalHandBack&) = delete;
  TerminalHandBack& operator=(const TerminalHandBack&) = delete;
  TerminalHandBack(TerminalHandBack&&) = delete;
  TerminalHandBack& operator=(TerminalHandBack&&) = delete;

  // Runs before every turn of the loop, as FTXUI installs its handlers again each time its screen
  // comes back from a suspend: the crash handlers become this one's again, and FTXUI's own get
  // back SA_RESTART where they lack it (a ThreadSanitizer build's signal() drops it), so that a
  // resize does not cut a frame's write short.
  void claim() {
    if (!active_) {
      return;
    }
    screen_up_.store(true);
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
      struct sigaction current {};
      if (taken_[i] && sigaction(kFatalSignals[i], nullptr, &current) == 0 &&
          current.sa_handler != &TerminalHandBack::fatal) {
        takeFatal(kFatalSignals[i]);
      }
    }
    for (const int signal : {SIGWINCH, SIGTSTP}) {
      struct sigaction current {};
      if (sigaction(signal, nullptr, &current) == 0 && current.sa_handler != SIG_DFL &&
          current.sa_handler != SIG_IGN && (current.sa_flags & SA_RESTART) == 0) {
        current.sa_flags |= SA_RESTART;
        sigaction(signal, &current, nullptr);
      }
    }
  }

  // Runs once the loop has ended, before FTXUI leaves its screen: holds the signals that end the
  // program until settle() has given the terminal back. The crash handlers are claimed once more,
  // for FTXUI's joins of its threads.
  void holdSignals() {
    if (!active_ || holding_) {
      return;
    }
    claim();
    const sigset_t ending = endingSignals();
    holding_ = pthread_sigmask(SIG_BLOCK, &ending, &before_hold_) == 0;
  }

  // True once the terminal has hung up.
  [[nodiscard]] bool hungUp() const { return relay_.hungUp(); }

  // Runs once the loop has returned; gives the terminal back to the shell.
  void settle() {
    if (!active_) {
      return;
    }
    holdSignals();
    active_ = false;
    // FTXUI has left its screen.
    screen_up_.store(false);
    sigaction(SIGTSTP, &previous_suspend_, nullptr);
    // FTXUI's last words (the return to column one) are still buffered; the request follows them.
    std::cout.flush();
    relay_.stop();
    handBack();
    for (std::size_t i = 0; i < kFatalSignals.size(); ++i) {
      if (taken_[i]) {
        sigaction(kFatalSignals[i], &previous_fatal_[i], nullptr);
      }
    }
    if (holding_) {
      holding_ = false;
      pthread_sigmask(SIG_SETMASK, &before_hold_, nullptr);
    }
  }

 private:
  static constexpr std::array<int, 7> kFatalSignals = {SIGQUIT, SIGHUP, SIGABRT, SIGSEGV,
                                                       SIGBUS,  SIGFPE, SIGILL};

  // Only what a signal handler may call from here on: the suspend and fatal handlers run it all.
  static sigset_t endingSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGQUIT, SIGHUP}) {
      sigaddset(&set, signal);
    }
    return set;
  }

  static void takeFatal(int signal) {
    struct sigaction ours {};
    ours.sa_handler = &TerminalHandBack::fatal;
    // The other ending signals wait while one hands the terminal back.
    ours.sa_mask = endingSignals();
    ours.sa_flags = SA_RESTART;
    sigaction(signal, &ours, nullptr);
  }

  static void setModes(const termios& modes) {
    while (tcsetattr(InputRelay::terminal(), TCSANOW, &modes) != 0 && errno == EINTR) {
    }
  }

  // The modes FTXUI sets for its screen: raw input, no echo, no signal keys, no flow control. They
  // stay while the terminal is handed back, so that nothing it sends meanwhile is echoed.
  static void raw() {
    termios modes = shell_modes_;
    modes.c_iflag &=
        ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    modes.c_cflag |= CS8;
    modes.c_cc[VMIN] = 1;
    modes.c_cc[VTIME] = 0;
    setModes(modes);
  }

  static void makeOutputBlocking() {
    const int flags = output_flags_;
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
      fcntl(STDOUT_FILENO, F_SETFL, flags & ~O_NONBLOCK);
    }
  }

  static void restoreOutputFlags() {
    const int flags = output_flags_;
    if (flags >= 0 && (flags & O_NONBLOCK) != 0) {
      fcntl(STDOUT_FILENO, F_SETFL, flags);
    }
  }

  static bool terminalGone() {
    pollfd terminal{InputRelay::terminal(), 0, 0};
    return poll(&terminal, 1, 0) > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
  }

  static std::chrono::milliseconds sinceStart(const timespec& start) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::chrono::seconds(now.tv_sec - start.tv_sec) +
           std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::nanoseconds(now.tv_nsec - start.tv_nsec));
  }

  // Writes all of it, unless the terminal refuses it for longer than the answer's deadline.
  static bool writeAll(const char* data, std::size_t size) {
    while (size > 0) {
      const ssize_t written = write(STDOUT_FILENO, data, size);
      if (written > 0) {
        data += written;
        size -= static_cast<std::size_t>(written);
        continue;
      }
      if (written < 0 && errno == EINTR) {
        continue;
      }
      pollfd terminal{STDOUT_FILENO, POLLOUT, 0};
      if (written == 0 || errno != EAGAIN ||
          poll(&terminal, 1, static_cast<int>(kAnswerDeadline.count())) <= 0) {
        return false;
      }
    }
    return true;
  }

  // Drops the input up to the terminal's answer, or until the deadline. Reads byte by byte so that
  // what the user types after the answer stays for the shell.
  static void dropUntilAnswer() {
    // The cursor style request first (DECRQSS for DECSCUSR), then the device attributes: answers
    // come in order, so a terminal that reports its cursor style has done so before the last one.
    static constexpr std::array<char, 11> kRequest{'\x1b', 'P',  '$',    'q', ' ', 'q',
                                                   '\x1b', '\\', '\x1b', '[', 'c'};
    if (!writeAll(kRequest.data(), kRequest.size())) {
      return;
    }
    timespec start{};
    clock_gettime(CLOCK_MONOTONIC, &start);
    DeviceAttributesAnswer answer;
    CursorStyleReport style_report;
    for (;;) {
      const auto left = kAnswerDeadline - sinceStart(start);
      if (left.count() <= 0) {
        return;
      }
      pollfd terminal{InputRelay::terminal(), POLLIN, 0};
      const int ready = poll(&terminal, 1, static_cast<int>(left.count()));
      if (ready < 0 && errno == EINTR) {
        continue;
      }
      if (ready <= 0) {
        return;
      }
      char byte = 0;
      const ssize_t got = read(InputRelay::terminal(), &byte, 1);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        return;
      }
      style_report.feed(byte);
      if (answer.feed(byte)) {
        // FTXUI gives back the style the terminal reported as it started. One that cannot report
        // it (rxvt-unicode) got FTXUI's fallback, a blinking block: put back the steady block that
        // such terminals start with.
        if (!style_report.seen()) {
          static constexpr std::string_view kSteadyBlock = "\x1b[2 q";
          writeAll(kSteadyBlock.data(), kSteadyBlock.size());
        }
        return;
      }
    }
  }

  static void handBack() {
    if (answers_ && !terminalGone()) {
      dropUntilAnswer();
    }
    setModes(shell_modes_);
    restoreOutputFlags();
    handed_back_.store(true);
  }

  // What FTXUI writes as it leaves its screen, in its order: mouse reporting off, line wrap back
  // on, the main screen back, the cursor shown. The main screen only while FTXUI's screen is up:
  // elsewhere leaving the alternate screen would move the cursor to a position saved long ago.
  static void leaveScreen() {
    static constexpr std::string_view kModes =
        "\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1000l\x1b[?7h";
    static constexpr std::string_view kMainScreen = "\x1b[?1049l";
    static constexpr std::string_view kCursor = "\x1b[?25h";
    writeAll(kModes.data(), kModes.size());
    if (screen_up_.load()) {
      writeAll(kMainScreen.data(), kMainScreen.size());
    }
    writeAll(kCursor.data(), kCursor.size());
  }

  static void fatal(int signal) {
    // One hand-back: another thread that comes here meanwhile waits for this one to end the
    // program (returning would only fault again), and a signal on the same thread ends it at once.
    static std::atomic<pthread_t> handing_back{};
    pthread_t none{};
    if (!handing_back.compare_exchange_strong(none, pthread_self())) {
      if (pthread_equal(handing_back.load(), pthread_self()) == 0) {
        parked_.store(true);
        for (;;) {
          pause();
        }
      }
    } else if (!handed_back_.load()) {
      parkLoop(signal);
      InputRelay::pause();
      if (answers_) {
        leaveScreen();
      }
      handBack();
    }
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal, &default_action, nullptr);
    sigset_t self;
    sigemptyset(&self);
    sigaddset(&self, signal);
    pthread_sigmask(SIG_UNBLOCK, &self, nullptr);
    static_cast<void>(raise(signal));
  }

  // On another thread, the loop's may be drawing a frame, whose rest would follow the hand-back
  // onto the shell's screen: it is sent the same signal, which parks it in fatal(), first.
  static void parkLoop(int signal) {
    const pthread_t loop = loop_thread_.load();
    if (pthread_equal(loop, pthread_self()) != 0 || pthread_kill(loop, signal) != 0) {
      return;
    }
    // The loop's thread answers at once unless it has the signal blocked; it is not waited for
    // long then.
    for (int waited = 0; !parked_.load() && waited < 100; ++waited) {
      const timespec millisecond{0, 1'000'000};
      nanosleep(&millisecond, nullptr);
    }
  }

  static void suspend(int /*signal*/) {
    const int saved_errno = errno;
    // Blocked here rather than through the handler's mask: FTXUI puts the handler back with
    // signal(), which drops the mask. The mask from before the handler returns with it.
    const sigset_t ending = endingSignals();
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    // FTXUI has left its screen already.
    screen_up_.store(false);
    InputRelay::pause();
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
    // Held again before the modes change, until the handler returns to the mask from before it,
    // in which SIGINT and SIGTERM are blocked.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    sigaction(SIGTSTP, &self, nullptr);
    tcgetattr(InputRelay::terminal(), &shell_modes_);
    output_flags_ = fcntl(STDOUT_FILENO, F_GETFL);
    makeOutputBlocking();
    handed_back_.store(false);
    raw();
    InputRelay::resume();
    // FTXUI's screen comes back as the handler returns.
    screen_up_.store(true);
    errno = saved_errno;
  }

  static_assert(std::atomic<bool>::is_always_lock_free && std::atomic<int>::is_always_lock_free &&
                    std::atomic<pthread_t>::is_always_lock_free,
                "set and read in signal handlers");
  // The handlers read and renew them, so they cannot belong to one object.
  static inline termios shell_modes_{};
  // Whether standard output is the terminal too, which then answers the request.
  static inline bool answers_ = false;
  static inline std::atomic<int> output_flags_{-1};
  static inline std::atomic<bool> handed_back_{true};
  static inline std::atomic<bool> screen_up_{false};
  static inline std::atomic<pthread_t> loop_thread_{};
  static inline std::atomic<bool> parked_{false};
  bool active_ = false;
  bool holding_ = false;
  sigset_t before_hold_{};
  struct sigaction previous_suspend_ {};
  std::array<bool, kFatalSignals.size()> taken_{};
  std::array<struct sigaction, kFatalSignals.size()> previous_fatal_{};
  InputRelay relay_;
};
