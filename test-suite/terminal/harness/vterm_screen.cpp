// The screen as a user would see it: libvterm decodes what the program writes, and the tests read
// its cells and modes.
#include <algorithm>
#include <cstdint>

#include "pty_terminal.hpp"

namespace quorvel::terminal {
namespace {

void appendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

void PtyTerminal::openScreen() {
  vterm_ = vterm_new(rows_, cols_);
  vterm_set_utf8(vterm_, 1);
  screen_ = vterm_obtain_screen(vterm_);
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &PtyTerminal::onTermProp;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  vterm_screen_enable_altscreen(screen_, 1);
  vterm_screen_reset(screen_, 1);
}

int PtyTerminal::onTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<PtyTerminal*>(user);
  switch (prop) {
    case VTERM_PROP_ALTSCREEN:
      self->alt_screen_ = value->boolean != 0;
      break;
    case VTERM_PROP_MOUSE:
      self->mouse_mode_ = value->number;
      break;
    case VTERM_PROP_CURSORVISIBLE:
      self->cursor_visible_ = value->boolean != 0;
      break;
    default:
      break;
  }
  return 1;
}

void PtyTerminal::feed(const char* data, std::size_t size) {
  raw_log_.append(data, size);
  vterm_input_write(vterm_, data, size);
  vterm_screen_flush_damage(screen_);
  answerQueries();
}

std::string PtyTerminal::row(int index) const {
  std::string out;
  VTermScreenCell cell{};
  for (int col = 0; col < cols_;) {
    vterm_screen_get_cell(screen_, VTermPos{index, col}, &cell);
    if (cell.chars[0] == 0) {
      out += ' ';                                             // never written
    } else if (cell.chars[0] != static_cast<uint32_t>(-1)) {  // -1: right half of a wide glyph
      for (std::size_t i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        appendUtf8(out, cell.chars[i]);
      }
    }
    col += std::max(1, static_cast<int>(cell.width));
  }
  return out;
}

std::vector<std::string> PtyTerminal::screenRows() const {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(rows_));
  for (int r = 0; r < rows_; ++r) {
    out.push_back(row(r));
  }
  return out;
}

std::string PtyTerminal::screenText() const {
  std::string out;
  for (const auto& line : screenRows()) {
    out += line;
    out += "|\n";  // marks the right edge, so trailing blanks show
  }
  return out;
}

bool PtyTerminal::contains(std::string_view text) const {
  for (int r = 0; r < rows_; ++r) {
    if (row(r).find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool PtyTerminal::reversed(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  return cell.attrs.reverse != 0;
}

}  // namespace quorvel::terminal
