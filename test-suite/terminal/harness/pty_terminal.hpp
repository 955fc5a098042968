#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/types.h>
#include <termios.h>

#include "deadline.hpp"
#include "output_marker.hpp"
#include "transcript.hpp"
#include "vterm_screen.hpp"

namespace quorvel::terminal {

using Millis = std::chrono::milliseconds;

// kDirect: the program leads the pty's session, as forkpty makes it. kShell: a supervising parent
// leads the session and the program runs in its own foreground process group, as under a shell,
// so that job control (Ctrl+Z) can stop it.
enum class JobControl { kDirect, kShell };

// What the process that leads the pty's session does with SIGHUP: the program itself, or under
// JobControl::kShell the supervising parent (the program then starts with the default).
enum class HangUp { kDefault, kIgnored, kBlocked };

// Under JobControl::kShell the test and the supervising parent speak in single bytes: the test's
// job-control verbs, and the parent's notices.
namespace job_control {
inline constexpr char kBackground = 'b';
inline constexpr char kForeground = 'f';
inline constexpr char kStopped = 'T';  // the program has stopped
inline constexpr char kDone = 'D';     // the verb is carried out
inline constexpr char kFailed = 'F';   // the verb could not be
}  // namespace job_control

// Runs a program in a pseudo-terminal and plays the terminal at the far end, so that tests can
// look at the screen a user would see (VtermScreen, in vterm_screen.cpp). Its own members are
// defined by part: the program's process (program_process.cpp: starting it, its end and its
// stops, what /proc tells), the far end (far_end.cpp: reading and processing the output, the
// waits, and what the user sends: keys, mouse reports, sizes, the hang-up), and the shell's side
// of the pty (shell_side.cpp: the slave side kept open, what is left queued there, the modes).
//
// The waits are on events, all in one poll: the program's output, its end (a pidfd), its stops
// (the supervising parent's notices), and the far end's own due times (lagging output, motion
// reports). Only pause waits a fixed time, and says so.
class PtyTerminal {
 public:
  PtyTerminal(const std::string& program, int cols, int rows, JobControl jobs = JobControl::kDirect,
              HangUp leader = HangUp::kDefault);
  ~PtyTerminal();
  PtyTerminal(const PtyTerminal&) = delete;
  PtyTerminal& operator=(const PtyTerminal&) = delete;
  PtyTerminal(PtyTerminal&&) = delete;
  PtyTerminal& operator=(PtyTerminal&&) = delete;

  // The program.
  //
  // Waits for the program to end while processing its output; the wait status, if it ended. The
  // screen is then as the program left it: everything it wrote before its end has been processed
  // (see catchUp).
  std::optional<int> waitExit(Millis timeout);
  // True while the child has not ended (a stopped program still counts as running).
  bool running();
  void signal(int sig);
  // The program's threads other than its first, the loop's, that do not block `sig`, in the order
  // they were started: a sanitizer's own thread blocks every signal.
  [[nodiscard]] std::vector<pid_t> otherThreads(int sig) const;
  // Sends `sig` to that one thread alone, as tgkill does (a debugger, a supervisor).
  void signalThread(pid_t thread, int sig);
  // Time the program's threads have spent running so far, all together; empty once it has gone.
  [[nodiscard]] std::optional<std::chrono::nanoseconds> cpuTime() const;
  // Ends the program at once if it still runs: SIGKILL, which leaves it no time to write a report.
  void kill();
  // A deadline for a wait on the program that does not count the time it waited for a processor
  // (deadline.hpp). Every wait here keeps one.
  [[nodiscard]] Deadline deadline(Millis timeout) const { return {program_pid_, timeout}; }
  // State letter of the program in /proc (R, S, T for stopped, ...), '?' once it is gone.
  [[nodiscard]] char programState() const;
  // Waits, processing output, until the program has stopped (its state T), as its supervising
  // parent sees it: under JobControl::kShell only, where job control can stop it.
  bool waitStopped(Millis timeout);
  // Where each of the program's threads is, for failure messages: name, state, the kernel
  // function it waits in, the system call it is in and how often it slept over 100 ms (a thread
  // stuck in a wait does not), one thread a line.
  [[nodiscard]] std::string threadsReport() const;
  // Read calls (read, readv, pread...) the program has made so far, all its threads together, as
  // /proc counts them; empty once it has gone.
  [[nodiscard]] std::optional<long long> readCalls() const;
  // When the child was seen to end.
  [[nodiscard]] std::chrono::steady_clock::time_point endedAt() const { return ended_at_; }
  // The sanitizer reports the program and its children wrote, with their file names, or empty.
  // Taking them is the caller's job: reports nobody took abort the test process when the
  // terminal goes, so that none is missed.
  std::string takeSanitizerReports();

