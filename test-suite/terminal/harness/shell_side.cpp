// The shell's side of the pty: the slave side it keeps open after the program, what the program
// leaves queued there, and the terminal modes it must find as they were.
#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "pty_terminal.hpp"

namespace quorvel::terminal {

void PtyTerminal::holdSlave() {
  if (slave_ >= 0) {
    return;
  }
  std::array<char, 128> name{};
  if (ptsname_r(master_, name.data(), name.size()) != 0) {
    throw std::runtime_error("ptsname_r failed");
  }
  slave_ = open(name.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave_ < 0) {
    throw std::runtime_error(std::string("cannot open the slave side: ") + std::strerror(errno));
  }
}

std::string PtyTerminal::takeQueuedInput() {
  if (slave_ < 0) {
    throw std::runtime_error("the slave side is not held");
  }
  // In canonical mode only whole lines can be read; without it, everything queued can.
  termios modes{};
  tcgetattr(slave_, &modes);
  termios raw = modes;
  raw.c_lflag &= ~static_cast<tcflag_t>(ICANON);
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 0;
  tcsetattr(slave_, TCSANOW, &raw);
  std::string queued;
  std::array<char, 4096> buffer{};
  for (;;) {
    const ssize_t n = read(slave_, buffer.data(), buffer.size());
    if (n > 0) {
      queued.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  tcsetattr(slave_, TCSANOW, &modes);
  transcript_.add(Transcript::Kind::kShell, queued);
  return queued;
}

std::string PtyTerminal::echoedReport() const {
  // Found either way: the kernel echoes ESC as "^[" with ECHOCTL, and as ESC itself without.
  const std::string& output = screen_.rawLog();
  const auto at = output.find("[<");
  if (at == std::string::npos) {
    return {};
  }
  const std::size_t from = at < 4 ? 0 : at - 4;
  return output.substr(from, 64);
}

bool PtyTerminal::outputBufferFull() const {
  // The slave side, as the program has it, takes no more output.
  std::array<char, 128> name{};
  if (ptsname_r(master_, name.data(), name.size()) != 0) {
    throw std::runtime_error("ptsname_r failed");
  }
  const int slave = open(name.data(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (slave < 0) {
    throw std::runtime_error(std::string("cannot open the slave side: ") + std::strerror(errno));
  }
  pollfd out{slave, POLLOUT, 0};
  const bool full = poll(&out, 1, 0) == 0;
  close(slave);
  return full;
}

termios PtyTerminal::currentModes() const {
  termios modes{};
  if (tcgetattr(master_, &modes) != 0) {
    throw std::runtime_error(std::string("tcgetattr: ") + std::strerror(errno));
  }
  return modes;
}

bool PtyTerminal::bg(Millis timeout) { return jobControl(job_control::kBackground, timeout); }

bool PtyTerminal::fg(Millis timeout) { return jobControl(job_control::kForeground, timeout); }

bool PtyTerminal::jobControl(char verb, Millis timeout) {
  if (!supervised_) {
    throw std::logic_error("job control needs a program under JobControl::kShell");
  }
  const int answered = verbs_answered_;
  if (write(commands_, &verb, 1) != 1) {
    return false;
  }
  transcript_.add(Transcript::Kind::kJobControl, verb);
  // The answer comes with the notices, which every step reads.
  auto deadline = this->deadline(timeout);
  while (verbs_answered_ == answered) {
    if (deadline.passed() || notices_ < 0) {
      return false;
    }
    step(deadline.at());
  }
  return last_verb_done_;
}

bool sameModes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

std::string describeModes(const termios& t) {
  std::ostringstream out;
  out << std::hex << "iflag=0x" << t.c_iflag << " oflag=0x" << t.c_oflag << " cflag=0x" << t.c_cflag
      << " lflag=0x" << t.c_lflag << " cc=";
  for (const cc_t c : t.c_cc) {
    out << static_cast<int>(c) << ',';
  }
  return out.str();
}

}  // namespace quorvel::terminal
