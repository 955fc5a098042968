#include "terminal.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <iostream>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Last: it defines a macro for each capability name.
#include <term.h>

namespace tty {
namespace {

using Clock = std::chrono::steady_clock;

int msLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left < 0 ? 0 : static_cast<int>(left);
}

// The terminal's own reset of the cursor style, from its terminfo entry as tmux takes it: Se, else
// Ss with 0. With the error out-parameter, setupterm neither prints nor exits on a TERM or TERMINFO
// that it cannot use; it returns 0 (OK) once the entry is loaded.
std::optional<std::string> styleReset() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != 0) {
    return std::nullopt;
  }
  // Absent and cancelled give a null pointer; a name the entry does not hold, (char*)-1.
  const auto capability = [](const char* name) -> const char* {
    const char* value = tigetstr(name);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast,performance-no-int-to-ptr)
    return value == reinterpret_cast<const char*>(-1) ? nullptr : value;
  };
  std::optional<std::string> reset;
  if (const char* se = capability("Se")) {
    reset = se;
  } else if (const char* ss = capability("Ss")) {
    if (const char* zero = tiparm(ss, 0)) {
      reset = zero;
    }
  }
  del_curterm(cur_term);
  return reset;
}

int reopenOutput() {
  if (isatty(STDOUT_FILENO) == 0) {
    return -1;
  }
  std::array<char, PATH_MAX> path{};
  if (ttyname_r(STDOUT_FILENO, path.data(), path.size()) == 0) {
    const int fd = open(path.data(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
      return fd;
    }
  }
  // Standard output's own file then, blocking as the shell has it.
  return fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

}  // namespace

Terminal::Terminal()
    : input_(fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1)),
      output_(reopenOutput()),
      have_modes_(input_ >= 0 && tcgetattr(input_, &shell_modes_) == 0),
      style_reset_(styleReset()) {}

Terminal::~Terminal() {
  giveBack();
  for (const int fd : {input_, output_}) {
    if (fd >= 0) {
      close(fd);
    }
  }
}

void Terminal::take() {
  if (taken_) {
    return;
  }
  taken_ = true;
  blocking_.emplace();
  if (!have_modes_) {
    return;
  }
  termios modes = shell_modes_;
  modes.c_iflag &=
      ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  modes.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | IEXTEN);
  modes.c_lflag |= ISIG | NOFLSH;
  modes.c_cc[VINTR] = _POSIX_VDISABLE;
  modes.c_cc[VQUIT] = _POSIX_VDISABLE;
  modes.c_cc[VSUSP] = '\x1a';
  modes.c_cflag |= CS8;
  modes.c_cc[VMIN] = 1;
  modes.c_cc[VTIME] = 0;
  while (tcsetattr(input_, TCSANOW, &modes) != 0 && errno == EINTR) {
  }
}

void Terminal::giveBack() {
  if (!taken_) {
    return;
  }
  taken_ = false;
  if (have_modes_) {
    while (tcsetattr(input_, TCSANOW, &shell_modes_) != 0 && errno == EINTR) {
    }
  }
  blocking_.reset();
}

bool Terminal::hungUp() const {
  pollfd terminal{input_, 0, 0};
  return poll(&terminal, 1, 0) > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

bool Terminal::write(std::string_view bytes) const {
  const auto deadline = Clock::now() + kAnswerDeadline;
  while (!bytes.empty()) {
    const ssize_t written = ::write(output_, bytes.data(), bytes.size());
    if (written > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(written));
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written == 0 || errno != EAGAIN) {
      return false;
    }
    pollfd terminal{output_, POLLOUT, 0};
    const int ready = poll(&terminal, 1, msLeft(deadline));
    if (ready == 0 || (ready < 0 && errno != EINTR)) {
      return false;
    }
  }
  return true;
}

void Terminal::quiesce(CursorStyleReport& style) {
  if (output_ < 0 || input_ < 0 || hungUp()) {
    return;
  }
  // FTXUI's last frame goes first.
  std::cout.flush();
  if (!write(kMouseOff)) {
    return;
  }
  const auto deadline = Clock::now() + kAnswerDeadline;
  // Half of it at most, so that the answer has the rest however long the terminal keeps sending.
  dropQueued(style, deadline - kAnswerDeadline / 2);
  if (!write("\x1b[c")) {
    return;
  }
  DeviceAttributesAnswer answer;
  // Until the deadline, however fast reports keep coming.
  for (int left = msLeft(deadline); left > 0; left = msLeft(deadline)) {
    pollfd terminal{input_, POLLIN, 0};
    const int ready = poll(&terminal, 1, left);
    if (ready < 0 && errno == EINTR) {
      continue;
    }
    if (ready <= 0) {
      return;
    }
    std::array<char, 5> bytes{};
    const ssize_t got = read(input_, bytes.data(), std::min(bytes.size(), answer.mostToRead()));
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    if (got <= 0) {
      return;
    }
    for (ssize_t i = 0; i < got; ++i) {
      const char byte = bytes[static_cast<std::size_t>(i)];
      style.feed(byte);
      if (answer.feed(byte)) {
        return;
      }
    }
  }
}

void Terminal::dropQueued(CursorStyleReport& style, Clock::time_point deadline) const {
  std::array<char, 4096> bytes{};
  while (Clock::now() < deadline) {
    // The kernel passes what the terminal sent on to its reader a few kilobytes at a time, behind
    // the reader; a poll has it pass on first what it still holds.
    pollfd terminal{input_, POLLIN, 0};
    int queued = 0;
    if (poll(&terminal, 1, 0) <= 0 || (terminal.revents & POLLIN) == 0 ||
        ioctl(input_, FIONREAD, &queued) != 0 || queued <= 0) {
      return;
    }
    const ssize_t got =
        read(input_, bytes.data(), std::min(bytes.size(), static_cast<std::size_t>(queued)));
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      return;
    }
    for (ssize_t i = 0; i < got; ++i) {
      style.feed(bytes[static_cast<std::size_t>(i)]);
    }
  }
}

void Terminal::restoreCursorStyle(const CursorStyleReport& style) {
  if (output_ < 0) {
    return;
  }
  // FTXUI's last words are still buffered; the style follows them.
  std::cout.flush();
  if (const auto reported = style.style()) {
    static_cast<void>(write("\x1b[" + std::to_string(*reported) + " q"));
  } else {
    static_cast<void>(write(style_reset_ ? *style_reset_ : std::string("\x1b[2 q")));
  }
}

}  // namespace tty
