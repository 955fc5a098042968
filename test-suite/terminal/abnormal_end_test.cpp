// Whatever ends the program, the terminal is given back first: a signal from outside that ends a
// program, or a real crash, on the main thread or on FTXUI's input thread. The program then ends by
// that signal, as a crash must, and soon: nothing spins.
#include <csignal>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "fault_injection.hpp"
#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

constexpr Millis kEndsWithin{2000};

::testing::AssertionResult endedBy(const std::optional<int>& status, int signal) {
  if (!status) {
    return ::testing::AssertionFailure() << "still running " << kEndsWithin.count() << " ms later";
  }
  if (WIFSIGNALED(*status) && WTERMSIG(*status) == signal) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure();
  if (WIFSIGNALED(*status)) {
    failure << "ended by " << sigabbrev_np(WTERMSIG(*status));
  } else {
    failure << "ended with status " << WEXITSTATUS(*status);
    if (WEXITSTATUS(*status) == fault::kWrongThread) {
      failure << " (the fault's trigger came on another thread)";
    }
  }
  return failure << ", not by " << sigabbrev_np(signal);
}

class AbnormalEnd : public TabScreen {
 protected:
  // Ends by the signal within the time, the terminal as the shell had it.
  void expectEndBy(int signal) {
    const auto status = term().waitExit(kEndsWithin);
    EXPECT_TRUE(endedBy(status, signal))
        << (status ? "" : "; its threads:\n" + term().threadsReport());
    EXPECT_TRUE(terminalRestored());
    EXPECT_TRUE(reportsOnlyAbout(signal, term().takeSanitizerReports()));
  }
};

// Sent with kill while the screen is up, each as the default action would end the program, but
// for SIGINT and SIGTERM, the ways of leaving, which end it with status 0 (LeavingTest).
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
// program all the same. abort() is how an uncaught exception ends it.
INSTANTIATE_TEST_SUITE_P(
    Faults, Crashing,
    ::testing::Values(Crash{"NullWriteOnTheMainThread", QUORVEL_MAIN_NULL_WRITE_PROGRAM, SIGSEGV},
                      Crash{"AbortOnTheMainThread", QUORVEL_MAIN_ABORT_PROGRAM, SIGABRT},
                      Crash{"NullWriteOnTheInputThread", QUORVEL_INPUT_NULL_WRITE_PROGRAM,
                            SIGSEGV}),
    [](const ::testing::TestParamInfo<Crash>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::terminal
