// Whatever ends the program, the terminal is given back first: a signal from outside that ends a
// program, or a real crash, on the main thread, on FTXUI's input thread or on the thread that reads
// the terminal, with the stack used up, or in the first frame after a resume. The program then
// ends by that signal, as a crash must, and soon: nothing spins.
#include <chrono>
#include <csignal>
#include <cstddef>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "fault_injection.hpp"
#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

class AbnormalEnd : public TabScreen {
 protected:
  // The bound for an end that must come soon, measured before the program starts.
  void SetUp() override { ends_within_ = endsWithinOf(timeToLeave()); }

  // Ends by the signal within the time, the terminal as the shell had it.
  void expectEndBy(int signal) {
    EXPECT_TRUE(endsBy(term(), signal, ends_within_))
        << "(exit status " << fault::kWrongThread
        << ": the fault's trigger came on another thread)";
    EXPECT_TRUE(terminalRestored());
    EXPECT_TRUE(reportsOnlyAbout(signal, term().takeSanitizerReports()));
  }

 private:
  Millis ends_within_{};
};

// Sent with kill while the screen is up, each as the default action would end the program, but
// for SIGINT and SIGTERM, the ways of leaving, which end it with status 0 (Leaving).
class KilledBy : public AbnormalEnd, public ::testing::WithParamInterface<int> {};

TEST_P(KilledBy, GivesTheTerminalBackThenEndsByIt) {
  ASSERT_TRUE(start(QUORVEL_NO_FAULT_PROGRAM));
  ASSERT_TRUE(showPage());
  term().signal(GetParam());
  expectEndBy(GetParam());
}

