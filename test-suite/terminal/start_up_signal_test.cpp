// SIGINT and SIGTERM in the program's first moments, from the report's end to the first frame, and
// right after a resume from Ctrl+Z: the program either ends by the signal before its screen has
// touched the terminal, or leaves the orderly way with status 0; never by the signal with the
// terminal half changed.
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "fault_injection.hpp"
#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

using Clock = std::chrono::steady_clock;
using Micros = std::chrono::microseconds;

// The pty tells of no change of modes: they are looked at every millisecond until echo is off.
bool waitForEchoOff(PtyTerminal& t, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  while ((t.currentModes().c_lflag & static_cast<tcflag_t>(ECHO)) != 0) {
    if (Clock::now() >= deadline) {
      return false;
    }
    t.pause(Millis(1));
  }
  return true;
}

// The terminal as the shell had it: its modes, the main screen, no mouse reporting, the cursor.
::testing::AssertionResult asTheShellHadIt(const PtyTerminal& t) {
  const termios now = t.currentModes();
  if (!sameModes(t.initialModes(), now)) {
    return ::testing::AssertionFailure()
           << "terminal modes not restored\nbefore: " << describeModes(t.initialModes())
           << "\nafter:  " << describeModes(now);
  }
  const VtermScreen& screen = t.screen();
  if (screen.altScreen() || screen.mouseMode() != 0 || !screen.cursorVisible()) {
    return ::testing::AssertionFailure()
           << "alternate screen " << screen.altScreen() << ", mouse mode " << screen.mouseMode()
           << ", cursor visible " << screen.cursorVisible() << "\n"
           << screen.screenText();
  }
  return ::testing::AssertionSuccess();
}

// Ends by the signal without having opened its screen (again) since `entries` entries to it, or
// with status 0; either way with the terminal as the shell had it.
::testing::AssertionResult endsByItUntouchedOrLeavesCleanly(PtyTerminal& t, int signal,
                                                            std::size_t entries) {
  const std::optional<int> status = t.waitExit(kWait);
  if (!status) {
    return ::testing::AssertionFailure() << "the program did not end; its threads:\n"
                                         << t.threadsReport();
  }
  const bool by_signal = WIFSIGNALED(*status) && WTERMSIG(*status) == signal;
  if (by_signal && screenEntries(t.screen()) != entries) {
    return ::testing::AssertionFailure()
           << "ended by " << sigabbrev_np(signal) << " after its screen had opened";
  }
  if (!by_signal && !exitedWithZero(*status)) {
    return exitedWithZero(*status) << ", neither by " << sigabbrev_np(signal) << " nor with 0";
  }
  auto given_back = asTheShellHadIt(t);
  if (!given_back) {
    given_back << "\nafter it ended " << (by_signal ? "by the signal" : "with status 0");
  }
  return given_back;
}

bool reportEnded(const PtyTerminal& t) {
  // The terminal turns each line feed into a carriage return and a line feed.
  const auto lines = expectedReportLines();
  return t.programWrote(lines[lines.size() - 2] + "\r\n" + lines.back() + "\r\n");
}

// Back on its screen after a stop, with the bar drawn.
bool backFrom(const VtermScreen& t, std::size_t entries) {
  return screenEntries(t) > entries && t.altScreen() && barDrawn(t);
}

