// The program's process: starting it in the pty (straight under forkpty, or under a supervising
// parent as a shell runs it), its end and its stops, and what /proc tells about it.
#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "pty_terminal.hpp"

namespace quorvel::terminal {
namespace {

using Clock = std::chrono::steady_clock;

// Through the system call itself: glibc has had the wrapper only since 2.36, and there without
// C linkage.
int openPidfd(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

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

std::string reportsIn(const std::string& dir) {
  std::string reports;
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(dir, error)) {
    reports += "sanitizer report, " + file.path().filename().string() + ":\n" +
               readFile(file.path()) + "\n";
  }
  return reports;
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

// What the supervising parent says when the test's job-control verb is done.
void answerVerb(int notices, char verb, pid_t child) {
  // The terminal goes to the shell (this process's group) or to the program's, then the program's
  // group is continued, as bg and fg do.
  const pid_t foreground = verb == job_control::kForeground ? child : getpgrp();
  const bool done = (verb == job_control::kForeground || verb == job_control::kBackground) &&
                    tcsetpgrp(STDIN_FILENO, foreground) == 0 && kill(-child, SIGCONT) == 0;
  const char answer = done ? job_control::kDone : job_control::kFailed;
  static_cast<void>(write(notices, &answer, 1));
}

// The program's changes of state since the last call, as waitpid reports them: a stop is
// noticed to the test; an end ends this process the same way.
void noticeChanges(pid_t child, int notices) {
  for (;;) {
    int status = 0;
    const pid_t changed = waitpid(child, &status, WUNTRACED | WNOHANG);
    if (changed < 0 && errno == EINTR) {
      continue;
    }
    if (changed < 0) {
      _exit(126);
    }
    if (changed == 0) {
      return;
    }
    if (WIFEXITED(status)) {
      _exit(WEXITSTATUS(status));
    }
    if (WIFSIGNALED(status)) {
      // Passed on as the program's end: a crash of the program's leaves no core file of this one.
      const rlimit no_core{0, 0};
      setrlimit(RLIMIT_CORE, &no_core);
      static_cast<void>(std::signal(WTERMSIG(status), SIG_DFL));
      static_cast<void>(raise(WTERMSIG(status)));
      _exit(128 + WTERMSIG(status));
    }
    // Stopped: leave it stopped until the test continues it. A notice the test cannot take now
    // it does not need: one waiting already wakes it.
    static_cast<void>(write(notices, &job_control::kStopped, 1));
  }
}

// Stays in the pty's session as the parent of the program, in another process group, as a
// shell does. Without it the program's group is orphaned and the kernel discards the stop
// signals it raises on Ctrl+Z. Each stop of the program is noticed with a byte on `notice_fd`,
// as a shell notices it, and the test's job-control verbs (bg, fg) come on `command_fd`.
[[noreturn]] void superviseProgram(const char* program, int report_fd, int notice_fd,
                                   int command_fd, HangUp hang_up) {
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
  // The program has its own mask already. SIGCHLD is read from a signalfd; SIGTTOU is blocked
  // as a shell ignores it, or taking the terminal back from the background would stop this
  // process.
  sigset_t child_changes;
  sigemptyset(&child_changes);
  sigaddset(&child_changes, SIGCHLD);
  sigset_t blocked = child_changes;
  sigaddset(&blocked, SIGTTOU);
  sigprocmask(SIG_BLOCK, &blocked, nullptr);
  applyHangUp(hang_up);
  setpgid(child, child);
  tcsetpgrp(STDIN_FILENO, child);
  writeAll(report_fd, &child, sizeof child);
  close(report_fd);
  writeAll(go[1], "g", 1);
  close(go[1]);
  // This process never execs: drop what it inherited from the test, the masters of other
  // terminals among them.
  constexpr int kNotices = STDERR_FILENO + 1;
  constexpr int kCommands = kNotices + 1;
  if (dup2(notice_fd, kNotices) != kNotices || dup2(command_fd, kCommands) != kCommands) {
    _exit(126);
  }
  close_range(kCommands + 1, ~0U, 0);
  const int changes = signalfd(-1, &child_changes, SFD_CLOEXEC);
  if (changes < 0) {
    _exit(126);
  }
  // Negative descriptors are left out of the poll: the commands' once the test has closed its
  // end.
  std::array<pollfd, 2> fds{{{changes, POLLIN, 0}, {kCommands, POLLIN, 0}}};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) {
        continue;
      }
      _exit(126);
    }
    if (fds[0].revents != 0) {
      signalfd_siginfo info{};
      static_cast<void>(read(changes, &info, sizeof info));
      noticeChanges(child, kNotices);  // one SIGCHLD may stand for several changes
    }
    char verb = 0;
    if (fds[1].revents != 0 && read(kCommands, &verb, 1) == 1) {
      answerVerb(kNotices, verb, child);
    } else if (fds[1].revents != 0) {
      fds[1].fd = -1;
    }
  }
}

