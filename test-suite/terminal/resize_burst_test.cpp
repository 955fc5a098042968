// A window's edge dragged: size changes back to back, hundreds of them, and then the program is
// told to end. A thread of the program that does not block SIGWINCH may take one, the one reading
// input among them: interrupted there, a reader may go on to wait for input that never comes, and
// the program, which waits for its reader before it ends, never ends.
#include <array>
#include <csignal>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

// Sizes the edge passes through, again and again; each burst ends at kAfterBursts, none of them.
constexpr std::array<std::pair<int, int>, 6> kDragged = {
    {{81, 24}, {83, 25}, {86, 26}, {90, 27}, {95, 28}, {101, 29}}};
constexpr int kRounds = 50;  // 6 x 50 resizes a burst
constexpr std::pair<int, int> kAfterBursts{80, 24};
// Which thread takes a SIGWINCH is the kernel's choice, made anew for each burst.
constexpr int kBursts = 30;

bool finalFrame(const VtermScreen& screen) {
  return screen.cols() == kAfterBursts.first && screen.rows() == kAfterBursts.second &&
         barDrawn(screen) && pageShown(screen);
}

struct BurstEnding {
  const char* name;
  // Each burst while the program is stopped (SIGSTOP, as a debugger stops it), then continued:
  // every thread then wakes at once with the SIGWINCH pending, and any may take it.
  bool while_stopped;
  HangUp leader;
  WayOut way;
  bool terminal_kept;  // still there, to be found as it was
};

void PrintTo(const BurstEnding& ending, std::ostream* out) { *out << ending.name; }

class ResizeBurst : public TabScreen, public ::testing::WithParamInterface<BurstEnding> {};

TEST_P(ResizeBurst, ThenTheProgramEnds) {
  const BurstEnding& ending = GetParam();
  // Under a shell, for the stops to be seen.
  ASSERT_TRUE(start(kAfterBursts.first, kAfterBursts.second,
                    ending.while_stopped ? JobControl::kShell : JobControl::kDirect,
                    ending.leader));
  ASSERT_TRUE(showPage());
  std::vector<std::pair<int, int>> sizes;
  for (int round = 0; round < kRounds; ++round) {
    sizes.insert(sizes.end(), kDragged.begin(), kDragged.end());
  }
  sizes.push_back(kAfterBursts);
  for (int burst = 1; burst <= kBursts; ++burst) {
    if (ending.while_stopped) {
      term().signal(SIGSTOP);
      ASSERT_TRUE(term().waitStopped(kWait)) << "state " << term().programState();
    }
    term().resizeInTurn(sizes);
    if (ending.while_stopped) {
      term().signal(SIGCONT);
    }
    ASSERT_TRUE(term().waitFor(finalFrame, kWait))
        << "no frame at " << kAfterBursts.first << "x" << kAfterBursts.second << " after burst "
        << burst << ":\n"
        << term().screen().screenText();
  }
  ending.way.take(term());
  if (ending.terminal_kept) {
    EXPECT_TRUE(leavesCleanlyAfterResizing());
  } else {
    EXPECT_TRUE(endsWithZero(term()));
  }
}

const WayOut kHangUp{"hang-up", [](PtyTerminal& t) { t.hangUp(); }};

// With SIGHUP ignored, as under nohup, or by the shell that leads the session, only the program's
// own watch on the terminal ends it.
INSTANTIATE_TEST_SUITE_P(
    Endings, ResizeBurst,
    ::testing::Values(
        BurstEnding{"SIGTERM", false, HangUp::kDefault, bySignal(SIGTERM), true},
        BurstEnding{"HangUpWithSighupIgnored", false, HangUp::kIgnored, kHangUp, false},
        BurstEnding{"SIGTERMAfterBurstsWhileStopped", true, HangUp::kDefault, bySignal(SIGTERM),
                    true},
        BurstEnding{"HangUpAfterBurstsWhileStopped", true, HangUp::kIgnored, kHangUp, false}),
    [](const ::testing::TestParamInfo<BurstEnding>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::terminal
