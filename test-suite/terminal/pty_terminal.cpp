#include "pty_terminal.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <tuple>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace quorvel::terminal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Millis kMotionInterval{2};

int toMillis(Clock::duration d) {
  auto ms = std::chrono::duration_cast<Millis>(d).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 60'000));
}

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

// The sanitizers write their reports to standard error, which is the terminal here: lost among
// the frames, and gone with the pty. Sent to files in `dir` instead, one per process, where the
// harness reads them. Options already set stay; the last log_path wins.
void sendSanitizerReportsTo(const std::string& dir) {
  for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* options = std::getenv(variable);
    std::string value = options == nullptr ? "" : std::string(options) + ":";
    value += "log_path=" + dir + "/report";
    setenv(variable, value.c_str(), 1);
  }
}

std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void resetSignals() {
  // Dispositions and masks survive exec; the program must start as it would from a shell.
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  for (int sig :
       {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU, SIGPIPE, SIGWINCH, SIGCHLD}) {
    static_cast<void>(std::signal(sig, SIG_DFL));
  }
}

void applyHangUp(HangUp mode) {
  if (mode == HangUp::kIgnored) {
    static_cast<void>(std::signal(SIGHUP, SIG_IGN));
  } else if (mode == HangUp::kBlocked) {
    sigset_t hup;
    sigemptyset(&hup);
    sigaddset(&hup, SIGHUP);
    sigprocmask(SIG_BLOCK, &hup, nullptr);
  }
}

void writeAll(int fd, const void* data, std::size_t size) {
  if (write(fd, data, size) != static_cast<ssize_t>(size)) {
    _exit(126);
  }
}

[[noreturn]] void execProgram(const char* program, int report_fd) {
  execl(program, program, static_cast<char*>(nullptr));
  const int error = errno;
  writeAll(report_fd, &error, sizeof error);
  _exit(127);
}

// Stays in the pty's session as the parent of the program, in another process group, as a
// shell does. Without it the program's group is orphaned and the kernel discards the stop
// signals it raises on Ctrl+Z.
[[noreturn]] void superviseProgram(const char* program, int report_fd, HangUp hang_up) {
  std::array<int, 2> go{};
  if (pipe(go.data()) != 0) {
    _exit(126);
  }
  const pid_t child = fork();
  if (child == 0) {
    close(go[1]);
    setpgid(0, 0);
    char ready = 0;
    // Wait until the terminal belongs to the new group, or its first tcsetattr stops it.
    if (read(go[0], &ready, 1) != 1) {
      _exit(126);
    }
    close(go[0]);
    execProgram(program, report_fd);
  }
  close(go[0]);
  if (child < 0) {
    _exit(126);
  }
  applyHangUp(hang_up);
  setpgid(child, child);
  tcsetpgrp(STDIN_FILENO, child);
  writeAll(report_fd, &child, sizeof child);
  close(report_fd);
  writeAll(go[1], "g", 1);
  close(go[1]);
  // This process never execs: drop what it inherited from the test, the masters of other
  // terminals among them.
  close_range(STDERR_FILENO + 1, ~0U, 0);
  for (;;) {
    int status = 0;
    if (waitpid(child, &status, WUNTRACED) < 0) {
      if (errno == EINTR) {
        continue;
      }
      _exit(126);
    }
    if (WIFEXITED(status)) {
      _exit(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
      static_cast<void>(std::signal(WTERMSIG(status), SIG_DFL));
      static_cast<void>(raise(WTERMSIG(status)));
      _exit(128 + WTERMSIG(status));
    }
    // Stopped: leave it stopped until the test continues it.
  }
}

// Runs in the forked child of the single-threaded test process.
[[noreturn]] void runChild(const char* program, int report_fd, JobControl jobs, HangUp hang_up) {
  termios modes{};
  if (tcgetattr(STDIN_FILENO, &modes) != 0) {
    _exit(126);
  }
  // The parent reads the untouched modes from here, before the program can change them.
  writeAll(report_fd, &modes, sizeof modes);
  resetSignals();
  setenv("TERM", "xterm-256color", 1);
  unsetenv("COLUMNS");
  unsetenv("LINES");
  if (jobs == JobControl::kShell) {
    superviseProgram(program, report_fd, hang_up);
  }
  applyHangUp(hang_up);
  const pid_t self = getpid();
  writeAll(report_fd, &self, sizeof self);
  execProgram(program, report_fd);
}

// The fields of /proc/<pid>/stat from the state on (field 3), empty once the process is gone.
std::string statFields(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(file, text);
  // The command name may hold spaces and parentheses: the state follows the last ')'.
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? std::string()
                                                                : text.substr(close + 2);
}

char processState(pid_t pid) {
  const std::string fields = statFields(pid);
  return fields.empty() ? '?' : fields.front();
}

std::chrono::microseconds cpuOf(const timeval& user, const timeval& system) {
  return std::chrono::seconds(user.tv_sec + system.tv_sec) +
         std::chrono::microseconds(user.tv_usec + system.tv_usec);
}

// User and system time of a live process, all its threads together.
std::chrono::microseconds processCpu(pid_t pid) {
  // utime and stime are fields 14 and 15, in clock ticks.
  std::istringstream fields(statFields(pid));
  std::string skip;
  for (int field = 3; field < 14; ++field) {
    fields >> skip;
  }
  long long user = 0;
  long long system = 0;
  fields >> user >> system;
  return std::chrono::microseconds((user + system) * 1'000'000 / sysconf(_SC_CLK_TCK));
}

}  // namespace