// Stopped with Ctrl+Z, the terminal given back; `entries` gets the entries to the screen so far.
::testing::AssertionResult suspend(PtyTerminal& t, std::size_t* entries) {
  t.send(keys::kCtrlZ);
  if (!t.waitStopped(kWait)) {
    return ::testing::AssertionFailure() << "not stopped: state " << t.programState();
  }
  // What it wrote before it stopped may still be on its way through the pty.
  if (!t.waitFor([](const VtermScreen& s) { return !s.altScreen() && s.mouseMode() == 0; },
                 kWait)) {
    return ::testing::AssertionFailure() << "stopped with its screen up:\n"
                                         << t.screen().screenText();
  }
  *entries = screenEntries(t.screen());
  return ::testing::AssertionSuccess();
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
// Runs go on until they are all done, or this budget is spent once kMinRuns are: a sanitizer
// build, which starts the program several times slower, does fewer.
constexpr Millis kBudget{4000};
constexpr int kMinRuns = 6;

bool anotherRun(int run, int runs, Clock::time_point started) {
  return run < runs && (run < kMinRuns || Clock::now() - started < kBudget);
}

class SignalAtRandom : public ::testing::TestWithParam<int> {
 protected:
  [[nodiscard]] std::uint32_t seed() const { return seed_; }

 private:
  std::uint32_t seed_ = std::random_device()();
};

TEST_P(SignalAtRandom, InTheFirstMomentsEndsByItUntouchedOrLeavesCleanly) {
  const int signal = GetParam();
  // As long as the program takes to its first frame on this machine now, from its start: the
  // report's end is somewhere in between.
  std::optional<Micros> first_frame;
  {
    const auto started = Clock::now();
    CheckedTerminal t(QUORVEL_TEST_PROGRAM, 80, 24);
    ASSERT_TRUE(t.waitFor(barDrawn, kWait)) << t.screen().screenText();
    first_frame = std::chrono::duration_cast<Micros>(Clock::now() - started);
  }
  Moments moments(seed(), *first_frame);
  const auto started = Clock::now();
  for (int run = 0; anotherRun(run, kRunsAtStartUp, started); ++run) {
    CheckedTerminal t(QUORVEL_TEST_PROGRAM, 80, 24);
    ASSERT_TRUE(t.waitFor([&t](const VtermScreen&) { return reportEnded(t); }, kWait))
        << t.screen().screenText();
    const Micros delay = moments.next();
    waitWithoutReading(delay);
    t.signal(signal);
    ASSERT_TRUE(endsByItUntouchedOrLeavesCleanly(t, signal, 0))
        << "run " << run << ": " << sigabbrev_np(signal) << " " << delay.count()
        << " us after the report's end (its first frame took " << first_frame->count()
        << " us from its start), seed " << seed();
  }
}

TEST_P(SignalAtRandom, RightAfterAResumeEndsByItUntouchedOrLeavesCleanly) {
  const int signal = GetParam();
  // From SIGCONT until the screen is back.
  std::optional<Micros> back;
  {
    CheckedTerminal t(QUORVEL_TEST_PROGRAM, 80, 24, JobControl::kShell);
    ASSERT_TRUE(t.waitFor(barDrawn, kWait)) << t.screen().screenText();
    std::size_t entries = 0;
    ASSERT_TRUE(suspend(t, &entries));
    const auto sent = Clock::now();
    t.signal(SIGCONT);
    ASSERT_TRUE(t.waitFor([entries](const VtermScreen& s) { return backFrom(s, entries); }, kWait))
        << t.screen().screenText();
    back = std::chrono::duration_cast<Micros>(Clock::now() - sent);
  }
  Moments moments(seed(), *back);
  const auto started = Clock::now();
  for (int run = 0; anotherRun(run, kRunsAfterResume, started); ++run) {
    CheckedTerminal t(QUORVEL_TEST_PROGRAM, 80, 24, JobControl::kShell);
    ASSERT_TRUE(t.waitFor(barDrawn, kWait)) << t.screen().screenText();
    std::size_t entries = 0;
    ASSERT_TRUE(suspend(t, &entries)) << "run " << run;
    const Micros delay = moments.next();
    t.signal(SIGCONT);
    waitWithoutReading(delay);
    t.signal(signal);
    ASSERT_TRUE(endsByItUntouchedOrLeavesCleanly(t, signal, entries))
        << "run " << run << ": " << sigabbrev_np(signal) << " " << delay.count()
        << " us after SIGCONT (its screen took " << back->count() << " us to come back), seed "
        << seed();
  }
}

INSTANTIATE_TEST_SUITE_P(Moments, SignalAtRandom, ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string("SIG") + sigabbrev_np(info.param);
                         });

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
    ASSERT_TRUE(t.waitFor(barDrawn, kWait)) << t.screen().screenText();
    ASSERT_TRUE(suspend(t, &entries));
    t.signal(SIGCONT);
  }
  ASSERT_TRUE(waitForEchoOff(t, kWait)) << "echo never went off";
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
