// Starting ffmpeg with posix_spawnp and a pipe, writing frames, and checking its exit.
#include "video_pipe.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

extern char** environ;

namespace render {

std::vector<std::string> ffmpegArguments(OutputKind kind, const std::string& path,
                                         int frameWidth, int frameHeight, double fps) {
  char rate[32];
  std::snprintf(rate, sizeof rate, "%.6g", fps);
  std::vector<std::string> args = {
      "ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
      "-f", "rawvideo", "-pix_fmt", "rgba",
      "-video_size", std::to_string(frameWidth) + "x" + std::to_string(frameHeight),
      "-framerate", rate, "-i", "pipe:0"};
  if (kind == OutputKind::Gif) {
    // One palette for the clip, made from what changes, dithered gently.
    args.insert(args.end(), {"-vf",
                             "split[a][b];[a]palettegen=stats_mode=diff[p];"
                             "[b][p]paletteuse=dither=sierra2_4a",
                             "-loop", "0", "-f", "gif"});
  } else {
    // H.264 in 4:2:0 needs even sides: pad an odd one with a black line.
    args.insert(args.end(), {"-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264",
                             "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p",
                             "-movflags", "+faststart", "-f", "mp4"});
  }
  // "file:" keeps a name that starts with '-' or holds "proto:" a plain file.
  args.push_back("file:" + path);
  return args;
}

bool VideoPipe::start(const std::vector<std::string>& args, std::string& error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 onto 0 clears close-on-exec there; both original ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, fds[0], STDIN_FILENO);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int result = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[0]);
  if (result != 0) {
    close(fds[1]);
    error = result == ENOENT
                ? "ffmpeg was not found on PATH: install it, or write PNG frames "
                  "(-o frames/frame_%04d.png)"
                : std::string("cannot start ffmpeg: ") + std::strerror(result);
    return false;
  }
  pid = child;
  input = fds[1];
  return true;
}

bool VideoPipe::write(const std::uint8_t* bytes, std::size_t size, std::string& error) {
  while (size > 0) {
    const ssize_t written = ::write(input, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      error = errno == EPIPE ? "ffmpeg stopped reading frames"
                             : std::string("cannot write to ffmpeg: ") + std::strerror(errno);
      return false;
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

bool VideoPipe::finish(std::string& error) {
  if (input >= 0) close(input);
  input = -1;
  if (pid <= 0) return false;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  pid = -1;
  if (waited < 0) {
    error = std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
    return false;
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = WIFEXITED(status) ? "ffmpeg failed (exit status " +
                                  std::to_string(WEXITSTATUS(status)) + ")"
                            : "ffmpeg was ended by signal " + std::to_string(WTERMSIG(status));
  return false;
}

}  // namespace render
