#include <chrono>
#include <optional>
#include <ostream>
#include <string>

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

// Reading end-of-file in a loop is how a program spins once its terminal has hung up. FTXUI's
// input reader reads it a few thousand times until the program has noticed and left (some tens of
// ms); a program that spins for good reads it hundreds of thousands of times a second while it
// lingers.
constexpr long long kReadsWhileLeaving = 20'000;

class HangUpTest : public TabScreen, public ::testing::WithParamInterface<Closing> {};

TEST_P(HangUpTest, ProgramIsGoneWithinTwoSecondsWithoutSpinning) {
  const Closing& c = GetParam();
  ASSERT_TRUE(start(80, 24, c.jobs, c.leader));
  ASSERT_TRUE(showPage());
  const auto reads_before = term().readCalls();
  ASSERT_TRUE(reads_before.has_value());
  const auto deadline = std::chrono::steady_clock::now() + Millis(2000);
  term().hangUp();

  // The count is read while the program lingers; /proc forgets it once the program has gone.
  long long reads = *reads_before;
  std::optional<int> status;
  while (!status && std::chrono::steady_clock::now() < deadline) {
    reads = term().readCalls().value_or(reads);
    status = term().waitExit(Millis(5));
  }
  ASSERT_TRUE(status.has_value()) << "still running 2 s after the hang-up, state "
                                  << term().programState();
  EXPECT_LT(reads - *reads_before, kReadsWhileLeaving) << "read calls after the hang-up";
  if (c.exits_cleanly) {
    EXPECT_TRUE(exitedWithZero(*status));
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
  CheckedTerminal first(QUORVEL_TEST_PROGRAM, 80, 24);
  ASSERT_TRUE(firstFrame(first));
  CheckedTerminal second(QUORVEL_TEST_PROGRAM, 80, 24, JobControl::kShell);
  ASSERT_TRUE(firstFrame(second));
  first.hangUp();
  EXPECT_TRUE(first.waitExit(Millis(2000)).has_value())
      << "still running 2 s after the hang-up, state " << first.programState();
  EXPECT_TRUE(second.running());
}

}  // namespace
}  // namespace quorvel::terminal
