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
std::map<std::string, Picture> readmePictures() {
  std::ifstream file(QUORVEL_README);
  std::map<std::string, Picture> pictures;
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

class ReadmePictures : public TabScreen {};

TEST_F(ReadmePictures, AreTheScreenAsDrawn) {
  const auto pictures = readmePictures();
  ASSERT_EQ(pictures.size(), 2U) << "expected the pictures 'first frame' and 'testing'";
  ASSERT_EQ(pictures.count("first frame"), 1U);
  ASSERT_EQ(pictures.count("testing"), 1U);

  // Each picture as soon as what it shows is drawn, and on every screen drawn after it until the
  // program has handled all input.
  ASSERT_TRUE(start(kCols, kRows));
  EXPECT_TRUE(screenIs(term().screen(), pictures.at("first frame")));
  EXPECT_TRUE(shows(pictures.at("first frame")));
  ASSERT_TRUE(showPage());
  EXPECT_TRUE(screenIs(term().screen(), pictures.at("testing")));
  EXPECT_TRUE(shows(pictures.at("testing")));
  term().send("q");
  EXPECT_TRUE(leavesCleanly());
}

}  // namespace
}  // namespace quorvel::terminal
