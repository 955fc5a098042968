#include "deadline.hpp"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace quorvel::terminal {
namespace {

// A thread's time waiting on a run queue, in ns: schedstat's second field, -1 once it has gone.
long long runQueueWait(const std::filesystem::path& schedstat) {
  std::ifstream in(schedstat);
  long long ran = 0;
  long long waited = -1;
  in >> ran >> waited;
  return in ? waited : -1;
}

}  // namespace

Deadline::Deadline(pid_t program, std::chrono::milliseconds timeout)
    : program_(program),
      start_(Clock::now()),
      timeout_(timeout),
      at_(start_ + timeout),
      before_(runQueueWaits()) {}

std::map<std::string, long long> Deadline::runQueueWaits() const {
  std::map<std::string, long long> waits;
  waits[""] = runQueueWait("/proc/thread-self/schedstat");
  std::error_code error;
  for (const auto& task :
       std::filesystem::directory_iterator("/proc/" + std::to_string(program_) + "/task", error)) {
    waits[task.path().filename().string()] = runQueueWait(task.path() / "schedstat");
  }
  return waits;
}

bool Deadline::passed() {
  const auto now = Clock::now();
  if (now < at_) {
    return false;
  }
  long long starved = 0;
  for (const auto& [thread, waited] : runQueueWaits()) {
    const auto earlier = before_.find(thread);
    const long long since = earlier == before_.end() ? 0 : std::max(earlier->second, 0LL);
    starved = std::max(starved, waited - since);
  }
  const auto stretched = std::min(start_ + timeout_ + std::chrono::nanoseconds(starved),
                                  start_ + kMostStretch * timeout_);
  at_ = std::max(at_, std::chrono::time_point_cast<Clock::duration>(stretched));
  return now >= at_;
}

}  // namespace quorvel::terminal
