// Starts the test executable with the TERM that the test put in QUORVEL_TERM_VARIABLE, or with no
// TERM at all where that is unset: a terminal whose name the program may find no entry for.
#include <cstdlib>

#include <unistd.h>

int main() {
  if (const char* term = std::getenv(QUORVEL_TERM_VARIABLE)) {
    setenv("TERM", term, 1);
  } else {
    unsetenv("TERM");
  }
  unsetenv(QUORVEL_TERM_VARIABLE);
  execl(QUORVEL_TEST_PROGRAM, QUORVEL_TEST_PROGRAM, static_cast<char*>(nullptr));
  return 127;
}
