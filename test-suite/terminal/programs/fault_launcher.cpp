// Starts the test executable with the fault injector preloaded and the fault this launcher was
// built for (none: the injector is left out), and without a core file: its crashes are the
// tests' own doing.
#include <cstdlib>
#include <cstring>

#include <sys/resource.h>
#include <unistd.h>

#include "fault_injection.hpp"

int main() {
  rlimit no_core{};
  getrlimit(RLIMIT_CORE, &no_core);
  no_core.rlim_cur = 0;
  setrlimit(RLIMIT_CORE, &no_core);
  // A stack without a limit would take all the memory there is before it overflows.
  if (std::strcmp(QUORVEL_FAULT, quorvel::terminal::fault::kMainStackOverflow) == 0) {
    constexpr rlim_t kStack = rlim_t{8} << 20U;
    rlimit stack{};
    getrlimit(RLIMIT_STACK, &stack);
    if (stack.rlim_cur == RLIM_INFINITY || stack.rlim_cur > kStack) {
      stack.rlim_cur = kStack;
      setrlimit(RLIMIT_STACK, &stack);
    }
  }
  if (*QUORVEL_FAULT != '\0') {
    setenv("LD_PRELOAD", QUORVEL_FAULT_INJECTOR, 1);
    setenv(quorvel::terminal::fault::kVariable, QUORVEL_FAULT, 1);
  }
  execl(QUORVEL_TEST_PROGRAM, QUORVEL_TEST_PROGRAM, static_cast<char*>(nullptr));
  return 127;
}
