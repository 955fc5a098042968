#pragma once

#include <chrono>
#include <map>
#include <string>

#include <sys/types.h>

namespace quorvel::terminal {

// The deadline of a wait for the program, on a machine that other work keeps busy. Time in which
// the program, or this process, could have run but waited for a processor does not count, up to
// kMostStretch times the wait itself: a bound then measures what the program does, not what the
// machine let it do. A program that sleeps in a wait of its own, or spins, earns no more time;
// one that no processor ran does. The run-queue waits come from each thread's schedstat, read
// only once the plain deadline has passed.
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

  // Each thread's run-queue wait so far (ns): the program's by thread id, this process's as "".
  [[nodiscard]] std::map<std::string, long long> runQueueWaits() const;

  pid_t program_;
  Clock::time_point start_;
  std::chrono::milliseconds timeout_;
  Clock::time_point at_;
  std::map<std::string, long long> before_;
};

}  // namespace quorvel::terminal
