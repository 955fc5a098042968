#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>
#include <termios.h>
#include <vterm.h>

namespace quorvel::terminal {

using Millis = std::chrono::milliseconds;

// kDirect: the program leads the pty's session, as forkpty makes it. kShell: a supervising parent
// leads the session and the program runs in its own foreground process group, as under a shell,
// so that job control (Ctrl+Z) can stop it.
enum class JobControl { kDirect, kShell };

// What the process that leads the pty's session does with SIGHUP: the program itself, or under
// JobControl::kShell the supervising parent (the program then starts with the default).
enum class HangUp { kDefault, kIgnored, kBlocked };

// Runs a program in a pseudo-terminal and decodes everything it writes with libvterm, so tests
// can look at the screen a user would see. Its parts live in files named by job: the program's
// process (program_process.cpp), the decoded screen (vterm_screen.cpp), the terminal at the far
// end (far_end.cpp) and the shell's side of the pty (shell_side.cpp).
class PtyTerminal {
 public:
  PtyTerminal(const std::string& program, int cols, int rows, JobControl jobs = JobControl::kDirect,
              HangUp leader = HangUp::kDefault);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;
  PtyTerminal(PtyTerminal&&) = delete;
  PtyTerminal& operator=(PtyTerminal&&) = delete;

  // Reads whatever output arrives within the timeout; true if any bytes were read.
  bool pump(Millis timeout);

  // Keeps reading until the predicate holds on the screen or the timeout passes.
  bool waitFor(const std::function<bool(const PtyTerminal&)>& predicate, Millis timeout);
  bool waitForText(std::string_view text, Millis timeout);
  // Reads until no output came for `quiet`, but never longer than `limit`.
  void settle(Millis quiet = Millis(150), Millis limit = Millis(2000));

  void send(std::string_view bytes);
  void mousePress(int x, int y);  // 1-based, left button, SGR encoding
  void mouseRelease(int x, int y);
  void click(int x, int y);
  void mouseMove(int x, int y);
  void resize(int cols, int rows);
  void signal(int sig) const;
  // Closes the master side, as when the terminal window is closed: the slave side hangs up.
  void hangUp();

  // Waits for the process to end while draining its output; the wait status, if it ended.
  std::optional<int> waitExit(Millis timeout);
  // State letter of the program in /proc (R, S, T for stopped, ...), '?' once it is gone.
  [[nodiscard]] char programState() const;
  // Where each of the program's threads is, for failure messages: name, state, the kernel
  // function it waits in, the system call it is in and how often it slept over 100 ms (a thread
  // stuck in a wait does not), one thread a line.
  [[nodiscard]] std::string threadsReport() const;
  // Waits, draining output, until the program is in the given /proc state.
  bool waitState(char state, Millis timeout);
  // True while the child has not ended (a stopped program still counts as running).
  bool running();
  [[nodiscard]] pid_t programPid() const { return program_pid_; }
  // Read calls (read, readv, pread...) the program has made so far, all its threads together, as
  // /proc counts them; empty once it has gone.
  [[nodiscard]] std::optional<long long> readCalls() const;
  // Ends the program at once if it still runs. SIGKILL leaves it no time to write a report.
  void stop();
  // The sanitizer reports the program and its children wrote, with their file names, or empty.
  // Taking them is the caller's job: reports nobody took abort the test process when the
  // terminal goes, so that none is missed.
  std::string takeSanitizerReports();

  [[nodiscard]] int cols() const { return cols_; }
  [[nodiscard]] int rows() const { return rows_; }
  [[nodiscard]] std::string row(int index) const;  // UTF-8, trailing blanks kept
  [[nodiscard]] std::vector<std::string> screenRows() const;
  [[nodiscard]] std::string screenText() const;  // rows joined by '\n', for failure messages
  [[nodiscard]] bool contains(std::string_view text) const;
  // True when the cell is drawn in reverse video, as selected text is.
  [[nodiscard]] bool reversed(int row, int col) const;