PtyTerminal::PtyTerminal(const std::string& program, int cols, int rows, JobControl jobs,
                         HangUp leader)
    : cols_(cols), rows_(rows) {
  std::string report_dir = (std::filesystem::temp_directory_path() / "quorvel-pty-XXXXXX").string();
  if (mkdtemp(report_dir.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  report_dir_ = report_dir;
  std::array<int, 2> report{};
  if (pipe2(report.data(), O_CLOEXEC) != 0) {
    std::filesystem::remove(report_dir_);
    throw std::runtime_error("pipe2 failed");
  }
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  pid_ = forkpty(&master_, nullptr, nullptr, &size);
  if (pid_ == 0) {
    close(report[0]);
    sendSanitizerReportsTo(report_dir_);
    runChild(program.c_str(), report[1], jobs, leader);
  }
  close(report[1]);
  if (pid_ < 0) {
    close(report[0]);
    std::filesystem::remove(report_dir_);
    throw std::runtime_error("forkpty failed");
  }
  // A program that another terminal starts later must not hold this master open: closing it
  // would then no longer hang up this terminal.
  fcntl(master_, F_SETFD, FD_CLOEXEC);

  // The modes and the program's pid arrive first; the pipe then closes on exec, or carries
  // exec's errno.
  const ssize_t got_modes = read(report[0], &initial_modes_, sizeof initial_modes_);
  const ssize_t got_pid = read(report[0], &program_pid_, sizeof program_pid_);
  int exec_error = 0;
  const ssize_t failed = read(report[0], &exec_error, sizeof exec_error);
  close(report[0]);
  if (got_modes != static_cast<ssize_t>(sizeof initial_modes_) ||
      got_pid != static_cast<ssize_t>(sizeof program_pid_) || failed > 0) {
    std::filesystem::remove_all(report_dir_);
    throw std::runtime_error("cannot start " + program + ": " + std::strerror(exec_error));
  }

  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);

  vterm_ = vterm_new(rows, cols);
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

PtyTerminal::~PtyTerminal() {
  if (pid_ > 0 && !exit_status_) {
    // The program first: killing only a supervising parent would orphan it.
    kill(program_pid_, SIGKILL);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (master_ >= 0) {
    close(master_);
  }
  if (slave_ >= 0) {
    close(slave_);
  }
  if (vterm_ != nullptr) {
    vterm_free(vterm_);
  }
  // Any report fails the test that ran the program, whether or not it waited for its end.
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(report_dir_, error)) {
    ADD_FAILURE() << "sanitizer report, " << file.path().filename().string() << ":\n"
                  << readAll(file.path());
  }
  std::filesystem::remove_all(report_dir_, error);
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

void PtyTerminal::answerQueries() {
  std::array<char, 4096> buffer{};
  std::size_t n = 0;
  while ((n = vterm_output_read(vterm_, buffer.data(), buffer.size())) > 0) {
    if (!answer_requests_) {
      continue;
    }
    // Answers are a few bytes; waiting for room (rather than reading more output) keeps this
    // out of the read path.
    int attempts = 100;  // a stopped program reads nothing: give up after about a second
    for (std::size_t done = 0; done < n && attempts > 0;) {
      const ssize_t w = write(master_, buffer.data() + done, n - done);
      if (w > 0) {
        done += static_cast<std::size_t>(w);
      } else if (w < 0 && (errno == EAGAIN || errno == EINTR)) {
        pollfd fd{master_, POLLOUT, 0};
        poll(&fd, 1, 10);
        --attempts;
      } else {
        return;
      }
    }
  }
}

bool PtyTerminal::pump(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  const std::size_t read_before = bytes_read_;
  for (;;) {
    runFarEnd();
    if (eof_ && pending_.empty()) {
      return bytes_read_ > read_before;
    }
    const auto now = Clock::now();
    const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::max(nextDue(deadline) - now, Clock::duration::zero()));
    const timespec ts{static_cast<time_t>(wait.count() / 1'000'000'000),
                      static_cast<long>(wait.count() % 1'000'000'000)};
    pollfd fd{master_, POLLIN, 0};
    // Once the program has gone there is nothing to read, only lagging output to process.
    if (ppoll(&fd, eof_ ? 0 : 1, &ts, nullptr) > 0) {
      readAvailable();
    }
    if (bytes_read_ > read_before) {
      runFarEnd();
      return true;
    }
    if (Clock::now() >= deadline) {
      runFarEnd();
      return false;
    }
  }
}

void PtyTerminal::readAvailable() {
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = read(master_, buffer.data(), buffer.size());
    if (n > 0) {
      bytes_read_ += static_cast<std::size_t>(n);
      if (lag_.count() == 0 && pending_.empty()) {
        feed(buffer.data(), static_cast<std::size_t>(n));
      } else {
        pending_.push_back(
            {Clock::now() + lag_, std::string(buffer.data(), static_cast<std::size_t>(n))});
      }
      continue;
    }
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // EIO: every slave descriptor is closed, the program has gone.
    if (n == 0 || errno != EAGAIN) {
      eof_ = true;
    }
    return;
  }
}

bool PtyTerminal::streaming() const {
  return stream_motion_ && !eof_ && mouse_mode_ == VTERM_PROP_MOUSE_MOVE;
}

Clock::time_point PtyTerminal::nextDue(Clock::time_point limit) const {
  if (!pending_.empty()) {
    limit = std::min(limit, pending_.front().due);
  }
  if (streaming()) {
    limit = std::min(limit, next_motion_);
  }
  return limit;
}

void PtyTerminal::runFarEnd() {
  const auto now = Clock::now();
  while (!pending_.empty() && pending_.front().due <= now) {
    const Pending chunk = std::move(pending_.front());
    pending_.pop_front();
    feed(chunk.bytes.data(), chunk.bytes.size());
  }
  if (!streaming() || now < next_motion_) {
    return;
  }
  next_motion_ = now + kMotionInterval;
  // libvterm encodes the report as its modes say, as a terminal does: SGR here, ESC [ < 35 ; ...
  motion_col_ = (motion_col_ + 1) % cols_;
  vterm_mouse_move(vterm_, rows_ / 2, motion_col_, VTERM_MOD_NONE);
  std::array<char, 256> report{};
  const std::size_t n = vterm_output_read(vterm_, report.data(), report.size());
  // A terminal would block while the input queue is full; dropping the report is as good here.
  if (n > 0 && write(master_, report.data(), n) == static_cast<ssize_t>(n)) {
    ++motion_reports_;
  }
}

bool PtyTerminal::waitFor(const std::function<bool(const PtyTerminal&)>& predicate,
                          Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (predicate(*this)) {
      return true;
    }
    const auto now = Clock::now();
    if (now >= deadline || (eof_ && pending_.empty())) {
      return false;
    }
    pump(std::min(Millis(50), Millis(toMillis(deadline - now))));
  }
}

bool PtyTerminal::waitForText(std::string_view text, Millis timeout) {
  return waitFor([text](const PtyTerminal& t) { return t.contains(text); }, timeout);
}

void PtyTerminal::settle(Millis quiet, Millis limit) {
  const auto deadline = Clock::now() + limit;
  for (auto now = Clock::now(); now < deadline; now = Clock::now()) {
    if (!pump(std::min(quiet, Millis(toMillis(deadline - now))))) {
      return;
    }
  }
}

void PtyTerminal::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EAGAIN) {
      // The program may be blocked writing to us: read its output, then retry.
      if (!pump(Millis(5)) && eof_) {
        return;
      }
    } else if (n < 0 && errno != EINTR) {
      return;  // the program has gone; its exit is checked elsewhere
    }
  }
}

