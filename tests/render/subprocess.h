#pragma once
// Runs a program as a child process from an argument vector (no shell) and collects its
// exit code and both output streams.

#include <functional>
#include <string>
#include <vector>

namespace rendertest {

struct RunResult {
  int exitCode = -1;  // -1 when it did not start or did not exit normally
  std::string out, err;
};

// args[0] is the program: a path, or a name found on PATH. With `interruptWhen`, it is asked
// every 20 ms while the program runs, and once it answers true the program gets SIGINT, as
// Ctrl-C sends it.
RunResult runProgram(const std::vector<std::string>& args,
                     const std::function<bool()>& interruptWhen = {});

// More control over the child: a signal sent once `signalWhen` (asked every 20 ms with the
// standard error so far) answers true, and a limit on the size of the files it writes
// (RLIMIT_FSIZE, in bytes; a write past it fails with EFBIG once SIGXFSZ is ignored).
struct RunControl {
  std::function<bool(const std::string& errorSoFar)> signalWhen;
  int signal = 2;  // SIGINT
  long long fileSizeLimit = -1;  // none
};
RunResult runProgram(const std::vector<std::string>& args, const RunControl& control);

}  // namespace rendertest
