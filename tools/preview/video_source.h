#pragma once
// A video file or a V4L2 camera decoded by ffmpeg in a child process: raw RGBA frames of
// the composition size come through a pipe and a reader thread keeps the newest one. ffmpeg
// is started with an argument vector, never through a shell, so no file name can change the
// command.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace preview {

// The ffmpeg command that decodes `source` (a file, or a camera device when `camera`) into
// `width` x `height` RGBA frames, letterboxed, bottom row first, audio left out. A file is
// read at its own frame rate, once: the caller starts it again to loop. (ffmpeg's own loop
// retries a damaged file forever, printing an error each time, and never ends.)
std::vector<std::string> decodeArguments(const std::string& source, bool camera, int width,
                                         int height);

// /dev/video* devices present now.
std::vector<std::string> cameraDevices();

struct VideoSource {
  // Ended: ffmpeg reached the end and exited cleanly after at least one frame; `error` then
  // holds what it complained of on the way, if anything (a damaged file). Failed: it exited
  // with an error or gave no frame; `error` says why.
  enum class State { Closed, Running, Ended, Failed };

  pid_t pid = -1;
  int frames = -1;      // our end of ffmpeg's standard output
  int messages = -1;    // a nameless file that receives ffmpeg's standard error
  int width = 0, height = 0;
  std::thread reader;
  std::mutex lock;      // guards everything below
  std::vector<std::uint8_t> newest;
  bool fresh = false;
  State state = State::Closed;
  std::string error;

  bool open(const std::string& source, bool camera, int frameWidth, int frameHeight,
            std::string& error);
  // Copies the newest frame into `frame` when one arrived since the last call.
  bool take(std::vector<std::uint8_t>& frame);
  State status(std::string& reason);
  // Stops ffmpeg and the reader. Safe to call at any time.
  void close();

  void readFrames();  // the reader thread's loop
};

}  // namespace preview