void PtyTerminal::mousePress(int x, int y) {
  send("\x1b[<0;" + std::to_string(x) + ";" + std::to_string(y) + "M");
}

void PtyTerminal::mouseRelease(int x, int y) {
  send("\x1b[<0;" + std::to_string(x) + ";" + std::to_string(y) + "m");
}

void PtyTerminal::click(int x, int y) {
  mousePress(x, y);
  mouseRelease(x, y);
}

void PtyTerminal::mouseMove(int x, int y) {
  send("\x1b[<35;" + std::to_string(x) + ";" + std::to_string(y) + "m");
}

void PtyTerminal::resize(int cols, int rows) {
  cols_ = cols;
  rows_ = rows;
  vterm_set_size(vterm_, rows, cols);
  winsize size{};
  size.ws_col = static_cast<unsigned short>(cols);
  size.ws_row = static_cast<unsigned short>(rows);
  ioctl(master_, TIOCSWINSZ, &size);  // the kernel then sends SIGWINCH
}

void PtyTerminal::signal(int sig) const {
  if (program_pid_ > 0 && !exit_status_) {
    kill(program_pid_, sig);
  }
}

void PtyTerminal::hangUp() {
  if (master_ >= 0) {
    close(master_);
    master_ = -1;
  }
  eof_ = true;
}

