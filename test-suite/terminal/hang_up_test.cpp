#include <chrono>
#include <ostream>
#include <string>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

// Closing the terminal window while the screen runs: the master side of the pty goes away and the
// program's terminal hangs up.
struct Closing {
  const char* name;
  JobControl jobs;
  HangUp leader;       // what the session leader does with SIGHUP
  bool exits_cleanly;  // false: SIGHUP at its default may kill the program first
};

void PrintTo(const Closing& closing, std::ostream* out) { *out << closing.name; }

constexpr Millis kLeavingCost{250};

class HangUpTest : public TabScreen, public ::testing::WithParamInterface<Closing> {};

TEST_P(HangUpTest, ProgramIsGoneWithinTwoSecondsWithoutSpinning) {
  const Closing& c = GetParam();
  ASSERT_TRUE(start(80, 24, c.jobs, c.leader));
  ASSERT_TRUE(showPage());
  const auto cpu_before = term().cpuTime();
  const auto closed = std::chrono::steady_clock::now();
  term().hangUp();

  const auto status = term().waitExit(Millis(2000));
  const auto waited = std::chrono::steady_clock::now() - closed;
  ASSERT_TRUE(status.has_value()) << "still running 2 s after the hang-up, state "
                                  << term().programState();
  EXPECT_EQ(term().programState(), '?') << "the program outlived its parent";
  // A program that spins on end-of-file burns a whole core while it lingers. Leaving itself costs
  // some CPU too, most in the sanitizer build with its leak check.
  const auto cpu = term().cpuTime() - cpu_before;
  const auto allowed =
      std::chrono::duration_cast<std::chrono::microseconds>(waited) / 2 + kLeavingCost;
  EXPECT_LT(cpu.count(), allowed.count())
      << "µs of CPU used in the " << std::chrono::duration_cast<Millis>(waited).count()
      << " ms before the end";
  if (c.exits_cleanly) {
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
        << "wait status 0x" << std::hex << *status;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Leaders, HangUpTest,
    ::testing::Values(Closing{"ProgramIgnoresSighup", JobControl::kDirect, HangUp::kIgnored, true},
                      Closing{"ProgramBlocksSighup", JobControl::kDirect, HangUp::kBlocked, true},
                      Closing{"ShellIgnoresSighup", JobControl::kShell, HangUp::kIgnored, true},
                      Closing{"SighupAtItsDefault", JobControl::kDirect, HangUp::kDefault, false}),
    [](const ::testing::TestParamInfo<Closing>& info) { return std::string(info.param.name); });

// The second terminal's program, and the parent that supervises it, must not hold the first
// terminal's master open, or closing it would not hang up the first terminal.
TEST(TwoTerminals, ClosingTheFirstEndsItsProgramWhileTheSecondRuns) {
  PtyTerminal first(QUORVEL_TEST_PROGRAM, 80, 24);
  ASSERT_TRUE(first.waitFor(barDrawn, kWait)) << checkBar(first).message();
  PtyTerminal second(QUORVEL_TEST_PROGRAM, 80, 24, JobControl::kShell);
  ASSERT_TRUE(second.waitFor(barDrawn, kWait)) << checkBar(second).message();
  first.hangUp();
  EXPECT_TRUE(first.waitExit(Millis(2000)).has_value())
      << "still running 2 s after the hang-up, state " << first.programState();
  EXPECT_TRUE(second.running());
}

}  // namespace
}  // namespace quorvel::terminal
