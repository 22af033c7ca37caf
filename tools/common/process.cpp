// posix_spawnp with one pipe, the child's errors in a nameless file, and waitpid.
#include "tools/common/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tools/common/crash_guard.h"

// Passed to posix_spawnp so the child inherits this process's environment unchanged.
extern char** environ;

namespace toolproc {

namespace {

// Everything a spawn needs besides the arguments; destroyed with it.
struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  // Both objects are set up here and destroyed in the destructor, so every return from start frees
  // them.
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
  }
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
};

}  // namespace

// A default Exit (exited false, signal 0) reads "not waited for"; a signal of 15 reads "ended by
// signal 15".
std::string Exit::describe() const {
  if (exited) return "exit status " + std::to_string(status);
  return signal ? "ended by signal " + std::to_string(signal) : std::string("not waited for");
}

Process::~Process() { release(); }

// SIGKILL and then wait, so the child is reaped and leaves no zombie; resetting pid_ makes
// running() false afterwards.
void Process::release() {
  if (running()) {
    kill(pid_, SIGKILL);
    wait();
  }
  closePipe();
  if (errors_ >= 0) close(errors_);
  errors_ = -1;
  pid_ = -1;
}

bool Process::start(const std::vector<std::string>& args, const Streams& streams,
                    std::string& error) {
  release();
  notFound_ = false;
  int fds[2] = {-1, -1};
  const bool piped = streams.pipe != Streams::Pipe::None;
  // O_CLOEXEC closes both ends at exec; the child keeps its end only through the dup2 below, which
  // clears that flag on the target.
  if (piped && pipe2(fds, O_CLOEXEC) != 0) {
    error = "cannot make a pipe for " + args[0] + ": " + std::strerror(errno);
    return false;
  }
  const bool feed = streams.pipe == Streams::Pipe::ToChild;
  // With ToChild the child reads fds[0]; with FromChild it writes fds[1] and we read fds[0].
  const int childEnd = feed ? fds[0] : fds[1];
  const int ourEnd = feed ? fds[1] : fds[0];
  char errorPath[] = "/tmp/pellux-child-stderr-XXXXXX";
  // The nameless error file is made only without outputPath, since outputPath already takes the
  // child's standard error.
  const int errorFd = streams.outputPath.empty() ? mkostemp(errorPath, O_CLOEXEC) : -1;
  // Unlinked at once, the file lives only through errorFd and vanishes when it is closed.
  if (errorFd >= 0) unlink(errorPath);

  SpawnSetup setup;
  // dup2 clears close-on-exec on the target; the original ends close at exec.
  if (!feed) posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (piped) {
    posix_spawn_file_actions_adddup2(&setup.actions, childEnd, feed ? STDIN_FILENO : STDOUT_FILENO);
  }
  // File actions run in order: stdout is opened on the file first, then copied onto stderr, so
  // both go to the same file.
  if (!streams.outputPath.empty()) {
    posix_spawn_file_actions_addopen(&setup.actions, STDOUT_FILENO, streams.outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&setup.actions, STDOUT_FILENO, STDERR_FILENO);
  }
  if (errorFd >= 0) posix_spawn_file_actions_adddup2(&setup.actions, errorFd, STDERR_FILENO);
  if (streams.ownGroup) {
    // A process group of 0 makes the child the leader of a new group whose id is its own pid.
    posix_spawnattr_setflags(&setup.attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&setup.attributes, 0);
  }
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int result =
      posix_spawnp(&child, argv[0], &setup.actions, &setup.attributes, argv.data(), environ);
  // Closed in the parent whether or not the spawn worked; an open copy here would keep a reader
  // from ever seeing the end of the stream.
  if (piped) close(childEnd);
  if (result != 0) {
    if (piped) close(ourEnd);
    if (errorFd >= 0) close(errorFd);
    notFound_ = result == ENOENT;
    error = "cannot start " + args[0] + ": " + std::strerror(result);
    return false;
  }
  pid_ = child;
  crashguard::endOnCrash(pid_);  // a crashed tool leaves no child writing a file
  name_ = args[0];
  reaped_ = false;
  exit_ = Exit();
  pipe_ = piped ? ourEnd : -1;
  errors_ = errorFd;
  return true;
}

bool Process::write(const std::uint8_t* bytes, std::size_t size, std::string& error) {
  while (size > 0) {
    // Loops over partial writes and retries on EINTR; EPIPE means the child closed its input.
    const ssize_t written = ::write(pipe_, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno == EPIPE ? name_ + " stopped reading its input"
                             : "cannot write to " + name_ + ": " + std::strerror(errno);
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

std::size_t Process::read(std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(pipe_, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    // Zero bytes (end of stream) or an error other than EINTR both stop the loop, so the count can
    // fall short.
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void Process::stop() {
  if (running()) kill(pid_, SIGTERM);
}

void Process::closePipe() {
  if (pipe_ >= 0) close(pipe_);
  pipe_ = -1;
}

Exit Process::wait() {
  // Not started, or already reaped: the stored Exit is returned without calling waitpid again.
  if (pid_ <= 0 || reaped_) return exit_;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid_, &status, 0);
  } while (waited < 0 && errno == EINTR);
  // Marked reaped even when waitpid fails; exit_ then stays at "not waited for".
  reaped_ = true;
  crashguard::forgetChild(pid_);
  if (waited == pid_ && WIFEXITED(status)) {
    exit_.exited = true;
    exit_.status = WEXITSTATUS(status);
  } else if (waited == pid_ && WIFSIGNALED(status)) {
    exit_.signal = WTERMSIG(status);
  }
  return exit_;
}

std::string Process::messages(std::size_t limit) const {
  std::string text;
  char buffer[4096];
  // pread at explicit offsets from 0 never moves the file offset, so each call returns the same
  // text from the start.
  for (off_t at = 0; errors_ >= 0 && text.size() < limit;) {
    const ssize_t n = pread(errors_, buffer, std::min(sizeof buffer, limit - text.size()), at);
    if (n <= 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

bool Process::finish(std::string& messagesOut, std::string& error) {
  // Closing our pipe end first lets a child that reads its input see the end and exit; otherwise
  // wait could block.
  closePipe();
  // A process never started returns false with `error` left as it was.
  if (pid_ <= 0) return false;
  const Exit ended = wait();
  messagesOut = messages();
  if (ended.success()) return true;
  error = ended.describe();
  return false;
}

}  // namespace toolproc
