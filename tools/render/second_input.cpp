// The second input: a picture once, or a video decoded again from its start at each end.
#include "second_input.h"

#include "tools/common/text.h"

namespace render {

bool SecondInput::open(const std::string& path, std::string& error) {
  const InputKind kind = inputKindOfName(path);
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
    if (!video.stillImage) {
      source.width = video.width;
      source.height = video.height;
      return true;
    }
    if (!decodeStill(path, video, "", video.width, video.height, picture, error)) return false;
    source.kind = InputKind::Picture;
  } else if (!host::loadImage(path, picture, error)) {
    return false;
  }
  source.width = picture.width;
  source.height = picture.height;
  source.still = host::flipRows(host::premultiplied(picture));
  return true;
}

bool SecondInput::start(const std::string& rate, std::string& error) {
  if (!moving()) return true;
  ffmpeg::DecodeInput input;
  input.path = source.path;
  input.filters = "fps=" + rate;  // one frame per output frame, at the output's rate
  input.codec = video.videoCodec;
  decodeArguments = ffmpeg::decodeArguments(input);
  sinceStart = 0;
  return source.decoder.start(decodeArguments, false, error);
}

bool SecondInput::next(std::vector<std::uint8_t>& pixels, std::string& error) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (source.next(pixels, error) == Pull::Frame) {
      ++sinceStart;
      return true;
    }
    std::string messages, failure;
    const bool clean = source.decoder.finish(messages, failure);
    if (sinceStart == 0 || !clean) {
      const std::string said = messages.substr(0, messages.find('\n'));
      error = "the second input " + tooltext::quotedName(source.path) +
              " gives no video frames that ffmpeg can decode" +
              (said.empty() ? std::string() : " (ffmpeg: " + tooltext::quotedName(said) + ")");
      return false;
    }
    sinceStart = 0;
    ++restarts;
    if (!source.decoder.start(decodeArguments, false, error)) return false;
  }
  return false;
}

}  // namespace render
