// A storm of resizes while the terminal falls behind: the program's writes block, or fail with
// EAGAIN when the terminal's file is non-blocking, and a resize may interrupt a blocked one (EINTR
// under ThreadSanitizer, whose signal() drops SA_RESTART). Once the terminal catches up, the last
// frame is drawn whole at the final size, and the screen keeps drawing.
#include <chrono>
#include <ostream>
#include <string>
#include <utility>

#include <sys/wait.h>

#include <gtest/gtest.h>

#include "nonblocking_launcher.hpp"
#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

constexpr int kResizes = 40;
// The storm swings between these; the final size is neither, so that no frame drawn during the
// storm can pass for the last one.
constexpr std::pair<int, int> kSmall{60, 20};
constexpr std::pair<int, int> kLarge{100, 30};
constexpr std::pair<int, int> kAfterStorm{80, 24};
// Between resizes, time for the program to draw a frame at the new size.
constexpr Millis kBetweenResizes{3};

struct Storm {
  const char* name;
  const char* program;
};

void PrintTo(const Storm& storm, std::ostream* out) { *out << storm.name; }

bool lastFrame(const VtermScreen& screen) {
  return screen.cols() == kAfterStorm.first && barDrawn(screen) && pageShown(screen);
}

class ResizeStorm : public TabScreen, public ::testing::WithParamInterface<Storm> {};

TEST_P(ResizeStorm, WhileTheTerminalFallsBehindTheLastFrameIsDrawnAtTheFinalSize) {
  ASSERT_TRUE(start(GetParam().program));
  ASSERT_TRUE(showPage());
  // At least kResizes, and on until the program's frames have filled the pty.
  term().pauseReading(true);
  const auto deadline = std::chrono::steady_clock::now() + kWait;
  int resizes = 0;
  bool fell_behind = false;
  while ((resizes < kResizes || !fell_behind) && std::chrono::steady_clock::now() < deadline) {
    const auto [cols, rows] = resizes % 2 == 0 ? kSmall : kLarge;
    term().resize(cols, rows);
    term().pause(kBetweenResizes);
    ++resizes;
    fell_behind = term().outputBufferFull();
  }
  term().resize(kAfterStorm.first, kAfterStorm.second);
  term().pause(kBetweenResizes);
  term().pauseReading(false);
  ASSERT_TRUE(fell_behind) << "the pty's buffer was still not full after " << resizes << " resizes";

  ASSERT_TRUE(term().waitFor(lastFrame, kWait))
      << "no frame at " << kAfterStorm.first << "x" << kAfterStorm.second << " since the storm:\n"
      << term().screen().screenText() << "the program's threads:\n"
      << term().threadsReport();
  EXPECT_TRUE(checkBar(term().screen()));
  EXPECT_TRUE(checkPage(term().screen()));
  // Still drawing: the marker's highlight shows.
  EXPECT_TRUE(pageStaysShown());
  term().send("q");
  EXPECT_TRUE(leavesCleanlyAfterResizing())
      << "(exit status " << kLeftBlocking << ": the terminal's file was left blocking)";
}

INSTANTIATE_TEST_SUITE_P(Terminals, ResizeStorm,
                         ::testing::Values(Storm{"Blocking", QUORVEL_TEST_PROGRAM},
                                           Storm{"NonBlocking", QUORVEL_NONBLOCKING_PROGRAM}),
                         [](const ::testing::TestParamInfo<Storm>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace quorvel::terminal
