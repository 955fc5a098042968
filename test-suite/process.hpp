#pragma once

#include <chrono>
#include <string>
#include <vector>

// What a finished child process left behind.
struct ProcessResult {
  std::string out;
  std::string err;
  int exitCode = -1;   // set when the process exited normally
  int termSignal = 0;  // set when a signal ended it
  bool timedOut = false;
  std::chrono::milliseconds elapsed{0};
};

// Runs `argv` (argv[0] is a path) with standard input from /dev/null and standard output and error
// on pipes, waits for it at most `timeout`, and kills it if it is still running then. The child
// gets the parent's environment with the extra entries ("NAME=value"); an extra entry replaces an
// inherited one of the same name.
ProcessResult runProcess(const std::vector<std::string>& argv,
                         std::chrono::milliseconds timeout = std::chrono::seconds(10),
                         const std::vector<std::string>& extraEnv = {});
