// The input's frames, the output file under a temporary name, and the frame sink.
#include "frame_io.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace render {

namespace {

namespace fs = std::filesystem;
using presets::quotedName;

std::size_t frameBytes(int width, int height) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
}

// Colour times alpha, for the few frames that are not opaque.
void premultiplyInPlace(std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned alpha = rgba[i + 3];
    if (alpha == 255) continue;
    for (int c = 0; c < 3; ++c) {
      rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * alpha + 127) / 255);
    }
  }
}

// The first line of a child's messages, for ours.
std::string firstLine(const std::string& text) {
  const auto end = text.find('\n');
  return text.substr(0, end);
}

// A temporary name beside `path`: hidden, in the same folder, so the rename stays on one
// file system.
std::string temporaryPattern(const std::string& path) {
  const fs::path target(path);
  const fs::path folder = target.parent_path();
  return (folder / ("." + target.filename().string() + ".XXXXXX.part")).string();
}

// Creates the temporary file for `path` with the mode an ordinary new file gets (mkstemp
// makes it for its owner only). -1 when it cannot.
int createTemporary(const std::string& path, std::string& temporary) {
  temporary = temporaryPattern(path);
  const int fd = mkstemps(temporary.data(), 5);
  if (fd < 0) return -1;
  const mode_t mask = umask(0);
  umask(mask);
  fchmod(fd, 0666 & ~mask);
  return fd;
}

std::string existsMessage(const std::string& path, Overwrite overwrite) {
  return "File " + quotedName(path) + " already exists. Exiting" +
         (overwrite == Overwrite::Never ? std::string(" (-n).")
                                        : std::string(" (-y or --overwrite replaces it)."));
}

// Renames the finished `temporary` to `path`. Without overwriting, a file that appeared
// under that name during the render is kept (RENAME_NOREPLACE); a file system that cannot
// do that gets a plain rename, the name having been checked before any work.
bool moveIntoPlace(const std::string& temporary, const std::string& path, Overwrite overwrite,
                   std::string& error) {
  const unsigned flags = overwrite == Overwrite::Replace ? 0u : unsigned(RENAME_NOREPLACE);
  int done = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), flags);
  if (done != 0 && errno == EINVAL && flags != 0) {
    done = std::rename(temporary.c_str(), path.c_str());
  }
  if (done == 0) return true;
  error = errno == EEXIST ? existsMessage(path, overwrite)
                          : "cannot rename the finished file to " + quotedName(path) + ": " +
                                std::strerror(errno);
  return false;
}

// Writes a PNG under a temporary name, then renames it to `path`.
bool writePngWhole(const std::string& path, const host::Image& image, Overwrite overwrite,
                   std::string& error) {
  std::string temporary;
  const int fd = createTemporary(path, temporary);
  if (fd >= 0) close(fd);
  if (fd < 0 || !host::writePng(temporary, image)) {
    error = "cannot write " + quotedName(path);
    if (fd >= 0) std::remove(temporary.c_str());
    return false;
  }
  if (moveIntoPlace(temporary, path, overwrite, error)) return true;
  std::remove(temporary.c_str());
  return false;
}

}  // namespace

bool checkInputName(const std::string& path, InputKind kind, std::string& error) {
  if (kind == InputKind::TestCard || kind == InputKind::PictureSequence) return true;
  std::error_code code;
  const fs::file_status status = fs::status(path, code);
  if (fs::is_directory(status)) {
    error = quotedName(path) +
            " is a folder; give a video or picture file, or a numbered "
            "sequence such as " +
            quotedName((fs::path(path) / "frame_%04d.png").string());
    return false;
  }
  if (!fs::exists(status)) {
    error = "cannot read " + quotedName(path) + ": no such file";
    return false;
  }
  return true;
}

bool findSequence(const std::string& path, NumberedName& pattern, long long& first,
                  long long& count, std::string& error) {
  if (!parseNumberedName(path, pattern) || pattern.digits < 0) {
    error = quotedName(path) + " is not a numbered name (one %d or %0Nd)";
    return false;
  }
  std::error_code code;
  first = -1;
  for (long long index = 0; index <= 4 && first < 0; ++index) {
    if (fs::is_regular_file(numberedFileName(pattern, index), code)) first = index;
  }
  if (first < 0) {
    error = "no file matches the sequence " + quotedName(path) + " (looked for " +
            quotedName(numberedFileName(pattern, 0)) + " to " +
            quotedName(numberedFileName(pattern, 4)) + ")";
    return false;
  }
  count = 0;
  while (fs::is_regular_file(numberedFileName(pattern, first + count), code)) ++count;
  return true;
}

