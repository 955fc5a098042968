// Starts the test executable with every wait on a condition variable made late (late_wait.cpp).
#include <cstdlib>

#include <unistd.h>

int main() {
  setenv("LD_PRELOAD", QUORVEL_LATE_WAIT_LIBRARY, 1);
  execl(QUORVEL_TEST_PROGRAM, QUORVEL_TEST_PROGRAM, static_cast<char*>(nullptr));
  return 127;
}
