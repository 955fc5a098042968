// Starts the test executable, or the launcher that QUORVEL_LAUNCH names, with the signals that
// QUORVEL_IGNORED names ignored and those that QUORVEL_BLOCKED names blocked (numbers, separated
// by commas), as a shell or a supervisor may start a program: both survive exec.
#include <csignal>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

void eachSignal(const char* variable, void (*apply)(int)) {
  const char* list = std::getenv(variable);
  if (list == nullptr) {
    return;
  }
  std::string rest = list;
  while (!rest.empty()) {
    const auto comma = rest.find(',');
    apply(std::stoi(rest.substr(0, comma)));
    rest = comma == std::string::npos ? "" : rest.substr(comma + 1);
  }
}

// A sanitizer puts its own handler on the crash signals as the program starts, over what it
// inherited: told not to, for those ignored here.
void leaveToTheProgram(int signal) {
  const char* flag = signal == SIGSEGV   ? "handle_segv=0"
                     : signal == SIGBUS  ? "handle_sigbus=0"
                     : signal == SIGFPE  ? "handle_sigfpe=0"
                     : signal == SIGILL  ? "handle_sigill=0"
                     : signal == SIGABRT ? "handle_abort=0"
                                         : nullptr;
  if (flag == nullptr) {
    return;
  }
  for (const char* variable : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"}) {
    const char* options = std::getenv(variable);
    const std::string value =
        (options == nullptr ? std::string() : options + std::string(":")) + flag;
    setenv(variable, value.c_str(), 1);
  }
}

}  // namespace

int main() {
  eachSignal("QUORVEL_IGNORED", [](int signal) {
    leaveToTheProgram(signal);
    static_cast<void>(std::signal(signal, SIG_IGN));
  });
  eachSignal("QUORVEL_BLOCKED", [](int signal) {
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    sigprocmask(SIG_BLOCK, &one, nullptr);
  });
  const char* launch = std::getenv("QUORVEL_LAUNCH");
  const char* program = launch == nullptr ? QUORVEL_TEST_PROGRAM : launch;
  execl(program, program, static_cast<char*>(nullptr));
  return 127;
}
