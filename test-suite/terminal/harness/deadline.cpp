/*
 * Compares snapshots of scheduler times from /proc to decide when a wait has run out. Construction
 * stores a baseline; once the current end is reached, passed() takes a new snapshot, sets it
 * against the baseline and the previous look, and may move the end. Only passed() changes what
 * at() returns, so a waiting loop must read at() again after each false.
 */
#include "deadline.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

namespace quorvel::terminal {
namespace {

// Whether a thread is runnable (state R), from its stat: the state follows the last ')'.
bool runnable(const std::filesystem::path& stat) {
  std::ifstream in(stat);
  std::string text;
  std::getline(in, text);
  const std::size_t close = text.rfind(')');
  // For "7 (a) b) R 1" the last ')' is at 7 and the state at 9; an unreadable file leaves the text
  // empty and gives false.
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'R';
}

}  // namespace

std::optional<RunTimes> runTimes(const std::filesystem::path& task) {
  std::ifstream schedstat(task / "schedstat");
  RunTimes times;
  if (schedstat >> times.ran >> times.waited) {
    return times;
  }
  return std::nullopt;
}

Deadline::Deadline(pid_t program, std::chrono::milliseconds timeout)
    : program_(program),
      start_(Clock::now()),
      timeout_(timeout),
      at_(start_ + timeout),
      before_(threads()),
      last_seen_(before_) {}

std::map<std::string, Deadline::Thread> Deadline::threads() const {
  std::map<std::string, Thread> found;
  const auto read = [&found](const std::string& name, const std::filesystem::path& task) {
    if (const auto times = runTimes(task)) {
      found[name] = {*times, runnable(task / "stat")};
    }
  };
  read("", "/proc/thread-self");
  // With an error code, a task directory that cannot be opened gives an empty range instead of an
  // exception.
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(program_) + "/task", error)) {
    read(task.path().filename().string(), task.path());
  }
  return found;
}

bool Deadline::passed() {
  const auto now = Clock::now();
  if (now < at_) {
    return false;
  }
  const auto latest = start_ + kMostStretch * timeout_;
  long long waited = 0;
  bool kept_waiting = false;
  const auto seen = threads();
  for (const auto& [name, thread] : seen) {
    const auto earlier = before_.find(name);
    // The largest single wait counts, not the sum, as threads can wait at the same time; a thread
    // missing from the baseline counts from zero.
    waited = std::max(waited, thread.times.waited -
                                  (earlier == before_.end() ? 0 : earlier->second.times.waited));
    // The scheduler counts a wait for a processor only once the wait ends: one that has not run
    // since it was last seen, and could, may be waiting still.
    const auto last = last_seen_.find(name);
    kept_waiting = kept_waiting || (thread.runnable && last != last_seen_.end() &&
                                    last->second.times.ran == thread.times.ran);
  }
  last_seen_ = seen;
  auto stretched = start_ + timeout_ + std::chrono::nanoseconds(waited);
  if (kept_waiting) {
    stretched = std::max(stretched, now + kLookAgain);
  }
  // With a 100 ms timeout, 150 ms waited gives start + 250 ms, and 400 ms is capped at start + 300
  // ms. The outer max keeps the end from moving back.
  at_ = std::max(at_, std::chrono::time_point_cast<Clock::duration>(std::min(stretched, latest)));
  return now >= at_;
}

}  // namespace quorvel::terminal