// Runs in the forked child of the single-threaded test process.
[[noreturn]] void runChild(const char* program, int report_fd, int notice_fd, int command_fd,
                           JobControl jobs, HangUp hang_up) {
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
    superviseProgram(program, report_fd, notice_fd, command_fd, hang_up);
  }
  applyHangUp(hang_up);
  const pid_t self = getpid();
  writeAll(report_fd, &self, sizeof self);
  execProgram(program, report_fd);
}

// The first line of a file, empty if there is none.
std::string firstLine(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

// The fields of a /proc stat file (a process's or a thread's) from the state on (field 3), empty
// once the process is gone.
std::string statFields(const std::filesystem::path& stat) {
  const std::string text = firstLine(stat);
  // The command name may hold spaces and parentheses: the state follows the last ')'.
  const std::size_t close = text.rfind(')');
  return close == std::string::npos || close + 2 >= text.size() ? std::string()
                                                                : text.substr(close + 2);
}

// How long a thread has run, and waited to run.
std::string schedulerTimes(const std::filesystem::path& task) {
  const auto times = runTimes(task);
  if (!times) {
    return "run times unknown";
  }
  constexpr long long kNsPerMs = 1'000'000;
  return "ran " + std::to_string(times->ran / kNsPerMs) + " ms, waited to run " +
         std::to_string(times->waited / kNsPerMs) + " ms";
}

// How often a thread has gone to sleep of its own accord (voluntary_ctxt_switches), -1 once gone.
long long sleeps(const std::filesystem::path& status) {
  std::ifstream in(status);
  std::string key;
  long long value = -1;
  while (in >> key) {
    if (key == "voluntary_ctxt_switches:") {
      in >> value;
      break;
    }
  }
  return value;
}

// Closes those that are open: the pipes a constructor that fails made so far.
void closeOpen(std::initializer_list<int> fds) {
  for (const int fd : fds) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

}  // namespace

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

PtyTerminal::PtyTerminal(const std::string& program, int cols, int rows, JobControl jobs,
                         HangUp leader)
    : supervised_(jobs == JobControl::kShell),
      screen_(cols, rows),
      transcript_(program, cols, rows) {
  std::string report_dir = (std::filesystem::temp_directory_path() / "quorvel-pty-XXXXXX").string();
  if (mkdtemp(report_dir.data()) == nullptr) {
    throw std::runtime_error("mkdtemp failed");
  }
  report_dir_ = report_dir;
  std::array<int, 2> report{};
  std::array<int, 2> notices{-1, -1};
  std::array<int, 2> commands{-1, -1};
  if (pipe2(report.data(), O_CLOEXEC) != 0 ||
      (jobs == JobControl::kShell && (pipe2(notices.data(), O_CLOEXEC | O_NONBLOCK) != 0 ||
                                      pipe2(commands.data(), O_CLOEXEC) != 0))) {
    closeOpen({notices[0], notices[1], commands[0], commands[1]});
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
    runChild(program.c_str(), report[1], notices[1], commands[0], jobs, leader);
  }
  close(report[1]);
  closeOpen({notices[1], commands[0]});
  notices_ = notices[0];
  commands_ = commands[1];
  if (pid_ < 0) {
    close(report[0]);
    closeOpen({notices_, commands_});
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
  // No destructor runs for a constructor that throws.
  const auto fail = [this](const std::string& why) {
    kill();
    close(master_);
    closeOpen({notices_, commands_});
    std::filesystem::remove_all(report_dir_);
    throw std::runtime_error(why);
  };
  if (got_modes != static_cast<ssize_t>(sizeof initial_modes_) ||
      got_pid != static_cast<ssize_t>(sizeof program_pid_) || failed > 0) {
    fail("cannot start " + program + ": " + std::strerror(exec_error));
  }
  // The child's end is an event in the same poll as its output; it is reaped once it shows.
  pidfd_ = openPidfd(pid_);
  if (pidfd_ < 0) {
    fail(std::string("pidfd_open: ") + std::strerror(errno));
  }

  fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PtyTerminal::~PtyTerminal() {
  kill();
  for (const int fd : {master_, slave_, pidfd_, notices_, commands_}) {
    if (fd >= 0) {
      close(fd);
    }
  }
  const std::string reports = reports_taken_ ? std::string() : reportsIn(report_dir_);
  std::error_code error;
  std::filesystem::remove_all(report_dir_, error);
  if (!reports.empty()) {
    std::cerr << reports << "the sanitizer reports above were never checked\n";
    std::abort();
  }
}

void PtyTerminal::kill() {
  if (pid_ > 0 && !exit_status_) {
    // The program first: killing only a supervising parent would orphan it.
    if (program_pid_ > 0) {
      ::kill(program_pid_, SIGKILL);
      transcript_.add(Transcript::Kind::kSignal, SIGKILL);
    }
    ::kill(pid_, SIGKILL);
    reap(0);
  }
}

std::string PtyTerminal::takeSanitizerReports() {
  reports_taken_ = true;
  std::string reports = reportsIn(report_dir_);
  std::error_code error;
  for (const auto& file : std::filesystem::directory_iterator(report_dir_, error)) {
    std::filesystem::remove(file.path(), error);
  }
  return reports;
}

void PtyTerminal::signal(int sig) {
  if (program_pid_ > 0 && !exit_status_) {
    ::kill(program_pid_, sig);
    transcript_.add(Transcript::Kind::kSignal, sig);
  }
}

std::vector<pid_t> PtyTerminal::otherThreads(int sig) const {
  // A thread may block every signal for a moment: glibc does as it raises one, and a new thread
  // does until it first runs, which on a busy machine can take a while. So a thread counts that
  // is seen taking the signal in one of a few looks, and the looks go on while a thread that has
  // not run yet blocks them all. (ThreadSanitizer's own thread blocks them all for good.)
  constexpr int kLooks = 5;
  constexpr unsigned long long kEveryOne =
      0x7fffffffULL & ~((1ULL << (SIGKILL - 1)) | (1ULL << (SIGSTOP - 1)));
  auto deadline = this->deadline(Millis{5000});
  std::set<pid_t> taking;
  bool unstarted = true;
  for (int look = 0; look < kLooks || (unstarted && !deadline.passed()); ++look) {
    unstarted = false;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator(
             "/proc/" + std::to_string(program_pid_) + "/task", error)) {
      const pid_t thread = std::stoi(task.path().filename().string());
      // SigBlk: the mask in hexadecimal, signal n at bit n - 1.
      std::ifstream status(task.path() / "status");
      std::string line;
      unsigned long long blocked = ~0ULL;
      while (std::getline(status, line)) {
        if (line.rfind("SigBlk:", 0) == 0) {
          blocked = std::stoull(line.substr(7), nullptr, 16);
        }
      }
      if (thread != program_pid_ && ((blocked >> (sig - 1)) & 1U) == 0) {
        taking.insert(thread);
      }
      const auto times = runTimes(task.path());
      unstarted = unstarted || ((blocked & kEveryOne) == kEveryOne && times && times->ran == 0);
    }
    poll(nullptr, 0, 1);
  }
  // Linux numbers threads as it makes them, until the numbers wrap: std::set keeps them so.
  return {taking.begin(), taking.end()};
}

void PtyTerminal::signalThread(pid_t thread, int sig) {
  if (program_pid_ > 0 && !exit_status_) {
    syscall(SYS_tgkill, program_pid_, thread, sig);
    transcript_.add(Transcript::Kind::kSignal, sig);
  }
}

std::optional<std::chrono::nanoseconds> PtyTerminal::cpuTime() const {
  std::optional<std::chrono::nanoseconds> total;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(
           "/proc/" + std::to_string(program_pid_) + "/task", error)) {
    // The first field: time on a processor, in nanoseconds.
    std::ifstream file(task.path() / "schedstat");
    long long ran = 0;
    if (file >> ran) {
      total = total.value_or(std::chrono::nanoseconds{0}) + std::chrono::nanoseconds{ran};
    }
  }
  return total;
}

void PtyTerminal::reap(int options) {
  int status = 0;
  if (!exit_status_ && waitpid(pid_, &status, options) == pid_ &&
      (WIFEXITED(status) || WIFSIGNALED(status))) {
    exit_status_ = status;
    ended_at_ = Clock::now();
    transcript_.add(Transcript::Kind::kEnd, status);
    if (pidfd_ >= 0) {
      close(pidfd_);
      pidfd_ = -1;
    }
  }
}

bool PtyTerminal::running() {
  reap(WNOHANG);
  return !exit_status_;
}

std::optional<int> PtyTerminal::waitExit(Millis timeout) {
  auto deadline = this->deadline(timeout);
  while (!exit_status_ && !deadline.passed()) {
    step(deadline.at());
  }
  if (!exit_status_) {
    return std::nullopt;
  }
  // Whatever the program wrote before its end may still be on its way, or wait out the lag.
  const auto left =
      std::max(Millis(0), std::chrono::duration_cast<Millis>(deadline.at() - Clock::now()));
  if (!catchUp(left + Millis(1000))) {
    throw std::runtime_error("the program has ended, but its last output did not arrive");
  }
  return exit_status_;
}

char PtyTerminal::programState() const {
  const std::string fields = statFields("/proc/" + std::to_string(program_pid_) + "/stat");
  return fields.empty() ? '?' : fields.front();
}

// A line per thread: its id (the main thread's is the program's) and name (each is named after the
// executable); its state (R running, S asleep, D in an uninterruptible wait, T stopped, Z gone);
// the kernel function it waits in (wchan); the system call it is in, its number and arguments
// ("running" in user space); how long it has run in all, and waited for a processor while it could
// run (a machine too busy to run it, rather than a wait of its own); and how often it went to sleep
// in the last kWatchMs. While the screen is up FTXUI's threads wake every 15 to 20 ms (the loop's
// animation ticks, the input thread's select timeout), so one of them that slept 0 times is stuck
// in its wait; the input relay waits on the terminal with no timeout, so 0 is its normal count. R,
// running and never asleep: it spins.
// The numbers are x86-64's: 0 read, 7 poll, 23 select, 34 pause, 202 futex (a mutex, a condition
// variable, a join), 270 pselect6, 271 ppoll; a timeout argument of 0xffffffff is -1, none.
std::string PtyTerminal::threadsReport() const {
  const std::filesystem::path tasks = "/proc/" + std::to_string(program_pid_) + "/task";
  // A waiting loop and a stuck one look alike at any one moment; a stuck one does not wake.
  constexpr int kWatchMs = 100;
  std::map<std::string, long long> before;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    before[task.path().filename().string()] = sleeps(task.path() / "status");
  }
  poll(nullptr, 0, kWatchMs);
  std::string report;
  for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
    const std::string tid = task.path().filename().string();
    const std::string fields = statFields(task.path() / "stat");
    const auto earlier = before.find(tid);
    const long long woke =
        earlier == before.end() ? -1 : sleeps(task.path() / "status") - earlier->second;
    report += tid + " " + firstLine(task.path() / "comm") + " " +
              (fields.empty() ? '?' : fields.front()) + " in " + firstLine(task.path() / "wchan") +
              ", syscall " + firstLine(task.path() / "syscall") + ", " +
              schedulerTimes(task.path()) + ", slept " +
              (woke < 0 ? std::string("?") : std::to_string(woke)) + " times in the last " +
              std::to_string(kWatchMs) + " ms\n";
  }
  return report.empty() ? "(no threads: the program has gone)\n" : report;
}

bool PtyTerminal::waitStopped(Millis timeout) {
  if (!supervised_) {
    throw std::logic_error("only a program under JobControl::kShell can be seen to stop");
  }
  auto deadline = this->deadline(timeout);
  for (;;) {
    // The supervising parent's notice comes once the kernel has stopped the program.
    if (programState() == 'T') {
      return true;
    }
    if (deadline.passed() || exit_status_) {
      return false;
    }
    step(deadline.at());
  }
}

std::optional<long long> PtyTerminal::readCalls() const {
  std::ifstream file("/proc/" + std::to_string(program_pid_) + "/io");
  std::string key;
  long long value = 0;
  while (file >> key >> value) {
    if (key == "syscr:") {
      return value;
    }
  }
  return std::nullopt;
}

}  // namespace quorvel::terminal
