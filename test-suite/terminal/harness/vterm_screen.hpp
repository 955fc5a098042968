#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <vterm.h>

namespace quorvel::terminal {

// The terminal at the far end as libvterm keeps it: the screen a user would see, the modes the
// program has set, and what the terminal sends back, answers to requests and mouse reports,
// encoded as those modes say. It only knows the output it was given; the pty is PtyTerminal's.
class VtermScreen {
 public:
  VtermScreen(int cols, int rows);
  ~VtermScreen();
  VtermScreen(const VtermScreen&) = delete;
  VtermScreen& operator=(const VtermScreen&) = delete;
  VtermScreen(VtermScreen&&) = delete;
  VtermScreen& operator=(VtermScreen&&) = delete;

  // Processes the program's output; returns what the terminal answers to the requests in it.
  std::string process(std::string_view output);
  // Processes output from before the program, which it does not answer and does not log.
  void processEarlier(std::string_view output);
  void resize(int cols, int rows);

  // The reports the terminal sends as the pointer moves to column x, row y (1-based), and as the
  // left button goes down or up there: SGR reports (ESC [ < button ; x ; y, then M, or m for a
  // release) once the program has asked for them, with the button code 32 higher for motion, 35
  // for motion with no button held. Empty where the terminal reports nothing: mouse reporting
  // off, or the pointer already there.
  std::string mouseMove(int x, int y);
  std::string mouseButton(bool pressed);

  [[nodiscard]] int cols() const { return cols_; }
  [[nodiscard]] int rows() const { return rows_; }
  [[nodiscard]] std::string row(int index) const;  // UTF-8, trailing blanks kept
  [[nodiscard]] std::vector<std::string> screenRows() const;
  [[nodiscard]] std::string screenText() const;  // rows joined by '\n', for failure messages
  [[nodiscard]] bool contains(std::string_view text) const;
  // True when the cell is drawn in reverse video, as selected text is.
  [[nodiscard]] bool reversed(int row, int col) const;

  [[nodiscard]] bool altScreen() const { return alt_screen_; }
  [[nodiscard]] int mouseMode() const { return mouse_mode_; }  // a VTERM_PROP_MOUSE_ value
  [[nodiscard]] bool cursorVisible() const { return cursor_visible_; }
  // The cursor's style as DECSCUSR sets it: a VTERM_PROP_CURSORSHAPE_ value, and blinking or not.
  [[nodiscard]] int cursorShape() const { return cursor_shape_; }
  [[nodiscard]] bool cursorBlinking() const { return cursor_blinking_; }
  // All the output processed so far.
  [[nodiscard]] const std::string& rawLog() const { return raw_log_; }

 private:
  static int onTermProp(VTermProp prop, VTermValue* value, void* user);
  // What libvterm has to send since the last call.
  std::string takeOutput();

  int cols_;
  int rows_;
  VTerm* vterm_;
  VTermScreen* screen_;  // owned by vterm_
  std::string raw_log_;
  bool alt_screen_ = false;
  int mouse_mode_ = VTERM_PROP_MOUSE_NONE;
  bool cursor_visible_ = true;
  int cursor_shape_ = VTERM_PROP_CURSORSHAPE_BLOCK;
  bool cursor_blinking_ = true;
};

}  // namespace quorvel::terminal
