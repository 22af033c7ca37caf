// ffmpeg decoding into a pipe, a reader thread, and the end of the child.
#include "video_source.h"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/common/ffmpeg.h"

namespace preview {

// Lists /dev entries whose names start with "video". The error_code overload makes a missing or
// unreadable /dev give an empty list instead of throwing. The sort is by string, so /dev/video10
// comes before /dev/video2.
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
  // Stops any earlier decoder and joins its reader first, because the fields below are reused.
  close();
  toolproc::Streams streams;
  streams.pipe = toolproc::Streams::Pipe::FromChild;
  if (!decoder.start(ffmpeg::liveDecodeArguments(source, camera, frameWidth, frameHeight), streams,
                    failure)) {
    // Only the not-found case replaces the message from start; other failures keep it.
    if (decoder.notFound()) failure = "ffmpeg was not found on PATH: videos and cameras need it";
    return false;
  }
  pid = decoder.pid();
  width = frameWidth;
  height = frameHeight;
  {
    // The shared state is reset before the reader starts, so take() and status() never see the
    // previous source's frame or error.
    std::lock_guard<std::mutex> guard(lock);
    newest.clear();
    newestIndex = -1;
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
  std::size_t delivered = 0;
  // A short read ends the loop, whether at end of stream or on error. Example: a 1280x720 frame is
  // 1280 * 720 * 4 = 3686400 bytes.
  while (decoder.read(incoming.data(), frameBytes) == frameBytes) {
    ++delivered;
    std::lock_guard<std::mutex> guard(lock);
    // The swap hands over the whole frame without copying. `incoming` then holds the old buffer,
    // which may be empty after take() swapped it out, hence the resize.
    newest.swap(incoming);
    newestIndex = static_cast<long long>(delivered) - 1;
    incoming.resize(frameBytes);
    fresh = true;
  }
  const toolproc::Exit ended = decoder.wait();
  const std::string printed = decoder.messages(1023);
  std::lock_guard<std::mutex> guard(lock);
  pid = -1;
  // close() has set Closed, so the ending it caused is not reported as a failure.
  if (state != State::Running) return;  // close() asked for it
  if (ended.success() && delivered > 0) {
    state = State::Ended;
    error = printed.empty() ? std::string() : "ffmpeg complained: " + printed;
    return;
  }
  state = State::Failed;
  std::string reason = delivered == 0 ? "ffmpeg decoded no frame" : "the video stopped after " +
                                                                        std::to_string(delivered) +
                                                                        " frames";
  reason += " (ffmpeg " + ended.describe() + ")";
  if (!printed.empty()) reason += ": " + printed;
  error = reason;
}

bool VideoSource::take(std::vector<std::uint8_t>& frame) {
  std::lock_guard<std::mutex> guard(lock);
  if (!fresh) return false;
  frame.swap(newest);
  takenIndex = newestIndex;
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
    // Setting Closed before the signal lets the reader tell this stop apart from ffmpeg ending by
    // itself.
    if (state == State::Running) state = State::Closed;
    // The reader reaps the child; until then its pid is still ours to signal.
    if (pid > 0) kill(pid, SIGTERM);
  }
  takenIndex = 0;
  // The reader's loop ends only on a short read, so this join waits for ffmpeg's output to end,
  // which the signal above hastens.
  if (reader.joinable()) reader.join();
  decoder.closePipe();
  std::lock_guard<std::mutex> guard(lock);
  // Set again here because the reader may have left Ended or Failed; after close() the state is
  // always Closed.
  state = State::Closed;
  newest.clear();
  fresh = false;
}

}  // namespace preview
