// SIGINT and SIGTERM in the program's first moments, from the report's end to the first frame, and
// right after a resume from Ctrl+Z: the program either ends by the signal before its screen has
// touched the terminal, or leaves the orderly way with status 0; never by the signal with the
// terminal half changed.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "fault_injection.hpp"
#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

// Ends by the signal without having opened its screen (again) since `entries` entries to it, or
// with status 0; either way with the terminal as the shell had it.
::testing::AssertionResult endsByItUntouchedOrLeavesCleanly(PtyTerminal& t, int signal,
                                                            std::size_t entries) {
  if (auto end = endsByOrWithZero(t, signal); !end) {
    return end;
  }
  const bool by_signal = endsBy(t, signal, Millis{0});  // the end seen already, told apart
  if (by_signal && screenEntries(t.screen()) != entries) {
    return ::testing::AssertionFailure()
           << "ended by " << sigabbrev_np(signal) << " after its screen had opened";
  }
  auto given_back = asTheShellHadIt(t);
  if (!given_back) {
    given_back << "\nafter it ended " << (by_signal ? "by the signal" : "with status 0");
  }
  return given_back;
}

// Stopped with Ctrl+Z, the terminal given back; `entries` gets the entries to the screen so far.
::testing::AssertionResult suspend(PtyTerminal& t, std::size_t* entries) {
  t.send(keys::kCtrlZ);
  if (auto stop = stopped(t); !stop) {
    return stop;
  }
  *entries = screenEntries(t.screen());
  return asTheShellHadIt(t);
}

// Waits `delay` without reading the terminal: the program's output in that time stays in the
// pty. Spins for short delays, which a sleep would overshoot.
void waitWithoutReading(Micros delay) {
  const auto until = Clock::now() + delay;
  if (delay > Micros(2000)) {
    std::this_thread::sleep_until(until);
  }
  while (Clock::now() < until) {
  }
}

// Moments spread evenly over every scale, from a microsecond to the whole span, so that the
// program's first microseconds are hit as often as its last milliseconds.
class Moments {
 public:
  Moments(std::uint32_t seed, Micros span)
      : random_(seed),
        log_span_(std::log(static_cast<double>(std::max<Micros::rep>(span.count(), 2)))) {}
  Micros next() {
    return Micros(std::lround(std::exp(std::uniform_real_distribution<>(0, log_span_)(random_))));
  }

 private:
  std::mt19937 random_;
  double log_span_;
};

constexpr int kRunsAtStartUp = 30;
constexpr int kRunsAfterResume = 12;
constexpr int kMinRuns = 6;

class SignalAtRandom : public ::testing::TestWithParam<int> {
 protected:
  [[nodiscard]] std::uint32_t seed() const { return seed_; }
  // What a failure adds: the seed, and how to run the case again with it.
  [[nodiscard]] std::string replay() const {
    return "seed " + std::to_string(seed_) + "; to replay it: " + replayCommand(seed_);
  }

 private:
  std::uint32_t seed_ = caseSeed();
};

TEST_P(SignalAtRandom, InTheFirstMomentsEndsByItUntouchedOrLeavesCleanly) {
  const int signal = GetParam();
  // As long as the program takes to its first frame on this machine now, from its start: the
  // report's end is somewhere in between.
  std::optional<Micros> first_frame;
  {
    const auto started = Clock::now();
    CheckedTerminal t(QUORVEL_TEST_PROGRAM, 80, 24);
    ASSERT_TRUE(firstFrame(t));
    first_frame = std::chrono::duration_cast<Micros>(Clock::now() - started);
  }
  Moments moments(seed(), *first_frame);
  for (Runs runs(kRunsAtStartUp, kMinRuns); runs.next();) {
    CheckedTerminal t(QUORVEL_TEST_PROGRAM, 80, 24);
    ASSERT_TRUE(t.waitFor([&t](const VtermScreen&) { return reportWritten(t); }, kWait))
        << t.screen().screenText();
    const Micros delay = moments.next();
    waitWithoutReading(delay);
    t.signal(signal);
    ASSERT_TRUE(endsByItUntouchedOrLeavesCleanly(t, signal, 0))
        << "run " << runs.count() << ": " << sigabbrev_np(signal) << " " << delay.count()
        << " us after the report's end (its first frame took " << first_frame->count()
        << " us from its start), " << replay();
  }
}

