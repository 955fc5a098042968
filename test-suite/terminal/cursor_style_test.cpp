// The cursor's style after the program, and the terminal asked nothing once its main screen is
// back. The style is learnt as the screen opens (FTXUI asks for it then) and put back as it
// closes: a request sent later is answered into the shell's input, where the shell shows it as
// garbage, or after the program has gone, when nothing reads it.
#include <array>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "left_for_the_shell.hpp"
#include "scoped_variable.hpp"
#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

// The requests a program may send: a status string (the cursor's style among them), the device
// attributes.
constexpr std::array<std::string_view, 2> kRequests = {"\x1bP", "\x1b[c"};

::testing::AssertionResult asksNothingOnceTheMainScreenIsBack(const VtermScreen& screen) {
  constexpr std::string_view kMainScreen = "\x1b[?1049l";
  const std::string& output = screen.rawLog();
  const auto back = output.rfind(kMainScreen);
  if (back == std::string::npos) {
    return ::testing::AssertionFailure() << "the program never left its alternate screen";
  }
  const std::string after = output.substr(back + kMainScreen.size());
  for (const std::string_view request : kRequests) {
    if (after.find(request) != std::string::npos) {
      return ::testing::AssertionFailure()
             << "asked " << printable(request)
             << " after the main screen was back: " << printable(after);
    }
  }
  return ::testing::AssertionSuccess();
}

struct Ending {
  WayOut way;
  const char* program;
  int signal;  // the one sent, or 0
};

void PrintTo(const Ending& ending, std::ostream* out) { *out << ending.way.name; }

class AfterTheScreen : public TabScreen, public ::testing::WithParamInterface<Ending> {};

// However it ends; how it ends and what it leaves are the leaving and abnormal-end tests' part.
TEST_P(AfterTheScreen, AsksNothingOnceTheMainScreenIsBack) {
  ASSERT_TRUE(start(GetParam().program));
  ASSERT_TRUE(showPage());
  GetParam().way.take(term());
  ASSERT_TRUE(term().waitExit(kWait).has_value())
      << "the program did not end, state " << term().programState();
  EXPECT_TRUE(asksNothingOnceTheMainScreenIsBack(term().screen()));
  if (GetParam().signal != 0) {
    EXPECT_TRUE(reportsOnlyAbout(GetParam().signal, term().takeSanitizerReports()));
  }
}

Ending killedBy(int signal) {
  // Through the launcher that leaves no core file.
  return {bySignal(signal), QUORVEL_NO_FAULT_PROGRAM, signal};
}

INSTANTIATE_TEST_SUITE_P(Endings, AfterTheScreen,
                         ::testing::Values(Ending{byKeys("q", "q"), QUORVEL_TEST_PROGRAM, 0},
                                           killedBy(SIGTERM), killedBy(SIGQUIT), killedBy(SIGHUP),
                                           killedBy(SIGABRT), killedBy(SIGSEGV), killedBy(SIGBUS),
                                           killedBy(SIGFPE), killedBy(SIGILL)),
                         [](const ::testing::TestParamInfo<Ending>& info) {
                           return info.param.way.name;
                         });

// A style the user chose, other than the terminal's default (a blinking block), set in the
// terminal before the program runs.
struct Style {
  const char* name;
  std::string_view set;  // DECSCUSR
  int shape;             // VTERM_PROP_CURSORSHAPE_
  bool blinking;
};

void PrintTo(const Style& style, std::ostream* out) { *out << style.name; }

std::string describeStyle(int shape, bool blinking) {
  const char* name = shape == VTERM_PROP_CURSORSHAPE_BLOCK       ? "block"
                     : shape == VTERM_PROP_CURSORSHAPE_UNDERLINE ? "underline"
                     : shape == VTERM_PROP_CURSORSHAPE_BAR_LEFT  ? "bar"
                                                                 : "unknown shape";
  return std::string(blinking ? "a blinking " : "a steady ") + name;
}

::testing::AssertionResult cursorStyle(const VtermScreen& screen, int shape, bool blinking) {
  if (screen.cursorShape() == shape && screen.cursorBlinking() == blinking) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure()
         << "the cursor is " << describeStyle(screen.cursorShape(), screen.cursorBlinking())
         << ", not " << describeStyle(shape, blinking);
}

class CursorStyle : public TabScreen, public ::testing::WithParamInterface<Style> {
 protected:
  // The program at 80x24 with the style set, as far as its first frame; then q.
  void runAndLeave(bool answers_status_requests) {
    const Style& style = GetParam();
    setUpFarEnd([&style, answers_status_requests](PtyTerminal& t) {
      t.earlierOutput(style.set);
      EXPECT_TRUE(cursorStyle(t.screen(), style.shape, style.blinking)) << "before the program";
      t.answerStatusRequests(answers_status_requests);
    });
    ASSERT_TRUE(start());
    term().send("q");
    ASSERT_TRUE(leavesCleanly());
  }
};

