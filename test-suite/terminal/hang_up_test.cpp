// Closing the terminal window while the screen runs: the master side of the pty goes away and the
// program's terminal hangs up. It always ends the program, whatever the program or the session
// leader does with SIGHUP, and even when a read of the terminal fails as it hangs up.
#include <array>
#include <atomic>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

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

class TerminalClosed : public TabScreen, public ::testing::WithParamInterface<Closing> {};

TEST_P(TerminalClosed, ProgramIsGoneSoonWithoutSpinning) {
  const Closing& c = GetParam();
  const Millis within = endsWithinOf(timeToLeave());
  ASSERT_TRUE(start(80, 24, c.jobs, c.leader));
  ASSERT_TRUE(showPage());
  const auto reads_before = term().readCalls();
  ASSERT_TRUE(reads_before.has_value());
  term().hangUp();
  const WatchedEnd end = readsUntilEnd(term(), *reads_before, within);
  ASSERT_TRUE(end.status.has_value())
      << "still running " << within.count() << " ms after the hang-up, state "
      << term().programState() << "; its threads:\n"
      << term().threadsReport();
  EXPECT_LT(end.reads, kReadsWhileLeaving) << "read calls after the hang-up";
  if (c.exits_cleanly) {
    EXPECT_TRUE(exitedWithZero(*end.status));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Leaders, TerminalClosed,
    ::testing::Values(Closing{"ProgramIgnoresSighup", JobControl::kDirect, HangUp::kIgnored, true},
                      Closing{"ProgramBlocksSighup", JobControl::kDirect, HangUp::kBlocked, true},
                      Closing{"ShellIgnoresSighup", JobControl::kShell, HangUp::kIgnored, true},
                      Closing{"SighupAtItsDefault", JobControl::kDirect, HangUp::kDefault, false}),
    [](const ::testing::TestParamInfo<Closing>& info) { return std::string(info.param.name); });

// With SIGHUP ignored, as under nohup, the program sees the hang-up and ends the screen by itself,
// with status 0.
class HangUpEnds : public TabScreen {};

// The second terminal's program, and the parent that supervises it, must not hold the first
// terminal's master open, or closing it would not hang up the first terminal.
TEST_F(HangUpEnds, TheProgramOfTheTerminalClosedWhileAnotherRuns) {
  const Millis within = endsWithinOf(timeToLeave());
  ASSERT_TRUE(start());
  CheckedTerminal second(QUORVEL_TEST_PROGRAM, 80, 24, JobControl::kShell);
  ASSERT_TRUE(firstFrame(second));
  term().hangUp();
  EXPECT_TRUE(term().waitExit(within).has_value())
      << "still running " << within.count() << " ms after the hang-up, state "
      << term().programState();
  EXPECT_TRUE(second.running());
}

// Started with SIGTERM blocked and SIGHUP ignored, the program outlives the hang-up of its
// terminal unless it ends the screen by itself, and a SIGTERM that it sent itself would never
// arrive.
TEST_F(HangUpEnds, ProgramStartedWithSigtermBlockedCleanly) {
  const Millis within = endsWithinOf(timeToLeave());
  ASSERT_TRUE(start(QUORVEL_SHIELDED_PROGRAM));
  ASSERT_TRUE(showPage());
  term().hangUp();
  EXPECT_TRUE(endsWithZero(term(), within));
}

// FTXUI's loop sleeps on a condition variable (see leaving_test.cpp): the hang-up must wake it
// however late each of its waits starts.
TEST_F(HangUpEnds, TheProgramEvenWhenEveryWaitStartsLate) {
  ASSERT_TRUE(start(QUORVEL_LATE_WAIT_PROGRAM, HangUp::kIgnored));
  term().hangUp();
  EXPECT_TRUE(endsWithZero(term()));
}

// Closing the master side marks the program's side "other side closed" and wakes its readers
// first; the kernel hangs it up only once it has the lock of the terminals' file system, which
// every terminal that is opened or closed takes too. A read in between fails with EIO instead of
// reading end-of-file, and FTXUI's input reader takes the error for a length. Here that read is
// made certain: the first read that finds the terminal hung up fails.
TEST_F(HangUpEnds, TheProgramWhenAReadFailsAsTheTerminalHangsUp) {
  const Millis within = endsWithinOf(timeToLeave());
  ASSERT_TRUE(start(QUORVEL_ERROR_ON_HANG_UP_PROGRAM, HangUp::kIgnored));
  term().hangUp();
  EXPECT_TRUE(endsWithZero(term(), within));
}

// Opens and closes terminals, master and slave, as fast as it can while it lives, so that the
// lock they take is busy when the test closes its own.
class TerminalChurn {
 public:
  TerminalChurn() : thread_([this] { run(); }) {
    while (cycles_.load() == 0 && !failed_.load()) {
      std::this_thread::yield();
    }
  }
  ~TerminalChurn() {
    stop_.store(true);
    thread_.join();
  }
  TerminalChurn(const TerminalChurn&) = delete;
  TerminalChurn& operator=(const TerminalChurn&) = delete;
  TerminalChurn(TerminalChurn&&) = delete;
  TerminalChurn& operator=(TerminalChurn&&) = delete;

  [[nodiscard]] bool failed() const { return failed_.load(); }

 private:
  void run() {
    while (!stop_.load()) {
      const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
      std::array<char, 128> name{};
      if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 ||
          ptsname_r(master, name.data(), name.size()) != 0) {
        failed_.store(true);
        if (master >= 0) {
          close(master);
        }
        return;
      }
      const int slave = open(name.data(), O_RDWR | O_NOCTTY | O_CLOEXEC);
      if (slave >= 0) {
        close(slave);
      }
      close(master);
      cycles_.fetch_add(1);
    }
  }

  std::atomic<bool> stop_{false};
  std::atomic<bool> failed_{false};
  std::atomic<long> cycles_{0};
  std::thread thread_;
};

// The gap itself, widened by threads of terminals that come and go while the test closes its own
// (until the close returns, the hang-up done). It is still narrow: with four threads a program
// that spins on the error is caught in about one hang-up of fifty, none without them.
constexpr int kHangUps = 20;
constexpr int kMinHangUps = 5;
constexpr int kChurns = 4;

TEST(HangUpWhileTerminalsComeAndGo, EveryHangUpEndsTheProgram) {
  const Millis ends_within = endsWithinOf(timeToLeave());
  for (Runs hang_ups(kHangUps, kMinHangUps); hang_ups.next();) {
    CheckedTerminal t(QUORVEL_TEST_PROGRAM, 80, 24, JobControl::kDirect, HangUp::kIgnored);
    ASSERT_TRUE(firstFrame(t));
    std::vector<std::unique_ptr<TerminalChurn>> churns;
    for (int c = 0; c < kChurns; ++c) {
      churns.push_back(std::make_unique<TerminalChurn>());
      ASSERT_FALSE(churns.back()->failed()) << "cannot open terminals";
    }
    t.hangUp();
    churns.clear();
    ASSERT_TRUE(endsWithZero(t, ends_within)) << "hang-up " << hang_ups.count();
  }
}

}  // namespace
}  // namespace quorvel::terminal
