// The harness's marker in the program's output (see catchUp).
#include "output_marker.hpp"

#include <algorithm>

namespace quorvel::terminal {

const std::string& OutputMarker::start() {
  // A string the terminal would ignore, should it ever get through: a device control string.
  marker_ = "\x1bPquorvel-harness-" + std::to_string(++started_) + "\x1b\\";
  found_after_.reset();
  return marker_;
}

std::string OutputMarker::take(std::string_view read) {
  std::string data = std::move(held_back_);
  held_back_.clear();
  data.append(read);
  if (!marker_.empty()) {
    const std::size_t at = data.find(marker_);
    if (at != std::string::npos) {
      data.erase(at, marker_.size());
      found_after_ = output_ + at;
      marker_.clear();
    } else {
      // The longest end of the read that the marker begins with.
      for (std::size_t keep = std::min(marker_.size() - 1, data.size()); keep > 0; --keep) {
        if (data.compare(data.size() - keep, keep, marker_, 0, keep) == 0) {
          held_back_ = data.substr(data.size() - keep);
          data.resize(data.size() - keep);
          break;
        }
      }
    }
  }
  output_ += data.size();
  return data;
}

std::string OutputMarker::stop() {
  marker_.clear();
  return take({});
}

}  // namespace quorvel::terminal