  // What went through the pty so far, in order (transcript.hpp).
  [[nodiscard]] const Transcript& transcript() const { return transcript_; }

  // The far end: the screen, and waiting for it.
  [[nodiscard]] const VtermScreen& screen() const { return screen_; }
  using ScreenCheck = std::function<bool(const VtermScreen&)>;
  // Processes output until the check holds on the screen (true), or the timeout passes or no more
  // output can come (false). The check is made again whenever anything has happened.
  bool waitFor(const ScreenCheck& check, Millis timeout);
  // Processes everything the program has written so far, for a program that has stopped or
  // ended: the output is ordered up to a marker the harness writes through the slave side after
  // it, or up to the end of the output once the program has gone and the slave side is not held.
  // False if that did not arrive and get processed within the timeout.
  bool catchUp(Millis timeout);
  // Carries on as the far end for a fixed time. Only for waits whose length is the point, as
  // pauses between the user's keys are; an effect is waited for with waitFor.
  void pause(Millis duration);

  // The far end: what the user sends.
  void send(std::string_view bytes);
  // The pointer moves to column x, row y (1-based), and the left button goes down or up there:
  // reports as the terminal encodes them for the modes the program set (VtermScreen), nothing
  // while it asked for none.
  void mouseMove(int x, int y);
  // The pointer moves up to `moves` cells along row y, wrapping at the right edge, as fast as the
  // terminal can send the reports: the program's output read first, then a report a write until
  // the input queue is full or mouse reporting is off. The moves made.
  int mouseSweep(int y, int moves);
  void mousePress(int x, int y);
  void mouseRelease(int x, int y);
  void click(int x, int y);
  void resize(int cols, int rows);
  // Sizes one after the other, as fast as the pty takes them, as while the user drags the
  // window's edge: the program gets a SIGWINCH for each, and the screen takes only the last.
  void resizeInTurn(const std::vector<std::pair<int, int>>& sizes);
  // Closes the master side, as when the terminal window is closed: the slave side hangs up.
  void hangUp();

  // The far end: how it behaves. By default it processes output at once, answers requests and
  // sends only what the test sends, as the user's own terminal does while the program leaves.
  //
  // Processes the program's output `lag` after it was written, as at the end of a slow link.
  void setLag(Millis lag) { lag_ = lag; }
  // Sends a mouse-motion report every 2 ms while any-motion tracking is on, as far as the terminal
  // has processed the program's output, and while it has read all there is: the pointer keeps
  // moving over the screen.
  void streamMotion(bool on) { stream_motion_ = on; }
  [[nodiscard]] int motionReportsSent() const { return motion_reports_; }
  // Whether requests (cursor position, device attributes) are answered once processed.
  void answerRequests(bool on) { answer_requests_ = on; }
  // Whether status-string requests (DECRQSS, ESC P $ q ... ESC \) are answered, while the others
  // still are: a terminal that knows none sends nothing back for them.
  void answerStatusRequests(bool on) { answer_status_requests_ = on; }
  // Whether device control strings (ESC P ... ESC \) are parsed. A terminal that parses none
  // (qterminal) drops the ESC P and the terminator and prints the string between them.
  void parseControlStrings(bool on) { parse_control_strings_ = on; }
  // Output that earlier programs wrote to this terminal, processed before any of the program's:
  // the state they left it in (a cursor style, say). Not the program's, so not in rawLog.
  void earlierOutput(std::string_view bytes);
  // True once the program has written these bytes, whether the terminal has processed them yet
  // or they still wait out the lag.
  [[nodiscard]] bool programWrote(std::string_view bytes) const;
  // Reads nothing from the program while paused, as a terminal that has fallen behind: what the
  // program writes fills the pty's buffer, and then its writes block, or fail if non-blocking.
  void pauseReading(bool paused) { reading_paused_ = paused; }
  // True while that buffer is full: the program's next write would block or fail.
  [[nodiscard]] bool outputBufferFull() const;

