// The console report as a user of the executable sees it: standard output to a pipe, standard
// input not a terminal (so no screen opens).
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "expected_report.hpp"
#include "process.hpp"

namespace {

using testing::HasSubstr;
using testing::IsEmpty;

const std::string kRule(54, '-');

std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  for (const auto& l : ls) {
    out += l + "\n";
  }
  return out;
}

const std::vector<std::string> kReport = expectedReportLines();

// The report interleaved with the calls that reach the record library, as the logging double
// writes them: each heading must already be out when the calls it announces are made.
const std::vector<std::string> kLoggedRun = {
    kRule,
    "Running tests on song",
    "song creation with empty constructor",
    "call Song()",
    "song creation with parameterized constructor",
    std::string(R"(call Song("Kashmir","Physical Graffiti",["Led Zeppelin"],6,8.28,)") +
        R"(["Rock","Hard Rock","Progressive Rock"],"1975-02-24"))",
    "song setter/getter tests",
    R"(call setName("War Pigs"))",
    R"(call setAlbum("Paranoid"))",
    R"(call setArtists(["Black Sabbath"]))",
    "call setTrackNum(1)",
    "call setLength(7.57)",
    R"(call setGenres(["Heavy metal","Stoner Rock"]))",
    R"(call setReleaseDate("1970-09-18"))",
    "call getName()",
    "call getAlbum()",
    "call getArtists()",
    "call getTrackNum()",
    "call getLength()",
    "call getGenres()",
    "call getReleaseDate()",
    kRule,
    kRule,
    "Running tests on album",
    "album creation with default constructor",
    kRule,
};

TEST(Report, IsExactlyTheTenLinesAndExitsZero) {
  const ProcessResult run = runProcess({QUORVEL_TEST_PROGRAM});
  ASSERT_FALSE(run.timedOut);
  EXPECT_EQ(run.out, lines(kReport));
  EXPECT_THAT(run.err, IsEmpty());
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.termSignal, 0);
}

// Without a terminal there is no screen to wait for: the program ends straight after the report.
// The reference is this test binary run with no case, which starts and ends the same way (the
// same sanitizers, if any) and waits for nothing; a busy machine slows both. A wait of the
// program's own slows every run alike, while load slows some runs only, so the fastest of a few
// runs of each is what counts.
TEST(Report, EndsStraightAfterTheReportWithoutATerminal) {
  constexpr long kAttempts = 3;
  constexpr long kSlackMs = 500;
  long program = 0;
  long reference = 0;
  for (long attempt = 0; attempt < kAttempts; ++attempt) {
    const ProcessResult run = runProcess({QUORVEL_TEST_PROGRAM});
    ASSERT_FALSE(run.timedOut) << "killed after " << run.elapsed.count() << " ms";
    ASSERT_EQ(run.exitCode, 0);
    const ProcessResult idle = runProcess({"/proc/self/exe", "--gtest_filter=-*"});
    ASSERT_EQ(idle.exitCode, 0) << idle.out << idle.err;
    const auto fastest = [attempt](long so_far, const ProcessResult& r) {
      const long ms = static_cast<long>(r.elapsed.count());
      return attempt == 0 ? ms : std::min(so_far, ms);
    };
    program = fastest(program, run);
    reference = fastest(reference, idle);
    if (program < 2 * reference + kSlackMs) {
      break;
    }
  }
  EXPECT_LT(program, 2 * reference + kSlackMs)
      << "ms for the fastest run of the program, against " << reference
      << " ms for the fastest run of a process that waits for nothing";
}

TEST(Report, CommandLineArgumentsChangeNothing) {
  const std::vector<std::vector<std::string>> argumentSets = {
      {"--help"}, {"-v", "--version"}, {"q"}, {"album", "song", ""}};
  for (const auto& arguments : argumentSets) {
    std::vector<std::string> argv{QUORVEL_TEST_PROGRAM};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessResult run = runProcess(argv);
    SCOPED_TRACE(testing::PrintToString(arguments));
    EXPECT_EQ(run.out, lines(kReport));
    EXPECT_THAT(run.err, IsEmpty());
    EXPECT_EQ(run.exitCode, 0);
  }
}

// The program's environment that has it load the logging double in place of the record library:
// the double's folder first in the loader's path, before the program's RUNPATH.
std::vector<std::string> onTheLoggingDouble(std::vector<std::string> env = {}) {
  std::string path = QUORVEL_LOGGING_DOUBLE_DIR;
  if (const char* inherited = std::getenv("LD_LIBRARY_PATH");
      inherited != nullptr && *inherited != '\0') {
    path += std::string(":") + inherited;
  }
  env.push_back("LD_LIBRARY_PATH=" + path);
  return env;
}

TEST(ReportOnLoggingDouble, CallsEveryOperationOnceInOrderAfterItsHeading) {
  const ProcessResult run =
      runProcess({QUORVEL_TEST_PROGRAM}, std::chrono::seconds(10), onTheLoggingDouble());
  EXPECT_EQ(run.out, lines(kLoggedRun));
  EXPECT_THAT(run.err, IsEmpty());
  EXPECT_EQ(run.exitCode, 0);
}

// When the record library throws, nothing catches the exception: the program aborts by itself,
// and every line written before the failing call is already on the output.
class ReportOnFailingLibrary : public testing::TestWithParam<std::string> {
 protected:
  // A setting inherited from the test's own environment must not win over the one a case passes.
  void SetUp() override {
    if (const char* value = std::getenv(kThrowOn)) {
      saved_ = value;
    }
    setenv(kThrowOn, "operator==", 1);  // never called: the run would end normally
  }
  void TearDown() override {
    if (saved_) {
      setenv(kThrowOn, saved_->c_str(), 1);
    } else {
      unsetenv(kThrowOn);
    }
  }

  static constexpr const char* kThrowOn = "QUORVEL_DOUBLE_THROW_ON";

 private:
  std::optional<std::string> saved_;
};

TEST_P(ReportOnFailingLibrary, KeepsEveryLineWrittenBeforeTheFailure) {
  const std::string& operation = GetParam();
  std::vector<std::string> expected;
  for (const auto& line : kLoggedRun) {
    expected.push_back(line);
    if (line.rfind("call " + operation + "(", 0) == 0) {
      break;
    }
  }
  ASSERT_LT(expected.size(), kLoggedRun.size()) << "the failing call is not in the log";

  const ProcessResult run =
      runProcess({QUORVEL_TEST_PROGRAM}, std::chrono::seconds(10),
                 onTheLoggingDouble({std::string(kThrowOn) + "=" + operation}));
  ASSERT_FALSE(run.timedOut) << "killed after " << run.elapsed.count() << " ms";
  EXPECT_EQ(run.out, lines(expected));
  EXPECT_EQ(run.termSignal, SIGABRT) << "exit code " << run.exitCode;
  EXPECT_THAT(run.err, HasSubstr("record library failure in " + operation));
}

INSTANTIATE_TEST_SUITE_P(EachStage, ReportOnFailingLibrary,
                         testing::Values("Song", "setName", "setGenres", "getReleaseDate"));

}  // namespace
