// Signals as the program inherited them: one that a shell or a supervisor ignored or blocked when
// it started the program stays so, but for SIGWINCH, whose default already ignores it. And one
// sent to a single thread of the program counts as one sent to the whole of it.
#include <csignal>
#include <cstdlib>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "fault_injection.hpp"
#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

// The inherited launcher's settings, for the cases of one test.
class Inherited {
 public:
  Inherited(const std::string& ignored, const std::string& blocked,
            const std::string& launch = "") {
    set("QUORVEL_IGNORED", ignored);
    set("QUORVEL_BLOCKED", blocked);
    set("QUORVEL_LAUNCH", launch);
  }
  ~Inherited() {
    for (const char* variable : {"QUORVEL_IGNORED", "QUORVEL_BLOCKED", "QUORVEL_LAUNCH"}) {
      unsetenv(variable);
    }
  }
  Inherited(const Inherited&) = delete;
  Inherited& operator=(const Inherited&) = delete;
  Inherited(Inherited&&) = delete;
  Inherited& operator=(Inherited&&) = delete;

 private:
  static void set(const char* variable, const std::string& value) {
    if (value.empty()) {
      unsetenv(variable);
    } else {
      setenv(variable, value.c_str(), 1);
    }
  }
};

struct Shielded {
  const char* name;
  int signal;
  bool blocked;  // else ignored
  bool by_key;   // Ctrl+Z sends it
};

void PrintTo(const Shielded& shielded, std::ostream* out) { *out << shielded.name; }

class InheritedSignal : public TabScreen, public ::testing::WithParamInterface<Shielded> {};

// The signal changes nothing: the page stays, the program still answers keys, and q still leaves
// with status 0.
TEST_P(InheritedSignal, StaysAsTheProgramFoundIt) {
  const Shielded& shielded = GetParam();
  const std::string number = std::to_string(shielded.signal);
  const Inherited inherited(shielded.blocked ? "" : number, shielded.blocked ? number : "");
  ASSERT_TRUE(start(QUORVEL_INHERITED_PROGRAM, HangUp::kDefault, JobControl::kShell));
  ASSERT_TRUE(showPage());
  if (shielded.by_key) {
    term().send(keys::kCtrlZ);
  } else {
    term().signal(shielded.signal);
  }
  EXPECT_TRUE(pageStaysShown());
  // Still on its screen as p hides the page, not gone from it.
  term().send("p");
  EXPECT_TRUE(term().waitFor(
      [](const VtermScreen& screen) {
        return screen.altScreen() && barDrawn(screen) && pageAbsent(screen);
      },
      kWait))
      << withScreen(::testing::AssertionFailure(), term().screen()).message();
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

INSTANTIATE_TEST_SUITE_P(Shielded, InheritedSignal,
                         ::testing::Values(Shielded{"SIGTSTPBlocked", SIGTSTP, true, true},
                                           Shielded{"SIGTSTPIgnored", SIGTSTP, false, true},
                                           Shielded{"SIGHUPBlocked", SIGHUP, true, false},
                                           Shielded{"SIGQUITBlocked", SIGQUIT, true, false},
                                           Shielded{"SIGTERMBlocked", SIGTERM, true, false},
                                           Shielded{"SIGINTIgnored", SIGINT, false, false},
                                           Shielded{"SIGSEGVIgnored", SIGSEGV, false, false},
                                           Shielded{"SIGABRTIgnored", SIGABRT, false, false}),
                         [](const ::testing::TestParamInfo<Shielded>& info) {
                           return std::string(info.param.name);
                         });

class InheritedSignals : public TabScreen {};

// Ignoring SIGWINCH is the same as its default: the screen is drawn at the new size all the same.
TEST_F(InheritedSignals, AResizeIsDrawnWithSigwinchIgnored) {
  const Inherited inherited(std::to_string(SIGWINCH), "");
  ASSERT_TRUE(start(QUORVEL_INHERITED_PROGRAM));
  term().resize(60, 20);
  ASSERT_TRUE(redrawn(term()));
  term().send("q");
  EXPECT_TRUE(leavesCleanlyAfterResizing());
}

// A fault of the program's own is no signal sent from outside: with SIGSEGV ignored it still ends
// the program, as the system ends it, and the terminal is given back first.
TEST_F(InheritedSignals, ARealFaultEndsTheProgramWithSigsegvIgnored) {
  const Inherited inherited(std::to_string(SIGSEGV), "", QUORVEL_INPUT_NULL_WRITE_PROGRAM);
  ASSERT_TRUE(start(QUORVEL_INHERITED_PROGRAM));
  ASSERT_TRUE(showPage());
  term().send(std::string(1, fault::kTrigger));
  EXPECT_TRUE(endsBy(term(), SIGSEGV));
  EXPECT_TRUE(terminalRestored());
  EXPECT_TRUE(reportsOnlyAbout(SIGSEGV, term().takeSanitizerReports()));
}

struct ToOneThread {
  int signal;
  std::size_t thread;  // of the program's other threads, in the order they were started
};

void PrintTo(const ToOneThread& to, std::ostream* out) {
  *out << "SIG" << sigabbrev_np(to.signal) << "ToThread" << to.thread + 1;
}

class SignalToOneThread : public TabScreen, public ::testing::WithParamInterface<ToOneThread> {};

// Each thread but the loop's: the input relay, FTXUI's input thread and its animation thread.
TEST_P(SignalToOneThread, EndsTheProgramAsWhenSentToAll) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(showPage());
  const auto threads = term().otherThreads(GetParam().signal);
  ASSERT_GT(threads.size(), GetParam().thread)
      << "fewer threads take " << sigabbrev_np(GetParam().signal);
  term().signalThread(threads[GetParam().thread], GetParam().signal);
  // A key that changes nothing, as a user goes on typing: ThreadSanitizer runs a handler only as
  // its thread leaves the call it was in, and FTXUI's input thread then waits in a read.
  term().send("x");
  if (GetParam().signal == SIGTERM) {
    EXPECT_TRUE(leavesCleanly());
  } else {
    EXPECT_TRUE(endsBy(term(), GetParam().signal));
    EXPECT_TRUE(terminalRestored());
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, SignalToOneThread,
                         ::testing::Values(ToOneThread{SIGTERM, 0}, ToOneThread{SIGTERM, 1},
                                           ToOneThread{SIGTERM, 2}, ToOneThread{SIGHUP, 0},
                                           ToOneThread{SIGHUP, 1}, ToOneThread{SIGHUP, 2}),
                         [](const ::testing::TestParamInfo<ToOneThread>& info) {
                           return std::string("SIG") + sigabbrev_np(info.param.signal) +
                                  "ToThread" + std::to_string(info.param.thread + 1);
                         });

}  // namespace
}  // namespace quorvel::terminal
