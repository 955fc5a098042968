// The terminal at the far end of the pty: it reads and processes the program's output (late, over
// a slow link), answers the program's requests, and sends keys, mouse reports and sizes. Every
// wait here is one poll on what can happen: output, the program's end, a stop, or the far end's
// own next due time.
#include <algorithm>
#include <array>
#include <cerrno>
#include <stdexcept>
#include <string>
#include <string_view>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "pty_terminal.hpp"

namespace quorvel::terminal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Millis kMotionInterval{2};
// How long an answer may wait for room in the input queue: a stopped program reads nothing.
constexpr Millis kAnswerRoom{1000};
// How long the user's input may wait for the program to read some of what is queued.
constexpr Millis kInputRoom{10'000};

// libvterm's answers with the status reports (DCS strings, ESC P ... ESC \) taken out.
std::string withoutStatusReports(std::string_view answer) {
  std::string rest;
  for (;;) {
    const auto start = answer.find("\x1bP");
    if (start == std::string_view::npos) {
      rest += answer;
      return rest;
    }
    rest += answer.substr(0, start);
    const auto end = answer.find("\x1b\\", start + 2);
    if (end == std::string_view::npos) {
      return rest;
    }
    answer.remove_prefix(end + 2);
  }
}

timespec until(Clock::time_point when) {
  const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(
      std::max(when - Clock::now(), Clock::duration::zero()));
  return {static_cast<time_t>(wait.count() / 1'000'000'000),
          static_cast<long>(wait.count() % 1'000'000'000)};
}

}  // namespace

bool PtyTerminal::step(Clock::time_point until_then, bool to_send) {
  if (runFarEnd()) {
    return true;
  }
  const bool reading = master_ >= 0 && !eof_ && !reading_paused_;
  const auto master_events = static_cast<short>((reading ? POLLIN : 0) | (to_send ? POLLOUT : 0));
  // Negative descriptors are left out of the poll.
  std::array<pollfd, 3> fds{{{master_events != 0 ? master_ : -1, master_events, 0},
                             {pidfd_, POLLIN, 0},
                             {notices_, POLLIN, 0}}};
  const timespec timeout = until(nextDue(until_then));
  if (ppoll(fds.data(), fds.size(), &timeout, nullptr) <= 0) {
    return runFarEnd();
  }
  if ((fds[0].revents & ~POLLOUT) != 0) {
    readAvailable();
  }
  if (fds[1].revents != 0) {
    reap(WNOHANG);
  }
  if (fds[2].revents != 0) {
    std::array<char, 64> notices{};
    ssize_t n = 0;
    while ((n = read(notices_, notices.data(), notices.size())) > 0) {
      for (const char notice : std::string_view(notices.data(), static_cast<std::size_t>(n))) {
        if (notice == job_control::kDone || notice == job_control::kFailed) {
          ++verbs_answered_;
          last_verb_done_ = notice == job_control::kDone;
        }
      }
    }
    if (n == 0) {  // the supervising parent has gone
      close(notices_);
      notices_ = -1;
    }
  }
  runFarEnd();
  return true;
}

void PtyTerminal::readAvailable() {
  std::array<char, 65536> buffer{};
  for (;;) {
    const ssize_t n = read(master_, buffer.data(), buffer.size());
    if (n > 0) {
      received(marker_.take(std::string_view(buffer.data(), static_cast<std::size_t>(n))));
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

void PtyTerminal::received(std::string output) {
  if (output.empty()) {
    return;
  }
  transcript_.add(Transcript::Kind::kOutput, output);
  if (lag_.count() == 0 && pending_.empty()) {
    process(output);
  } else {
    pending_.push_back({Clock::now() + lag_, std::move(output)});
  }
}

std::string PtyTerminal::unparsedControlStrings(std::string_view bytes) {
  std::string taken;
  for (const char byte : bytes) {
    if (after_escape_) {
      after_escape_ = false;
      if (!in_control_string_ && byte == 'P') {
        in_control_string_ = true;
        continue;
      }
      if (in_control_string_ && byte == '\\') {
        in_control_string_ = false;
        continue;
      }
      // Any other escape ends a control string, and is taken as it is.
      in_control_string_ = false;
      taken += '\x1b';
    } else if (byte == '\x1b') {
      after_escape_ = true;
      continue;
    }
    taken += byte;
  }
  return taken;
}

void PtyTerminal::process(std::string_view bytes) {
  bytes_processed_ += bytes.size();
  std::string answer = parse_control_strings_ ? screen_.process(bytes)
                                              : screen_.process(unparsedControlStrings(bytes));
  if (!answer_status_requests_) {
    answer = withoutStatusReports(answer);
  }
  if (!answer_requests_ || answer.empty()) {
    return;
  }
  // Answers are a few bytes; waiting for room (rather than reading more output) keeps this out of
  // the read path.
  const auto deadline = Clock::now() + kAnswerRoom;
  for (std::string_view rest = answer; !rest.empty();) {
    const ssize_t w = write(master_, rest.data(), rest.size());
    if (w > 0) {
      transcript_.add(Transcript::Kind::kAnswer, rest.substr(0, static_cast<std::size_t>(w)));
      rest.remove_prefix(static_cast<std::size_t>(w));
    } else if (w < 0 && errno == EAGAIN) {
      pollfd room{master_, POLLOUT, 0};
      const timespec timeout = until(deadline);
      if (ppoll(&room, 1, &timeout, nullptr) == 0) {
        return;
      }
    } else if (w >= 0 || errno != EINTR) {
      return;
    }
  }
}

bool PtyTerminal::outputWaiting() const {
  pollfd output{master_, POLLIN, 0};
  return master_ >= 0 && poll(&output, 1, 0) > 0 && (output.revents & POLLIN) != 0;
}

bool PtyTerminal::streaming() const {
  return stream_motion_ && !eof_ && screen_.mouseMode() == VTERM_PROP_MOUSE_MOVE;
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

bool PtyTerminal::runFarEnd() {
  bool acted = false;
  const auto now = Clock::now();
  while (!pending_.empty() && pending_.front().due <= now) {
    const Pending chunk = std::move(pending_.front());
    pending_.pop_front();
    process(chunk.bytes);
    acted = true;
  }
  if (!streaming() || now < next_motion_) {
    return acted;
  }
  next_motion_ = now + kMotionInterval;
  // A terminal that has the program's output still to read moves no pointer meanwhile: its event
  // loop reads what came first, and the pointer's moves wait. So does this one, and a machine too
  // busy for the terminal to keep up with the frames does not bury the program in reports.
  if (outputWaiting()) {
    return acted;
  }
  motion_col_ = (motion_col_ + 1) % screen_.cols();
  if (sendReport(screen_.mouseMove(motion_col_ + 1, screen_.rows() / 2 + 1),
                 Transcript::Kind::kMotion)) {
    ++motion_reports_;
  }
  return true;
}

bool PtyTerminal::waitFor(const ScreenCheck& check, Millis timeout) {
  auto deadline = this->deadline(timeout);
  for (;;) {
    if (check(screen_)) {
      return true;
    }
    if (deadline.passed() || outputEnded()) {
      return false;
    }
    step(deadline.at());
  }
}

bool PtyTerminal::caughtUp() const {
  const auto before_marker = marker_.foundAfter();
  return before_marker.has_value() && bytes_processed_ >= *before_marker;
}

bool PtyTerminal::catchUp(Millis timeout) {
  auto deadline = this->deadline(timeout);
  if (slave_ < 0 || eof_) {
    if (!eof_ && !exit_status_) {
      throw std::logic_error("catchUp: the program runs and the slave side is not held");
    }
    // The last slave descriptor closed with the program: the end of the output follows all of it.
    // After a hang-up nothing more can come.
    while (!outputEnded()) {
      if (deadline.passed()) {
        return false;
      }
      step(deadline.at());
    }
    return true;
  }
  // The held slave side keeps the output from ending. Written through it, a marker reaches the
  // master after all the program wrote before it, which is everything once it has stopped or
  // ended. The echoes the kernel made of input that the program took in went out before it took
  // it; those of input still queued may come later, but that input is then left for the shell.
  const std::string marker = marker_.start();
  const auto give_up = [this] {
    received(marker_.stop());  // what was held back as the marker's beginning was not
    return false;
  };
  std::string_view unsent = marker;
  while (!caughtUp()) {
    if (!unsent.empty()) {
      const ssize_t n = write(slave_, unsent.data(), unsent.size());
      if (n > 0) {
        transcript_.add(Transcript::Kind::kMarker, unsent.substr(0, static_cast<std::size_t>(n)));
        unsent.remove_prefix(static_cast<std::size_t>(n));
      } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        return give_up();
      }
    }
    if (deadline.passed()) {
      return give_up();
    }
    if (!caughtUp()) {
      step(deadline.at());
    }
  }
  return true;
}

void PtyTerminal::pause(Millis duration) {
  const auto deadline = Clock::now() + duration;
  while (Clock::now() < deadline) {
    step(deadline);
  }
}

void PtyTerminal::send(std::string_view bytes) {
  auto deadline = Clock::now() + kInputRoom;
  while (!bytes.empty() && master_ >= 0) {
    const ssize_t n = write(master_, bytes.data(), bytes.size());
    if (n > 0) {
      transcript_.add(Transcript::Kind::kInput, bytes.substr(0, static_cast<std::size_t>(n)));
      bytes.remove_prefix(static_cast<std::size_t>(n));
      deadline = Clock::now() + kInputRoom;
    } else if (n < 0 && errno == EAGAIN) {
      if (exit_status_ || eof_) {
        return;  // nobody reads the queue any more
      }
      if (Clock::now() >= deadline) {
        throw std::runtime_error("the program has read none of its input for " +
                                 std::to_string(kInputRoom.count()) + " ms");
      }
      // The input queue is full. The program may be blocked writing to us: read its output, and
      // write again once there is room.
      step(deadline, /*to_send=*/true);
    } else if (n < 0 && errno != EINTR) {
      return;  // the program has gone; its exit is checked elsewhere
    }
  }
}

void PtyTerminal::mouseMove(int x, int y) { send(screen_.mouseMove(x, y)); }

int PtyTerminal::mouseSweep(int y, int moves) {
  readAvailable();
  int sent = 0;
  while (sent < moves &&
         sendReport(screen_.mouseMove(sent % screen_.cols() + 1, y), Transcript::Kind::kInput)) {
    ++sent;
  }
  return sent;
}

bool PtyTerminal::sendReport(const std::string& report, Transcript::Kind kind) {
  // A terminal would block while the input queue is full; dropping the report is as good here.
  if (report.empty() ||
      write(master_, report.data(), report.size()) != static_cast<ssize_t>(report.size())) {
    return false;
  }
  transcript_.add(kind, report);
  return true;
}

void PtyTerminal::mousePress(int x, int y) {
  std::string reports = screen_.mouseMove(x, y);  // the pointer gets there first
  reports += screen_.mouseButton(true);
  send(reports);
}

void PtyTerminal::mouseRelease(int x, int y) {
  std::string reports = screen_.mouseMove(x, y);
  reports += screen_.mouseButton(false);
  send(reports);
}

void PtyTerminal::click(int x, int y) {
  mousePress(x, y);
  mouseRelease(x, y);
}

void PtyTerminal::resize(int cols, int rows) { resizeInTurn({{cols, rows}}); }

void PtyTerminal::resizeInTurn(const std::vector<std::pair<int, int>>& sizes) {
  if (sizes.empty()) {
    return;
  }
  for (const auto& [cols, rows] : sizes) {
    winsize size{};
    size.ws_col = static_cast<unsigned short>(cols);
    size.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &size);  // the kernel then sends SIGWINCH
    transcript_.add(Transcript::Kind::kResize, cols, rows);
  }
  // Resizing libvterm's screen costs far more than the ioctl; only the last size is ever drawn.
  screen_.resize(sizes.back().first, sizes.back().second);
}

void PtyTerminal::hangUp() {
  if (master_ >= 0) {
    close(master_);
    master_ = -1;
    transcript_.add(Transcript::Kind::kHangUp);
  }
  eof_ = true;
}

void PtyTerminal::earlierOutput(std::string_view bytes) {
  if (bytes_processed_ > 0 || !pending_.empty()) {
    throw std::logic_error("earlierOutput: the program's output is being processed already");
  }
  screen_.processEarlier(bytes);
  transcript_.add(Transcript::Kind::kEarlier, bytes);
}

bool PtyTerminal::programWrote(std::string_view bytes) const {
  std::string written = screen_.rawLog();
  for (const Pending& chunk : pending_) {
    written += chunk.bytes;
  }
  return written.find(bytes) != std::string::npos;
}

}  // namespace quorvel::terminal
