/*
 * Keeps a song's values by copying them in through the constructor or the setters, hands them back
 * unchanged through the getters, and compares two songs value by value.
 */
#include <quorvel/song.hpp>

// The two numbers have no initializer in the class, so leaving them out here would make them
// indeterminate.
Song::Song() : trackNum(0), length(0.0) {}

Song::Song(const std::string& name, const std::string& album,
           const std::vector<std::string>& artists, int trackNum, double length,
           const std::vector<std::string>& genres, const std::string& releaseDate)
    : name(name),
      album(album),
      artists(artists),
      trackNum(trackNum),
      length(length),
      genres(genres),
      releaseDate(releaseDate) {}

void Song::setName(const std::string& name) { this->name = name; }
void Song::setAlbum(const std::string& album) { this->album = album; }
void Song::setArtists(const std::vector<std::string>& artists) { this->artists = artists; }
// The parameter hides the member: without this-> the argument would be assigned to itself and the
// song would keep its old number.
void Song::setTrackNum(int trackNum) { this->trackNum = trackNum; }
void Song::setLength(double length) { this->length = length; }
void Song::setGenres(const std::vector<std::string>& genres) { this->genres = genres; }
void Song::setReleaseDate(const std::string& releaseDate) { this->releaseDate = releaseDate; }

// The reference points into the song, so it must not outlive it and shows later setName calls.
const std::string& Song::getName() { return name; }
const std::string& Song::getAlbum() { return album; }
const std::vector<std::string>& Song::getArtists() { return artists; }
int Song::getTrackNum() { return trackNum; }
double Song::getLength() { return length; }
const std::vector<std::string>& Song::getGenres() { return genres; }
const std::string& Song::getReleaseDate() { return releaseDate; }

bool Song::operator==(const Song& other) const {
  // Lengths must match exactly, so 8.28 and 8.280001 differ; the order of artists and genres
  // counts too.
  return name == other.name && album == other.album && artists == other.artists &&
         trackNum == other.trackNum && length == other.length && genres == other.genres &&
         releaseDate == other.releaseDate;
}
