// The screen as a user would see it: libvterm decodes what the program writes, and the tests read
// its cells and modes; it also encodes what the terminal sends back.
#include <algorithm>
#include <array>
#include <cstdint>

#include "vterm_screen.hpp"

namespace quorvel::terminal {
namespace {

// Output enters through process() or processEarlier(); while libvterm parses it, the cells change
// and onTermProp copies the modes into the fields that the getters return. What libvterm wants to
// send back gathers in its own buffer, and takeOutput() empties that, so the answers or reports go
// to the caller whose call brought them about. Reading goes the other way: row() turns cells back
// into UTF-8, and screenRows(), screenText() and contains() build on it.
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

VtermScreen::VtermScreen(int cols, int rows)
    : cols_(cols),
      rows_(rows),
      vterm_(vterm_new(rows, cols)),
      screen_(vterm_obtain_screen(vterm_)) {
  vterm_set_utf8(vterm_, 1);
  // Static because libvterm keeps the pointer, not a copy. All screens share the table; the `this`
  // passed with it tells them apart.
  static const VTermScreenCallbacks callbacks = [] {
    VTermScreenCallbacks c{};
    c.settermprop = &VtermScreen::onTermProp;
    return c;
  }();
  vterm_screen_set_callbacks(screen_, &callbacks, this);
  // Without this libvterm refuses the switch to the alternate screen, and alt_screen_ would stay
  // false.
  vterm_screen_enable_altscreen(screen_, 1);
  // Comes after the callbacks are set, so that the cursor properties the reset establishes reach
  // the fields.
  vterm_screen_reset(screen_, 1);
}

VtermScreen::~VtermScreen() { vterm_free(vterm_); }

int VtermScreen::onTermProp(VTermProp prop, VTermValue* value, void* user) {
  auto* self = static_cast<VtermScreen*>(user);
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
    case VTERM_PROP_CURSORSHAPE:
      self->cursor_shape_ = value->number;
      break;
    case VTERM_PROP_CURSORBLINK:
      self->cursor_blinking_ = value->boolean != 0;
      break;
    default:
      break;
  }
  // Accepts the change, also for properties not kept here; on 0 libvterm would not store the new
  // value.
  return 1;
}

std::string VtermScreen::takeOutput() {
  std::string out;
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  // Reading removes what it returns, so this goes on until nothing is left, however much exceeds
  // one buffer.
  while ((n = vterm_output_read(vterm_, buffer.data(), buffer.size())) > 0) {
    out.append(buffer.data(), n);
  }
  return out;
}

std::string VtermScreen::process(std::string_view output) {
  raw_log_.append(output);
  vterm_input_write(vterm_, output.data(), output.size());
  vterm_screen_flush_damage(screen_);
  // A request split over two chunks is answered by the call that completes it, as libvterm keeps
  // its parser's state between writes.
  return takeOutput();
}

void VtermScreen::processEarlier(std::string_view output) {
  vterm_input_write(vterm_, output.data(), output.size());
  vterm_screen_flush_damage(screen_);
  // Left in the buffer, these answers would come out of the next process() as if the program had
  // asked.
  static_cast<void>(takeOutput());
}

void VtermScreen::resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  // libvterm takes rows before columns, here as in its positions, the reverse of this class's
  // order.
  vterm_set_size(vterm_, rows, cols);
}

// libvterm encodes the reports itself, as a terminal does, and keeps the pointer's place and the
// buttons held: a press after a move is reported where the pointer went.
std::string VtermScreen::mouseMove(int x, int y) {
  // From 1-based column and row to 0-based row and column: (5, 3) becomes row 2, column 4.
  vterm_mouse_move(vterm_, y - 1, x - 1, VTERM_MOD_NONE);
  return takeOutput();
}

std::string VtermScreen::mouseButton(bool pressed) {
  vterm_mouse_button(vterm_, 1, pressed, VTERM_MOD_NONE);
  return takeOutput();
}

std::string VtermScreen::row(int index) const {
  std::string out;
  VTermScreenCell cell{};
  for (int col = 0; col < cols_;) {
    // The index is 0-based, unlike mouseMove's coordinates.
    vterm_screen_get_cell(screen_, VTermPos{index, col}, &cell);
    if (cell.chars[0] == 0) {
      out += ' ';                                             // never written
    } else if (cell.chars[0] != static_cast<uint32_t>(-1)) {  // -1: right half of a wide glyph
      // A cell holds a base character and its combining marks, ended by a 0 only if there is room,
      // hence the bound.
      for (std::size_t i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i] != 0; ++i) {
        appendUtf8(out, cell.chars[i]);
      }
    }
    // A wide glyph steps over its right half; the minimum of 1 keeps a width of 0 from stalling
    // the loop.
    col += std::max(1, static_cast<int>(cell.width));
  }
  return out;
}

std::vector<std::string> VtermScreen::screenRows() const {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(rows_));
  for (int r = 0; r < rows_; ++r) {
    out.push_back(row(r));
  }
  return out;
}

std::string VtermScreen::screenText() const {
  std::string out;
  for (const auto& line : screenRows()) {
    out += line;
    out += "|\n";  // marks the right edge, so trailing blanks show
  }
  return out;
}

bool VtermScreen::contains(std::string_view text) const {
  for (int r = 0; r < rows_; ++r) {
    // Text is matched within one row, so a phrase wrapped onto the next is not found.
    if (row(r).find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

bool VtermScreen::reversed(int row, int col) const {
  VTermScreenCell cell{};
  vterm_screen_get_cell(screen_, VTermPos{row, col}, &cell);
  return cell.attrs.reverse != 0;
}

}  // namespace quorvel::terminal
