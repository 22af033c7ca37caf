#include "subprocess.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace rendertest {

namespace {

std::string readAndRemove(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  std::remove(path.c_str());
  return text.str();
}

}  // namespace

RunResult runProgram(const std::vector<std::string>& args,
                     const std::function<bool()>& interruptWhen) {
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
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, errFd, STDERR_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(outFd);
  close(errFd);
  if (spawned == 0) {
    int status = 0;
    pid_t waited = 0;
    for (bool sent = !interruptWhen; !sent;) {
      waited = waitpid(pid, &status, WNOHANG);
      if (waited != 0) break;
      if (interruptWhen()) {
        kill(pid, SIGINT);
        sent = true;
      } else {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    while (waited == 0 || (waited < 0 && errno == EINTR)) {
      waited = waitpid(pid, &status, 0);
    }
    if (waited == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  }
  result.out = readAndRemove(outPath);
  result.err = readAndRemove(errPath);
  if (spawned != 0) result.err = "cannot start " + args[0];
  return result;
}

}  // namespace rendertest
