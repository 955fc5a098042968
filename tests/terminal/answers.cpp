#include "answers.hpp"

#include <string_view>

namespace tty {

bool DeviceAttributesAnswer::feed(char byte) {
  if (byte == '\x1b') {
    state_ = State::kEscape;
    return false;
  }
  const bool digit = byte >= '0' && byte <= '9';
  switch (state_) {
    case State::kEscape:
      state_ = byte == '[' ? State::kBracket : State::kNone;
      break;
    case State::kBracket:
      state_ = byte == '?' ? State::kQuestion : State::kNone;
      break;
    case State::kQuestion:
      state_ = digit ? State::kParameters : State::kNone;
      break;
    case State::kParameters:
      if (byte == 'c') {
        state_ = State::kNone;
        return true;
      }
      state_ = digit || byte == ';' ? State::kParameters : State::kNone;
      break;
    case State::kNone:
      break;
  }
  return false;
}

std::size_t DeviceAttributesAnswer::mostToRead() const {
  switch (state_) {
    case State::kNone:
      return 5;
    case State::kEscape:
      return 4;
    case State::kBracket:
      return 3;
    case State::kQuestion:
      return 2;
    case State::kParameters:
      return 1;
  }
  return 1;
}

void CursorStyleReport::feed(char byte) {
  // The fixed parts around Ps, which comes at kValueAt.
  static constexpr std::string_view kForm = "\x1bP1$r q\x1b\\";
  static constexpr std::size_t kValueAt = 5;
  const bool digit = byte >= '0' && byte <= '9';
  if (matched_ == kValueAt && digit && value_ < 10) {
    value_ = (value_ < 0 ? 0 : value_ * 10) + (byte - '0');
    return;
  }
  if (byte == kForm[matched_]) {
    if (++matched_ == kForm.size()) {
      // An empty Ps means 0, as in the request that sets the style.
      style_ = value_ < 0 ? 0 : value_;
      matched_ = 0;
      value_ = -1;
    }
    return;
  }
  // Anything else starts over, at this byte if it can begin a report.
  matched_ = byte == kForm[0] ? 1 : 0;
  value_ = -1;
}

}  // namespace tty