  [[nodiscard]] bool altScreen() const { return alt_screen_; }
  [[nodiscard]] int mouseMode() const { return mouse_mode_; }
  [[nodiscard]] bool cursorVisible() const { return cursor_visible_; }
  [[nodiscard]] const std::string& rawLog() const { return raw_log_; }
  // True once the program has written these bytes, whether the terminal has processed them yet
  // or they still wait out the lag (see setLag).
  [[nodiscard]] bool programWrote(std::string_view bytes) const;

  // The terminal at the far end, as the user's own terminal behaves while the program leaves. By
  // default it processes output at once, answers requests and sends only what the test sends.
  //
  // Processes the program's output `lag` after it was written, as at the end of a slow link.
  void setLag(Millis lag) { lag_ = lag; }
  // Sends a mouse-motion report every 2 ms while any-motion tracking is on, as far as the terminal
  // has processed the program's output: the pointer keeps moving over the screen.
  void streamMotion(bool on) { stream_motion_ = on; }
  [[nodiscard]] int motionReportsSent() const { return motion_reports_; }
  // Whether requests (cursor position, device attributes) are answered once processed.
  void answerRequests(bool on) { answer_requests_ = on; }
  // Keeps the slave side open from now on, as the shell does: what the program leaves in the
  // terminal's input stays queued, and with echo on the kernel echoes what arrives.
  void holdSlave();
  // Reads what is queued in the terminal's input, whole lines or not, as the shell would.
  std::string takeQueuedInput();
  // The echo of a mouse report in the output (the program itself never writes one), with what
  // surrounds it, or empty.
  [[nodiscard]] std::string echoedReport() const;
  // When the child was seen to end.
  [[nodiscard]] std::chrono::steady_clock::time_point endedAt() const { return ended_at_; }

  // Terminal modes of the slave side as they were before the program ran.
  [[nodiscard]] const termios& initialModes() const { return initial_modes_; }
  // Current terminal modes of the slave side (the master reports the slave's).
  [[nodiscard]] termios currentModes() const;

 private:
  void openScreen();
  static int onTermProp(VTermProp prop, VTermValue* value, void* user);
  void feed(const char* data, std::size_t size);
  void answerQueries();
  void reap(int options);
  void readAvailable();
  // Does what is due: processes output whose lag has passed, sends a motion report.
  void runFarEnd();
  [[nodiscard]] std::chrono::steady_clock::time_point nextDue(
      std::chrono::steady_clock::time_point limit) const;
  [[nodiscard]] bool streaming() const;

  int master_ = -1;
  pid_t pid_ = -1;          // the child we wait for
  pid_t program_pid_ = -1;  // the program itself: the same as pid_ unless supervised
  int cols_;
  int rows_;
  bool eof_ = false;
  std::optional<int> exit_status_;
  VTerm* vterm_ = nullptr;
  VTermScreen* screen_ = nullptr;
  std::string raw_log_;
  bool alt_screen_ = false;
  int mouse_mode_ = 0;
  bool cursor_visible_ = true;
  termios initial_modes_{};
  std::chrono::steady_clock::time_point ended_at_{};

  struct Pending {
    std::chrono::steady_clock::time_point due;
    std::string bytes;
  };
  std::deque<Pending> pending_;  // read from the program, not yet processed
  std::size_t bytes_read_ = 0;
  Millis lag_{0};
  bool stream_motion_ = false;
  bool answer_requests_ = true;
  int motion_reports_ = 0;
  int motion_col_ = 0;
  std::chrono::steady_clock::time_point next_motion_{};
  int slave_ = -1;
  std::string report_dir_;  // where the program's sanitizer reports go, if it is sanitized
  bool reports_taken_ = false;
};

// Equality of the mode flags a full-screen program changes and must give back.
bool sameModes(const termios& a, const termios& b);
std::string describeModes(const termios& t);

}  // namespace quorvel::terminal
