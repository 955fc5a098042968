// The terminal at the far end of the pty: it reads and processes the program's output (late, over
// a slow link), answers the program's requests, and sends keys, mouse reports and sizes.
#include <algorithm>
#include <array>
#include <cerrno>

#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "pty_terminal.hpp"

namespace quorvel::terminal {
namespace {

using Clock = std::chrono::steady_clock;

constexpr Millis kMotionInterval{2};

int toMillis(Clock::duration d) {
  auto ms = std::chrono::duration_cast<Millis>(d).count();
  return static_cast<int>(std::clamp<decltype(ms)>(ms, 0, 60'000));
}

}  // namespace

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

void PtyTerminal::hangUp() {
  if (master_ >= 0) {
    close(master_);
    master_ = -1;
  }
  eof_ = true;
}

bool PtyTerminal::programWrote(std::string_view bytes) const {
  std::string written = raw_log_;
  for (const Pending& chunk : pending_) {
    written += chunk.bytes;
  }
  return written.find(bytes) != std::string::npos;
}

}  // namespace quorvel::terminal
