#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include <sys/types.h>

namespace quorvel::terminal {

// A thread's times from its schedstat (`task` is its /proc/PID/task/TID), in ns: on a processor,
// and on a run queue, waiting for one. The scheduler counts a wait only once it ends, as the
// thread gets a processor. Empty once the thread has gone.
struct RunTimes {
  long long ran = 0;
  long long waited = 0;
};
std::optional<RunTimes> runTimes(const std::filesystem::path& task);

// The deadline of a wait for the program, on a machine that other work keeps busy. Time in which
// the program, or this process, could have run but waited for a processor does not count, up to
// kMostStretch times the wait itself: a bound then measures what the program does, not what the
// machine let it do. A program that sleeps in a wait of its own, or spins, earns no more time;
// one that no processor runs does. Looked at only once the plain deadline has passed.
class Deadline {
 public:
  using Clock = std::chrono::steady_clock;

  Deadline(pid_t program, std::chrono::milliseconds timeout);

  // What to wait until for now: the plain deadline, or later by the waits for a processor seen.
  [[nodiscard]] Clock::time_point at() const { return at_; }
  // True once the deadline, so stretched, has passed.
  [[nodiscard]] bool passed();

 private:
  static constexpr int kMostStretch = 3;
  // How much later to look again at a thread that waits to run and has not run since last seen.
  static constexpr std::chrono::milliseconds kLookAgain{20};

  // A thread as the scheduler has it: the program's by thread id, this process's as "".
  struct Thread {
    RunTimes times;
    bool runnable = false;  // waiting for a processor, or on one, now
  };
  [[nodiscard]] std::map<std::string, Thread> threads() const;

  pid_t program_;
  Clock::time_point start_;
  std::chrono::milliseconds timeout_;
  Clock::time_point at_;
  std::map<std::string, Thread> before_;
  std::map<std::string, Thread> last_seen_;
};

}  // namespace quorvel::terminal
