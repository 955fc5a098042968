// What this relies on in FTXUI 6.1.9 (configuring against another release warns), and the tests
// that would see each assumption fail:
// - While its screen is installed, its animation thread queues a tick every 15 ms, which wakes the
//   loop to take signals and to see a hang-up. The ticks stop once the loop has been asked to
//   end, and the loop must not wait then: its queue can miss the last wake-up. (Ways/Leaving,
//   HangUpEnds.TheProgramEvenWhenEveryWaitStartsLate, Leaders/TerminalClosed)
// - It installs its handlers with signal() each time its screen is installed (at the start and in
//   WithRestoredIO), for SIGINT, SIGTERM, SIGSEGV, SIGILL, SIGABRT, SIGFPE, SIGWINCH and SIGTSTP,
//   and puts back the dispositions it found as it leaves. (Signals/KilledBy, Faults/Crashing,
//   AbnormalEnd.CrashInTheFirstFrameAfterAResumeGivesTheTerminalBack)
// - Its input and animation threads are started from the loop's thread, with its signal mask, and
//   joined as it leaves its screen. Its input thread waits in select() and then reads: a signal
//   that cut the wait short would leave it in a read of the empty pipe. (Endings/ResizeBurst,
//   Moments/SignalAtRandom, Moments/SignalWhileEchoGoesOff, Signals/SecondSignal)
// - WithRestoredIO leaves its screen, runs the function and installs the screen again, which it
//   then draws whole. (Suspend.CtrlZStopsWithTheTerminalGivenBackAndSigcontRedraws,
//   Suspend.ContinuedInTheBackgroundComesBackWithFg)
// - It writes its frames to std::cout and never checks or clears the stream's error state: after
//   one failed write nothing is drawn again. (Terminals/ResizeStorm)
// - It reads input from standard input with select() and read(), and takes read()'s result as an
//   unsigned length; it sets the terminal's modes on standard input too, which is the relay's
//   pipe here. (HangUpEnds.TheProgramWhenAReadFailsAsTheTerminalHangsUp,
//   HangUpWhileTerminalsComeAndGo)
// - It asks for the cursor style as it installs its screen, before it switches to its alternate
//   screen, and as it leaves writes the style reported, or a blinking block, after the main screen
//   is back. (Styles/CursorStyle, Endings/AfterTheScreen)
#include "screen_loop.hpp"

#include <csignal>
#include <cstdio>
#include <iostream>

#include <ftxui/component/event.hpp>
#include <ftxui/component/loop.hpp>

#include "answers.hpp"
#include "crash_handler.hpp"
#include "input_relay.hpp"
#include "signal_events.hpp"
#include "terminal.hpp"

namespace tty {
namespace {

// The screen's hold on the terminal, in the order it is taken; it goes in the reverse order,
// whatever ends the loop, an exception included.
class Session {
 public:
  Session() : relay_(terminal_.input(), style_) {
    terminal_.take();
    relay_.start();
  }

  // The signal that ends the program once the terminal is given back, or 0.
  int run(ftxui::ScreenInteractive& screen, const ftxui::Component& component,
          const bool& leaving) {
    int ending = 0;
    {
      ftxui::Loop loop(&screen, component);
      crash_.reclaim();
      bool quit = false;
      while (!quit && !leaving && !loop.HasQuitted()) {
        loop.RunOnceBlocking();
        quit = leaving || takeSignals(screen, ending) || relay_.hungUp();
        // A write that failed for another reason leaves the stream failed, and FTXUI would never
        // draw again: clear it and draw the whole frame anew.
        if (!quit && !std::cout.good()) {
          std::cout.clear();
          std::clearerr(stdout);
          screen.PostEvent(ftxui::Event::Custom);
        }
      }
      quiesce();
    }
    // FTXUI has left its screen.
    giveBack();
    return ending;
  }

 private:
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

  // The terminal unread by anyone, and quiet, before the screen is left.
  void quiesce() {
    relay_.stop();
    terminal_.quiesce(style_);
  }

  void giveBack() {
    terminal_.restoreCursorStyle(style_);
    terminal_.giveBack();
  }

  void suspend(ftxui::ScreenInteractive& screen) {
    quiesce();
    screen.WithRestoredIO([this] {
      giveBack();
      events_.stop();
      terminal_.take();
      relay_.start();
    })();
    crash_.reclaim();
  }

  SignalEvents events_;
  Terminal terminal_;
  CrashHandler crash_{terminal_};
  CursorStyleReport style_;
  InputRelay relay_;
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
