// The input's frames, the output files, and the frame sink.
#include "frame_io.h"

#include "input_filters.h"
#include "tools/common/crash_guard.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace render {

namespace {

namespace fs = std::filesystem;
using presets::quotedName;

// Byte size of one frame: pixel count times host::pixelBytes for the chosen depth.
std::size_t frameBytes(int width, int height, bool deep = false) {
  return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
         host::pixelBytes(deep);
}

// Colour times alpha, for the few frames that are not opaque.
void premultiplyInPlace(std::vector<std::uint8_t>& rgba) {
  // Opaque pixels are left as they are, and the rest are scaled with rounding. Example: colour 200
  // at alpha 128 becomes (25600+127)/255 = 100.
  for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
    const unsigned alpha = rgba[i + 3];
    if (alpha == 255) continue;
    for (int c = 0; c < 3; ++c) {
      rgba[i + c] = static_cast<std::uint8_t>((rgba[i + c] * alpha + 127) / 255);
    }
  }
}

// The same for 16-bit values in the machine's order (rgba64le on the machines we run on).
void premultiplyDeepInPlace(std::vector<std::uint8_t>& bytes) {
  // Eight bytes a pixel. memcpy moves the four 16-bit values in and out regardless of the byte
  // buffer's alignment.
  for (std::size_t i = 0; i + 7 < bytes.size(); i += 8) {
    std::uint16_t rgba[4];
    std::memcpy(rgba, &bytes[i], sizeof rgba);
    const std::uint32_t alpha = rgba[3];
    if (alpha == 65535) continue;
    for (int c = 0; c < 3; ++c) {
      rgba[c] = static_cast<std::uint16_t>((rgba[c] * alpha + 32767) / 65535);
    }
    std::memcpy(&bytes[i], rgba, sizeof rgba);
  }
}

// A 16-bit read-back (bottom row first, premultiplied) as straight colour, top row first.
std::vector<std::uint8_t> straightFromDeepReadback(const std::vector<std::uint8_t>& pixels,
                                                   int width, int height) {
  // Rows are width*8 bytes. The output starts zeroed, so transparent pixels stay all zero.
  const std::size_t row = static_cast<std::size_t>(width) * 8;
  std::vector<std::uint8_t> out(row * static_cast<std::size_t>(height), 0);
  // An input shorter than the frame yields an all-zero image rather than a partly converted one.
  if (pixels.size() < out.size()) return out;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint16_t rgba[4];
      std::memcpy(rgba, &pixels[(height - 1 - y) * row + x * std::size_t(8)], sizeof rgba);
      const std::uint32_t alpha = rgba[3];
      if (alpha == 0) continue;  // fully transparent: no colour to recover
      for (int c = 0; c < 3; ++c) {
        // Undoes premultiplication with rounding: colour 16384 at alpha 32768 gives
        // (16384*65535+16384)/32768 = 32768. The product fits in 32 bits, and the min clamps
        // colour that exceeded alpha.
        rgba[c] = static_cast<std::uint16_t>(
            std::min<std::uint32_t>(65535, (rgba[c] * 65535u + alpha / 2) / alpha));
      }
      std::memcpy(&out[y * row + x * std::size_t(8)], rgba, sizeof rgba);
    }
  }
  return out;
}

// The first line of a child's messages, for ours.
std::string firstLine(const std::string& text) {
  // With no newline, npos makes substr return the whole text.
  const auto end = text.find('\n');
  return text.substr(0, end);
}

}  // namespace

InputKind inputKindOf(const std::string& path) {
  std::error_code code;
  // A status error is caught in `code` and counts as not being a regular file, as does an empty
  // path.
  return inputKindOfName(path, !path.empty() && fs::is_regular_file(path, code));
}

