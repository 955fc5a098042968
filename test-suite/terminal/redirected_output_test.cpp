// Standard output sent to a file while standard input is the terminal: the screen still runs,
// its frames go to the file after the report, and the keys still work.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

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
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Drains the terminal until the file holds `text`, or the time is up.
  bool waitForOutput(PtyTerminal& term, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kWait;
    while (std::chrono::steady_clock::now() < deadline) {
      if (readFile(output_).find(text) != std::string::npos) {
        return true;
      }
      term.pump(Millis(20));
    }
    return false;
  }

  [[nodiscard]] const fs::path& output() const { return output_; }
  [[nodiscard]] const fs::path& wrapper() const { return wrapper_; }

 private:
  fs::path dir_;
  fs::path output_;
  fs::path wrapper_;
};

TEST_F(RedirectedOutput, ReportComesFirstThenTheScreenRunsUntilQ) {
  CheckedTerminal term(wrapper().string(), 80, 24);
  ASSERT_TRUE(waitForOutput(term, "\x1b[?1049h")) << readFile(output());

  term.send("t");
  ASSERT_TRUE(waitForOutput(term, "Active tab: Testing")) << readFile(output());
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

}  // namespace
}  // namespace quorvel::terminal
