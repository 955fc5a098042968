// What this relies on in FTXUI 6.1.9 (configuring against another release warns), and the tests
// that would see each assumption fail:
// - While its screen is installed, its animation thread queues a tick every 15 ms, which wakes the
//   loop to take signals and to see a hang-up. The ticks stop once the loop has been asked to
//   end, and the loop must not wait then: its queue can miss the last wake-up. (Ways/Leaving,
//   HangUpEnds.TheProgramEvenWhenEveryWaitStartsLate, Leaders/TerminalClosed)
// - It sets its handlers with signal(), and with nothing else, each time its screen is installed
//   (at the start and in WithRestoredIO), and puts back with signal() what it found as it leaves
//   (signal_shield.hpp). (Signals/KilledBy, Faults/Crashing, Stopped/CrashSignalWhileStopped,
//   HandBack/CrashSignalAsItLeaves,
//   AbnormalEnd.CrashInTheFirstFrameAfterAResumeGivesTheTerminalBack)
// - Its input and animation threads are started from the loop's thread, with its signal mask, and
//   joined as it leaves its screen. Its input thread waits in select() and then reads: a signal
//   handled on that thread cuts the wait short and leaves it in a read of the pipe, which
//   endInput() ends. (Endings/ResizeBurst, Moments/SignalAtRandom,
//   Moments/SignalWhileEchoGoesOff, Signals/SecondSignal, Threads/SignalToOneThread)
// - Each turn of its loop handles every event queued before it draws and returns, so the relay
//   hands it one read of the terminal a turn.
//   (Mouse.AStreamFasterThanItIsHandledHoldsOffNeitherFramesNorSignals)
// - Its input thread takes the start of a sequence that waits 50 ms for its rest as a key, a lone
//   ESC as Escape, so the relay hands it no sequence cut short. (Paste.AKeyCutByAReadArrivesWhole)
// - WithRestoredIO leaves its screen, runs the function and installs the screen again, which it
//   then draws whole. (Suspend.CtrlZStopsWithTheTerminalGivenBackAndSigcontRedraws,
//   Suspend.ContinuedInTheBackgroundComesBackWithFg)
// - It writes its frames to std::cout and never checks or clears the stream's error state: after
//   one failed write nothing is drawn again. (Terminals/ResizeStorm,
//   FailingOutput.CostsNoMoreThanAnIdleScreen)
// - It reads input from standard input with select() and read(), and takes read()'s result as an
//   unsigned length; it sets the terminal's modes on standard input too, which is the relay's
//   pipe here. (HangUpEnds.TheProgramWhenAReadFailsAsTheTerminalHangsUp,
//   HangUpWhileTerminalsComeAndGo)
// - It asks for the cursor style as it installs its screen, before it switches to its alternate
//   screen, and all it writes then goes through std::cout; as it leaves it writes the style
//   reported, or a blinking block, after the main screen is back. (Styles/CursorStyle,
//   Endings/AfterTheScreen, Suspend.AQuestionItCannotParseLeavesTheShellsScreenAsItWas)
#include "screen_loop.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <iostream>
#include <string>
#include <string_view>

#include <unistd.h>

#include <ftxui/component/event.hpp>
#include <ftxui/component/loop.hpp>

#include "answers.hpp"
#include "crash_handler.hpp"
#include "input_relay.hpp"
#include "signal_events.hpp"
#include "signal_shield.hpp"
#include "terminal.hpp"

namespace tty {
namespace {

// FTXUI's output while the screen runs, in a buffer of its own. Each frame, which FTXUI flushes
// once, goes to the terminal in one write: standard output's stream, line-buffered on a terminal,
// would cut it into a write every few lines, more work for the terminal and a frame it may show
// half drawn. A frame that cannot be written is dropped, not sent later with the next one.
//
// What FTXUI writes as it installs its screen is held until the install is done, so that its
// request for the cursor style goes out wrapped: a terminal that cannot parse the request
// (qterminal) prints it on the shell's screen, where the cursor goes back and erases it. The
// request must stay there, before the switch to the alternate screen: a terminal that keeps a
// style for each screen (kitty) reports the main screen's only there.
class ScreenOutput final : public std::streambuf {
 public:
  ScreenOutput() : out_(std::cout.rdbuf(this)) {}
  ~ScreenOutput() override {
    ScreenOutput::sync();
    std::cout.rdbuf(out_);
  }
  ScreenOutput(const ScreenOutput&) = delete;
  ScreenOutput& operator=(const ScreenOutput&) = delete;
  ScreenOutput(ScreenOutput&&) = delete;
  ScreenOutput& operator=(ScreenOutput&&) = delete;

  void hold() { held_ = true; }
  void release() {
    held_ = false;
    static constexpr std::string_view kRequest = "\x1bP$q q\x1b\\";
    // Saved and restored cursor around it (ESC 7, ESC 8, in octal so that no digit joins the
    // escape), then the rest of the line erased.
    static constexpr std::string_view kBefore = "\0337";
    static constexpr std::string_view kAfter = "\0338\x1b[K";
    if (const auto at = pending_.find(kRequest); at != std::string::npos) {
      pending_.insert(at + kRequest.size(), kAfter);
      pending_.insert(at, kBefore);
    }
    if (sync() != 0) {
      std::cout.setstate(std::ios::badbit);
    }
  }

 protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      pending_.push_back(traits_type::to_char_type(c));
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    pending_.append(bytes, static_cast<std::size_t>(count));
    return count;
  }
  int sync() override {
    if (held_) {
      return 0;
    }
    std::string_view rest = pending_;
    while (!rest.empty()) {
      const ssize_t written = ::write(STDOUT_FILENO, rest.data(), rest.size());
      if (written > 0) {
        rest.remove_prefix(static_cast<std::size_t>(written));
      } else if (written == 0 || errno != EINTR) {
        break;
      }
    }
    pending_.clear();
    return rest.empty() ? 0 : -1;
  }

 private:
  std::string pending_;
  bool held_ = false;
  std::streambuf* out_;
};

// The screen's hold on the terminal. take() and giveBack() say in which order it is taken and
// given back; the members are declared so that whatever ends the loop, an exception included, the
// rest goes in the reverse order of their making.
class Session {
 public:
  Session() : relay_(terminal_.input(), style_) { take(); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  Session(Session&&) = delete;
  Session& operator=(Session&&) = delete;
  ~Session() = default;

  // The signal that ends the program once the terminal is given back, or 0.
  int run(ftxui::ScreenInteractive& screen, const ftxui::Component& component,
          const bool& leaving) {
    int ending = 0;
    {
      output_.hold();
      ftxui::Loop loop(&screen, component);
      output_.release();
      bool quit = false;
      while (!quit && !leaving && !loop.HasQuitted()) {
        loop.RunOnceBlocking();
        relay_.turnEnded();
        quit = leaving || takeSignals(screen, ending) || relay_.hungUp();
        if (!quit) {
          redrawAfterAFailedWrite(screen);
        }
      }
      leaveScreen();
    }
    // FTXUI has left its screen. Signals that come from now on take effect once the terminal is
    // the shell's again (SignalEvents).
    giveBack();
    return ending;
  }

 private:
  using Clock = std::chrono::steady_clock;
  // When an output that failed is tried again: soon after a first failure, which may pass (a
  // terminal that fell behind), then ever less often, up to the longest wait.
  static constexpr std::chrono::milliseconds kFirstRetry{250};
  static constexpr std::chrono::milliseconds kLongestRetry{8000};

  void take() {
    terminal_.take();
    crash_.arm();
    relay_.start();
  }

  // The terminal unread by anyone, and quiet, before FTXUI leaves its screen.
  void leaveScreen() {
    relay_.stop();
    terminal_.quiesce(style_);
    relay_.endInput();
  }

  void giveBack() {
    terminal_.restoreCursorStyle(style_);
    terminal_.giveBack();
    crash_.disarm();
  }

  // True when a signal ends the loop; `ending` is then the one that ends the program after it.
  bool takeSignals(ftxui::ScreenInteractive& screen, int& ending) {
    for (int signal = events_.take(); signal != 0; signal = events_.take()) {
      switch (signal) {
        case SIGWINCH:
          screen.PostEvent(ftxui::Event::Custom);
          break;
        case SIGTSTP:
          suspend(screen);
          break;
        case SIGHUP:
        case SIGQUIT:
          ending = signal;
          return true;
        default:
          return true;
      }
    }
    return false;
  }

  void suspend(ftxui::ScreenInteractive& screen) {
    leaveScreen();
    screen.WithRestoredIO([this] {
      giveBack();
      events_.stop();
      take();
      output_.hold();
    })();
    output_.release();
  }

  // A write that failed leaves the stream failed, and FTXUI would never draw again: the stream is
  // cleared and the whole frame drawn anew, but each time later, so that an output that always
  // fails (a full disk, a pipe whose reader has gone) costs next to nothing.
  void redrawAfterAFailedWrite(ftxui::ScreenInteractive& screen) {
    if (std::cout.good()) {
      retry_after_ = kFirstRetry;
      return;
    }
    const auto now = Clock::now();
    if (now < next_retry_) {
      return;
    }
    next_retry_ = now + retry_after_;
    retry_after_ = std::min(2 * retry_after_, kLongestRetry);
    std::cout.clear();
    screen.PostEvent(ftxui::Event::Custom);
  }

  SignalShield shield_;
  ScreenOutput output_;
  SignalEvents events_;
  Terminal terminal_;
  CrashHandler crash_{terminal_};
  CursorStyleReport style_;
  InputRelay relay_;
  Clock::time_point next_retry_{};
  std::chrono::milliseconds retry_after_ = kFirstRetry;
};

}  // namespace

void runScreenLoop(ftxui::ScreenInteractive& screen, const ftxui::Component& component,
                   const bool& leaving) {
  int ending = 0;
  {
    Session session;
    ending = session.run(screen, component, leaving);
  }
  if (ending != 0) {
    static_cast<void>(raise(ending));
  }
}

}  // namespace tty