TEST_P(SignalAtRandom, RightAfterAResumeEndsByItUntouchedOrLeavesCleanly) {
  const int signal = GetParam();
  // From SIGCONT until the screen is back.
  std::optional<Micros> back;
  {
    CheckedTerminal t(QUORVEL_TEST_PROGRAM, 80, 24, JobControl::kShell);
    ASSERT_TRUE(firstFrame(t));
    std::size_t entries = 0;
    ASSERT_TRUE(suspend(t, &entries));
    const auto sent = Clock::now();
    t.signal(SIGCONT);
    ASSERT_TRUE(backOnItsScreen(t, entries));
    back = std::chrono::duration_cast<Micros>(Clock::now() - sent);
  }
  Moments moments(seed(), *back);
  for (Runs runs(kRunsAfterResume, kMinRuns); runs.next();) {
    CheckedTerminal t(QUORVEL_TEST_PROGRAM, 80, 24, JobControl::kShell);
    ASSERT_TRUE(firstFrame(t));
    std::size_t entries = 0;
    ASSERT_TRUE(suspend(t, &entries)) << "run " << runs.count();
    const Micros delay = moments.next();
    t.signal(SIGCONT);
    waitWithoutReading(delay);
    t.signal(signal);
    ASSERT_TRUE(endsByItUntouchedOrLeavesCleanly(t, signal, entries))
        << "run " << runs.count() << ": " << sigabbrev_np(signal) << " " << delay.count()
        << " us after SIGCONT (its screen took " << back->count() << " us to come back), "
        << replay();
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, SignalAtRandom, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

// A seed is replayed through QUORVEL_SEED: the cases take it, a failure names the command line that
// sets it, and a value that is no seed fails the case rather than pass for another seed.
TEST(SeedReplay, TakesTheSeedFromQuorvelSeed) {
  const char* outside = std::getenv("QUORVEL_SEED");
  const std::optional<std::string> kept =
      outside == nullptr ? std::nullopt : std::optional<std::string>(outside);
  ASSERT_EQ(setenv("QUORVEL_SEED", "4000000001", 1), 0);
  EXPECT_EQ(caseSeed(), 4000000001U);
  const std::string command = replayCommand(4000000001U);
  EXPECT_EQ(command.rfind("QUORVEL_SEED=4000000001 ", 0), 0U) << command;
  EXPECT_NE(command.find(" --gtest_filter=SeedReplay.TakesTheSeedFromQuorvelSeed"),
            std::string::npos)
      << command;
  for (const char* wrong : {"", "12x", "4294967296", "-1"}) {
    ASSERT_EQ(setenv("QUORVEL_SEED", wrong, 1), 0);
    EXPECT_NONFATAL_FAILURE(caseSeed(), "is not a seed");
  }
  if (kept) {
    setenv("QUORVEL_SEED", kept->c_str(), 1);
  } else {
    unsetenv("QUORVEL_SEED");
  }
}

// The same moments made long: the program's change of the terminal's modes that turns echo off
// takes a few hundred milliseconds more (fault_injection.hpp), at the start and on a resume, and
// the signal comes while the terminal is left so.
struct SlowMoment {
  const char* name;
  int signal;
  bool resume;
};

void PrintTo(const SlowMoment& moment, std::ostream* out) { *out << moment.name; }

class SignalWhileEchoGoesOff : public ::testing::TestWithParam<SlowMoment> {};

TEST_P(SignalWhileEchoGoesOff, EndsByItUntouchedOrLeavesCleanly) {
  const SlowMoment& moment = GetParam();
  CheckedTerminal t(QUORVEL_SLOW_ECHO_OFF_PROGRAM, 80, 24,
                    moment.resume ? JobControl::kShell : JobControl::kDirect);
  std::size_t entries = 0;
  if (moment.resume) {
    ASSERT_TRUE(firstFrame(t));
    ASSERT_TRUE(suspend(t, &entries));
    t.signal(SIGCONT);
  }
  ASSERT_TRUE(waitForEcho(t, false, kWait))
      << "echo never went off; the program's state " << t.programState() << ", its threads:\n"
      << t.threadsReport();
  t.signal(moment.signal);
  EXPECT_TRUE(endsByItUntouchedOrLeavesCleanly(t, moment.signal, entries));
}

INSTANTIATE_TEST_SUITE_P(Moments, SignalWhileEchoGoesOff,
                         ::testing::Values(SlowMoment{"SIGTERMAtStart", SIGTERM, false},
                                           SlowMoment{"SIGINTAtStart", SIGINT, false},
                                           SlowMoment{"SIGTERMOnResume", SIGTERM, true},
                                           SlowMoment{"SIGINTOnResume", SIGINT, true}),
                         [](const ::testing::TestParamInfo<SlowMoment>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quorvel::terminal
