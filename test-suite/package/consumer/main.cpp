// Round-trips a Song through the installed library; exits non-zero on any mismatch.
#include <iostream>
#include <string>
#include <vector>

#include <quorvel/song.hpp>

int main() {
  const std::vector<std::string> artists{"Black Sabbath"};
  const std::vector<std::string> genres{"Heavy metal", "Stoner Rock"};
  Song song;
  song.setName("War Pigs");
  song.setAlbum("Paranoid");
  song.setArtists(artists);
  song.setTrackNum(1);
  // The same literal goes to the constructor below, so the exact comparison of doubles holds.
  song.setLength(7.57);
  song.setGenres(genres);
  song.setReleaseDate("1970-09-18");

  const Song expected("War Pigs", "Paranoid", artists, 1, 7.57, genres, "1970-09-18");
  Song copy = song;
  // The last term guards against an operator== that calls any two songs equal: a copy holding "War
  // Pigs" must differ from an empty Song.
  const bool ok = copy == expected && copy.getName() == "War Pigs" && copy.getGenres() == genres &&
                  copy.getTrackNum() == 1 && !(copy == Song());
  std::cout << (ok ? "round trip ok" : "round trip FAILED") << '\n';
  // The exit status carries the result, so a caller need not read the text.
  return ok ? 0 : 1;
}
