// A hang-up always ends the program, even when a read of the terminal fails as it hangs up.
//
// Closing the master side marks the program's side "other side closed" and wakes its readers
// first; the kernel hangs it up only once it has the lock of the terminals' file system, which
// every terminal that is opened or closed takes too. A read in between fails with EIO instead of
// reading end-of-file, and FTXUI's input reader takes the error for a length.
#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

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

// The read in that gap, made certain: the first read that finds the terminal hung up fails.
// SIGHUP ignored, so that the program sees the hang-up and ends the screen by itself.
TEST(HangUp, EndsTheProgramWhenAReadFailsAsTheTerminalHangsUp) {
  CheckedTerminal t(QUORVEL_ERROR_ON_HANG_UP_PROGRAM, 80, 24, JobControl::kDirect,
                    HangUp::kIgnored);
  ASSERT_TRUE(firstFrame(t));
  t.hangUp();
  EXPECT_TRUE(endsWithZero(t, endsWithinOf(timeToLeave())));
}

// The gap itself, widened by threads of terminals that come and go while the test closes its own
// (until the close returns, the hang-up done). It is still narrow: with four threads a program
// that spins on the error is caught in about one hang-up of fifty, none without them.
constexpr int kHangUps = 20;
constexpr int kChurns = 4;
// All of them, or as many as fit in the budget once a few are done: a sanitizer build, which
// starts the program several times slower, does fewer.
constexpr Millis kBudget{4000};
constexpr int kMinHangUps = 5;

TEST(HangUpWhileTerminalsComeAndGo, EveryHangUpEndsTheProgram) {
  const Millis ends_within = endsWithinOf(timeToLeave());
  const auto started = std::chrono::steady_clock::now();
  for (int i = 0;
       i < kHangUps && (i < kMinHangUps || std::chrono::steady_clock::now() - started < kBudget);
       ++i) {
    CheckedTerminal t(QUORVEL_TEST_PROGRAM, 80, 24, JobControl::kDirect, HangUp::kIgnored);
    ASSERT_TRUE(firstFrame(t));
    std::vector<std::unique_ptr<TerminalChurn>> churns;
    for (int c = 0; c < kChurns; ++c) {
      churns.push_back(std::make_unique<TerminalChurn>());
      ASSERT_FALSE(churns.back()->failed()) << "cannot open terminals";
    }
    t.hangUp();
    churns.clear();
    ASSERT_TRUE(endsWithZero(t, ends_within)) << "hang-up " << i + 1;
  }
}

}  // namespace
}  // namespace quorvel::terminal
