#include <chrono>
#include <csignal>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "tab_screen.hpp"
#include "tests/terminal.hpp"

namespace quorvel::terminal {
namespace {

using std::chrono::steady_clock;

// The pointer keeps moving over the screen while the user leaves it: the terminal sends motion
// reports until it has processed the program's "mouse off", which over a slow link comes late.
// Whatever the program leaves behind, the shell, which holds the terminal after it, gets.
constexpr Millis kSlowLink{30};
constexpr int kReportsBeforeLeaving = 25;  // the stream is under way, and the program reads it

std::string printable(std::string_view bytes) {
  std::string out;
  for (const char c : bytes) {
    if (c == '\x1b') {
      out += "\\e";
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr std::string_view kHex = "0123456789abcdef";
      out += "\\x";
      out += kHex[static_cast<unsigned char>(c) >> 4];
      out += kHex[static_cast<unsigned char>(c) & 0xf];
    } else {
      out += c;
    }
  }
  return out;
}

// Sets the far end up and waits until reports stream in.
::testing::AssertionResult pointerMoving(PtyTerminal& t, Millis lag) {
  t.holdSlave();
  t.setLag(lag);
  t.streamMotion(true);
  const bool moving = t.waitFor(
      [](const PtyTerminal& term) { return term.motionReportsSent() >= kReportsBeforeLeaving; },
      kWait);
  if (!moving) {
    return ::testing::AssertionFailure() << "only " << t.motionReportsSent()
                                         << " motion reports sent, mouse mode " << t.mouseMode();
  }
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult nothingLeftForTheShell(PtyTerminal& t) {
  const std::string queued = t.takeQueuedInput();
  if (!queued.empty()) {
    return ::testing::AssertionFailure()
           << queued.size() << " bytes left queued for the shell: " << printable(queued);
  }
  const std::string echoed = t.echoedReport();
  if (!echoed.empty()) {
    return ::testing::AssertionFailure() << "a mouse report was echoed: " << printable(echoed);
  }
  return ::testing::AssertionSuccess();
}

struct Leaving {
  const char* name;
  Millis lag;
  std::function<void(PtyTerminal&)> act;
};

void PrintTo(const Leaving& leaving, std::ostream* out) { *out << leaving.name; }

class HandBackTest : public TabScreen, public ::testing::WithParamInterface<Leaving> {};

TEST_P(HandBackTest, LeavesNoMouseReportsQueuedOrEchoed) {
  ASSERT_TRUE(start());
  ASSERT_TRUE(pointerMoving(term(), GetParam().lag));
  GetParam().act(term());
  EXPECT_TRUE(leavesCleanly());
  EXPECT_TRUE(nothingLeftForTheShell(term()));
}

const auto quit = [](PtyTerminal& t) { t.send("q"); };
const auto interrupt = [](PtyTerminal& t) { t.send(keys::kCtrlC); };
const auto terminate = [](PtyTerminal& t) { t.signal(SIGTERM); };

INSTANTIATE_TEST_SUITE_P(Ways, HandBackTest,
                         ::testing::Values(Leaving{"q", Millis(0), quit},
                                           Leaving{"CtrlC", Millis(0), interrupt},
                                           Leaving{"SIGTERM", Millis(0), terminate},
                                           Leaving{"qOverASlowLink", kSlowLink, quit},
                                           Leaving{"CtrlCOverASlowLink", kSlowLink, interrupt},
                                           Leaving{"SIGTERMOverASlowLink", kSlowLink, terminate}),
                         [](const ::testing::TestParamInfo<Leaving>& info) {
                           return std::string(info.param.name);
                         });

// The program waits for the answer until its deadline, not for ever, and not for less: a report
// taken for the answer would end the wait early, and reports keep coming for a while on a slow
// link. Beyond the deadline it takes what leaving takes where the terminal answers, measured first
// on the same machine at the same time.
TEST_F(TabScreen, LeavesATerminalThatNeverAnswersAtTheDeadline) {
  CheckedTerminal answering(QUORVEL_TEST_PROGRAM, 80, 24);
  ASSERT_TRUE(answering.waitFor(barDrawn, kWait)) << checkBar(answering).message();
  ASSERT_TRUE(pointerMoving(answering, kSlowLink));
  const auto asked = steady_clock::now();
  answering.send("q");
  ASSERT_TRUE(answering.waitExit(kWait).has_value()) << "the answered program did not end";
  const auto leaving = std::chrono::duration_cast<Millis>(answering.endedAt() - asked);

  ASSERT_TRUE(start());
  term().answerRequests(false);
  ASSERT_TRUE(pointerMoving(term(), kSlowLink));
  const auto sent = steady_clock::now();
  term().send("q");
  ASSERT_TRUE(term().waitExit(kWait).has_value()) << "the program did not end";
  EXPECT_TRUE(leavesCleanly());
  const auto waited = std::chrono::duration_cast<Millis>(term().endedAt() - sent);
  const auto deadline = TerminalHandBack::kAnswerDeadline;
  EXPECT_GE(waited.count(), deadline.count()) << "ms from q to the end";
  // Three times the reference: the two runs may not get the processor alike on a busy machine.
  EXPECT_LT(waited.count(), (deadline + 3 * leaving + kSlowLink).count())
      << "ms from q to the end, " << leaving.count() << " ms where the terminal answers";
  EXPECT_TRUE(nothingLeftForTheShell(term()));
}

// Suspending hands the terminal over to the shell as leaving does, and takes it back.
TEST_F(TabScreen, CtrlZLeavesNoMouseReportsQueuedOrEchoed) {
  ASSERT_TRUE(start(80, 24, JobControl::kShell));
  ASSERT_TRUE(pointerMoving(term(), kSlowLink));
  term().send(keys::kCtrlZ);
  ASSERT_TRUE(term().waitState('T', kWait)) << "state " << term().programState();
  term().settle();
  EXPECT_TRUE(terminalRestored());
  EXPECT_TRUE(nothingLeftForTheShell(term()));

  term().signal(SIGCONT);
  const int before = term().motionReportsSent();
  ASSERT_TRUE(term().waitFor(
      [before](const PtyTerminal& t) {
        return t.motionReportsSent() >= before + kReportsBeforeLeaving && barDrawn(t);
      },
      kWait))
      << term().screenText();
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
  EXPECT_TRUE(nothingLeftForTheShell(term()));
}

// The answer is recognised byte by byte, wherever reads split it, and nothing else passes for it.
TEST(DeviceAttributesAnswer, IsRecognisedExactly) {
  struct Case {
    std::string_view input;
    int answers;
  };
  const std::vector<Case> cases = {
      {"\x1b[?1;2c", 1},
      {"\x1b[?64;1;2;6;9;15;18;21;22c", 1},
      {"\x1b[<35;64;12M\x1b[<35;65;12M\x1b[?6c\x1b[<35;66;12M", 1},
      {"\x1b[<35;64;12m", 0},    // SGR motion report, release form
      {"\x1b[1;2R", 0},          // a cursor position report, or Shift+F3
      {"\x1b[M#ab", 0},          // X10 mouse report
      {"\x1b[>1;10;0c", 0},      // secondary attributes
      {"\x1b[?c", 0},            // no attribute at all
      {"\x1b[?1;2x", 0},         // another final byte
      {"\x1b[?1;2Mc", 0},        // a final byte, then a c
      {"\x1b\x1b[?1;2c", 1},     // a lone Esc before it
      {"\x1b[?1\x1b[?1;2c", 1},  // a report cut short, then the answer
      {"c?1;2c", 0},             // no introducer
      {"\x1b[?1;2cc", 1},        // a key typed right after it
  };
  for (const auto& c : cases) {
    DeviceAttributesAnswer answer;
    int found = 0;
    for (const char byte : c.input) {
      found += answer.feed(byte) ? 1 : 0;
    }
    EXPECT_EQ(found, c.answers) << printable(c.input);
  }
}

}  // namespace
}  // namespace quorvel::terminal
