#include "input_relay.hpp"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "alt_stack.hpp"

namespace tty {
namespace {

void closeBoth(std::array<int, 2>& fds) {
  for (int& fd : fds) {
    if (fd >= 0) {
      close(fd);
      fd = -1;
    }
  }
}

// How much of `size` bytes read into a buffer of `capacity` to hand on now. A read that fills the
// buffer may end inside a sequence (a mouse report, a key's), whose rest would come a turn of the
// loop later; FTXUI, after 50 ms without the rest, takes what it has for a key of its own, and a
// lone ESC for the Escape key, which leaves the screen. So the last sequence begun in a full
// buffer waits for the next read, unless it is all there is or the ESC ends a string (ESC \).
std::size_t wholeSequences(const char* data, std::size_t size, std::size_t capacity) {
  if (size < capacity) {
    return size;
  }
  const std::string_view bytes(data, size);
  const std::size_t last = bytes.rfind('\x1b');
  if (last == std::string_view::npos || last == 0 || bytes.substr(last, 2) == "\x1b\\") {
    return size;
  }
  return last;
}

}  // namespace

InputRelay::InputRelay(int terminal, CursorStyleReport& style)
    : terminal_(terminal), style_(style), turns_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (turns_ < 0 || pipe2(control_.data(), O_CLOEXEC) != 0) {
    throw std::system_error(errno, std::generic_category(), "cannot relay the terminal's input");
  }
  standard_input_ = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
}

InputRelay::~InputRelay() {
  stop();
  if (standard_input_ >= 0) {
    dup2(standard_input_, STDIN_FILENO);
    close(standard_input_);
  }
  closeBoth(pipe_);
  closeBoth(control_);
  if (turns_ >= 0) {
    close(turns_);
  }
}

bool InputRelay::freshPipe() {
  std::array<int, 2> fresh{-1, -1};
  const bool made = pipe2(fresh.data(), O_CLOEXEC) == 0;
  if (made) {
    // Not blocking, so that the wait for room can also watch for the call to stop.
    fcntl(fresh[1], F_SETFL, O_NONBLOCK);
    dup2(fresh[0], STDIN_FILENO);
  }
  // The old one ends, and a read that waits on it returns.
  closeBoth(pipe_);
  pipe_ = fresh;
  return made;
}

void InputRelay::start() {
  if (thread_.joinable()) {
    return;
  }
  if (!freshPipe()) {
    throw std::system_error(errno, std::generic_category(), "cannot relay the terminal's input");
  }
  // What the terminal has queued goes at once; turns ended before do not count.
  eventfd_t earlier = 0;
  static_cast<void>(eventfd_read(turns_, &earlier));
  turnEnded();
  thread_ = std::thread([this] { relay(); });
}

void InputRelay::turnEnded() const { static_cast<void>(eventfd_write(turns_, 1)); }

bool InputRelay::awaitTurn() const {
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{turns_, POLLIN, 0}, pollfd{control_[0], POLLIN, 0}};
    if (poll(fds.data(), fds.size(), -1) < 0) {
      continue;  // EINTR; the descriptors are the relay's own
    }
    if (fds[1].revents != 0) {
      return false;
    }
    eventfd_t turns = 0;
    int queued = 0;
    if (eventfd_read(turns_, &turns) == 0 && ioctl(pipe_[1], FIONREAD, &queued) == 0 &&
        queued == 0) {
      return true;
    }
  }
}

void InputRelay::endInput() {
  stop();
  std::array<int, 2> end{-1, -1};
  if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, end.data()) == 0) {
    // Each empty message makes FTXUI's select() find input once, and its read() return at once
    // with nothing; with none left, it waits in select() until it is told to end.
    constexpr int kEmptyMessages = 8;
    for (int i = 0; i < kEmptyMessages; ++i) {
      static_cast<void>(send(end[1], nullptr, 0, MSG_DONTWAIT));
    }
    dup2(end[0], STDIN_FILENO);
  }
  // The old pipe ends, and a read that waits on it returns.
  closeBoth(pipe_);
  pipe_ = end;
}

void InputRelay::stop() {
  if (thread_.joinable()) {
    const char stop = 's';
    while (write(control_[1], &stop, 1) < 0 && errno == EINTR) {
    }
    thread_.join();
  }
}

bool InputRelay::forward(const char* data, std::size_t size) const {
  while (size > 0) {
    const ssize_t written = write(pipe_[1], data, size);
    if (written > 0) {
      data += written;
      size -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written == 0 || errno != EAGAIN) {
      return true;
    }
    std::array<pollfd, 2> fds{pollfd{pipe_[1], POLLOUT, 0}, pollfd{control_[0], POLLIN, 0}};
    if (poll(fds.data(), fds.size(), -1) > 0 && fds[1].revents != 0) {
      return false;
    }
  }
  return true;
}

void InputRelay::takeStop() const {
  char command = 0;
  while (read(control_[0], &command, 1) < 0 && errno == EINTR) {
  }
}

void InputRelay::relay() {
  // A fault here gives the terminal back too, a stack overflow included.
  const AltStack stack;
  std::array<char, 1024> buffer{};
  std::size_t held = 0;  // the start of the buffer: a sequence that the last read may have cut
  for (;;) {
    std::array<pollfd, 2> fds{pollfd{hungUp() ? -1 : terminal_, POLLIN, 0},
                              pollfd{control_[0], POLLIN, 0}};
    const int ready = poll(fds.data(), fds.size(), -1);
    if (ready < 0 && (errno == EINTR || errno == EAGAIN)) {
      continue;
    }
    // Any other failure would come again at once: the terminal cannot be read any more, and the
    // relay waits to be stopped.
    if (ready < 0) {
      hung_up_.store(true);
    }
    if (ready < 0 || (fds[1].revents & POLLIN) != 0) {
      takeStop();
      return;
    }
    if (fds[0].revents == 0) {
      continue;
    }
    // What is left to read comes first; a hang-up shows as end-of-file or a failed read.
    const ssize_t got = read(terminal_, buffer.data() + held, buffer.size() - held);
    if (got > 0) {
      for (ssize_t i = 0; i < got; ++i) {
        style_.feed(buffer[held + static_cast<std::size_t>(i)]);
      }
      const std::size_t size = held + static_cast<std::size_t>(got);
      const std::size_t whole = wholeSequences(buffer.data(), size, buffer.size());
      if (!awaitTurn() || !forward(buffer.data(), whole)) {
        takeStop();
        return;
      }
      held = size - whole;
      std::memmove(buffer.data(), buffer.data() + whole, held);
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      hung_up_.store(true);
    }
  }
}

}  // namespace tty