bool checkInputName(const std::string& path, InputKind kind, std::string& error) {
  // Test cards have no file to check, and numbered sequences are resolved later by findSequence.
  if (kind == InputKind::TestCard || kind == InputKind::PictureSequence) return true;
  std::error_code code;
  const fs::file_status status = fs::status(path, code);
  // A status failure leaves `status` as not-found, so an unreachable path is reported as missing.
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

namespace {

// A path for a line of ffmpeg's concat list: quoted, each quote written as '\''.
std::string concatQuoted(const std::string& path) {
  std::string quoted = "'";
  // Example: it's becomes 'it'\''s'.
  for (const char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// Finds the first existing number and lists the numbers present from there. It then fills
// source.first, present and count; with allowGaps, count spans from the first file to the last.
bool findSequence(const std::string& path, long long startNumber, bool allowGaps,
                  FrameSource& source, std::string& error) {
  NumberedName& pattern = source.pattern;
  // Names that parse but report a negative digit count are refused too.
  if (!parseNumberedName(path, pattern) || pattern.digits < 0) {
    error = quotedName(path) + " is not a numbered name (one %d or %0Nd)";
    return false;
  }
  const outfile::Numbered numbered{pattern.prefix, pattern.suffix, pattern.digits};
  std::error_code code;
  long long first = -1;
  std::string lookedFor;
  // An explicit start number is checked on its own; no other number is tried if that file is
  // missing.
  if (startNumber >= 0) {
    if (fs::is_regular_file(numberedFileName(pattern, startNumber), code)) first = startNumber;
    lookedFor = quotedName(numberedFileName(pattern, startNumber)) + ", from --input-start-number";
  } else if (pattern.suffix.find('/') == std::string::npos) {
    // The folder is listed: a sequence may start at any number (VFX starts at 1001).
    const std::vector<long long> all = numbered.existing(0);
    if (!all.empty()) first = all.front();
    const std::string folder = fs::path(pattern.prefix + "0").parent_path().string();
    // An empty parent means the current folder, so the message shows ".".
    lookedFor = "any number in " + quotedName(folder.empty() ? "." : folder) + ", from " +
                quotedName(numberedFileName(pattern, 0)) + " up";
  } else {
    // The number names a folder: followed from 0 to 4, as ffmpeg looks.
    for (long long index = 0; index <= 4 && first < 0; ++index) {
      if (fs::is_regular_file(numberedFileName(pattern, index), code)) first = index;
    }
    lookedFor = quotedName(numberedFileName(pattern, 0)) + " to " +
                quotedName(numberedFileName(pattern, 4));
  }
  if (first < 0) {
    error = "no file matches the sequence " + quotedName(path) + " (looked for " + lookedFor +
            ")";
    return false;
  }
  // The file at `first` is put at the front if the listing lacks it, so the run count can start at
  // 1.
  std::vector<long long> numbers = numbered.existing(first);
  if (numbers.empty() || numbers.front() != first) numbers.insert(numbers.begin(), first);
  // Counts consecutive numbers from `first`. Present 1001, 1002, 1004 give unbroken = 2, and the
  // gap is at 1003.
  long long unbroken = 1;
  while (unbroken < static_cast<long long>(numbers.size()) &&
         numbers[unbroken] == first + unbroken) {
    ++unbroken;
  }
  source.first = first;
  source.present = numbers;
  if (unbroken == static_cast<long long>(numbers.size())) {
    source.count = unbroken;
    return true;
  }
  if (!allowGaps) {
    error = "the sequence " + quotedName(path) + " has a gap: " +
            quotedName(numberedFileName(pattern, first + unbroken)) + " is missing, and " +
            std::to_string(numbers.size() - unbroken) +
            (numbers.size() - unbroken == 1 ? " more file follows: "
                                            : " more files follow up to ") +
            quotedName(numberedFileName(pattern, numbers.back())) +
            "; --allow-gaps renders across it";
    return false;
  }
  // With gaps allowed, the count spans the whole range: 1001 to 1004 gives 4 frames.
  source.count = numbers.back() - first + 1;
  return true;
}

// An unbroken range is read through ffmpeg's image2 numbered pattern. Otherwise a concat list is
// written that gives each picture a duration, so the frames at missing numbers repeat the previous
// picture.
bool sequenceDecodeInput(FrameSource& source, const std::string& rate, const std::string& filters,
                         ffmpeg::DecodeInput& out, std::string& error) {
  out.frameLimit = source.count;
  const long long end = source.first + source.count;  // after --start and --duration
  // The numbers of the pictures shown: the one on screen at `first`, and those after it.
  std::vector<long long> shown;
  for (const long long n : source.present) {
    // assign keeps only the last picture numbered at or below `first`, which is the one still
    // showing at `first`.
    if (n <= source.first) shown.assign(1, n);
    if (n > source.first && n < end) shown.push_back(n);
  }
  // Any missing number within the range makes the count of shown pictures fall short of
  // source.count.
  const bool gaps = static_cast<long long>(shown.size()) != source.count;
  out.filters = filters;
  if (!gaps) {
    // The pattern as ffmpeg reads it: %% for a percent sign, the number as %0Nd.
    std::string escapedPrefix, escapedSuffix;
    for (const char c : source.pattern.prefix) escapedPrefix += c == '%' ? "%%" : std::string(1, c);
    for (const char c : source.pattern.suffix) escapedSuffix += c == '%' ? "%%" : std::string(1, c);
    const std::string number =
        source.pattern.digits > 0 ? "%0" + std::to_string(source.pattern.digits) + "d" : "%d";
    out.path = escapedPrefix + number + escapedSuffix;
    out.inputOptions = {"-f", "image2", "-framerate", rate, "-start_number",
                        std::to_string(source.first)};
    return true;
  }
  // Each picture once; `next` shows it until the next one's number.
  Rate exact;
  parseRate(rate, exact);
  std::string list = "ffconcat version 1.0\n";
  source.holds.clear();
  // Example: first 1001, count 4 and shown 1001, 1002, 1004 give holds 1, 2, 1, because 1004 lasts
  // until end = 1005.
  for (std::size_t k = 0; k < shown.size(); ++k) {
    const long long from = std::max(shown[k], source.first);
    const long long until = k + 1 < shown.size() ? shown[k + 1] : end;
    source.holds.push_back(std::max(1LL, until - from));
    // Its true duration keeps the timestamps rising.
    char duration[48];
    // Seconds = held frames divided by the parsed rate's value.
    std::snprintf(duration, sizeof duration, "%.9f", double(source.holds.back()) / exact.value);
    const std::string file = fs::absolute(numberedFileName(source.pattern, shown[k])).string();
    // The file: prefix stops ffmpeg from reading a colon in the path as another protocol.
    list += "file " + concatQuoted("file:" + file) + "\nduration " + duration + "\n";
  }
  std::error_code code;
  std::string name = (fs::temp_directory_path(code) / "pellux-render-sequence-XXXXXX.txt").string();
  // mkstemps replaces XXXXXX, keeps the 4-character ".txt" suffix and creates the file.
  const int fd = mkstemps(name.data(), 4);
  if (fd < 0) {
    error = std::string("cannot write the list of the sequence's files: ") + std::strerror(errno);
    return false;
  }
  const bool written = write(fd, list.data(), list.size()) == static_cast<ssize_t>(list.size());
  close(fd);
  // The name is recorded before the write is checked, so the destructor removes the file even when
  // writing failed.
  source.listFile = name;
  crashguard::removeOnCrash(name);
  if (!written) {
    error = "cannot write the list of the sequence's files, " + quotedName(name);
    return false;
  }
  out.path = name;
  out.inputOptions = {"-f", "concat", "-safe", "0"};
  // The limit counts pictures, not frames: next() supplies the repeats from `holds`.
  out.frameLimit = static_cast<long long>(shown.size());
  return true;
}

// Removes the concat list, if one was written, and drops it from crash cleanup.
FrameSource::~FrameSource() {
  if (listFile.empty()) return;
  std::remove(listFile.c_str());
  crashguard::keepOnCrash(listFile);
}

bool probeVideo(const std::string& path, MediaInfo& info, std::string& error) {
  std::string json, message, failure;
  // A failure to start ffmpeg is passed on as it is. Any other failure is blamed on the file, with
  // ffprobe's first line.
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
  const std::string hdr = hdrTransfer(info);
  // Only HDR input is checked. The first missing filter, in the order zscale then tonemap, is
  // named in the error.
  for (const char* filter : {"zscale", "tonemap"}) {
    if (hdr.empty() || ffmpeg::hasFilter(filter)) continue;
    error = quotedName(path) + " is HDR (" + hdr +
            "), which is tone-mapped to SDR with ffmpeg's zscale and tonemap filters; this "
            "machine's ffmpeg has no " + filter + " filter (zscale comes with ffmpeg built "
            "with libzimg)";
    return false;
  }
  return true;
}

namespace {

// Unsigned numbers of a TIFF structure, in its byte order.
struct TiffBytes {
  std::vector<std::uint8_t> bytes;
  bool bigEndian = false;
  // Reads `size` bytes at `offset` in the structure's byte order. Out-of-range reads give 0, which
  // fails the magic-42 check or reads as zero entries. Example: bytes 2A 00 read little-endian
  // give 42.
  std::uint32_t at(std::size_t offset, int size) const {
    if (offset + size > bytes.size()) return 0;
    std::uint32_t value = 0;
    for (int k = 0; k < size; ++k) {
      const std::uint32_t byte = bytes[offset + (bigEndian ? k : size - 1 - k)];
      value = (value << 8) | byte;
    }
    return value;
  }
};

// The Orientation tag (0x0112) of the first picture of a TIFF structure starting at `base`.
int tiffOrientation(TiffBytes& tiff, std::size_t base) {
  // Anything malformed yields 1: a short buffer, a bad byte-order mark, wrong magic or no tag.
  if (tiff.bytes.size() < base + 8) return 1;
  const std::uint8_t* order = &tiff.bytes[base];
  if (order[0] != order[1] || (order[0] != 'I' && order[0] != 'M')) return 1;
  tiff.bigEndian = order[0] == 'M';
  if (tiff.at(base + 2, 2) != 42) return 1;
  // The directory offset counts from `base`, the TIFF header, which in a JPEG sits inside the EXIF
  // segment.
  const std::size_t directory = base + tiff.at(base + 4, 4);
  const std::uint32_t entries = tiff.at(directory, 2);
  for (std::uint32_t k = 0; k < entries; ++k) {
    const std::size_t entry = directory + 2 + 12 * std::size_t(k);
    if (tiff.at(entry, 2) != 0x0112) continue;
    // A SHORT stored in the 4-byte value field occupies its first two bytes in either byte order,
    // hence entry+8 with size 2.
    const std::uint32_t value = tiff.at(entry + 8, 2);  // a SHORT, left-justified
    return value >= 1 && value <= 8 ? static_cast<int>(value) : 1;
  }
  return 1;
}

}  // namespace

int pictureOrientation(const std::string& path) {
  // The tag sits in the first IFD: near the start of a JPEG's EXIF segment, anywhere in a
  // TIFF; a megabyte holds it in the files cameras and ffmpeg write.
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return 1;
  TiffBytes tiff;
  tiff.bytes.resize(1 << 20);
  // The second resize cuts the buffer to the bytes actually read.
  tiff.bytes.resize(std::fread(tiff.bytes.data(), 1, tiff.bytes.size(), file));
  std::fclose(file);
  const std::vector<std::uint8_t>& b = tiff.bytes;
  if (b.size() < 4) return 1;
  if (b[0] != 0xFF || b[1] != 0xD8) return tiffOrientation(tiff, 0);
  // JPEG: the segments before the picture's data, looking for APP1 "Exif\0\0".
  tiff.bigEndian = true;
  for (std::size_t at = 2; at + 4 <= b.size() && b[at] == 0xFF;) {
    const std::uint8_t marker = b[at + 1];
    const std::size_t length = tiff.at(at + 2, 2);
    // Stops at the start of scan or end of image, or at a length too small to include itself.
    if (marker == 0xDA || marker == 0xD9 || length < 2) break;
    if (marker == 0xE1 && length >= 8 && at + 10 <= b.size() &&
        std::memcmp(&b[at + 4], "Exif\0\0", 6) == 0) {
      // Two marker bytes, two length bytes and the six "Exif\0\0" bytes put the TIFF header at
      // at+10.
      return tiffOrientation(tiff, at + 10);
    }
    at += 2 + length;
  }
  return 1;
}

// Decodes one frame at width x height through ffmpeg and fails unless a full frame's bytes arrive.
bool decodeStill(const std::string& path, const MediaInfo& info, const std::string& filters,
                 int width, int height, host::Image& out, std::string& error) {
  ffmpeg::DecodeInput input;
  input.path = path;
  input.frameLimit = 1;
  input.filters = filters;
  input.codec = info.videoCodec;
  // The orientation is applied by `filters` alone: ffmpeg turns a JPEG by its tag, a TIFF not.
  if (info.orientation > 1) input.inputOptions = {"-noautorotate"};
  FrameSource source;
  // The FrameSource only lends its decoder here, with no concat list for its destructor to remove.
  if (!source.decoder.start(ffmpeg::decodeArguments(input), false, error)) return false;
  std::vector<std::uint8_t> pixels(frameBytes(width, height));
  const std::size_t got = source.decoder.read(pixels.data(), pixels.size());
  std::string message, failure;
  // finish runs before the size check so that ffmpeg's message is available for the error.
  source.decoder.finish(message, failure);
  if (got != pixels.size()) {
    error = "cannot decode " + quotedName(path) +
            (message.empty() ? std::string() : " (ffmpeg: " + quotedName(firstLine(message)) + ")");
    return false;
  }
  out.width = width;
  out.height = height;
  out.rgba = std::move(pixels);
  out = host::flipRows(out);  // the decoder gives the bottom row first
  return true;
}

// Stills return the same picture on every call and never end. Sequences and video read the decoder
// and repeat held pictures.
Pull FrameSource::next(std::vector<std::uint8_t>& pixels, std::string& /*error*/) {
  switch (kind) {
    case InputKind::TestCard:
    case InputKind::Picture:
      pixels = still.rgba;
      return Pull::Frame;
    case InputKind::PictureSequence:
    case InputKind::Video: {
      // A picture held over a gap is handed out again without reading the decoder.
      if (heldLeft > 0) {
        pixels = held;
        --heldLeft;
        ++delivered;
        return Pull::Frame;
      }
      pixels.resize(frameBytes(width, height, deep));
      // A short read ends the stream.
      if (decoder.read(pixels.data(), pixels.size()) != pixels.size()) return Pull::End;
      if (deep) {
        premultiplyDeepInPlace(pixels);
      } else {
        premultiplyInPlace(pixels);
      }
      // `holds` is filled only for concat lists. Picture k returned now is repeated holds[k]-1
      // more times from `held`.
      if (decodedPictures < static_cast<long long>(holds.size())) {
        heldLeft = holds[static_cast<std::size_t>(decodedPictures)] - 1;
        if (heldLeft > 0) held = pixels;
      }
      ++decodedPictures;
      ++delivered;
      return Pull::Frame;
    }
  }
  return Pull::End;
}

outfile::Policy outputPolicy(Overwrite overwrite) {
  outfile::Policy policy;
  // Only Replace permits replacing existing files. The hint's wording depends on whether Never was
  // chosen.
  policy.replace = overwrite == Overwrite::Replace;
  policy.existsHint =
      overwrite == Overwrite::Never ? " (-n)." : " (-y or --overwrite replaces it).";
  return policy;
}

int refusalExitCode(outfile::Refusal refusal) {
  // Failed refusals map to the failure exit, and every other refusal to the usage exit.
  return refusal == outfile::Refusal::Failed ? kExitFailure : kExitUsage;
}

// Returns 0 on success, or an exit code. A named preset file is claimed first, and a refusal there
// stops before the image or video output is opened.
int OutputFiles::claim(const OutputTarget& t, const outfile::Range& owned,
                       const std::string& presetPath, std::string& error) {
  target = t;
  const outfile::Policy policy = outputPolicy(overwrite);
  if (!presetPath.empty() && !preset.open(presetPath, policy, inputs, error)) {
    return refusalExitCode(preset.refusal());
  }
  if (t.kind != OutputKind::PngSequence) {
    return file.open(t.path, policy, inputs, error) ? 0 : refusalExitCode(file.refusal());
  }
  const outfile::Numbered pattern{t.prefix, t.suffix, t.digits};
  return sequence.open(pattern, t.path, owned, policy, inputs, error)
             ? 0
             : refusalExitCode(sequence.refusal());
}

// Discards all three outputs, whichever of them were opened.
void OutputFiles::discard() {
  file.discard();
  sequence.discard();
  preset.discard();
}

bool FrameSink::open(const std::string& rate, const ffmpeg::AudioSource& audio,
                     std::string& error) {
  // Picture outputs need no encoder.
  if (!isVideo(file->target.kind)) return true;
  // Frames that keep their alpha are un-premultiplied here, which also turns them upright.
  const bool bottomFirst = readbacks && !video.alpha;
  return encoder.start(
      ffmpeg::encodeArguments(video, file->file.temporary(), width, height, rate, bottomFirst,
                              audio),
      true, error);
}

// Cuts into a sibling ".cut" file, then renames it over the temporary output. The cut file is
// registered for crash cleanup only while the cut is running.
bool FrameSink::cutAudio(double seconds, std::string& error) {
  const std::string& whole = file->file.temporary();
  const std::string cut = whole + ".cut";
  crashguard::removeOnCrash(cut);
  std::string output, message, failure;
  const bool done = ffmpeg::runCapture(ffmpeg::cutArguments(*video.container, whole, cut, seconds),
                                       output, message, failure) &&
                    std::rename(cut.c_str(), whole.c_str()) == 0;
  if (!done) std::remove(cut.c_str());
  crashguard::keepOnCrash(cut);
  if (done) return true;
  error = "ffmpeg could not cut the audio of " + quotedName(file->target.path) +
          " to the video's length (" + failure +
          (message.empty() ? std::string() : ": " + quotedName(firstLine(message))) + ")";
  return false;
}

bool FrameSink::write(const std::vector<std::uint8_t>& pixels, long long index,
                      std::string& error) {
  if (!loop) return writeFrame(pixels, index, error);
  // When the loop has nothing blended ready yet, nothing is written. Blended frames are written at
  // the index shifted back by fadeFrames.
  if (!loop->take(pixels, index)) return true;  // past the loop's end: nothing to write
  const std::vector<std::uint8_t>* blended = loop->ready();
  return !blended || writeFrame(*blended, index - loop->fadeFrames(), error);
}

bool FrameSink::writeFrame(const std::vector<std::uint8_t>& pixels, long long index,
                           std::string& error) {
  const OutputTarget& target = file->target;
  if (isVideo(target.kind)) {
    // Opaque video frames go to the encoder unchanged.
    if (!video.alpha) return encoder.write(pixels.data(), pixels.size(), error);
    if (video.deep) {
      const std::vector<std::uint8_t> straight = straightFromDeepReadback(pixels, width, height);
      return encoder.write(straight.data(), straight.size(), error);
    }
    const host::Image straight = straightFromReadback(pixels, width, height);
    return encoder.write(straight.rgba.data(), straight.rgba.size(), error);
  }
  host::Image image;
  // Read-backs are converted to straight, upright colour; other pixels are taken to be ready for
  // encodePng as they are.
  if (readbacks) {
    image = straightFromReadback(pixels, width, height);
  } else {
    image.width = width;
    image.height = height;
    image.rgba = pixels;
  }
  const std::string png = host::encodePng(image);
  if (target.kind == OutputKind::Png) return file->file.write(png.data(), png.size(), error);
  // Sequence file number = the target's start number + firstNumber + the frame index.
  const long long number = target.startNumber + firstNumber + index;
  return file->sequence.write(number, png.data(), png.size(), error);
}

bool FrameSink::close(std::string& error) {
  if (!isVideo(file->target.kind)) return true;
  std::string message, failure;
  // finish returns the encoder's message and failure, and the first message line goes into the
  // error.
  if (encoder.finish(message, failure)) return true;
  error = "ffmpeg could not write " + quotedName(file->target.path) + " (" + failure +
          (message.empty() ? std::string() : ": " + quotedName(firstLine(message))) + ")";
  return false;
}

}  // namespace render
