#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <ostream>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "left_for_the_shell.hpp"
#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

// A signal that comes while the program hands the terminal back, as when the user presses Ctrl+C
// again or the shell sends one more SIGTERM. The terminal is far behind, as over a slow link, so
// the hand-back waits some hundred milliseconds for its answer and reports keep coming meanwhile.
constexpr Millis kFarBehind{400};
// The program asks for the terminal's answer only once FTXUI has put back the signal dispositions
// it found: a signal sent when the request is seen arrives during the hand-back's wait.
constexpr std::string_view kAnswerRequest = "\x1b[c";
// Some time into the leaving, for the second signal that is not sent on the request.
constexpr Millis kAWhile{50};

struct SecondSignal {
  const char* name;
  int first;
  int second;
  // When the second is sent: a while after the first, or once the program has sent its request.
  bool on_request;
};

void PrintTo(const SecondSignal& signals, std::ostream* out) { *out << signals.name; }

::testing::AssertionResult endedBy(const std::optional<int>& status, int signal,
                                   bool or_status_zero) {
  if (!status) {
    return ::testing::AssertionFailure() << "the program did not end";
  }
  if (WIFSIGNALED(*status) && WTERMSIG(*status) == signal) {
    return ::testing::AssertionSuccess();
  }
  if (or_status_zero && WIFEXITED(*status) && WEXITSTATUS(*status) == 0) {
    return ::testing::AssertionSuccess();
  }
  auto failure = ::testing::AssertionFailure();
  if (WIFSIGNALED(*status)) {
    failure << "ended by signal " << strsignal(WTERMSIG(*status));
  } else {
    failure << "ended with status " << WEXITSTATUS(*status);
  }
  return failure << ", not by " << strsignal(signal) << (or_status_zero ? " nor with 0" : "");
}

// What the shell finds after the program, whichever way it ended.
void expectTerminalAsTheShellLeftIt(PtyTerminal& t) {
  const termios now = t.currentModes();
  EXPECT_TRUE(sameModes(t.initialModes(), now))
      << "before: " << describeModes(t.initialModes()) << "\nafter:  " << describeModes(now);
  EXPECT_TRUE(nothingLeftForTheShell(t));
}

void sendSecond(PtyTerminal& t, const SecondSignal& signals) {
  if (signals.on_request) {
    ASSERT_TRUE(
        t.waitFor([&t](const VtermScreen&) { return t.programWrote(kAnswerRequest); }, kWait))
        << "the program never asked for the answer";
  } else {
    // A fixed wait: the program shows nothing between the first signal and its request, so there
    // is no event to wait for. Either outcome is right for a second signal that comes meanwhile.
    t.pause(kAWhile);
  }
  t.signal(signals.second);
}

class SecondSignalTest : public TabScreen, public ::testing::WithParamInterface<SecondSignal> {};

TEST_P(SecondSignalTest, WaitsUntilTheTerminalIsTheShells) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(pointerMoving(term(), kFarBehind));
  term().signal(GetParam().first);
  ASSERT_NO_FATAL_FAILURE(sendSecond(term(), GetParam()));
  // A signal sent before FTXUI has left its loop only counts there, and the program ends as
  // after the first; sent during the hand-back, it ends the program.
  EXPECT_TRUE(endedBy(term().waitExit(kWait), GetParam().second, !GetParam().on_request));
  expectTerminalAsTheShellLeftIt(term());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SecondSignalTest,
    ::testing::Values(SecondSignal{"SIGTERMThenSIGTERM", SIGTERM, SIGTERM, false},
                      SecondSignal{"SIGINTThenSIGTERM", SIGINT, SIGTERM, false},
                      SecondSignal{"SIGTERMThenSIGTERMDuringTheWait", SIGTERM, SIGTERM, true},
                      SecondSignal{"SIGINTThenSIGHUPDuringTheWait", SIGINT, SIGHUP, true}),
    [](const ::testing::TestParamInfo<SecondSignal>& info) {
      return std::string(info.param.name);
    });

// The suspend handler's wait for the answer: the signal ends the program only once the shell's
// modes are back, before the stop.
TEST_F(TabScreen, SignalWhileSuspendingWaitsUntilTheTerminalIsTheShells) {
  ASSERT_TRUE(start(80, 24, JobControl::kShell));
  ASSERT_TRUE(pointerMoving(term(), kFarBehind));
  term().send(keys::kCtrlZ);
  ASSERT_NO_FATAL_FAILURE(sendSecond(term(), {"CtrlZThenSIGTERM", 0, SIGTERM, true}));
  EXPECT_TRUE(endedBy(term().waitExit(kWait), SIGTERM, false));
  expectTerminalAsTheShellLeftIt(term());
}

}  // namespace
}  // namespace quorvel::terminal
