#pragma once
// A video file or a V4L2 camera decoded by ffmpeg in a child process (the command of
// ffmpeg::liveDecodeArguments, run by tools/common/process.h): raw RGBA frames of the
// composition size come through a pipe and a reader thread keeps the newest one.

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/common/process.h"

namespace preview {

// /dev/video* devices present now.
std::vector<std::string> cameraDevices();

struct VideoSource {
  // Ended: ffmpeg reached the end and exited cleanly after at least one frame; `error` then
  // holds what it complained of on the way, if anything (a damaged file). Failed: it exited
  // with an error or gave no frame; `error` says why.
  enum class State { Closed, Running, Ended, Failed };

  toolproc::Process decoder;  // only the reader thread reads, waits for and reaps it
  pid_t pid = -1;  // ffmpeg's while it is not reaped, for close() to signal
  int width = 0, height = 0;
  long long takenIndex = 0;  // of the frame take() gave last, counted from 0
  std::thread reader;
  std::mutex lock;      // guards everything below
  std::vector<std::uint8_t> newest;
  long long newestIndex = -1;  // its place in the file, counted from 0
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