// Exactly the style it had, shape and blinking: the terminal told the program as the screen
// opened.
TEST_P(CursorStyle, IsTheOneTheTerminalReportedAfterLeaving) {
  ASSERT_NO_FATAL_FAILURE(runAndLeave(/*answers_status_requests=*/true));
  EXPECT_TRUE(cursorStyle(term().screen(), GetParam().shape, GetParam().blinking));
}

// A terminal that does not say: terminfo's reset for xterm-256color (Se, ESC [ 2 SP q), a steady
// block; and no asking again once the main screen is back.
TEST_P(CursorStyle, IsASteadyBlockWhereTheTerminalDoesNotReportIt) {
  ASSERT_NO_FATAL_FAILURE(runAndLeave(/*answers_status_requests=*/false));
  EXPECT_TRUE(cursorStyle(term().screen(), VTERM_PROP_CURSORSHAPE_BLOCK, false));
  EXPECT_TRUE(asksNothingOnceTheMainScreenIsBack(term().screen()));
}

INSTANTIATE_TEST_SUITE_P(
    Styles, CursorStyle,
    ::testing::Values(Style{"SteadyBar", "\x1b[6 q", VTERM_PROP_CURSORSHAPE_BAR_LEFT, false},
                      Style{"BlinkingUnderline", "\x1b[3 q", VTERM_PROP_CURSORSHAPE_UNDERLINE,
                            true}),
    [](const ::testing::TestParamInfo<Style>& info) { return std::string(info.param.name); });

// Where the terminal does not report the style, the program resets it as the terminal's terminfo
// entry says: Se, else Ss with 0, else (no entry found, or neither there) a steady block. The
// entries are compiled by tic into a TERMINFO folder of the test's own, which the program searches
// before the system's; TERM names them through the term launcher.
enum class Terminfo {
  kCompiled,      // TERMINFO is the folder, with `entry` compiled into it (if any)
  kMissing,       // TERMINFO names a folder that does not exist
  kRegularFile,   // TERMINFO names a file
  kCorruptEntry,  // the folder holds a file under TERM's name that is no compiled entry
};

struct EntryCase {
  const char* name;
  std::optional<std::string_view> term;  // nothing: no TERM at all
  Terminfo terminfo;
  std::string_view entry;  // terminfo source
  std::string_view reset;  // what the program writes once the main screen is back
  int shape;
  bool blinking;
};

void PrintTo(const EntryCase& entry, std::ostream* out) { *out << entry.name; }

// Compiles terminfo `source` with tic into the folder `into`, extended capabilities kept.
::testing::AssertionResult compiledByTic(const std::filesystem::path& into,
                                         std::string_view source) {
  const auto file = into.parent_path() / "entry.ti";
  std::ofstream(file) << source;
  std::filesystem::create_directories(into);
  std::vector<std::string> args = {"tic", "-x", "-o", into.string(), file.string()};
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  for (auto& arg : args) {
    argv.push_back(arg.data());
  }
  argv.push_back(nullptr);
  pid_t tic = -1;
  if (posix_spawn(&tic, "/usr/bin/tic", nullptr, nullptr, argv.data(), environ) != 0) {
    return ::testing::AssertionFailure() << "could not start /usr/bin/tic";
  }
  int status = 0;
  if (waitpid(tic, &status, 0) != tic || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return ::testing::AssertionFailure() << "tic failed on " << printable(source);
  }
  return ::testing::AssertionSuccess();
}

// The last cursor style (ESC [ n SP q) written once the main screen was back: FTXUI writes its
// own as it leaves, the program's follows.
std::string lastStyleAfterTheScreen(const VtermScreen& screen) {
  const std::string& output = screen.rawLog();
  const auto back = output.rfind("\x1b[?1049l");
  const std::regex style("\x1b\\[[0-9]* q");
  std::string last;
  if (back != std::string::npos) {
    for (auto it = std::sregex_iterator(output.begin() + static_cast<std::ptrdiff_t>(back),
                                        output.end(), style);
         it != std::sregex_iterator(); ++it) {
      last = it->str();
    }
  }
  return last;
}