// SIGHUP with the terminal still there, sent by another program.
INSTANTIATE_TEST_SUITE_P(Signals, KilledBy,
                         ::testing::Values(SIGQUIT, SIGHUP, SIGBUS, SIGABRT, SIGSEGV, SIGFPE,
                                           SIGILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

struct Crash {
  const char* name;
  const char* launcher;  // starts the program with the fault
  int signal;
};

void PrintTo(const Crash& crash, std::ostream* out) { *out << crash.name; }

class Crashing : public AbnormalEnd, public ::testing::WithParamInterface<Crash> {};

TEST_P(Crashing, GivesTheTerminalBackThenEndsByItsSignal) {
  ASSERT_TRUE(start(GetParam().launcher));
  ASSERT_TRUE(showPage());
  term().send(std::string(1, fault::kTrigger));
  expectEndBy(GetParam().signal);
}

// A write through a null pointer faults again each time a handler returns: it must end the
// program all the same. abort() is how an uncaught exception ends it. The thread that reads the
// terminal must run the handler for a fault of its own too, and a thread whose stack has run out
// can run one only on a stack set apart for it.
INSTANTIATE_TEST_SUITE_P(
    Faults, Crashing,
    ::testing::Values(Crash{"NullWriteOnTheMainThread", QUORVEL_MAIN_NULL_WRITE_PROGRAM, SIGSEGV},
                      Crash{"AbortOnTheMainThread", QUORVEL_MAIN_ABORT_PROGRAM, SIGABRT},
                      Crash{"NullWriteOnTheInputThread", QUORVEL_INPUT_NULL_WRITE_PROGRAM, SIGSEGV},
                      Crash{"NullWriteOnTheRelayThread", QUORVEL_RELAY_NULL_WRITE_PROGRAM, SIGSEGV},
                      Crash{"StackOverflowOnTheMainThread", QUORVEL_MAIN_STACK_OVERFLOW_PROGRAM,
                            SIGSEGV}),
    [](const ::testing::TestParamInfo<Crash>& info) { return std::string(info.param.name); });

// FTXUI puts its own handlers on the crash signals each time its screen comes back from a stop,
// and with them a fault returns into the faulting instruction for ever. One in the first frame
// drawn after the resume must still give the terminal back and end the program. No key brings this
// fault: Ctrl+Z and the shell's fg lead to it.
TEST_F(AbnormalEnd, CrashInTheFirstFrameAfterAResumeGivesTheTerminalBack) {
  ASSERT_TRUE(
      start(QUORVEL_RESUMED_FRAME_NULL_WRITE_PROGRAM, HangUp::kDefault, JobControl::kShell));
  term().send(keys::kCtrlZ);
  ASSERT_TRUE(stopped(term()));
  const std::size_t entries = screenEntries(term().screen());
  // As fg does: the program's group is still the terminal's foreground group.
  term().signal(SIGCONT);
  expectEndBy(SIGSEGV);
  EXPECT_GT(screenEntries(term().screen()), entries) << "it ended before it was back on its screen";
}

// A crash signal sent while Ctrl+Z has the program stopped, the terminal the shell's, takes effect
// as fg continues it: the program ends by it at once, with nothing left to give back.
class CrashSignalWhileStopped : public AbnormalEnd, public ::testing::WithParamInterface<int> {};

TEST_P(CrashSignalWhileStopped, EndsByItOnFg) {
  ASSERT_TRUE(start(QUORVEL_NO_FAULT_PROGRAM, HangUp::kDefault, JobControl::kShell));
  term().send(keys::kCtrlZ);
  ASSERT_TRUE(stopped(term()));
  const std::size_t entries = screenEntries(term().screen());
  term().signal(GetParam());
  ASSERT_TRUE(term().fg(kWait)) << "the shell could not bring it to the foreground";
  expectEndBy(GetParam());
  EXPECT_EQ(screenEntries(term().screen()), entries) << "it took its screen again first";
}

INSTANTIATE_TEST_SUITE_P(Stopped, CrashSignalWhileStopped,
                         ::testing::Values(SIGSEGV, SIGABRT, SIGFPE, SIGILL, SIGBUS),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

// A crash signal in the hand-back's last moments (made slow) ends the program by it, rather than
// being lost among FTXUI's handlers.
class CrashSignalAsItLeaves : public AbnormalEnd, public ::testing::WithParamInterface<int> {};

TEST_P(CrashSignalAsItLeaves, EndsByIt) {
  ASSERT_TRUE(start(QUORVEL_SLOW_LEAVE_PROGRAM));
  ASSERT_TRUE(showPage());
  term().send("q");
  ASSERT_TRUE(term().waitFor(
      [this](const VtermScreen&) { return term().programWrote(fault::kLeavingMark); }, kWait))
      << "it never began to give the terminal back";
  term().signal(GetParam());
  expectEndBy(GetParam());
}

INSTANTIATE_TEST_SUITE_P(HandBack, CrashSignalAsItLeaves, ::testing::Values(SIGSEGV, SIGABRT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

// A crash while the terminal reads nothing, as over a stalled link: the program's output fills
// the terminal's buffer and its frames wait there. The way out is not stuck behind them: once
// the terminal reads again it finds its screen given back.
TEST_F(AbnormalEnd, CrashWhileTheTerminalReadsNothingGivesTheScreenBack) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  term().pauseReading(true);
  // Each key redraws the page; the frames pile up unread. The buffer is full only now and then:
  // the kernel moves what it holds on to the terminal's own queue, and the program fills it again.
  bool filled = false;
  for (int i = 0; i < 400 && !filled; ++i) {
    term().send("pt");
    term().pause(Millis(2));
    filled = term().outputBufferFull();
  }
  ASSERT_TRUE(filled) << "the terminal's buffer never filled";
  // The crash comes on a thread other than the loop's, which waits to write meanwhile, and which
  // takes nothing more from the terminal until it has: SIGSEGV to that thread alone. The handler
  // puts back the shell's modes last.
  const auto others = term().otherThreads(SIGSEGV);
  ASSERT_FALSE(others.empty());
  term().signalThread(others.front(), SIGSEGV);
  static_cast<void>(waitForEcho(term(), true, kWait));
  term().pauseReading(false);
  expectEndBy(SIGSEGV);
}

}  // namespace
}  // namespace quorvel::terminal
