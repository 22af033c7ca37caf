/*
 * Runs a child program with standard input from /dev/null and its output and error captured in two
 * temporary files, then returns its exit code and both texts. runProgram makes the files and hands
 * their descriptors to start, which launches the child with posix_spawnp or, when a file-size
 * limit is given, with fork and execve. While a signalWhen predicate is set, the parent polls the
 * child's error text every 20 ms and sends the signal once, then waits for the child to end.
 */
#include "subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

// Handed to the child so it inherits this process's environment.
extern char** environ;

namespace rendertest {

namespace {

// A file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Starts the child with its output in the two files; -1 when it cannot. With a size limit
// the child is forked, so that the limit is set in it alone.
pid_t start(const std::vector<std::string>& args, int outFd, int errFd, long long sizeLimit) {
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  // A negative limit means none; posix_spawnp searches PATH for argv[0].
  if (sizeLimit < 0) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
  }
  // In the parent, fork returns the child's pid, or -1 on failure, which runProgram reports as not
  // started.
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls until exec.
  const rlimit limit{static_cast<rlim_t>(sizeLimit), static_cast<rlim_t>(sizeLimit)};
  const int input = open("/dev/null", O_RDONLY);
  if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || input < 0 || dup2(input, STDIN_FILENO) < 0 ||
      dup2(outFd, STDOUT_FILENO) < 0 || dup2(errFd, STDERR_FILENO) < 0) {
    _exit(127);
  }
  // execve does not search PATH, so with a size limit args[0] must be a path; 127 marks any
  // failure.
  execve(argv[0], argv.data(), environ);
  _exit(127);
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& args, const RunControl& control) {
  RunResult result;
  // Output goes to files, so a chatty child can never block on a full pipe.
  char outPath[] = "/tmp/pellux-render-test-out-XXXXXX";
  char errPath[] = "/tmp/pellux-render-test-err-XXXXXX";
  const int outFd = mkstemp(outPath);
  const int errFd = mkstemp(errPath);
  if (outFd < 0 || errFd < 0) {
    result.err = "mkstemp failed";
    return result;
  }
  const pid_t pid = start(args, outFd, errFd, control.fileSizeLimit);
  close(outFd);
  close(errFd);
  if (pid > 0) {
    int status = 0;
    pid_t waited = 0;
    // Runs only with a predicate; ends when waitpid sees the child gone (nonzero) or after the one
    // signal.
    for (bool sent = !control.signalWhen; !sent;) {
      waited = waitpid(pid, &status, WNOHANG);
      if (waited != 0) break;
      if (control.signalWhen(readFile(errPath))) {
        kill(pid, control.signal);
        sent = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    // 0 means still running; a wait cut short by a signal is retried.
    while (waited == 0 || (waited < 0 && errno == EINTR)) {
      waited = waitpid(pid, &status, 0);
    }
    // A child ended by a signal leaves exitCode as RunResult starts it.
    if (waited == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  }
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  std::remove(outPath);
  std::remove(errPath);
  if (pid <= 0) result.err = "cannot start " + args[0];
  return result;
}

RunResult runProgram(const std::vector<std::string>& args,
                     const std::function<bool()>& interruptWhen) {
  RunControl control;
  // Capturing by reference holds, since runProgram returns only after the child ends.
  if (interruptWhen) control.signalWhen = [&](const std::string&) { return interruptWhen(); };
  return runProgram(args, control);
}

}  // namespace rendertest