void PtyTerminal::reap(int options) {
  int status = 0;
  rusage usage{};
  if (!exit_status_ && wait4(pid_, &status, options, &usage) == pid_ &&
      (WIFEXITED(status) || WIFSIGNALED(status))) {
    exit_status_ = status;
    ended_at_ = Clock::now();
    cpu_at_exit_ = cpuOf(usage.ru_utime, usage.ru_stime);
  }
}

std::chrono::microseconds PtyTerminal::cpuTime() const {
  if (exit_status_) {
    return cpu_at_exit_;
  }
  // The supervising parent too, if any: the figure at the end includes it.
  auto cpu = processCpu(pid_);
  if (program_pid_ != pid_) {
    cpu += processCpu(program_pid_);
  }
  return cpu;
}

bool PtyTerminal::running() {
  reap(WNOHANG);
  return !exit_status_;
}

std::optional<int> PtyTerminal::waitExit(Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  while (!exit_status_ && Clock::now() < deadline) {
    reap(WNOHANG);
    if (!exit_status_ && !pump(Millis(10)) && eof_) {
      poll(nullptr, 0, 5);
    }
  }
  // Everything written before the exit is still queued in the master: decode it all.
  if (slave_ >= 0) {
    // The held slave keeps the master open: read until the terminal has processed everything
    // and nothing more comes, echoes included.
    while (exit_status_ && Clock::now() < deadline + Millis(1000) &&
           (pump(lag_ + Millis(100)) || !pending_.empty())) {
    }
    return exit_status_;
  }
  while (exit_status_ && !(eof_ && pending_.empty()) && Clock::now() < deadline + Millis(1000)) {
    pump(Millis(50));
  }
  return exit_status_;
}

char PtyTerminal::programState() const { return processState(program_pid_); }

bool PtyTerminal::waitState(char state, Millis timeout) {
  const auto deadline = Clock::now() + timeout;
  for (;;) {
    if (programState() == state) {
      return true;
    }
    if (Clock::now() >= deadline) {
      return false;
    }
    if (!pump(Millis(10)) && eof_) {
      poll(nullptr, 0, 5);
    }
  }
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

void PtyTerminal::holdSlave() {
  if (slave_ >= 0) {
    return;
  }
  std::array<char, 128> name{};
  if (ptsname_r(master_, name.data(), name.size()) != 0) {
    throw std::runtime_error("ptsname_r failed");
  }
  slave_ = open(name.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) {
    throw std::runtime_error(std::string("cannot open the slave side: ") + std::strerror(errno));
  }
}

std::string PtyTerminal::takeQueuedInput() {
  if (slave_ < 0) {
    throw std::runtime_error("the slave side is not held");
  }
  // In canonical mode only whole lines can be read; without it, everything queued can.
  termios modes{};
  tcgetattr(slave_, &modes);
  termios raw = modes;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &raw);
  std::string queued;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = read(slave_, buffer.data(), buffer.size());
    if (n > 0) {
      queued.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  tcsetattr(slave_, TCSANOW, &modes);
  return queued;
}

std::string PtyTerminal::echoedReport() const {
  // The kernel echoes ESC as "^[" with ECHOCTL, as it is without.
  const auto at = raw_log_.find("[<");
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t from = at < 4 ? 0 : at - 4;
  return raw_log_.substr(from, 64);
}

bool PtyTerminal::programWrote(std::string_view bytes) const {
  std::string written = raw_log_;
  for (const Pending& chunk : pending_) {
    written += chunk.bytes;
  }
  return written.find(bytes) != std::string::npos;
}

termios PtyTerminal::currentModes() const {
  termios modes{};
  if (tcgetattr(master_, &modes) != 0) {
    throw std::runtime_error(std::string("tcgetattr: ") + std::strerror(errno));
  }
  return modes;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

std::string describeModes(const termios& t) {
  std::ostringstream out;
  out << std::hex << "iflag=0x" << t.c_iflag << " oflag=0x" << t.c_oflag << " cflag=0x" << t.c_cflag
      << " lflag=0x" << t.c_lflag << " cc=";
  for (const cc_t c : t.c_cc) {
    out << static_cast<int>(c) << ',';
  }
  return out.str();
}

}  // namespace quorvel::terminal
