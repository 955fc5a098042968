#include "crash_handler.hpp"

#include <cerrno>
#include <ctime>

#include <fcntl.h>
#include <pthread.h>
#include <termios.h>
#include <unistd.h>

namespace tty {
namespace {

// All the handler reads, written before it is first installed and not changed after.
struct ShellSide {
  int screen = -1;  // the terminal's output, never blocking; -1 when there is no screen to leave
  int modes = -1;   // the terminal, for its modes; -1 when they could not be read
  termios shell_modes{};
  int output_flags = -1;
  int nowhere = -1;  // /dev/null, for standard output
  pid_t program = 0;
  pthread_t loop{};    // the thread that draws, and so the one that may be waiting to write
  sigset_t ignored{};  // the crash signals ignored when the program started
};
ShellSide shell_side;

// How long the string may wait for a terminal that takes nothing: kRounds of kRoundNs.
constexpr int kRounds = 50;
constexpr long kRoundNs = 10'000'000;

void leaveScreen(int screen) {
  const char* data = kLeaveScreen.data();
  std::size_t left = kLeaveScreen.size();
  for (int round = 0; left > 0 && round < kRounds;) {
    const ssize_t written = write(screen, data, left);
    if (written > 0) {
      data += written;
      left -= static_cast<std::size_t>(written);
      continue;
    }
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written < 0 && errno != EAGAIN) {
      return;
    }
    // A terminal that does not keep up: what it has not read yet would come first, and a frame is
    // worth nothing now. The drop takes any part of the string written already too, so it goes
    // again whole; a part the terminal read twice does no harm.
    tcflush(screen, TCOFLUSH);
    data = kLeaveScreen.data();
    left = kLeaveScreen.size();
    // EAGAIN also while another thread's write waits for room, which holds the terminal: the room
    // just made does not wake it. A signal with a handler does, and the write ends there, or goes
    // on into /dev/null. The handler of SIGWINCH takes it for a resize.
    if (pthread_equal(pthread_self(), shell_side.loop) == 0) {
      pthread_kill(shell_side.loop, SIGWINCH);
    }
    ++round;
    const timespec pause{0, kRoundNs};
    nanosleep(&pause, nullptr);
  }
}

void endBy(int signal) {
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  sigaction(signal, &fallback, nullptr);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
  // Ends the program here when kill sent the signal; a fault ends it all the same when the handler
  // returns into the faulting instruction.
  static_cast<void>(raise(signal));
}

void onCrash(int signal, siginfo_t* info, void* /*context*/) {
  const bool from_outside =
      info != nullptr && info->si_code <= 0 && info->si_pid != shell_side.program;
  if (from_outside && sigismember(&shell_side.ignored, signal) == 1) {
    return;
  }
  if (shell_side.output_flags >= 0) {
    fcntl(STDOUT_FILENO, F_SETFL, shell_side.output_flags);
  }
  // The rest of a frame that another thread is drawing now goes nowhere, rather than after the
  // string onto the shell's screen (a hidden cursor with it).
  if (shell_side.nowhere >= 0) {
    dup2(shell_side.nowhere, STDOUT_FILENO);
  }
  if (shell_side.screen >= 0) {
    leaveScreen(shell_side.screen);
  }
  if (shell_side.modes >= 0) {
    tcsetattr(shell_side.modes, TCSANOW, &shell_side.shell_modes);
  }
  endBy(signal);
}

}  // namespace

CrashHandler::CrashHandler(const Terminal& terminal) {
  shell_side.screen = terminal.output();
  if (const termios* modes = terminal.shellModes()) {
    shell_side.modes = terminal.input();
    shell_side.shell_modes = *modes;
  }
  // Before the screen's modes make standard output blocking.
  shell_side.output_flags = fcntl(STDOUT_FILENO, F_GETFL);
  shell_side.nowhere = open("/dev/null", O_WRONLY | O_CLOEXEC);
  shell_side.program = getpid();
  shell_side.loop = pthread_self();
  sigemptyset(&shell_side.ignored);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    found_ok_[i] = sigaction(kSignals[i], nullptr, &found_[i]) == 0;
    if (found_ok_[i] && found_[i].sa_handler == SIG_IGN) {
      sigaddset(&shell_side.ignored, kSignals[i]);
    }
  }
}

CrashHandler::~CrashHandler() {
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (found_ok_[i]) {
      sigaction(kSignals[i], &found_[i], nullptr);
    }
  }
  if (shell_side.nowhere >= 0) {
    close(shell_side.nowhere);
    shell_side.nowhere = -1;
  }
}

void CrashHandler::arm() const {
  struct sigaction ours {};
  ours.sa_sigaction = &onCrash;
  // Nothing else runs on this thread meanwhile.
  sigfillset(&ours.sa_mask);
  ours.sa_flags = static_cast<int>(SA_SIGINFO | SA_ONSTACK);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (found_ok_[i]) {
      sigaction(kSignals[i], &ours, nullptr);
    }
  }
}

void CrashHandler::disarm() const {
  struct sigaction plain {};
  sigemptyset(&plain.sa_mask);
  for (std::size_t i = 0; i < kSignals.size(); ++i) {
    if (found_ok_[i]) {
      plain.sa_handler = sigismember(&shell_side.ignored, kSignals[i]) == 1 ? SIG_IGN : SIG_DFL;
      sigaction(kSignals[i], &plain, nullptr);
    }
  }
}

}  // namespace tty
