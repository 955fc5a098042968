#include <fstream>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tab_screen.hpp"

namespace quorvel::terminal {
namespace {

constexpr int kCols = 80;
constexpr int kRows = 24;

// The README's pictures of the screen: a fenced block right after a line "<!-- screen: NAME -->".
// Rows below a picture are blank on the screen, so a picture leaves them out.
std::map<std::string, std::vector<std::string>> readmePictures() {
  std::ifstream file(QUORVEL_README);
  std::map<std::string, std::vector<std::string>> pictures;
  const std::string marker = "<!-- screen: ";
  std::string line;
  std::string name;
  bool inside = false;
  while (std::getline(file, line)) {
    if (inside) {
      if (line.rfind("```", 0) == 0) {
        inside = false;
        name.clear();
      } else {
        pictures[name].push_back(line);
      }
    } else if (line.rfind(marker, 0) == 0) {
      name = line.substr(marker.size(), line.find(" -->") - marker.size());
    } else if (!name.empty() && line.rfind("```", 0) == 0) {
      inside = true;
      pictures[name];
    }
  }
  return pictures;
}

std::string withoutTrailingBlanks(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Row by row and character by character: the picture, then blank rows to the bottom.
::testing::AssertionResult screenIs(const VtermScreen& screen,
                                    const std::vector<std::string>& picture) {
  if (picture.size() > static_cast<std::size_t>(kRows)) {
    return ::testing::AssertionFailure() << "the picture has more than " << kRows << " rows";
  }
  for (int r = 0; r < kRows; ++r) {
    const auto index = static_cast<std::size_t>(r);
    const std::string expected =
        index < picture.size() ? withoutTrailingBlanks(picture[index]) : "";
    const std::string shown = withoutTrailingBlanks(screen.row(r));
    if (shown != expected) {
      return ::testing::AssertionFailure() << "row " << r << " differs\n  README: '" << expected
                                           << "'\n  screen: '" << shown << "'\nscreen as drawn:\n"
                                           << screen.screenText();
    }
  }
  return ::testing::AssertionSuccess();
}

TEST_F(TabScreen, ReadmePicturesAreTheScreenAsDrawn) {
  const auto pictures = readmePictures();
  ASSERT_EQ(pictures.size(), 2U) << "expected the pictures 'first frame' and 'testing'";
  ASSERT_EQ(pictures.count("first frame"), 1U);
  ASSERT_EQ(pictures.count("testing"), 1U);

  // Each picture is checked on every screen drawn until the program has handled all input.
  const auto drawn = [this, &pictures](const std::string& name) {
    return drawsNothingElse(
        [&picture = pictures.at(name)](const VtermScreen& t) {
          return static_cast<bool>(screenIs(t, picture));
        },
        "the picture '" + name + "'");
  };
  ASSERT_TRUE(start(kCols, kRows));
  EXPECT_TRUE(drawn("first frame"))
      << screenIs(term().screen(), pictures.at("first frame")).message();
  ASSERT_TRUE(showPage());
  EXPECT_TRUE(drawn("testing")) << screenIs(term().screen(), pictures.at("testing")).message();
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

}  // namespace
}  // namespace quorvel::terminal
