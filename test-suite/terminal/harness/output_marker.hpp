#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::terminal {

// A marker that the harness writes into the program's output stream, found there however the
// reads split it, and taken out before anything processes the output. Each marker is new, so
// that one given up on cannot be taken for a later one.
class OutputMarker {
 public:
  // Starts looking for a new marker; returns it, to be written.
  const std::string& start();
  // The output in the next read, with the marker taken out. Bytes that may be the marker's
  // beginning wait for the next read.
  std::string take(std::string_view read);
  // Stops looking; returns what was held back as maybe the marker's beginning.
  std::string stop();
  // Once found: how much output came before it, counted over every read taken.
  [[nodiscard]] std::optional<std::size_t> foundAfter() const { return found_after_; }

 private:
  std::string marker_;  // empty while not looking
  std::string held_back_;
  std::size_t output_ = 0;  // output given out so far
  int started_ = 0;
  std::optional<std::size_t> found_after_;
};

}  // namespace quorvel::terminal
