// Preloaded into the program: a real crash, a slow change of the terminal's modes, or an error
// read from a terminal that hangs up, as the launcher names it in the environment
// (fault_injection.hpp). A crash comes when the terminal sends the trigger key, or with the first
// frame after a resume, on the thread it is meant for, and from the program's own instructions as
// a bug's would: a write through a null pointer that the compiler cannot see is null (so a real
// SIGSEGV, not a trap instruction), abort(), or a stack that runs out.
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>
#include <string_view>

#include <dlfcn.h>
#include <poll.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/uio.h>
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
  kRelayNullWrite,
  kMainStackOverflow,
  kResumedFrameNullWrite,
  kSlowEchoOff,
  kSlowLeave,
  kSlowInput,
  kSlowEvents,
  kSlowReads,
  kSlowTurn,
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
  for (const Named known :
       {Named{fault::kMainNullWrite, Fault::kMainNullWrite},
        Named{fault::kMainAbort, Fault::kMainAbort},
        Named{fault::kInputNullWrite, Fault::kInputNullWrite},
        Named{fault::kRelayNullWrite, Fault::kRelayNullWrite},
        Named{fault::kMainStackOverflow, Fault::kMainStackOverflow},
        Named{fault::kResumedFrameNullWrite, Fault::kResumedFrameNullWrite},
        Named{fault::kSlowEchoOff, Fault::kSlowEchoOff},
        Named{fault::kSlowLeave, Fault::kSlowLeave}, Named{fault::kSlowInput, Fault::kSlowInput},
        Named{fault::kSlowEvents, Fault::kSlowEvents}, Named{fault::kSlowReads, Fault::kSlowReads},
        Named{fault::kSlowTurn, Fault::kSlowTurn},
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

bool isTerminal(int fd) {
  struct stat file {};
  return kTerminal != 0 && fstat(fd, &file) == 0 && S_ISCHR(file.st_mode) &&
         file.st_rdev == kTerminal;
}

// End-of-file read from the terminal once it has hung up, or while it is being hung up.
bool hungUpTerminal(int fd) {
  pollfd events{fd, 0, 0};
  return isTerminal(fd) && poll(&events, 1, 0) == 1 && (events.revents & POLLHUP) != 0;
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

// Always set; volatile, so the compiler cannot see that the recursion below never ends.
volatile bool deeper = true;

// Each call keeps a frame of its own until the stack runs out: its buffer is volatile, so it is
// kept, and read once the inner call has returned, so that call cannot become a jump.
// NOLINTNEXTLINE(misc-no-recursion): the recursion is the fault
[[gnu::noinline]] int overflowStack(std::size_t depth) {
  std::array<volatile char, 1024> frame{};
  frame[depth % frame.size()] = 1;
  const int below = deeper ? overflowStack(depth + 1) : 0;
  return below + frame[depth % frame.size()];
}

// Recognises, in what one kind of output call writes to standard output, the first frame after a
// resume: its top left corner, once the program has switched to the alternate screen twice, at
// the start and after the resume. Kept apart for each kind, as one kind may sit on top of another.
class ResumedFrame {
 public:
  // True when `data` holds the frame's start.
  bool startsIn(const void* data, std::size_t size) {
    static constexpr std::string_view kEntry = "\x1b[?1049h";
    static constexpr std::string_view kCorner = "╭";
    const auto* at = static_cast<const char*>(data);
    const char* const end = at + size;
    while (entries_.load() < 2) {
      const void* entry =
          memmem(at, static_cast<std::size_t>(end - at), kEntry.data(), kEntry.size());
      if (entry == nullptr) {
        return false;
      }
      entries_.fetch_add(1);
      at = static_cast<const char*>(entry) + kEntry.size();
    }
    return memmem(at, static_cast<std::size_t>(end - at), kCorner.data(), kCorner.size()) !=
           nullptr;
  }

 private:
  std::atomic<int> entries_{0};
};

// The program's output goes through stdio (std::cout) or straight to the file.
ResumedFrame through_stdio;
ResumedFrame through_file;

void watchOutput(ResumedFrame& watch, const void* data, std::size_t size) {
  if (!watch.startsIn(data, size)) {
    return;
  }
  if (!onMainThread()) {
    _exit(fault::kWrongThread);
  }
  crash();
}

void sleepUs(long us) {
  const timespec slow{us / 1'000'000, (us % 1'000'000) * 1000};
  nanosleep(&slow, nullptr);
}

// The faults that the trigger key raises; the others come without it.
bool raisedByTrigger(Fault fault) {
  switch (fault) {
    case Fault::kMainNullWrite:
    case Fault::kMainAbort:
    case Fault::kInputNullWrite:
    case Fault::kRelayNullWrite:
    case Fault::kMainStackOverflow:
    case Fault::kSlowTurn:
      return true;
    default:
      return false;
  }
}

template <typename Function>
Function next(const char* name) {
  // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's result is untyped
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// Looked up as the library loads: the crash handlers write too.
const auto real_fwrite = next<size_t (*)(const void*, size_t, size_t, FILE*)>("fwrite");
const auto real_write = next<ssize_t (*)(int, const void*, size_t)>("write");
const auto real_writev = next<ssize_t (*)(int, const iovec*, int)>("writev");

}  // namespace

// Named as <unistd.h>, <termios.h>, <stdio.h> and <sys/uio.h> name them.
extern "C" ssize_t read(int fd, void* buf, size_t nbytes) {
  static const auto real = next<ssize_t (*)(int, void*, size_t)>("read");
  if (kFault == Fault::kSlowInput && fd == STDIN_FILENO && !onMainThread()) {
    sleepUs(fault::kSlowInputMs * 1000L);
  }
  if (kFault == Fault::kSlowReads && onMainThread() && isTerminal(fd)) {
    sleepUs(fault::kSlowReadsUs);
  }
  const ssize_t got = real(fd, buf, nbytes);
  if (kFault == Fault::kErrorOnHangUp) {
    if (got == 0 && hungUpTerminal(fd) && !error_given.exchange(true)) {
      errno = EIO;
      return -1;
    }
    return got;
  }
  if (got <= 0 || !raisedByTrigger(kFault) ||
      std::memchr(buf, fault::kTrigger, static_cast<size_t>(got)) == nullptr) {
    return got;
  }
  // The relay reads the terminal through a descriptor of its own; standard input is the pipe that
  // it fills.
  if (kFault == Fault::kRelayNullWrite) {
    if (!isTerminal(fd)) {
      return got;
    }
    if (fd == STDIN_FILENO || onMainThread()) {
      _exit(fault::kWrongThread);
    }
    crash();
    return got;
  }
  if (fd != STDIN_FILENO) {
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
  if (kFault != Fault::kSlowTurn && armed.load() && onMainThread()) {
    if (kFault == Fault::kMainStackOverflow) {
      static_cast<void>(overflowStack(0));
    } else {
      crash();
    }
  }
  return real(cond, mutex);
}

extern "C" int pthread_mutex_lock(pthread_mutex_t* mutex) {
  // Looked up at the first call, which may come before this library's own initialisation.
  static const auto real = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
  if (kFault == Fault::kSlowEvents && onMainThread()) {
    sleepUs(fault::kSlowEventsUs);
  }
  if (kFault == Fault::kSlowTurn && onMainThread() && armed.exchange(false)) {
    sleepUs(fault::kSlowTurnMs * 1000L);
  }
  return real(mutex);
}

extern "C" size_t fwrite(const void* ptr, size_t size, size_t n, FILE* s) {
  if (kFault == Fault::kResumedFrameNullWrite && s == stdout) {
    watchOutput(through_stdio, ptr, size * n);
  }
  return real_fwrite(ptr, size, n, s);
}

extern "C" ssize_t write(int fd, const void* buf, size_t n) {
  if (kFault == Fault::kResumedFrameNullWrite && fd == STDOUT_FILENO) {
    watchOutput(through_file, buf, n);
  }
  return real_write(fd, buf, n);
}

extern "C" ssize_t writev(int fd, const iovec* iovec, int count) {
  if (kFault == Fault::kResumedFrameNullWrite && fd == STDOUT_FILENO) {
    for (int i = 0; i < count; ++i) {
      watchOutput(through_file, iovec[i].iov_base, iovec[i].iov_len);
    }
  }
  return real_writev(fd, iovec, count);
}

extern "C" int tcsetattr(int fd, int optional_actions, const termios* termios_p) {
  static const auto real = next<int (*)(int, int, const termios*)>("tcsetattr");
  termios before{};
  const bool known = tcgetattr(fd, &before) == 0;
  const bool echoed = known && (before.c_lflag & static_cast<tcflag_t>(ECHO)) != 0;
  const bool echoes = (termios_p->c_lflag & static_cast<tcflag_t>(ECHO)) != 0;
  if (kFault == Fault::kSlowLeave && known && !echoed && echoes) {
    const std::string_view mark = fault::kLeavingMark;
    static_cast<void>(real_write(STDERR_FILENO, mark.data(), mark.size()));
    sleepUs(fault::kSlowMs * 1000L);
  }
  const int result = real(fd, optional_actions, termios_p);
  if (kFault == Fault::kSlowEchoOff && echoed && result == 0 && !echoes) {
    sleepUs(fault::kSlowEchoOffMs * 1000L);
  }
  return result;
}
