#pragma once
// The tools' one way to run another program: started from an argument vector (found on
// PATH, never through a shell, so no file name can change a command), with at most one
// pipe, its standard error kept in a nameless file, and its exit status read back. A
// Process that is dropped while its child still runs kills the child and reaps it, so no
// error path leaves one behind.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace toolproc {

struct Streams {
  enum class Pipe { None, ToChild, FromChild };
  Pipe pipe = Pipe::None;   // a pipe to the child's standard input, or from its output
  std::string outputPath;   // with no pipe: standard output and error into this file
  bool ownGroup = false;    // a process group of its own, out of reach of Ctrl-C
};

// How a child ended.
struct Exit {
  bool exited = false;  // by exit, with `status`; else by `signal` (or not waited for)
  int status = -1;
  int signal = 0;
  bool success() const { return exited && status == 0; }
  std::string describe() const;  // "exit status 3", "ended by signal 15"
};

class Process {
 public:
  Process() = default;
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  // Starts args[0], after dropping the child before it, if any. Standard input is /dev/null unless piped. False with a reason in
  // `error`; `notFound` tells a program that is not on PATH from other failures.
  bool start(const std::vector<std::string>& args, const Streams& streams, std::string& error);
  bool notFound() const { return notFound_; }
  bool running() const { return pid_ > 0 && !reaped_; }
  pid_t pid() const { return pid_; }

  // Writes all bytes to the child's input; false (with a reason) when it stopped reading.
  bool write(const std::uint8_t* bytes, std::size_t size, std::string& error);
  // Reads up to `size` bytes of its output, fewer only at the end of the stream.
  std::size_t read(std::uint8_t* bytes, std::size_t size);
  // Asks the child to end now (SIGTERM).
  void stop();
  // Closes our end of the pipe, so a reading child sees the end of its input.
  void closePipe();
  // Waits for the child to end (once; later calls give the same answer).
  Exit wait();
  // What the child wrote to its standard error, trailing line ends removed; at most
  // `limit` bytes.
  std::string messages(std::size_t limit = 1 << 20) const;

  // closePipe, wait and messages at once. True only for exit status 0; `error` says how it
  // ended otherwise.
  bool finish(std::string& messages, std::string& error);

 private:
  void release();  // kills a child that still runs, reaps it, closes our files

  pid_t pid_ = -1;
  std::string name_;  // args[0], for messages
  bool reaped_ = false;
  bool notFound_ = false;
  Exit exit_;
  int pipe_ = -1;    // our end
  int errors_ = -1;  // the unlinked file that holds its standard error
};

}  // namespace toolproc
