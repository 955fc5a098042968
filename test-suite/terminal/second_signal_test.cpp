#include <chrono>
#include <csignal>
#include <ostream>
#include <string>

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

struct Signals {
  const char* name;
  int first;
  int second;
  // When the second is sent: a while after the first, or once the program has sent its request.
  bool on_request;
};

void PrintTo(const Signals& signals, std::ostream* out) { *out << signals.name; }

// What the shell finds after the program, whichever way it ended.
void expectTerminalAsTheShellLeftIt(PtyTerminal& t) {
  EXPECT_TRUE(asTheShellHadIt(t));
  EXPECT_TRUE(nothingLeftForTheShell(t));
}

void sendSecond(PtyTerminal& t, const Signals& signals) {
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

class SecondSignal : public TabScreen, public ::testing::WithParamInterface<Signals> {};

TEST_P(SecondSignal, WaitsUntilTheTerminalIsTheShells) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(pointerMoving(term(), kFarBehind));
  term().signal(GetParam().first);
  ASSERT_NO_FATAL_FAILURE(sendSecond(term(), GetParam()));
  // A signal sent before FTXUI has left its loop only counts there, and the program ends as
  // after the first; sent during the hand-back, it ends the program. Two signals a moment apart
  // may go to two of the program's threads, whose handlers then note them in either order: on a
  // busy machine the first may be the one noted during the hand-back.
  if (GetParam().on_request) {
    EXPECT_TRUE(endsBy(term(), GetParam().second));
  } else {
    const auto end = endsByOrWithZero(term(), GetParam().second);
    EXPECT_TRUE(end || endsBy(term(), GetParam().first, Millis{0})) << end.message();
  }
  expectTerminalAsTheShellLeftIt(term());
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SecondSignal,
    ::testing::Values(Signals{"SIGTERMThenSIGTERM", SIGTERM, SIGTERM, false},
                      Signals{"SIGINTThenSIGTERM", SIGINT, SIGTERM, false},
                      Signals{"SIGTERMThenSIGTERMDuringTheWait", SIGTERM, SIGTERM, true},
                      Signals{"SIGINTThenSIGHUPDuringTheWait", SIGINT, SIGHUP, true}),
    [](const ::testing::TestParamInfo<Signals>& info) { return std::string(info.param.name); });

// The suspend handler's wait for the answer: the signal ends the program only once the shell's
// modes are back, before the stop.
class SecondSignalWhileSuspending : public TabScreen {};

TEST_F(SecondSignalWhileSuspending, WaitsUntilTheTerminalIsTheShells) {
  ASSERT_TRUE(start(80, 24, JobControl::kShell));
  ASSERT_TRUE(pointerMoving(term(), kFarBehind));
  term().send(keys::kCtrlZ);
  ASSERT_NO_FATAL_FAILURE(sendSecond(term(), {"CtrlZThenSIGTERM", 0, SIGTERM, true}));
  EXPECT_TRUE(endsBy(term(), SIGTERM));
  expectTerminalAsTheShellLeftIt(term());
}

}  // namespace
}  // namespace quorvel::terminal
