/*
 * Starts a child with its output on two pipes, collects what it writes until both close or the
 * deadline passes, then reaps it and records how it ended. The order of steps matters: the parent
 * drops its own write ends after the spawn, and it reads before it waits, so that a child with
 * much to say is not stuck on a full pipe. Failures to create a pipe, spawn, poll or wait are
 * thrown as std::system_error built from errno.
 */
#include "process.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Reads errno, so call it before anything else can change that value.
[[noreturn]] void fail(const char* what) {
  throw std::system_error(errno, std::generic_category(), what);
}

// Both ends close with the object, unless handed on before.
class Pipe {
 public:
  Pipe() {
    // O_CLOEXEC keeps these descriptors out of the spawned program; the copies that dup2 puts on
    // its standard output and error do not inherit the flag and stay open.
    if (pipe2(fds_.data(), O_CLOEXEC) != 0) {
      fail("pipe2");
    }
  }
  ~Pipe() {
    closeReadEnd();
    closeWriteEnd();
  }
  // A copy would close the same descriptors a second time.
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
  Pipe(Pipe&&) = delete;
  Pipe& operator=(Pipe&&) = delete;

  [[nodiscard]] int readEnd() const { return fds_[0]; }
  [[nodiscard]] int writeEnd() const { return fds_[1]; }
  void closeReadEnd() { closeFd(fds_[0]); }
  void closeWriteEnd() { closeFd(fds_[1]); }

 private:
  static void closeFd(int& fd) {
    if (fd >= 0) {
      close(fd);
      // Marks the end as closed, so the destructor does not close a number that may by then belong
      // to another file.
      fd = -1;
    }
  }
  std::array<int, 2> fds_{-1, -1};
};

// posix_spawn takes mutable C strings; these are owned copies, ended by a null pointer.
class CStrings {
 public:
  void add(const std::string& s) {
    storage_.emplace_back(s.begin(), s.end());
    storage_.back().push_back('\0');
  }
  char** get() {
    // Starting afresh keeps a second call from appending to the first list. The result points into
    // this object, so it must not outlive it or be used after a later add or get.
    pointers_.clear();
    for (auto& s : storage_) {
      pointers_.push_back(s.data());
    }
    pointers_.push_back(nullptr);
    return pointers_.data();
  }

 private:
  std::vector<std::vector<char>> storage_;
  std::vector<char*> pointers_;
};

// Reads both pipes until they close or the deadline passes; returns false on the deadline.
bool drain(const Pipe& out, const Pipe& err, ProcessResult& result,
           std::chrono::steady_clock::time_point deadline) {
  std::array<pollfd, 2> fds{{{out.readEnd(), POLLIN, 0}, {err.readEnd(), POLLIN, 0}}};
  std::array<std::string*, 2> sinks{&result.out, &result.err};
  int open = 2;
  while (open > 0) {
    // Worked out anew each round, so a child that keeps writing cannot push the deadline back.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      return false;
    }
    if (poll(fds.data(), fds.size(), static_cast<int>(left.count())) < 0 && errno != EINTR) {
      fail("poll");
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      // A hang-up sets revents even though only POLLIN was asked for; the read below then returns
      // what is left, and 0 at the end.
      if (fds.at(i).fd < 0 || fds.at(i).revents == 0) {
        continue;
      }
      std::array<char, 4096> buf{};
      const ssize_t n = read(fds.at(i).fd, buf.data(), buf.size());
      if (n > 0) {
        sinks.at(i)->append(buf.data(), static_cast<size_t>(n));
      } else {
        // poll ignores entries with a negative descriptor, so the other pipe can still be awaited
        // without this one waking the loop.
        fds.at(i).fd = -1;
        --open;
      }
    }
  }
  return true;
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, std::chrono::milliseconds timeout,
                         const std::vector<std::string>& extraEnv) {
  Pipe out;
  Pipe err;

  posix_spawn_file_actions_t actions{};
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out.writeEnd(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err.writeEnd(), STDERR_FILENO);

  CStrings args;
  for (const auto& a : argv) {
    args.add(a);
  }
  // getenv takes the first entry of a name, so an inherited entry that an extra one names is left
  // out rather than followed.
  const auto overridden = [&extraEnv](std::string_view entry) {
    const auto equals = entry.find('=');
    if (equals == std::string_view::npos) {
      return false;
    }
    // The name keeps its '=', so an extra "PATH=/x" replaces "PATH=/bin" but leaves "PATH_INFO=y"
    // alone.
    const std::string_view name = entry.substr(0, equals + 1);
    return std::any_of(extraEnv.begin(), extraEnv.end(), [name](const std::string& extra) {
      return extra.compare(0, name.size(), name) == 0;
    });
  };
  CStrings env;
  for (char** e = environ; *e != nullptr; ++e) {
    if (!overridden(*e)) {
      env.add(*e);
    }
  }
  for (const auto& e : extraEnv) {
    env.add(e);
  }

  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  char** const childArgs = args.get();
  // The first argument is used as the path, with no search through PATH, so argv must not be
  // empty.
  const int rc = posix_spawn(&pid, childArgs[0], &actions, nullptr, childArgs, env.get());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    // posix_spawn returns its error instead of setting errno, which is where fail looks.
    errno = rc;
    fail("posix_spawn");
  }
  // While the parent held a write end, the pipe would never report its end and drain would run
  // until the deadline.
  out.closeWriteEnd();
  err.closeWriteEnd();

  ProcessResult result;
  result.timedOut = !drain(out, err, result, start + timeout);
  if (result.timedOut) {
    kill(pid, SIGKILL);
  }
  int status = 0;
  // A killed child is reaped here too, so it leaves no zombie; a wait interrupted by a signal is
  // simply repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      fail("waitpid");
    }
  }
  result.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  // Only one of the two ways of ending applies, so the other field keeps its default: exitCode -1
  // after a signal, termSignal 0 after a normal exit.
  if (WIFEXITED(status)) {
    result.exitCode = WEXITSTATUS(status);
  }
  if (WIFSIGNALED(status)) {
    result.termSignal = WTERMSIG(status);
  }
  return result;
}
