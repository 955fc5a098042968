#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <string_view>
#include <tuple>

#include <gtest/gtest.h>

#include "left_for_the_shell.hpp"
#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

using std::chrono::steady_clock;

// Leaving over a slow link: the reports keep coming for a while after the program's "mouse off".
constexpr Millis kSlowLink{30};

// How long the program waits for the terminal's answer as it leaves: "at most a second".
constexpr Millis kAnswerDeadline{1000};
// What it asks as it leaves: the device attributes, which a terminal answers in turn.
constexpr std::string_view kDeviceAttributesRequest = "\x1b[c";
constexpr std::string_view kMainScreenBack = "\x1b[?1049l";

// A way out, over a link with this lag.
using LeavingOver = std::tuple<WayOut, Millis>;

class HandBack : public TabScreen, public ::testing::WithParamInterface<LeavingOver> {};

TEST_P(HandBack, LeavesNoMouseReportsQueuedOrEchoed) {
  const auto& [way, lag] = GetParam();
  ASSERT_TRUE(start());
  ASSERT_TRUE(pointerMoving(term(), lag));
  way.take(term());
  EXPECT_TRUE(leavesCleanly());
  EXPECT_TRUE(nothingLeftForTheShell(term()));
}

INSTANTIATE_TEST_SUITE_P(Ways, HandBack,
                         ::testing::Combine(::testing::Values(byKeys("q", "q"),
                                                              byKeys("CtrlC", keys::kCtrlC),
                                                              bySignal(SIGTERM)),
                                            ::testing::Values(Millis(0), kSlowLink)),
                         [](const ::testing::TestParamInfo<LeavingOver>& info) {
                           const bool slow = std::get<Millis>(info.param) == kSlowLink;
                           return std::get<WayOut>(info.param).name + (slow ? "OverASlowLink" : "");
                         });

// The program waits for the answer until its deadline, not for ever, and not for less: a report
// taken for the answer would end the wait early, and reports keep coming for a while on a slow
// link. Beyond the deadline it takes what leaving takes where the terminal answers, measured first
// on the same machine at the same time.
class HandBackUnanswered : public TabScreen {};

TEST_F(HandBackUnanswered, LeavesAtTheDeadline) {
  CheckedTerminal answering(QUORVEL_TEST_PROGRAM, 80, 24);
  ASSERT_TRUE(firstFrame(answering));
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
  // The wait begins with the question; on a busy machine the program may take a while to get there.
  ASSERT_TRUE(term().waitFor(
      [this](const VtermScreen&) { return term().programWrote(kDeviceAttributesRequest); }, kWait))
      << "it never asked";
  const auto question_seen = steady_clock::now();
  // The wait ends as the program leaves its screen; the rest of its end (its threads, a
  // sanitizer's leak check) is the machine's business.
  ASSERT_TRUE(term().waitFor(
      [this](const VtermScreen&) { return term().programWrote(kMainScreenBack); }, kWait))
      << "it never left its screen";
  const auto screen_left = steady_clock::now();
  ASSERT_TRUE(term().waitExit(kWait).has_value()) << "the program did not end";
  EXPECT_TRUE(leavesCleanly());
  const auto waited = std::chrono::duration_cast<Millis>(term().endedAt() - sent);
  EXPECT_GE(waited.count(), kAnswerDeadline.count()) << "ms from q to the end";
  // Three times the reference, and at least half the deadline: the two runs may not get the
  // processor alike on a busy machine, where a program can wait a few hundred milliseconds for its
  // turn. A wait that began again with each report that came would take a deadline more.
  const Millis margin = std::max<Millis>(3 * leaving, kAnswerDeadline / 2);
  const auto after_asking = std::chrono::duration_cast<Millis>(screen_left - question_seen);
  EXPECT_LT(after_asking.count(), (kAnswerDeadline + margin + kSlowLink).count())
      << "ms from the question to the main screen's return, " << leaving.count()
      << " ms from q to the end where the terminal answers";
  EXPECT_TRUE(nothingLeftForTheShell(term()));
}

// Leaving behind a full queue of mouse reports, the pointer faster than the loop, and read slowly
// (each read of the terminal takes longer here, as on a busy machine): all of them are taken by
// the deadline, and none is left for the shell.
class HandBackBehindReports : public TabScreen {};

TEST_F(HandBackBehindReports, TakesAFullQueueByTheDeadline) {
  ASSERT_TRUE(start(QUORVEL_SLOW_READS_PROGRAM));
  ASSERT_TRUE(showPage());
  term().holdSlave();
  // Sweeps until one stops short: the terminal's input queue is full.
  constexpr int kMovesASweep = 1000;
  while (term().mouseSweep(12, kMovesASweep) == kMovesASweep) {
  }
  term().signal(SIGTERM);
  EXPECT_TRUE(leavesCleanly());
  EXPECT_TRUE(nothingLeftForTheShell(term()));
}

// Suspending hands the terminal over to the shell as leaving does, and takes it back.
class HandBackOnCtrlZ : public TabScreen {};

TEST_F(HandBackOnCtrlZ, LeavesNoMouseReportsQueuedOrEchoed) {
  ASSERT_TRUE(start(80, 24, JobControl::kShell));
  ASSERT_TRUE(pointerMoving(term(), kSlowLink));
  term().send(keys::kCtrlZ);
  // The screen as the program left it when it stopped, over the slow link too.
  ASSERT_TRUE(stopped(term()));
  EXPECT_TRUE(terminalRestored());
  EXPECT_TRUE(nothingLeftForTheShell(term()));

  auto& t = term();
  t.signal(SIGCONT);
  const int before = t.motionReportsSent();
  ASSERT_TRUE(t.waitFor(
      [&t, before](const VtermScreen& screen) {
        return t.motionReportsSent() >= before + kReportsBeforeLeaving && barDrawn(screen);
      },
      kWait))
      << t.screen().screenText();
  t.send("q");
  EXPECT_TRUE(leavesCleanly());
  EXPECT_TRUE(nothingLeftForTheShell(term()));
}

}  // namespace
}  // namespace quorvel::terminal
