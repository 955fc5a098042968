// Runs the test executable with its terminal's open file non-blocking, as another program that
// shares the terminal may leave it, and then checks that it is still so: a program may make it
// blocking while it runs, but must put its flags back. Ends as the program did, or with
// kLeftBlocking.
#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "nonblocking_launcher.hpp"

int main() {
  // Standard input, output and error are one open file, the pty's slave side: one flag for all.
  const int flags = fcntl(STDIN_FILENO, F_GETFL);
  if (flags < 0 || fcntl(STDIN_FILENO, F_SETFL, flags | O_NONBLOCK) != 0) {
    return 126;
  }
  const pid_t launcher = getpid();
  const pid_t program = fork();
  if (program == 0) {
    // It goes when the launcher goes, as when a test kills the launcher.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != launcher) {
      _exit(126);
    }
    execl(QUORVEL_TEST_PROGRAM, QUORVEL_TEST_PROGRAM, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (program < 0) {
    return 126;
  }
  int status = 0;
  while (waitpid(program, &status, 0) < 0) {
    if (errno != EINTR) {
      return 126;
    }
  }
  if (WIFSIGNALED(status)) {
    static_cast<void>(std::signal(WTERMSIG(status), SIG_DFL));
    static_cast<void>(raise(WTERMSIG(status)));
    return 128 + WTERMSIG(status);
  }
  if ((fcntl(STDIN_FILENO, F_GETFL) & O_NONBLOCK) == 0) {
    return quorvel::terminal::kLeftBlocking;
  }
  return WEXITSTATUS(status);
}
