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

}  // namespace

int main() {
  eachSignal("QUORVEL_IGNORED", [](int signal) { static_cast<void>(std::signal(signal, SIG_IGN)); });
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
