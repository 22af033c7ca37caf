#pragma once
// ffmpeg and ffprobe as child processes: frames of raw RGBA read from a decoding ffmpeg's
// standard output or written to an encoding ffmpeg's standard input. They are started
// with an argument vector, never through a shell, so no file name can change a command,
// and in a process group of their own, so Ctrl-C at the terminal reaches only us: we then
// end the decoder and let the encoder finish the file.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render_core.h"

namespace render {

// Where the output's audio comes from.
struct AudioSource {
  std::string path;    // empty: no audio
  double start = 0.0;  // cut from the input: start and length (0: to the end)
  double duration = 0.0;
  bool copy = true;  // copied as it is, else re-encoded to AAC
};

// The encoding command for `frameWidth` x `frameHeight` RGBA frames at `rate` into `path`
// (written as `kind`, whatever the name). Frames come bottom row first (a GL read-back)
// when `bottomFirst`, else top row first.
std::vector<std::string> ffmpegArguments(OutputKind kind, const std::string& path, int frameWidth,
                                         int frameHeight, const std::string& rate, bool bottomFirst,
                                         const AudioSource& audio);

// The decoding command: the first video stream of `path` as RGBA frames, bottom row first,
// rotated as the file says, from `start` seconds for `duration` (0: to the end), at most
// `frameLimit` frames (0: all), at `rate` when not empty (frames repeated or dropped to
// make a constant rate), else as they are.
std::vector<std::string> decodeArguments(const std::string& path, double start, double duration,
                                         long long frameLimit, const std::string& rate);

std::vector<std::string> probeArguments(const std::string& path);

struct ChildProcess {
  pid_t pid = -1;
  int pipe = -1;    // our end of the child's standard input or output
  int errors = -1;  // an unlinked temporary file that holds the child's standard error

  // Starts args[0] (found on PATH) with a pipe on its standard input (`feed`) or output.
  bool start(const std::vector<std::string>& args, bool feed, std::string& error);
  bool write(const std::uint8_t* bytes, std::size_t size, std::string& error);
  // Reads up to `size` bytes, fewer only at the end of the stream.
  std::size_t read(std::uint8_t* bytes, std::size_t size);
  // Asks the child to end now (SIGTERM).
  void stop();
  // Closes the pipe and waits. True only when the child exited with status 0; `message`
  // holds what it wrote to its standard error, `error` says how it ended otherwise.
  bool finish(std::string& message, std::string& error);
};

// Runs a command to its end, collecting its standard output.
bool runCapture(const std::vector<std::string>& args, std::string& output, std::string& message,
                std::string& error);

}  // namespace render