bool probeVideo(const std::string& path, MediaInfo& info, std::string& error) {
  std::string json, message, failure;
  if (!ffmpeg::runCapture(ffmpeg::probeArguments(path), json, message, failure)) {
    if (failure.find("not found on PATH") != std::string::npos ||
        failure.find("cannot start") != std::string::npos) {
      error = failure;
    } else {
      error =
          quotedName(path) + " is not a video or picture that ffmpeg can read" +
          (message.empty() ? std::string() : " (ffprobe: " + quotedName(firstLine(message)) + ")");
    }
    return false;
  }
  std::string why;
  if (!parseProbe(json, info, why)) {
    error = quotedName(path) + " cannot be rendered: " + why;
    return false;
  }
  if (!info.hasVideo) {
    std::string kinds;
    for (const std::string& kind : info.streamKinds) kinds += (kinds.empty() ? "" : ", ") + kind;
    error = quotedName(path) + " has no video stream" +
            (kinds.empty() ? std::string(" (it holds no streams at all)")
                           : " (it holds " + kinds + ")");
    return false;
  }
  return true;
}

bool decodeStill(const std::string& path, const MediaInfo& info, host::Image& out,
                 std::string& error) {
  FrameSource source;
  source.kind = InputKind::Video;
  source.path = path;
  source.width = info.width;
  source.height = info.height;
  if (!source.decoder.start(ffmpeg::decodeArguments(path, 0.0, 0.0, 1, "", info.videoCodec), false, error)) {
    return false;
  }
  std::vector<std::uint8_t> pixels(frameBytes(info.width, info.height));
  const std::size_t got = source.decoder.read(pixels.data(), pixels.size());
  std::string message, failure;
  source.decoder.finish(message, failure);
  if (got != pixels.size()) {
    error = "cannot decode " + quotedName(path) +
            (message.empty() ? std::string() : " (ffmpeg: " + quotedName(firstLine(message)) + ")");
    return false;
  }
  out.width = info.width;
  out.height = info.height;
  out.rgba = std::move(pixels);
  out = host::flipRows(out);  // the decoder gives the bottom row first
  return true;
}

Pull FrameSource::next(std::vector<std::uint8_t>& pixels, std::string& error) {
  switch (kind) {
    case InputKind::TestCard:
    case InputKind::Picture:
      pixels = still.rgba;
      return Pull::Frame;
    case InputKind::PictureSequence: {
      if (delivered >= count) return Pull::End;
      const std::string file = numberedFileName(pattern, first + delivered);
      host::Image picture;
      if (!host::loadImage(file, picture, error)) return Pull::Fault;
      if (picture.width != width || picture.height != height) {
        error = quotedName(file) + " is " + std::to_string(picture.width) + "x" +
                std::to_string(picture.height) + ", but the sequence began at " +
                std::to_string(width) + "x" + std::to_string(height);
        return Pull::Fault;
      }
      pixels = host::flipRows(host::premultiplied(picture)).rgba;
      ++delivered;
      return Pull::Frame;
    }
    case InputKind::Video: {
      pixels.resize(frameBytes(width, height));
      if (decoder.read(pixels.data(), pixels.size()) != pixels.size()) return Pull::End;
      premultiplyInPlace(pixels);
      ++delivered;
      return Pull::Frame;
    }
  }
  return Pull::End;
}

bool OutputFile::prepare(const OutputTarget& t, std::string& error) {
  target = t;
  const std::string& named = t.kind == OutputKind::PngSequence ? sequenceFileName(t, 0) : t.path;
  const fs::path path(named);
  const fs::path folder = path.parent_path().empty() ? fs::path(".") : path.parent_path();
  std::error_code code;
  if (t.kind != OutputKind::PngSequence && fs::is_directory(path, code)) {
    error = "cannot write " + quotedName(named) + ": it is a folder";
    return false;
  }
  // The nearest part of the folder's path that exists must be a folder.
  for (fs::path part = folder; !part.empty(); part = part.parent_path()) {
    if (fs::exists(part, code)) {
      if (!fs::is_directory(part, code)) {
        error = "cannot write " + quotedName(named) + ": " + quotedName(part.string()) +
                " is a file, not a folder";
        return false;
      }
      break;
    }
    if (part == part.parent_path()) break;
  }
  fs::create_directories(folder, code);
  if (code) {
    error = "cannot create the folder " + quotedName(folder.string()) + " for " +
            quotedName(named) + ": " + code.message();
    return false;
  }
  std::string probe;
  const int fd = createTemporary(named, probe);
  if (fd < 0) {
    error =
        "cannot write in the folder " + quotedName(folder.string()) + ": " + std::strerror(errno);
    return false;
  }
  close(fd);
  if (t.kind == OutputKind::PngSequence) {
    std::remove(probe.c_str());  // each frame file gets its own temporary name
  } else {
    temporary = probe;
  }
  return true;
}

