// Starts the test executable with the fault injector preloaded and the fault this launcher was
// built for (none: the injector is left out), and without a core file: its crashes are the
// tests' own doing.
#include <cstdlib>

#include <sys/resource.h>
#include <unistd.h>

#include "fault_injection.hpp"

int main() {
  rlimit no_core{};
  getrlimit(RLIMIT_CORE, &no_core);
  no_core.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &no_core);
  if (*QUORVEL_FAULT != '\0') {
    setenv("LD_PRELOAD", QUORVEL_FAULT_INJECTOR, 1);
    setenv(quorvel::terminal::fault::kVariable, QUORVEL_FAULT, 1);
  }
  execl(QUORVEL_TEST_PROGRAM, QUORVEL_TEST_PROGRAM, static_cast<char*>(nullptr));
  return 127;
}
