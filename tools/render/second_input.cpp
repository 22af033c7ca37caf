// The second input: a picture once, or a video decoded again from its start at each end.
#include "second_input.h"

#include "input_filters.h"
#include "tools/common/text.h"

namespace render {

bool SecondInput::open(const std::string& path, std::string& error) {
  const InputKind kind = inputKindOf(path);
  // A numbered sequence is refused because the second input is looped or held still, not read
  // picture by picture.
  if (kind == InputKind::PictureSequence) {
    error = "--input2 takes a picture or a video, not a numbered sequence (" +
            tooltext::quotedName(path) + ")";
    return false;
  }
  source.path = path;
  source.kind = kind;
  if (!checkInputName(path, kind, error)) return false;
  host::Image picture;
  if (kind == InputKind::Video) {
    if (!probeVideo(path, video, error)) return false;
    // For a moving video only its size is recorded here. Its decode arguments come from plan, and
    // its frames come after start.
    if (!video.stillImage) {
      source.width = video.width;
      source.height = video.height;
      return true;
    }
    // A still picture that ffmpeg reads is decoded once at its own size and is treated as a
    // picture from then on.
    if (!decodeStill(path, video, "", video.width, video.height, picture, error)) return false;
    source.kind = InputKind::Picture;
  } else if (!host::loadImage(path, picture, error)) {
    return false;
  }
  source.width = picture.width;
  source.height = picture.height;
  // The picture is kept premultiplied with its rows reversed, the form the frames are used in.
  source.still = host::flipRows(host::premultiplied(picture));
  return true;
}

bool SecondInput::plan(const Options& options, const std::string& rate, int width, int height,
                       std::vector<std::string>& notes, std::string& error) {
  // A picture of the first input's size is used as loaded, as the first input is.
  if (!moving() && source.width == width && source.height == height) return true;
  // A picture loaded directly was never probed, so it is probed now to plan its filters.
  if (!video.hasVideo && !probeVideo(source.path, video, error)) return false;
  // One frame per output frame at the output's rate; a picture has one frame.
  DecodePlan decode =
      planVideoFilters(options, video, moving() ? rate : "", width, height, notes);
  // The filters may give another size; it is forced to the first input's, e.g. a 1920x1080 picture
  // against 1280x720 gets ",scale=1280:720".
  if (decode.width != width || decode.height != height) {
    decode.filters += ",scale=" + std::to_string(width) + ":" + std::to_string(height);
    notes.push_back("scaled to the first input's " + std::to_string(width) + "x" +
                    std::to_string(height));
  }
  // A video gets only its ffmpeg arguments here; start launches the decoder.
  if (moving()) {
    ffmpeg::DecodeInput input;
    input.path = source.path;
    input.filters = decode.filters;
    input.codec = video.videoCodec;
    decodeArguments = ffmpeg::decodeArguments(input);
  } else {
    host::Image picture;
    if (!decodeStill(source.path, video, decode.filters, width, height, picture, error)) {
      return false;
    }
    source.still = host::flipRows(host::premultiplied(picture));
  }
  source.width = width;
  source.height = height;
  return true;
}

// Needs plan first, since the decoder is started from `decodeArguments`. A picture has nothing to
// start.
bool SecondInput::start(std::string& error) {
  if (!moving()) return true;
  sinceStart = 0;
  return source.decoder.start(decodeArguments, false, error);
}

bool SecondInput::next(std::vector<std::uint8_t>& pixels, std::string& error) {
  // Two attempts: a read from the running decoder, then one read after restarting it from the
  // start.
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (source.next(pixels, error) == Pull::Frame) {
      ++sinceStart;
      return true;
    }
    std::string messages, failure;
    const bool clean = source.decoder.finish(messages, failure);
    // If the pass just ended gave no frame, restarting would loop without end, so it fails. It
    // also fails on an unclean finish, quoting ffmpeg's first line.
    if (sinceStart == 0 || !clean) {
      const std::string said = messages.substr(0, messages.find('\n'));
      error = "the second input " + tooltext::quotedName(source.path) +
              " gives no video frames that ffmpeg can decode" +
              (said.empty() ? std::string() : " (ffmpeg: " + tooltext::quotedName(said) + ")");
      return false;
    }
    // A clean end after frames is the video's end: it is decoded again from its start, and
    // `restarts` counts each time.
    sinceStart = 0;
    ++restarts;
    if (!source.decoder.start(decodeArguments, false, error)) return false;
  }
  return false;
}

}  // namespace render
