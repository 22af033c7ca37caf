// Starting ffmpeg and ffprobe with posix_spawnp and a pipe, moving frames, checking exits.
#include "video_pipe.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

// The process's own environment, handed whole to each spawned child, so ffmpeg and ffprobe see the
// same variables as this program.
extern char** environ;

namespace render {

namespace {

// Fixed notation with six decimals, so ffmpeg always gets plain seconds; for example 1.5 becomes
// "1.500000" and 90 becomes "90.000000".
std::string secondsText(double seconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

// Every path goes to ffmpeg as "file:...": a name that starts with '-' or holds
// "proto:" stays a plain file.
std::string filePath(const std::string& path) { return "file:" + path; }

// The child wrote through a descriptor sharing this file's offset, which now sits at the end, so
// it is rewound before reading; a missing file or a failed seek gives an empty string.
std::string readAll(int fd) {
  std::string text;
  if (fd < 0 || lseek(fd, 0, SEEK_SET) < 0) return text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
    text.append(buffer, static_cast<std::size_t>(n));
  }
  return text;
}

}  // namespace

// Options before an -i apply to that input and the path goes last, so the order of insertions
// below matters; the size reads, for example, "1920x1080".
std::vector<std::string> ffmpegArguments(OutputKind kind, const std::string& path, int frameWidth,
                                         int frameHeight, const std::string& rate, bool bottomFirst,
                                         const AudioSource& audio) {
  std::vector<std::string> args = {
      "ffmpeg",     "-hide_banner", "-loglevel",
      "error",      "-nostdin",     "-y",
      "-f",         "rawvideo",     "-pix_fmt",
      "rgba",       "-video_size",  std::to_string(frameWidth) + "x" + std::to_string(frameHeight),
      "-framerate", rate,           "-i",
      "pipe:0"};
  // Audio is added only to MP4; any other kind ignores `audio`.
  const bool withAudio = !audio.path.empty() && kind == OutputKind::Mp4;
  if (withAudio) {
    // Placed before the second -i, -ss and -t cut the audio file, not the piped frames.
    if (audio.start > 0.0) args.insert(args.end(), {"-ss", secondsText(audio.start)});
    if (audio.duration > 0.0) args.insert(args.end(), {"-t", secondsText(audio.duration)});
    // Explicit maps take video from the pipe (input 0) and audio from the file (input 1), rather
    // than leaving ffmpeg to choose streams.
    args.insert(args.end(), {"-i", filePath(audio.path), "-map", "0:v:0", "-map", "1:a:0"});
  }
  // A read-back has its bottom row first. Its colour is premultiplied, so dropping alpha
  // leaves the picture over black.
  const std::string flip = bottomFirst ? "vflip," : "";
  // Every kind but Gif takes the H.264 and MP4 branch below.
  if (kind == OutputKind::Gif) {
    // One palette for the clip, made from what changes, dithered gently.
    args.insert(args.end(), {"-vf",
                             flip + "format=rgb24,split[a][b];[a]palettegen=stats_mode=diff[p];"
                                    "[b][p]paletteuse=dither=sierra2_4a",
                             "-loop", "0", "-f", "gif"});
  } else {
    // H.264 in 4:2:0 needs even sides: pad an odd one with a black line.
    args.insert(args.end(), {"-vf", flip + "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264",
                             "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p"});
    // Audio codec options are added only when an audio input was mapped.
    if (withAudio) {
      if (audio.copy) {
        args.insert(args.end(), {"-c:a", "copy"});
      } else {
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
      }
    }
    // -f mp4 fixes the container whatever the path's extension.
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
  }
  args.push_back(filePath(path));
  return args;
}

// -ss before -i seeks in the input, while -t after -i limits the output's length.
std::vector<std::string> decodeArguments(const std::string& path, double start, double duration,
                                         long long frameLimit, const std::string& rate) {
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
  if (start > 0.0) args.insert(args.end(), {"-ss", secondsText(start)});
  args.insert(args.end(), {"-i", filePath(path)});
  if (duration > 0.0) args.insert(args.end(), {"-t", secondsText(duration)});
  // Only the first video stream is kept; audio, subtitles and data are dropped.
  args.insert(args.end(), {"-map", "0:v:0", "-an", "-sn", "-dn"});
  // GL wants the bottom row first.
  if (rate.empty()) {
    // Without a rate, passthrough keeps each decoded frame once, neither repeating nor dropping
    // any.
    args.insert(args.end(), {"-vf", "vflip", "-fps_mode", "passthrough"});
  } else {
    // The fps filter runs before vflip; with rate "30000/1001" the filter is
    // "fps=30000/1001,vflip".
    args.insert(args.end(), {"-vf", "fps=" + rate + ",vflip"});
  }
  // 0 adds no -frames:v, so the decoder runs to the input's end.
  if (frameLimit > 0) args.insert(args.end(), {"-frames:v", std::to_string(frameLimit)});
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  return args;
}

std::vector<std::string> probeArguments(const std::string& path) {
  return {"ffprobe", "-hide_banner", "-loglevel",     "error",       "-print_format",
          "json",    "-show_format", "-show_streams", filePath(path)};
}

bool ChildProcess::start(const std::vector<std::string>& args, bool feed, std::string& error) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    error = std::string("cannot make a pipe for ") + args[0] + ": " + std::strerror(errno);
    return false;
  }
  // Standard error goes to a file, not a second pipe that would need its own reader; unlinked at
  // once, it disappears when its last descriptor closes. If it cannot be made, the child keeps our
  // standard error.
  char errorPath[] = "/tmp/pellux-render-stderr-XXXXXX";
  const int errorFd = mkostemp(errorPath, O_CLOEXEC);
  if (errorFd >= 0) unlink(errorPath);
  // With `feed` the child reads fds[0] and we keep fds[1]; otherwise the child writes fds[1] and
  // we keep fds[0].
  const int childEnd = feed ? fds[0] : fds[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // dup2 clears close-on-exec on the target; the original ends close at exec.
  posix_spawn_file_actions_adddup2(&actions, childEnd, feed ? STDIN_FILENO : STDOUT_FILENO);
  // A reading child gets /dev/null as standard input, so it never reads the terminal.
  if (!feed) posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (errorFd >= 0) posix_spawn_file_actions_adddup2(&actions, errorFd, STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  std::vector<char*> argv;
  // The pointers point into `args`, which outlives the spawn call.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  // posix_spawnp returns its error number rather than setting errno, hence strerror(result) below.
  const int result = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  // Our copy of the child's end is closed in both outcomes, so end of stream reaches us or the
  // child once the other side closes.
  close(childEnd);
  if (result != 0) {
    close(feed ? fds[1] : fds[0]);
    if (errorFd >= 0) close(errorFd);
    error = result == ENOENT ? args[0] +
                                   " was not found on PATH: install ffmpeg (it brings ffprobe), or "
                                   "render PNG frames from a picture (-o frames/frame_%04d.png)"
                             : "cannot start " + args[0] + ": " + std::strerror(result);
    return false;
  }
  pid = child;
  pipe = feed ? fds[1] : fds[0];
  errors = errorFd;
  return true;
}

// A pipe may take fewer bytes than asked, so the loop advances by what was written and retries on
// EINTR.
bool ChildProcess::write(const std::uint8_t* bytes, std::size_t size, std::string& error) {
  while (size > 0) {
    const ssize_t written = ::write(pipe, bytes, size);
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

// A 0 or an error other than EINTR ends the loop, so the caller sees a short count either way.
std::size_t ChildProcess::read(std::uint8_t* bytes, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(pipe, bytes + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

void ChildProcess::stop() {
  // Sends the signal only; finish still has to reap the child.
  if (pid > 0) kill(pid, SIGTERM);
}

bool ChildProcess::finish(std::string& message, std::string& error) {
  // Closing our end first lets an encoding ffmpeg see the end of its input and finish the file
  // before we wait.
  if (pipe >= 0) close(pipe);
  pipe = -1;
  if (pid <= 0) return false;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  pid = -1;
  message = readAll(errors);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  if (errors >= 0) close(errors);
  errors = -1;
  if (waited < 0) {
    error = std::string("cannot wait for ffmpeg: ") + std::strerror(errno);
    return false;
  }
  // A child that ran exit(1) gives "exit status 1"; one killed by stop() gives "ended by signal
  // 15" on Linux.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  error = WIFEXITED(status) ? "exit status " + std::to_string(WEXITSTATUS(status))
                            : "ended by signal " + std::to_string(WTERMSIG(status));
  return false;
}

bool runCapture(const std::vector<std::string>& args, std::string& output, std::string& message,
                std::string& error) {
  ChildProcess child;
  if (!child.start(args, false, error)) return false;
  output.clear();
  std::uint8_t buffer[65536];
  std::size_t n;
  // Reads until the child closes its output, then reaps it; `output` keeps everything read even
  // when the exit fails.
  while ((n = child.read(buffer, sizeof buffer)) > 0) {
    output.append(reinterpret_cast<const char*>(buffer), n);
  }
  return child.finish(message, error);
}

}  // namespace render
