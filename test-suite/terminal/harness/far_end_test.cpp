// The far end's own parts: the mouse reports it sends, the marker it finds in the output, and the
// transcript of what went through the pty, this last with cat as the program.
#include <chrono>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include "deadline.hpp"
#include "output_marker.hpp"
#include "pty_terminal.hpp"
#include "scoped_variable.hpp"
#include "transcript.hpp"
#include "vterm_screen.hpp"

namespace quorvel::terminal {
namespace {

constexpr std::string_view kMouseOn = "\x1b[?1003h\x1b[?1006h";

struct Report {
  const char* name;
  std::function<std::string(VtermScreen&)> act;
  std::string expected;
};

const auto moveTo = [](int x, int y) {
  return [x, y](VtermScreen& screen) { return screen.mouseMove(x, y); };
};
const auto leftButton = [](bool pressed) {
  return [pressed](VtermScreen& screen) { return screen.mouseButton(pressed); };
};

// What the tests send must be what a terminal sends. libvterm encodes the reports once the modes
// that FTXUI sets are on: any motion (1003), SGR reports (1006). One pointer, one gesture in turn:
// each report as it follows the ones before.
TEST(FarEnd, SendsMouseReportsAsATerminalEncodesThem) {
  const std::vector<Report> gesture = {
      {"motion with no button held: code 3 + 32, final M", moveTo(10, 5), "\x1b[<35;10;5M"},
      {"press of the left button where the pointer is", leftButton(true), "\x1b[<0;10;5M"},
      {"motion with the left button held: code 0 + 32", moveTo(12, 6), "\x1b[<32;12;6M"},
      {"release: final m", leftButton(false), "\x1b[<0;12;6m"},
      {"no motion without a move", moveTo(12, 6), ""},
  };
  VtermScreen screen(80, 24);
  EXPECT_EQ(screen.mouseMove(3, 3), "") << "reports before the program asked for them";
  EXPECT_EQ(screen.process(kMouseOn), "");
  for (const Report& report : gesture) {
    EXPECT_EQ(report.act(screen), report.expected) << report.name;
  }
  EXPECT_EQ(screen.process("\x1b[?1003l\x1b[?1006l"), "");
  EXPECT_EQ(screen.mouseMove(20, 20), "") << "reports after the program turned them off";
}

// The marker comes out of the output wherever the reads split it, and the output around it
// comes through whole and in order, with the count of what came before it.
TEST(FarEnd, FindsItsMarkerHoweverTheReadsSplitTheOutput) {
  const std::string before = "\x1b[?1049l\x1b";  // ends in the byte the marker begins with
  const std::string after = "\x1b[<35;1;1M";
  const std::size_t length = before.size() + OutputMarker().start().size() + after.size();
  for (std::size_t first = 0; first <= length; ++first) {
    for (std::size_t second = first; second <= length; ++second) {
      OutputMarker marker;
      const std::string stream = std::string(before).append(marker.start()).append(after);
      std::string output;
      for (const auto& [from, to] : {std::pair{std::size_t{0}, first}, std::pair{first, second},
                                     std::pair{second, stream.size()}}) {
        output += marker.take(std::string_view(stream).substr(from, to - from));
      }
      const std::string split = "reads split at " + std::to_string(first) + " and " +
                                std::to_string(second) + " of " + std::to_string(stream.size());
      EXPECT_EQ(output, before + after) << split;
      EXPECT_EQ(marker.foundAfter(), before.size()) << split;
    }
  }
}

// A marker given up on holds nothing back, and a later one is another.
TEST(FarEnd, GivesUpItsMarkerWithoutLosingOutput) {
  OutputMarker marker;
  const std::string first = marker.start();
  EXPECT_EQ(marker.take("output" + first.substr(0, 3)), "output");
  EXPECT_EQ(marker.stop(), first.substr(0, 3));
  EXPECT_FALSE(marker.foundAfter().has_value());
  const std::string second = marker.start();
  EXPECT_NE(second, first);
  EXPECT_EQ(marker.take(first + second), first);
  EXPECT_EQ(marker.foundAfter(), 6 + 3 + first.size());
}

// Bounds the waits on cat, which answers at once; long enough for a busy machine.
constexpr Millis kCatWait{5000};

// Each entry as kind and bytes (or numbers), the outputs that follow one another joined: how the
// reads split the output is the kernel's affair, but nothing may come between, fall out or swap.
std::vector<std::string> steps(const Transcript& transcript) {
  using Kind = Transcript::Kind;
  std::vector<std::string> steps;
  Kind last = Kind::kEnd;
  for (const auto& entry : transcript.entries()) {
    const std::string bytes(transcript.bytes(entry));
    if (entry.kind == Kind::kOutput && last == Kind::kOutput) {
      steps.back() += bytes;
    } else if (entry.kind == Kind::kOutput || entry.kind == Kind::kInput ||
               entry.kind == Kind::kAnswer) {
      steps.push_back((entry.kind == Kind::kOutput  ? "out "
                       : entry.kind == Kind::kInput ? "in "
                                                    : "answer ") +
                      bytes);
    } else if (entry.kind == Kind::kResize) {
      steps.push_back("resize " + std::to_string(entry.first) + "x" + std::to_string(entry.second));
    } else if (entry.kind == Kind::kSignal) {
      steps.push_back("signal " + std::to_string(entry.first));
    } else if (entry.kind == Kind::kEnd) {
      steps.push_back("ended " + std::to_string(entry.first));
    } else {
      steps.push_back("other " + std::to_string(static_cast<int>(entry.kind)) + " " + bytes);
    }
    last = entry.kind;
  }
  return steps;
}

// A tiny exchange in both directions. cat gets a line, which the kernel echoes and cat copies;
// then a cursor position request ended by Ctrl+D, which hands the line over without a newline, so
// that cat's copy ends in the request, which the far end answers; the kernel echoes the answer.
// The transcript holds each step, in the order it happened, with the resize and the signal.
TEST(FarEnd, TranscriptHoldsTheExchangeInOrder) {
  PtyTerminal term("/bin/cat", 80, 24);
  term.send("one\n");
  ASSERT_TRUE(
      term.waitFor([](const VtermScreen& s) { return s.row(1).rfind("one", 0) == 0; }, kCatWait))
      << term.screen().screenText();
  term.resize(100, 30);
  term.send("\x1b[6n\x04");
  ASSERT_TRUE(term.waitFor([](const VtermScreen& s) { return s.contains("^[[3;6R"); }, kCatWait))
      << term.screen().screenText();
  term.signal(SIGTERM);
  const auto status = term.waitExit(kCatWait);
  ASSERT_TRUE(status && WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);

  const std::vector<std::string> expected = {
      "in one\n",
      "out one\r\none\r\n",  // the echo, then cat's copy
      "resize 100x30",
      "in \x1b[6n\x04",
      "out ^[[6n\x1b[6n",  // the echo, then the request
      "answer \x1b[3;6R",
      "out ^[[3;6R",
      "signal " + std::to_string(SIGTERM),
      "ended " + std::to_string(*status),
  };
  EXPECT_EQ(steps(term.transcript()), expected);
  const auto& entries = term.transcript().entries();
  for (std::size_t i = 1; i < entries.size(); ++i) {
    EXPECT_LE(entries[i - 1].at, entries[i].at) << "entry " << i << " is earlier than the last";
  }
}

// The dump: one line per entry, the time, the kind and the bytes escaped, a long output broken
// after its newlines.
TEST(FarEnd, WritesTheTranscriptAsText) {
  using Kind = Transcript::Kind;
  Transcript transcript("prog", 80, 24);
  transcript.add(Kind::kOutput, "top\r\n\x1b[?1049h");
  transcript.add(Kind::kInput, "q");
  transcript.add(Kind::kResize, 100, 30);
  transcript.add(Kind::kSignal, SIGTERM);
  transcript.add(Kind::kEnd, 0);
  const std::vector<std::string> expected = {
      R"(out       top\r\n)",
      std::string(22, ' ') + R"(\x1b[?1049h)",  // the rest of the chunk, under its beginning
      "in        q",
      "resize    100x30",
      "signal    SIGTERM",
      "ended     exit status 0",
  };
  std::istringstream text(transcript.text());
  std::string line;
  while (std::getline(text, line) && !line.empty()) {  // the header, up to a blank line
  }
  std::vector<std::string> lines;
  while (std::getline(text, line)) {
    const bool timed = line.size() > 12 && line[6] == '.' && line.compare(10, 2, "  ") == 0;
    lines.push_back(timed ? line.substr(12) : line);
  }
  EXPECT_EQ(lines, expected);
}

// A failed case's transcript goes into QUORVEL_TRANSCRIPT_DIR, named after the case and the
// count of its terminals; a passed case's only with QUORVEL_TRANSCRIPT_ALL.
TEST(FarEnd, KeepsTheTranscriptOfAFailedCase) {
  const auto folder =
      std::filesystem::temp_directory_path() / ("quorvel-transcripts-" + std::to_string(getpid()));
  ScopedVariable dir("QUORVEL_TRANSCRIPT_DIR", folder.c_str());
  ScopedVariable all("QUORVEL_TRANSCRIPT_ALL", nullptr);
  Transcript transcript("prog", 80, 24);
  transcript.add(Transcript::Kind::kInput, "q");
  EXPECT_EQ(keepTranscript(transcript, "Rows/Suite.Case/1", false), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(folder));
  const auto second = keepTranscript(transcript, "Rows/Suite.Case/1", true);
  EXPECT_EQ(second, folder / "Rows-Suite.Case-1.2.txt");
  EXPECT_EQ(readFile(folder / "Rows-Suite.Case-1.2.txt"), transcript.text());
  all.set("0");
  EXPECT_EQ(keepTranscript(transcript, "Other.Case", false), std::nullopt);
  all.set("1");
  EXPECT_EQ(keepTranscript(transcript, "Other.Case", false), folder / "Other.Case.2.txt");
  std::filesystem::remove_all(folder);
}

TEST(FarEnd, EscapesTheTranscriptsBytes) {
  const std::vector<std::pair<std::string_view, std::string_view>> cases = {
      {"\x1b[?1049h", R"(\x1b[?1049h)"},
      {"a\\b", R"(a\\b)"},
      {"\r\n\t", R"(\r\n\t)"},
      {std::string_view("\0\x7f", 2), R"(\x00\x7f)"},
      {"╭─╮", "╭─╮"},
      {"\xe2\x95", R"(\xe2\x95)"},  // a character cut short
      {"\xc0\xaf", R"(\xc0\xaf)"},  // an overlong encoding of '/'
  };
  for (const auto& [bytes, escaped] : cases) {
    EXPECT_EQ(escapeBytes(bytes), escaped);
  }
}

// A child that sleeps, or spins on the given processor, until it is killed.
pid_t child(std::optional<std::size_t> spin_on) {
  const pid_t pid = fork();
  if (pid == 0) {
    if (!spin_on) {
      for (;;) {
        pause();
      }
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(*spin_on, &one);
    sched_setaffinity(0, sizeof one, &one);
    for (volatile long spins = 0;; spins = spins + 1) {
    }
  }
  return pid;
}

// How far past its plain end the deadline of a wait on `program` has gone once it has passed.
Millis stretchOf(pid_t program, Millis timeout) {
  Deadline deadline(program, timeout);
  const auto start = Deadline::Clock::now();
  while (!deadline.passed()) {
    poll(nullptr, 0, 5);
  }
  return std::chrono::duration_cast<Millis>(deadline.at() - start) - timeout;
}

// A program that sleeps earns no more time; one of three that spin on one processor, which waits
// for it two thirds of the time, does, up to three times the wait. Measured side by side, so that
// the waits of this process on a busy machine, which count for both, cancel out.
TEST(Deadline, StretchesByTheProgramsWaitForAProcessorOnly) {
  constexpr Millis kWait{100};
  const pid_t sleeper = child(std::nullopt);
  const Millis asleep = stretchOf(sleeper, kWait);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  sched_getaffinity(0, sizeof allowed, &allowed);
  std::size_t cpu = 0;
  while (CPU_ISSET(cpu, &allowed) == 0) {
    ++cpu;
  }
  const std::vector<pid_t> spinners = {child(cpu), child(cpu), child(cpu)};
  const Millis crowded = stretchOf(spinners.front(), kWait);
  for (const pid_t pid : {sleeper, spinners[0], spinners[1], spinners[2]}) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
  }
  EXPECT_GE((crowded - asleep).count(), kWait.count() / 2)
      << "stretched " << asleep.count() << " ms asleep, " << crowded.count() << " ms crowded";
  EXPECT_LE(crowded.count(), 2 * kWait.count());
}

}  // namespace
}  // namespace quorvel::terminal
