// Preloaded into the program: a real crash, a slow change of the terminal's modes, or an error
// read from a terminal that hangs up, as the launcher names it in the environment
// (fault_injection.hpp). A crash comes when the terminal sends the trigger key, on the thread it
// is meant for, and from the program's own instructions as a bug's would: a write through a null
// pointer that the compiler cannot see is null (so a real SIGSEGV, not a trap instruction), or
// abort().
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "fault_injection.hpp"

namespace {

namespace fault = quorvel::terminal::fault;

enum class Fault {
  kNone,
  kMainNullWrite,
  kMainAbort,
  kInputNullWrite,
  kSlowEchoOff,
  kErrorOnHangUp
};

Fault chosenFault() {
  const char* name = std::getenv(fault::kVariable);
  if (name == nullptr) {
    return Fault::kNone;
  }
  struct Named {
    const char* name;
    Fault fault;
  };
  for (const Named known : {Named{fault::kMainNullWrite, Fault::kMainNullWrite},
                            Named{fault::kMainAbort, Fault::kMainAbort},
                            Named{fault::kInputNullWrite, Fault::kInputNullWrite},
                            Named{fault::kSlowEchoOff, Fault::kSlowEchoOff},
                            Named{fault::kErrorOnHangUp, Fault::kErrorOnHangUp}}) {
    if (std::strcmp(name, known.name) == 0) {
      return known.fault;
    }
  }
  return Fault::kNone;
}

// Read once, as the library loads: the hooks below also run in signal handlers.
const Fault kFault = chosenFault();
// The terminal, as standard input is when the program starts; what the program makes of its
// descriptors later does not change which file is the terminal.
dev_t terminal() {
  struct stat input {};
  return fstat(STDIN_FILENO, &input) == 0 && S_ISCHR(input.st_mode) ? input.st_rdev : 0;
}
const dev_t kTerminal = terminal();
std::atomic<bool> error_given{false};

// End-of-file read from the terminal once it has hung up, or while it is being hung up.
bool hungUpTerminal(int fd) {
  struct stat file {};
  pollfd events{fd, 0, 0};
  return kTerminal != 0 && fstat(fd, &file) == 0 && S_ISCHR(file.st_mode) &&
         file.st_rdev == kTerminal && poll(&events, 1, 0) == 1 && (events.revents & POLLHUP) != 0;
}

// Set on the input thread when the trigger arrives, for a fault on the main thread.
std::atomic<bool> armed{false};
// Volatile: its value is read at the write, so nothing can prove it null beforehand.
int* volatile nowhere = nullptr;

bool onMainThread() { return gettid() == getpid(); }

void crash() {
  if (kFault == Fault::kMainAbort) {
    std::abort();
  }
  *nowhere = 1;
}

template <typename Function>
Function next(const char* name) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is untyped
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace

// Named as <unistd.h> and <termios.h> name them.
extern "C" ssize_t read(int fd, void* buf, size_t nbytes) {
  static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  const ssize_t got = real(fd, buf, nbytes);
  if (kFault == Fault::kErrorOnHangUp) {
    if (got == 0 && hungUpTerminal(fd) && !error_given.exchange(true)) {
      errno = EIO;
      return -1;
    }
    return got;
  }
  if (fd != STDIN_FILENO || got <= 0 || kFault == Fault::kNone || kFault == Fault::kSlowEchoOff ||
      std::memchr(buf, fault::kTrigger, static_cast<size_t>(got)) == nullptr) {
    return got;
  }
  if (kFault != Fault::kInputNullWrite) {
    armed.store(true);
  } else if (onMainThread()) {
    _exit(fault::kWrongThread);
  } else {
    crash();
  }
  return got;
}

// The main thread waits here for FTXUI's queue between turns of its loop.
extern "C" int pthread_cond_wait(pthread_cond_t* cond, pthread_mutex_t* mutex) {
  static const auto real = next<int (*)(pthread_cond_t*, pthread_mutex_t*)>("pthread_cond_wait");
  if (armed.load() && onMainThread()) {
    crash();
  }
  return real(cond, mutex);
}

extern "C" int tcsetattr(int fd, int optional_actions, const termios* termios_p) {
  static const auto real = next<int (*)(int, int, const termios*)>("tcsetattr");
  termios before{};
  const bool echoed = kFault == Fault::kSlowEchoOff && tcgetattr(fd, &before) == 0 &&
                      (before.c_lflag & static_cast<tcflag_t>(ECHO)) != 0;
  const int result = real(fd, optional_actions, termios_p);
  if (echoed && result == 0 && (termios_p->c_lflag & static_cast<tcflag_t>(ECHO)) == 0) {
    const timespec slow{0, fault::kSlowEchoOffMs * 1'000'000L};
    nanosleep(&slow, nullptr);
  }
  return result;
}