class StyleReset : public TabScreen, public ::testing::WithParamInterface<EntryCase> {
 protected:
  void SetUp() override {
    std::string folder =
        (std::filesystem::temp_directory_path() / "quorvel-terminfo-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    folder_ = folder;
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(folder_, error);
  }
  // The TERMINFO of the case, made as it says.
  ::testing::AssertionResult terminfo(const EntryCase& c) {
    const auto entries = folder_ / "entries";
    switch (c.terminfo) {
      case Terminfo::kCompiled:
        std::filesystem::create_directories(entries);
        return c.entry.empty() ? ::testing::AssertionSuccess() : compiledByTic(entries, c.entry);
      case Terminfo::kMissing:
        return ::testing::AssertionSuccess();
      case Terminfo::kRegularFile:
        std::ofstream(entries) << "not a folder\n";
        return ::testing::AssertionSuccess();
      case Terminfo::kCorruptEntry: {
        const std::string name(c.term.value_or("x"));
        std::filesystem::create_directories(entries / name.substr(0, 1));
        std::ofstream(entries / name.substr(0, 1) / name) << "\x1a\x01 not a compiled entry";
        return ::testing::AssertionSuccess();
      }
    }
    return ::testing::AssertionFailure() << "no such TERMINFO";
  }
  [[nodiscard]] std::string entries() const { return (folder_ / "entries").string(); }

 private:
  std::filesystem::path folder_;
};

TEST_P(StyleReset, IsTheOneTheTerminfoEntryGivesOrASteadyBlock) {
  const EntryCase& c = GetParam();
  ASSERT_TRUE(terminfo(c));
  const std::string terminfo_folder = entries();
  const ScopedVariable terminfo_variable("TERMINFO", terminfo_folder.c_str());
  const std::string term_name(c.term.value_or(""));
  const ScopedVariable term_variable(QUORVEL_TERM_VARIABLE, c.term ? term_name.c_str() : nullptr);
  setUpFarEnd([](PtyTerminal& t) {
    t.earlierOutput("\x1b[6 q");  // a steady bar, which no reset gives
    t.answerStatusRequests(false);
  });
  // A TERM or TERMINFO that gives no entry must not keep the screen from opening.
  ASSERT_TRUE(start(QUORVEL_TERM_PROGRAM));
  term().send("q");
  ASSERT_TRUE(leavesCleanly());
  EXPECT_EQ(printable(lastStyleAfterTheScreen(term().screen())), printable(c.reset));
  EXPECT_TRUE(cursorStyle(term().screen(), c.shape, c.blinking));
}

constexpr std::string_view kSteadyBlock = "\x1b[2 q";

INSTANTIATE_TEST_SUITE_P(
    Entries, StyleReset,
    ::testing::Values(
        // Se comes first; 4 is a steady underline.
        EntryCase{"Se", "quorvel-se", Terminfo::kCompiled,
                  "quorvel-se,\n\tSe=\\E[4 q, Ss=\\E[%p1%d q,\n", "\x1b[4 q",
                  VTERM_PROP_CURSORSHAPE_UNDERLINE, false},
        // 0 is the terminal's own default: a blinking block in libvterm.
        EntryCase{"OnlySs", "quorvel-ss", Terminfo::kCompiled, "quorvel-ss,\n\tSs=\\E[%p1%d q,\n",
                  "\x1b[0 q", VTERM_PROP_CURSORSHAPE_BLOCK, true},
        EntryCase{"NeitherSeNorSs", "quorvel-plain", Terminfo::kCompiled,
                  "quorvel-plain,\n\tcr=\\r,\n", kSteadyBlock, VTERM_PROP_CURSORSHAPE_BLOCK, false},
        EntryCase{"UnknownTerm", "quorvel-unknown", Terminfo::kCompiled, "", kSteadyBlock,
                  VTERM_PROP_CURSORSHAPE_BLOCK, false},
        EntryCase{"EmptyTerm", "", Terminfo::kCompiled, "", kSteadyBlock,
                  VTERM_PROP_CURSORSHAPE_BLOCK, false},
        EntryCase{"NoTerm", std::nullopt, Terminfo::kCompiled, "", kSteadyBlock,
                  VTERM_PROP_CURSORSHAPE_BLOCK, false},
        EntryCase{"CorruptEntry", "quorvel-corrupt", Terminfo::kCorruptEntry, "", kSteadyBlock,
                  VTERM_PROP_CURSORSHAPE_BLOCK, false},
        // The system's entry then, whose Se is a steady block.
        EntryCase{"MissingTerminfo", "xterm-256color", Terminfo::kMissing, "", kSteadyBlock,
                  VTERM_PROP_CURSORSHAPE_BLOCK, false},
        EntryCase{"TerminfoAFile", "xterm-256color", Terminfo::kRegularFile, "", kSteadyBlock,
                  VTERM_PROP_CURSORSHAPE_BLOCK, false}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel::terminal
