#pragma once
// ffmpeg as a child process fed raw RGBA frames on its standard input. It is started with
// an argument vector, never through a shell, so no file name can change the command.

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "render_core.h"

namespace render {

// The ffmpeg command for `frameWidth` x `frameHeight` RGBA frames at `fps` into `path`.
std::vector<std::string> ffmpegArguments(OutputKind kind, const std::string& path,
                                         int frameWidth, int frameHeight, double fps);

struct VideoPipe {
  pid_t pid = -1;
  int input = -1;  // our end of ffmpeg's standard input

  // Starts args[0] (found on PATH) with its standard input on a pipe.
  bool start(const std::vector<std::string>& args, std::string& error);
  bool write(const std::uint8_t* bytes, std::size_t size, std::string& error);
  // Closes the pipe and waits; true only when ffmpeg exited with status 0.
  bool finish(std::string& error);
};

}  // namespace render
