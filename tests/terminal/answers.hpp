#pragma once
// Recognisers of the terminal's answers among everything else it sends (keys, mouse reports), fed
// one byte at a time, so that an answer split across reads is still seen.

#include <cstddef>
#include <optional>

namespace tty {

// The answer to a primary device attributes request, ESC [ ? Ps ; ... c. Mouse reports and keys
// end in letters too, so only that exact form counts.
class DeviceAttributesAnswer {
 public:
  // True on the byte that completes an answer.
  bool feed(char byte);
  // How many bytes may be read at once without reading past the end of an answer: as many as the
  // shortest answer still needs from here (ESC [ ? 1 c is five), and at least one.
  [[nodiscard]] std::size_t mostToRead() const;

 private:
  enum class State { kNone, kEscape, kBracket, kQuestion, kParameters };
  State state_ = State::kNone;
};

// The answer to a request for the cursor style (DECRQSS for DECSCUSR), ESC P 1 $ r Ps SP q ESC \,
// from a terminal that can tell it. A terminal that cannot answers ESC P 0 $ r ESC \, or nothing.
class CursorStyleReport {
 public:
  void feed(char byte);
  // The style of the last whole report (Ps: 0 to 6), if one has come.
  [[nodiscard]] std::optional<int> style() const { return style_; }

 private:
  std::size_t matched_ = 0;  // bytes of the report's fixed parts matched so far
  int value_ = -1;           // its Ps so far, -1 before the first digit
  std::optional<int> style_;
};

}  // namespace tty
