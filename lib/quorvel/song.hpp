#pragma once

#include <string>
#include <vector>

#include <quorvel/export.hpp>

// One song of the music library. Values are stored as given; none is checked or converted.
class QUORVEL_EXPORT Song {
 private:
  std::string name;
  std::string album;
  std::vector<std::string> artists;
  int trackNum;
  // Minutes and seconds written as one number, minutes before the point and seconds as the two
  // digits after it: 8.28 is 8 min 28 s, not 8.28 minutes.
  double length;
  std::vector<std::string> genres;
  // ISO 8601 calendar date as text, "YYYY-MM-DD", e.g. "1975-02-24".
  std::string releaseDate;

 public:
  Song();
  Song(const std::string& name, const std::string& album, const std::vector<std::string>& artists,
       int trackNum, double length, const std::vector<std::string>& genres,
       const std::string& releaseDate);

  void setName(const std::string& name);
  void setAlbum(const std::string& album);
  void setArtists(const std::vector<std::string>& artists);
  void setTrackNum(int trackNum);
  void setLength(double length);  // minutes.seconds, see `length`
  void setGenres(const std::vector<std::string>& genres);
  void setReleaseDate(const std::string& releaseDate);  // "YYYY-MM-DD"

  // The getters are deliberately not const: callers of this library rely on that signature.
  const std::string& getName();
  const std::string& getAlbum();
  const std::vector<std::string>& getArtists();
  int getTrackNum();
  double getLength();  // minutes.seconds
  const std::vector<std::string>& getGenres();
  const std::string& getReleaseDate();  // "YYYY-MM-DD"

  bool operator==(const Song& other) const;
};
