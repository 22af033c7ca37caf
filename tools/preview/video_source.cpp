// ffmpeg decoding into a pipe, a reader thread, and the end of the child.
#include "video_source.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace preview {

std::vector<std::string> decodeArguments(const std::string& source, bool camera, int width,
                                         int height) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
  if (camera) {
    args.insert(args.end(), {"-f", "v4l2", "-i", source});
  } else {
    // "file:" keeps a name that starts with '-' or holds "proto:" a plain file.
    args.insert(args.end(), {"-re", "-i", "file:" + source});
  }
  args.insert(args.end(),
              {"-an", "-sn", "-vf",
               "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w + ":" +
                   h + ":-1:-1:color=black,vflip,format=rgba",
               "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  return args;
}

std::vector<std::string> cameraDevices() {
  std::vector<std::string> devices;
  std::error_code code;
  for (const auto& entry : std::filesystem::directory_iterator("/dev", code)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("video", 0) == 0) devices.push_back(entry.path().string());
  }
  std::sort(devices.begin(), devices.end());
  return devices;
}

bool VideoSource::open(const std::string& source, bool camera, int frameWidth, int frameHeight,
                       std::string& failure) {
  close();
  int pipeEnds[2];
  if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
    failure = std::string("cannot make a pipe for ffmpeg: ") + std::strerror(errno);
    return false;
  }
  char messagesPath[] = "/tmp/pellux-preview-ffmpeg-XXXXXX";
  const int messagesFd = mkostemp(messagesPath, O_CLOEXEC);
  if (messagesFd >= 0) unlink(messagesPath);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
  if (messagesFd >= 0) posix_spawn_file_actions_adddup2(&actions, messagesFd, STDERR_FILENO);
  const std::vector<std::string> args = decodeArguments(source, camera, frameWidth, frameHeight);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t child = -1;
  const int result = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (result != 0) {
    ::close(pipeEnds[0]);
    if (messagesFd >= 0) ::close(messagesFd);
    failure = result == ENOENT ? "ffmpeg was not found on PATH: videos and cameras need it"
                               : std::string("cannot start ffmpeg: ") + std::strerror(result);
    return false;
  }
  pid = child;
  frames = pipeEnds[0];
  messages = messagesFd;
  width = frameWidth;
  height = frameHeight;
  {
    std::lock_guard<std::mutex> guard(lock);
    newest.clear();
    fresh = false;
    state = State::Running;
    error.clear();
  }
  reader = std::thread([this] { readFrames(); });
  return true;
}

void VideoSource::readFrames() {
  const std::size_t frameBytes =
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  std::vector<std::uint8_t> incoming(frameBytes);
  std::size_t filled = 0;
  std::size_t delivered = 0;
  while (true) {
    const ssize_t got = ::read(frames, incoming.data() + filled, frameBytes - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
    if (filled < frameBytes) continue;
    filled = 0;
    ++delivered;
    std::lock_guard<std::mutex> guard(lock);
    newest.swap(incoming);
    incoming.resize(frameBytes);
    fresh = true;
  }
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(pid, &status, 0);
  } while (waited < 0 && errno == EINTR);
  std::string printed;
  if (messages >= 0) {
    char text[1024];
    const ssize_t length = pread(messages, text, sizeof text - 1, 0);
    if (length > 0) printed.assign(text, static_cast<std::size_t>(length));
    while (!printed.empty() && (printed.back() == '\n' || printed.back() == '\r')) printed.pop_back();
  }
  std::lock_guard<std::mutex> guard(lock);
  pid = -1;
  if (state != State::Running) return;  // close() asked for it
  if (waited > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 && delivered > 0) {
    state = State::Ended;
    error = printed.empty() ? std::string() : "ffmpeg complained: " + printed;
    return;
  }
  state = State::Failed;
  std::string reason = delivered == 0 ? "ffmpeg decoded no frame" : "the video stopped after " +
                                                                        std::to_string(delivered) +
                                                                        " frames";
  if (waited == -1) {
    reason += " (cannot wait for ffmpeg)";
  } else if (WIFEXITED(status)) {
    reason += " (ffmpeg exit status " + std::to_string(WEXITSTATUS(status)) + ")";
  } else if (WIFSIGNALED(status)) {
    reason += " (ffmpeg ended by signal " + std::to_string(WTERMSIG(status)) + ")";
  }
  if (!printed.empty()) reason += ": " + printed;
  error = reason;
}

bool VideoSource::take(std::vector<std::uint8_t>& frame) {
  std::lock_guard<std::mutex> guard(lock);
  if (!fresh) return false;
  frame.swap(newest);
  fresh = false;
  return true;
}

VideoSource::State VideoSource::status(std::string& reason) {
  std::lock_guard<std::mutex> guard(lock);
  reason = error;
  return state;
}

void VideoSource::close() {
  {
    std::lock_guard<std::mutex> guard(lock);
    if (state == State::Running) state = State::Closed;
    // The reader reaps the child; until then its pid is still ours to signal.
    if (pid > 0) kill(pid, SIGTERM);
  }
  if (reader.joinable()) reader.join();
  if (frames >= 0) ::close(frames);
  if (messages >= 0) ::close(messages);
  frames = messages = -1;
  std::lock_guard<std::mutex> guard(lock);
  state = State::Closed;
  newest.clear();
  fresh = false;
}

}  // namespace preview