  // The shell's side.
  //
  // Keeps the slave side open from now on, as the shell does: what the program leaves in the
  // terminal's input stays queued, and with echo on the kernel echoes what arrives.
  void holdSlave();
  // Reads what is queued in the terminal's input, whole lines or not, as the shell would.
  std::string takeQueuedInput();
  // The echo of a mouse report in the output (the program itself never writes one), with what
  // surrounds it, or empty.
  [[nodiscard]] std::string echoedReport() const;
  // Terminal modes of the slave side as they were before the program ran.
  [[nodiscard]] const termios& initialModes() const { return initial_modes_; }
  // Current terminal modes of the slave side (the master reports the slave's).
  [[nodiscard]] termios currentModes() const;
  // The shell's job control, under JobControl::kShell. bg: the shell takes the terminal for
  // itself and continues the program in the background; fg: the terminal goes to the program's
  // group, which is continued. True once the supervising parent has done it.
  bool bg(Millis timeout);
  bool fg(Millis timeout);

 private:
  using Clock = std::chrono::steady_clock;

  void reap(int options);
  // Waits until output arrives, the program's end shows or the far end has something due, but
  // not past `until`, then does what is due; true if anything happened that a check may see.
  // With `to_send`, a chance to write to the master ends the wait too.
  bool step(Clock::time_point until, bool to_send = false);
  void readAvailable();
  // The program's output, the harness's marker taken out: processed now or, with a lag, later.
  void received(std::string output);
  void process(std::string_view bytes);
  // The bytes as a far end that parses no control strings takes them.
  std::string unparsedControlStrings(std::string_view bytes);
  // Does what is due: processes output whose lag has passed, sends a motion report. True if it
  // did anything.
  bool runFarEnd();
  // Writes a mouse report in one write and notes it as `kind`; false for an empty report, or one
  // that the input queue did not take whole.
  bool sendReport(const std::string& report, Transcript::Kind kind);
  [[nodiscard]] Clock::time_point nextDue(Clock::time_point limit) const;
  [[nodiscard]] bool streaming() const;
  // The program has written what the far end has not read yet.
  [[nodiscard]] bool outputWaiting() const;
  [[nodiscard]] bool outputEnded() const { return eof_ && pending_.empty(); }
  [[nodiscard]] bool caughtUp() const;
  bool jobControl(char verb, Millis timeout);

  // The program.
  pid_t pid_ = -1;          // the child we wait for
  pid_t program_pid_ = -1;  // the program itself: the same as pid_ unless supervised
  int pidfd_ = -1;          // pid_'s, readable once it has ended; closed once reaped
  std::optional<int> exit_status_;
  Clock::time_point ended_at_{};
  bool supervised_;    // under JobControl::kShell
  int notices_ = -1;   // the supervising parent's notices of stops and verbs done
  int commands_ = -1;  // the job-control verbs to it
  int verbs_answered_ = 0;
  bool last_verb_done_ = false;
  std::string report_dir_;  // where the program's sanitizer reports go, if it is sanitized
  bool reports_taken_ = false;

  // The far end.
  int master_ = -1;
  bool eof_ = false;
  VtermScreen screen_;
  struct Pending {
    Clock::time_point due;
    std::string bytes;
  };
  std::deque<Pending> pending_;  // read from the program, not yet processed
  std::size_t bytes_processed_ = 0;
  Millis lag_{0};
  bool answer_requests_ = true;
  bool answer_status_requests_ = true;
  bool parse_control_strings_ = true;
  // Where the output stood, for a far end that parses no control strings: in one, or after an ESC.
  bool in_control_string_ = false;
  bool after_escape_ = false;
  bool stream_motion_ = false;
  bool reading_paused_ = false;
  int motion_reports_ = 0;
  int motion_col_ = 0;
  Clock::time_point next_motion_{};
  OutputMarker marker_;  // catchUp's

  Transcript transcript_;

  // The shell's side.
  int slave_ = -1;
  termios initial_modes_{};
};

// The whole of a file, empty if it cannot be read.
std::string readFile(const std::filesystem::path& path);

// Equality of the mode flags a full-screen program changes and must give back.
bool sameModes(const termios& a, const termios& b);
std::string describeModes(const termios& t);

}  // namespace quorvel::terminal
