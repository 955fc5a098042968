// Starts the test executable shielded, as some launchers start what they run: SIGTERM blocked and
// SIGHUP ignored, both of which survive exec.
#include <csignal>

#include <unistd.h>

int main() {
  sigset_t term;
  sigemptyset(&term);
  sigaddset(&term, SIGTERM);
  sigprocmask(SIG_BLOCK, &term, nullptr);
  static_cast<void>(std::signal(SIGHUP, SIG_IGN));
  execl(QUORVEL_TEST_PROGRAM, QUORVEL_TEST_PROGRAM, static_cast<char*>(nullptr));
  return 127;
}
