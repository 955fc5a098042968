#pragma once

#include <string>
#include <vector>

#include <quorvel/export.hpp>

// One song of the music library.
class QUORVEL_EXPORT Song {
 private:
  std::string name;
  std::string album;
  std::vector<std::string> artists;
  int trackNum;
  double length;
  std::vector<std::string> genres;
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
  void setLength(double length);
  void setGenres(const std::vector<std::string>& genres);
  void setReleaseDate(const std::string& releaseDate);

  // The getters are deliberately not const: callers of this library rely on that signature.
  const std::string& getName();
  const std::string& getAlbum();
  const std::vector<std::string>& getArtists();
  int getTrackNum();
  double getLength();
  const std::vector<std::string>& getGenres();
  const std::string& getReleaseDate();

  bool operator==(const Song& other) const;
};