void OutputFile::addInput(const std::string& path) {
  std::error_code code;
  const fs::path resolved = fs::weakly_canonical(path, code);
  if (!code) inputPaths_.insert(resolved.string());
  struct stat info {};
  if (stat(path.c_str(), &info) == 0) inputFiles_.insert({info.st_dev, info.st_ino});
}

bool OutputFile::mayWrite(const std::string& name, std::string& error) const {
  std::error_code code;
  if (!fs::exists(fs::symlink_status(name, code))) return true;
  const fs::path resolved = fs::weakly_canonical(name, code);
  struct stat info {};
  const bool isInput = (!code && inputPaths_.count(resolved.string()) > 0) ||
                       (stat(name.c_str(), &info) == 0 &&
                        inputFiles_.count({info.st_dev, info.st_ino}) > 0);
  if (isInput) {
    error = quotedName(name) +
            " is the input: output same as input - exiting (pellux-render cannot edit files "
            "in place; write to another name)";
    return false;
  }
  if (overwrite == Overwrite::Replace) return true;
  error = existsMessage(name, overwrite);
  return false;
}

bool OutputFile::commit(std::string& error) {
  if (temporary.empty()) return true;
  if (!moveIntoPlace(temporary, target.path, overwrite, error)) {
    discard();
    return false;
  }
  temporary.clear();
  return true;
}

void OutputFile::discard() {
  if (!temporary.empty()) std::remove(temporary.c_str());
  temporary.clear();
}

bool FrameSink::open(const std::string& rate, const ffmpeg::AudioSource& audio,
                     std::string& error) {
  if (!isVideo(file->target.kind)) return true;
  // Frames that keep their alpha are un-premultiplied here, which also turns them upright.
  const bool bottomFirst = readbacks && !video.alpha;
  return encoder.start(
      ffmpeg::encodeArguments(video, file->temporary, width, height, rate, bottomFirst, audio),
      true, error);
}

bool FrameSink::cutAudio(double seconds, std::string& error) {
  const std::string& whole = file->temporary;
  const std::string cut = whole + ".cut";
  std::string output, message, failure;
  if (ffmpeg::runCapture(ffmpeg::cutArguments(*video.container, whole, cut, seconds), output,
                         message, failure) &&
      std::rename(cut.c_str(), whole.c_str()) == 0) {
    return true;
  }
  std::remove(cut.c_str());
  error = "ffmpeg could not cut the audio of " + quotedName(file->target.path) +
          " to the video's length (" + failure +
          (message.empty() ? std::string() : ": " + quotedName(firstLine(message))) + ")";
  return false;
}

bool FrameSink::write(const std::vector<std::uint8_t>& pixels, long long index,
                      std::string& error) {
  if (!loop) return writeFrame(pixels, index, error);
  if (!loop->take(pixels, index)) return true;  // past the loop's end: nothing to write
  const std::vector<std::uint8_t>* blended = loop->ready();
  return !blended || writeFrame(*blended, index - loop->fadeFrames(), error);
}

bool FrameSink::writeFrame(const std::vector<std::uint8_t>& pixels, long long index,
                           std::string& error) {
  const OutputTarget& target = file->target;
  if (isVideo(target.kind)) {
    if (!video.alpha) return encoder.write(pixels.data(), pixels.size(), error);
    const host::Image straight = straightFromReadback(pixels, width, height);
    return encoder.write(straight.rgba.data(), straight.rgba.size(), error);
  }
  host::Image image;
  if (readbacks) {
    image = straightFromReadback(pixels, width, height);
  } else {
    image.width = width;
    image.height = height;
    image.rgba = pixels;
  }
  if (target.kind == OutputKind::Png) {
    if (host::writePng(file->temporary, image)) return true;
    error = "cannot write " + quotedName(target.path);
    return false;
  }
  const std::string name = sequenceFileName(target, static_cast<int>(firstNumber + index));
  return file->mayWrite(name, error) && writePngWhole(name, image, file->overwrite, error);
}

bool FrameSink::close(std::string& error) {
  if (!isVideo(file->target.kind)) return true;
  std::string message, failure;
  if (encoder.finish(message, failure)) return true;
  error = "ffmpeg could not write " + quotedName(file->target.path) + " (" + failure +
          (message.empty() ? std::string() : ": " + quotedName(firstLine(message))) + ")";
  return false;
}

}  // namespace render
