// Standard output sent to a file while standard input is the terminal: the screen still runs,
// its frames go to the file after the report, and the keys still work.
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

namespace fs = std::filesystem;

class RedirectedOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string dir_template = (fs::temp_directory_path() / "quorvel-redirect-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir_template.data()), nullptr);
    dir_ = dir_template;
    output_ = dir_ / "out";
    // The harness runs a program without a shell; this one sets up the redirection first.
    wrapper_ = dir_ / "run";
    std::ofstream(wrapper_) << "#!/bin/sh\nexec '" << QUORVEL_TEST_PROGRAM << "' > '"
                            << output_.string() << "'\n";
    fs::permissions(wrapper_, fs::perms::owner_all);
    // Every write to the file, which the shell creates later, is an event here.
    watch_ = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
    ASSERT_GE(watch_, 0);
    ASSERT_GE(inotify_add_watch(watch_, dir_.c_str(), IN_MODIFY), 0);
  }
  void TearDown() override {
    if (watch_ >= 0) {
      close(watch_);
    }
    fs::remove_all(dir_);
  }

  // Waits until the file holds `text`, or the time is up. The program writes nothing to the
  // terminal meanwhile, so the terminal needs no reading.
  bool waitForOutput(const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    for (;;) {
      if (readFile(output_).find(text) != std::string::npos) {
        return true;
      }
      const auto left =
          std::chrono::duration_cast<Millis>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) {
        return false;
      }
      pollfd written{watch_, POLLIN, 0};
      if (poll(&written, 1, static_cast<int>(left.count())) > 0) {
        std::array<char, 4096> events{};
        while (read(watch_, events.data(), events.size()) > 0) {
        }
      }
    }
  }

  [[nodiscard]] const fs::path& output() const { return output_; }
  [[nodiscard]] const fs::path& wrapper() const { return wrapper_; }

 private:
  fs::path dir_;
  fs::path output_;
  fs::path wrapper_;
  int watch_ = -1;
};

TEST_F(RedirectedOutput, ReportComesFirstThenTheScreenRunsUntilQ) {
  CheckedTerminal term(wrapper().string(), 80, 24);
  ASSERT_TRUE(waitForOutput("\x1b[?1049h")) << readFile(output());

  term.send("t");
  ASSERT_TRUE(waitForOutput("Active tab: Testing")) << readFile(output());
  term.send("q");
  ASSERT_TRUE(endsWithZero(term));

  std::string report;
  for (const auto& line : expectedReportLines()) {
    report += line + "\n";
  }
  const std::string written = readFile(output());
  EXPECT_EQ(written.substr(0, report.size()), report);
  EXPECT_NE(written.rfind("\x1b[?1049l"), std::string::npos) << "the alternate screen was not left";
  EXPECT_TRUE(sameModes(term.initialModes(), term.currentModes()))
      << describeModes(term.currentModes());
}

// Standard output that fails every write (a full disk; a pipe whose reader has gone, SIGPIPE
// ignored): the screen costs no more while idle than a screen on the terminal, measured here too.
// It tries to draw again ever less often, never at once after each failure.
TEST(FailingOutput, CostsNoMoreThanAnIdleScreen) {
  constexpr Millis kIdle{1000};
  // The screen's first frames, which no output shows here: they are drawn by then.
  constexpr Millis kStartUp{500};
  std::chrono::nanoseconds reference{};
  {
    CheckedTerminal term(QUORVEL_TEST_PROGRAM, 80, 24);
    ASSERT_TRUE(firstFrame(term));
    const auto before = term.cpuTime();
    term.pause(kIdle);
    const auto after = term.cpuTime();
    ASSERT_TRUE(before && after);
    reference = *after - *before;
    term.send("q");
    ASSERT_TRUE(endsWithZero(term));
  }
  const fs::path dir = fs::temp_directory_path() / ("quorvel-full-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path wrapper = dir / "run";
  std::ofstream(wrapper) << "#!/bin/sh\nexec '" << QUORVEL_TEST_PROGRAM << "' > /dev/full\n";
  fs::permissions(wrapper, fs::perms::owner_all);
  CheckedTerminal term(wrapper.string(), 80, 24);
  // Nothing reaches the terminal: the screen's modes tell that it runs.
  const bool screen_ran = waitForEcho(term, false, kWait);
  fs::remove_all(dir);
  ASSERT_TRUE(screen_ran) << "no screen ran";
  term.pause(kStartUp);
  const auto before = term.cpuTime();
  term.pause(kIdle);
  const auto after = term.cpuTime();
  ASSERT_TRUE(before && after);
  const auto failing = *after - *before;
  EXPECT_LE(failing.count(), (2 * reference + std::chrono::milliseconds(20)).count())
      << "idle with failing output: " << failing.count() / 1000 << " us of processor time in "
      << kIdle.count() << " ms; on the terminal: " << reference.count() / 1000 << " us";
  term.send("q");
  EXPECT_TRUE(endsWithZero(term));
}

}  // namespace
}  // namespace quorvel::terminal
