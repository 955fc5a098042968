// A stand-in for the record library that writes every call it receives straight to standard
// output, unbuffered, so that the order of calls and report lines on the output is the real one.
// It is built as a library of the same name and SONAME, which the program loads in its place.
//
// QUORVEL_DOUBLE_THROW_ON=<operation> makes that operation throw, to show what the report keeps
// when the record library fails.
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include <unistd.h>

#include <quorvel/song.hpp>

namespace {

std::string quoted(const std::string& s) { return '"' + s + '"'; }

std::string quoted(const std::vector<std::string>& v) {
  std::string out = "[";
  for (size_t i = 0; i < v.size(); ++i) {
    out += (i == 0 ? "" : ",") + quoted(v[i]);
  }
  return out + "]";
}

std::string quoted(int n) { return std::to_string(n); }

std::string quoted(double d) {
  std::ostringstream os;
  os << d;
  return os.str();
}

void log(const std::string& operation, const std::string& args = "") {
  const std::string line = "call " + operation + "(" + args + ")\n";
  // write(2) bypasses every stream buffer; a partial write is not expected on a pipe this small.
  [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, line.data(), line.size());
  const char* failing = std::getenv("QUORVEL_DOUBLE_THROW_ON");
  if (failing != nullptr && operation == failing) {
    throw std::runtime_error("record library failure in " + operation);
  }
}

template <typename... T>
std::string join(const T&... values) {
  std::string out;
  ((out += (out.empty() ? "" : ",") + quoted(values)), ...);
  return out;
}

}  // namespace

Song::Song() : trackNum(0), length(0.0) { log("Song"); }

Song::Song(const std::string& name, const std::string& album,
           const std::vector<std::string>& artists, int trackNum, double length,
           const std::vector<std::string>& genres, const std::string& releaseDate)
    : name(name),
      album(album),
      artists(artists),
      trackNum(trackNum),
      length(length),
      genres(genres),
      releaseDate(releaseDate) {
  log("Song", join(name, album, artists, trackNum, length, genres, releaseDate));
}

// The setters only log: what the getters hand back stays empty, and the report must not depend on
// it.
// NOLINTBEGIN(readability-convert-member-functions-to-static)
void Song::setName(const std::string& name) { log("setName", join(name)); }
void Song::setAlbum(const std::string& album) { log("setAlbum", join(album)); }
void Song::setArtists(const std::vector<std::string>& artists) { log("setArtists", join(artists)); }
void Song::setTrackNum(int trackNum) { log("setTrackNum", join(trackNum)); }
void Song::setLength(double length) { log("setLength", join(length)); }
void Song::setGenres(const std::vector<std::string>& genres) { log("setGenres", join(genres)); }
void Song::setReleaseDate(const std::string& releaseDate) {
  log("setReleaseDate", join(releaseDate));
}

const std::string& Song::getName() {
  log("getName");
  return name;
}
const std::string& Song::getAlbum() {
  log("getAlbum");
  return album;
}
const std::vector<std::string>& Song::getArtists() {
  log("getArtists");
  return artists;
}
int Song::getTrackNum() {
  log("getTrackNum");
  return trackNum;
}
double Song::getLength() {
  log("getLength");
  return length;
}
// NOLINTEND(readability-convert-member-functions-to-static)
const std::vector<std::string>& Song::getGenres() {
  log("getGenres");
  return genres;
}
const std::string& Song::getReleaseDate() {
  log("getReleaseDate");
  return releaseDate;
}

bool Song::operator==(const Song& /*other*/) const {
  log("operator==");
  return false;
}
