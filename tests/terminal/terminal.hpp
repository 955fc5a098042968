#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <termios.h>

#include "answers.hpp"
#include "blocking_output.hpp"

namespace tty {

// What FTXUI writes as it leaves its screen, in its order: mouse reporting off, line wrap back on,
// the main screen back, the cursor shown.
inline constexpr std::string_view kLeaveScreen =
    "\x1b[?1006l\x1b[?1015l\x1b[?1003l\x1b[?1000l\x1b[?7h\x1b[?1049l\x1b[?25h";
inline constexpr std::string_view kMouseOff = kLeaveScreen.substr(0, kLeaveScreen.find("\x1b[?7h"));

// The terminal as the shell left it, and the modes the screen needs while it runs it. Standard
// input is the terminal when this is made; the descriptors it keeps stay the terminal's whatever
// standard input becomes meanwhile.
class Terminal {
 public:
  // Long enough for the round trip of a slow remote link (a mobile or satellite connection takes
  // several hundred milliseconds), short enough that leaving a terminal that never answers still
  // feels like leaving. Every terminal that reports the mouse also answers the request.
  static constexpr std::chrono::milliseconds kAnswerDeadline{1000};

  Terminal();
  // Gives the terminal back if that has not been done.
  ~Terminal();
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  Terminal(Terminal&&) = delete;
  Terminal& operator=(Terminal&&) = delete;

  // The terminal, read from.
  [[nodiscard]] int input() const { return input_; }
  // The terminal of standard output, opened again on a file of its own that never blocks, so that
  // a terminal that stops reading cannot hold the program; -1 when standard output is not a
  // terminal, which then answers no request.
  [[nodiscard]] int output() const { return output_; }
  // The shell's modes, unless they could not be read.
  [[nodiscard]] const termios* shellModes() const { return have_modes_ ? &shell_modes_ : nullptr; }

  // The screen's modes: raw input, no echo, no flow control, standard output blocking. The line
  // discipline still turns Ctrl+Z into SIGTSTP, so that a stop comes as a signal however it is
  // asked for; no other key makes a signal, and none flushes what is queued.
  void take();
  // Waits until the terminal has stopped sending mouse reports: turns them off and asks for the
  // device attributes, which the terminal answers only once it has processed everything written
  // before, and drops what it sends up to that answer (keys typed meanwhile included), or until the
  // deadline. Reads no further than an answer could end, so that what comes after it stays for the
  // shell. A cursor style reported meanwhile is noted in `style`. Nothing is asked of a terminal
  // that has hung up.
  void quiesce(CursorStyleReport& style);
  // Puts back the cursor style once the screen is left: the one the terminal reported, exactly;
  // where it reported none, its own reset where one is known, else the steady block that most
  // terminals start with (FTXUI, lacking a report, leaves a blinking one).
  void restoreCursorStyle(const CursorStyleReport& style);
  // The shell's modes and standard output's flags, as they were found.
  void giveBack();

 private:
  // Writes all of it, unless the terminal refuses it for longer than the answer's deadline.
  [[nodiscard]] bool write(std::string_view bytes) const;
  // Reads what the terminal has queued until the deadline, noting a cursor style on the way. All
  // of it came before anything written after, before the answer to a request: so it is read in
  // bulk, where the wait for the answer reads a few bytes at a time. A loaded machine may have let
  // tens of kilobytes of mouse reports pile up, more than those small reads get through in time.
  void dropQueued(CursorStyleReport& style, std::chrono::steady_clock::time_point deadline) const;
  [[nodiscard]] bool hungUp() const;

  int input_ = -1;
  int output_ = -1;
  termios shell_modes_{};
  bool have_modes_ = false;
  bool taken_ = false;
  std::optional<BlockingOutput> blocking_;
  // The terminal's own reset of the cursor style, if known.
  std::optional<std::string> style_reset_;
};

}  // namespace tty
