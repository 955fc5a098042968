/*
 * Checks that Song keeps each value as given, that its setters touch nothing else, and that
 * copying and equality cover the whole record. Most tests start from the same sample song, made
 * anew by kashmir(), so a change in one test cannot reach another. The setter test runs once per
 * entry of a table: it applies the entry's setter, checks the stored value, then compares the
 * remaining fields with a fresh sample. The entry's label ties these steps together, since it both
 * names the test and tells which field may differ.
 */
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <quorvel/song.hpp>

namespace {

using Strings = std::vector<std::string>;

// The seven values differ from those of a default Song, so a constructor that dropped one would be
// noticed.
Song kashmir() {
  return {"Kashmir",
          "Physical Graffiti",
          {"Led Zeppelin"},
          6,
          8.28,
          {"Rock", "Hard Rock", "Progressive Rock"},
          "1975-02-24"};
}

TEST(SongConstruction, DefaultSongIsEmpty) {
  Song song;
  EXPECT_EQ(song.getName(), "");
  EXPECT_EQ(song.getAlbum(), "");
  EXPECT_TRUE(song.getArtists().empty());
  // The numbers are checked as well as the strings and lists, because int and double members get
  // no value of their own accord.
  EXPECT_EQ(song.getTrackNum(), 0);
  EXPECT_EQ(song.getLength(), 0.0);
  EXPECT_TRUE(song.getGenres().empty());
  EXPECT_EQ(song.getReleaseDate(), "");
}

TEST(SongConstruction, ParameterizedConstructorStoresEachFieldInPlace) {
  Song song = kashmir();
  EXPECT_EQ(song.getName(), "Kashmir");
  EXPECT_EQ(song.getAlbum(), "Physical Graffiti");
  EXPECT_EQ(song.getArtists(), Strings{"Led Zeppelin"});
  EXPECT_EQ(song.getTrackNum(), 6);
  // Exact equality is right here: the same literal is stored and returned with no arithmetic in
  // between.
  EXPECT_EQ(song.getLength(), 8.28);
  // The extra parentheses stop the macro from taking the commas inside the braces as separators
  // between its arguments.
  EXPECT_EQ(song.getGenres(), (Strings{"Rock", "Hard Rock", "Progressive Rock"}));
  EXPECT_EQ(song.getReleaseDate(), "1975-02-24");
}

// One field's setter and getter, with a value to store and a check that the value came back.
struct FieldCase {
  // Starts with the exact field name that expectOtherFieldsUnchanged tests for; a suffix after an
  // underscore tells cases of one field apart, so "name_empty" belongs to "name".
  std::string label;
  std::function<void(Song&)> set;
  // Takes a non-const Song because the getters are not const.
  std::function<void(Song&)> expectStored;
};

// GoogleTest prints a parameter through this operator, so a failure shows the label rather than
// the raw bytes of the struct.
std::ostream& operator<<(std::ostream& os, const FieldCase& c) { return os << c.label; }

// The field that a case is about: its label up to the first underscore.
std::string fieldOf(const FieldCase& c) { return c.label.substr(0, c.label.find('_')); }

// The song must have started as kashmir(), which it is compared with. A field name that matches no
// branch skips no check, so a mistyped label makes its case fail on the changed field instead of
// hiding something.
void expectOtherFieldsUnchanged(Song& song, const std::string& field) {
  Song original = kashmir();
  if (field != "name") {
    EXPECT_EQ(song.getName(), original.getName());
  }
  if (field != "album") {
    EXPECT_EQ(song.getAlbum(), original.getAlbum());
  }
  if (field != "artists") {
    EXPECT_EQ(song.getArtists(), original.getArtists());
  }
  if (field != "trackNum") {
    EXPECT_EQ(song.getTrackNum(), original.getTrackNum());
  }
  if (field != "length") {
    EXPECT_EQ(song.getLength(), original.getLength());
  }
  if (field != "genres") {
    EXPECT_EQ(song.getGenres(), original.getGenres());
  }
  if (field != "releaseDate") {
    EXPECT_EQ(song.getReleaseDate(), original.getReleaseDate());
  }
}

class SongField : public testing::TestWithParam<FieldCase> {};

// Sets one field of the sample, reads it back, then checks the other six.
TEST_P(SongField, SetterRoundTripsAndLeavesOtherFieldsAlone) {
  Song song = kashmir();
  GetParam().set(song);
  GetParam().expectStored(song);
  expectOtherFieldsUnchanged(song, fieldOf(GetParam()));
  // Needs every case to store something other than the sample's own value; setting trackNum to 6,
  // for instance, would fail here.
  EXPECT_FALSE(song == kashmir()) << "the setter changed nothing";
}

// Besides ordinary values, the table holds empty strings and lists, zero and negative numbers,
// which must come back as given, since Song rejects and corrects nothing.
const std::vector<FieldCase> kFieldCases = {
    {"name", [](Song& s) { s.setName("War Pigs"); },
     [](Song& s) { EXPECT_EQ(s.getName(), "War Pigs"); }},
    {"name_empty", [](Song& s) { s.setName(""); }, [](Song& s) { EXPECT_EQ(s.getName(), ""); }},
    {"album", [](Song& s) { s.setAlbum("Paranoid"); },
     [](Song& s) { EXPECT_EQ(s.getAlbum(), "Paranoid"); }},
    {"album_empty", [](Song& s) { s.setAlbum(""); }, [](Song& s) { EXPECT_EQ(s.getAlbum(), ""); }},
    {"artists",
     [](Song& s) {
       s.setArtists({"Black Sabbath", "Ozzy"});
     },
     [](Song& s) {
       EXPECT_EQ(s.getArtists(), (Strings{"Black Sabbath", "Ozzy"}));
     }},
    {"artists_empty", [](Song& s) { s.setArtists({}); },
     [](Song& s) { EXPECT_TRUE(s.getArtists().empty()); }},
    {"trackNum", [](Song& s) { s.setTrackNum(1); }, [](Song& s) { EXPECT_EQ(s.getTrackNum(), 1); }},
    {"trackNum_zero", [](Song& s) { s.setTrackNum(0); },
     [](Song& s) { EXPECT_EQ(s.getTrackNum(), 0); }},
    {"trackNum_negative", [](Song& s) { s.setTrackNum(-3); },
     [](Song& s) { EXPECT_EQ(s.getTrackNum(), -3); }},
    {"length", [](Song& s) { s.setLength(7.57); }, [](Song& s) { EXPECT_EQ(s.getLength(), 7.57); }},
    {"length_zero", [](Song& s) { s.setLength(0.0); },
     [](Song& s) { EXPECT_EQ(s.getLength(), 0.0); }},
    {"length_negative", [](Song& s) { s.setLength(-1.5); },
     [](Song& s) { EXPECT_EQ(s.getLength(), -1.5); }},
    {"genres",
     [](Song& s) {
       s.setGenres({"Heavy metal", "Stoner Rock"});
     },
     [](Song& s) {
       EXPECT_EQ(s.getGenres(), (Strings{"Heavy metal", "Stoner Rock"}));
     }},
    {"genres_empty", [](Song& s) { s.setGenres({}); },
     [](Song& s) { EXPECT_TRUE(s.getGenres().empty()); }},
    {"releaseDate", [](Song& s) { s.setReleaseDate("1970-09-18"); },
     [](Song& s) { EXPECT_EQ(s.getReleaseDate(), "1970-09-18"); }},
    {"releaseDate_empty", [](Song& s) { s.setReleaseDate(""); },
     [](Song& s) { EXPECT_EQ(s.getReleaseDate(), ""); }},
};

INSTANTIATE_TEST_SUITE_P(EachField, SongField, testing::ValuesIn(kFieldCases),
                         [](const testing::TestParamInfo<FieldCase>& info) {
                           // The label becomes the last part of the test's name, so it must be
                           // unique and made of letters, digits and underscores only;
                           // "genres_empty" is accepted, "genres order" would not be.
                           return info.param.label;
                         });

TEST(SongValue, SetterKeepsItsOwnCopyOfTheArgument) {
  Song song;
  Strings genres{"Rock"};
  song.setGenres(genres);
  // Were the song to refer to the caller's list, "Blues" would now show up in it.
  genres.push_back("Blues");
  EXPECT_EQ(song.getGenres(), Strings{"Rock"});
}

TEST(SongValue, CopiesAreIndependent) {
  Song original = kashmir();
  Song copy = original;
  // Changes a string, a list and a number in the copy, so that sharing of any of these kinds with
  // the original would show.
  copy.setName("Ten Years Gone");
  copy.setArtists({});
  copy.setTrackNum(7);
  EXPECT_EQ(original.getName(), "Kashmir");
  EXPECT_EQ(original.getArtists(), Strings{"Led Zeppelin"});
  EXPECT_EQ(original.getTrackNum(), 6);

  // Assignment replaces the values of an existing song, a separate path from the copy construction
  // above.
  Song assigned;
  assigned = original;
  EXPECT_TRUE(assigned == original);
  // This time the source changes after the copy, so independence is checked in the other direction
  // too.
  original.setAlbum("Houses of the Holy");
  EXPECT_EQ(assigned.getAlbum(), "Physical Graffiti");
}

TEST(SongValue, EqualityHoldsForEqualRecordsAndIsSymmetric) {
  EXPECT_TRUE(kashmir() == kashmir());
  // Two default songs are equal only if the default constructor gives the numbers a definite
  // value.
  EXPECT_TRUE(Song() == Song());
  EXPECT_FALSE(Song() == kashmir());
  EXPECT_FALSE(kashmir() == Song());
}

TEST(SongValue, EqualityTellsRecordsApartByEveryField) {
  // Each case differs from the reference in one field only, and by as little as possible.
  const std::vector<std::pair<std::string, std::function<void(Song&)>>> changes = {
      {"name", [](Song& s) { s.setName("kashmir"); }},
      {"album", [](Song& s) { s.setAlbum("Physical Graffiti "); }},
      {"artists",
       [](Song& s) {
         // The same artist twice: the first elements match, so only a comparison that looks at the
         // list's size tells them apart.
         s.setArtists({"Led Zeppelin", "Led Zeppelin"});
       }},
      {"trackNum", [](Song& s) { s.setTrackNum(-6); }},
      {"length", [](Song& s) { s.setLength(8.280001); }},
      {"genres order",
       [](Song& s) {
         // The same three genres with the first two swapped, so a comparison that ignored order
         // would wrongly find them equal.
         s.setGenres({"Hard Rock", "Rock", "Progressive Rock"});
       }},
      {"releaseDate", [](Song& s) { s.setReleaseDate("1975-02-25"); }},
  };
  const Song reference = kashmir();
  for (const auto& [field, change] : changes) {
    // A fresh sample for each entry keeps the changes from adding up, so a failure points to the
    // one field named in the message.
    Song other = kashmir();
    change(other);
    // Both orders are tried, since a comparison may treat its two sides differently.
    EXPECT_FALSE(reference == other) << field;
    EXPECT_FALSE(other == reference) << field;
  }
}

}  // namespace
