// What ffprobe says about a video, read from its JSON output.
#include <cmath>
#include <cstdlib>
#include <nlohmann/json.hpp>

#include "render_core.h"

namespace render {

namespace {

using Json = nlohmann::json;

// "30000/1001" -> 29.97...; 0 for "0/0" or anything malformed.
double rateValue(const std::string& text) {
  const auto slash = text.find('/');
  const double numerator = std::atof(text.substr(0, slash).c_str());
  // Without a slash the whole text is the numerator over 1, so "25" reads as 25. atof gives 0 for
  // text that is not a number.
  const double denominator =
      slash == std::string::npos ? 1.0 : std::atof(text.substr(slash + 1).c_str());
  // Both parts must be positive. This turns "0/0", negative values and atof's 0 on garbage into 0,
  // so any result above 0 is a known rate.
  return numerator > 0.0 && denominator > 0.0 ? numerator / denominator : 0.0;
}

// ffprobe writes most numbers as text ("0.200000", "5").
double numberField(const Json& object, const char* name) {
  const auto field = object.find(name);
  if (field == object.end()) return 0.0;
  // A JSON number is taken as is and a string goes through atof, so "0.200000" gives 0.2. A
  // missing field, unreadable text or any other type such as null gives 0.
  if (field->is_number()) return field->get<double>();
  return field->is_string() ? std::atof(field->get<std::string>().c_str()) : 0.0;
}

std::string textField(const Json& object, const char* name) {
  const auto field = object.find(name);
  return field != object.end() && field->is_string() ? field->get<std::string>() : std::string();
}

int rotationOf(const Json& stream) {
  double degrees = 0.0;
  const auto sideData = stream.find("side_data_list");
  if (sideData != stream.end() && sideData->is_array()) {
    for (const Json& entry : *sideData) {
      if (entry.is_object() && entry.contains("rotation")) degrees = numberField(entry, "rotation");
    }
  }
  const auto tags = stream.find("tags");
  // The older "rotate" tag is read only when the side data gave no angle, or an angle of exactly
  // 0.
  if (degrees == 0.0 && tags != stream.end() && tags->is_object()) {
    degrees = numberField(*tags, "rotate");
  }
  const long turns = std::lround(degrees / 90.0);
  // Snaps the angle to the nearest quarter turn and folds it into 0, 90, 180 or 270. C++ % keeps
  // the dividend's sign, hence the +4 and the second %: -90 is -1 turn, and (-1 % 4 + 4) % 4 = 3,
  // so 270.
  return static_cast<int>(((turns % 4) + 4) % 4) * 90;
}

// The rate ffmpeg gives a stream (as its av_guess_frame_rate does): the base rate, unless
// that looks like a timebase (210 or more) while the average stays below 70.
std::string ffmpegRate(const std::string& base, const std::string& average) {
  const double r = rateValue(base), a = rateValue(average);
  // The average also wins when the base is unknown, even if the average is unknown too. Base
  // 1000/1 with average 30000/1001 returns the average, while base 30/1 with that average returns
  // the base.
  if (r <= 0.0 || (a > 0.0 && a < 70.0 && r >= 210.0)) return average;
  return base;
}

// "unknown", "unspecified" and absent fields are all untagged.
std::string tagField(const Json& stream, const char* name) {
  const std::string tag = textField(stream, name);
  return tag == "unknown" || tag == "unspecified" || tag == "reserved" ? std::string() : tag;
}

// The pixel's shape, the field order and the colour tags, which decide how it is read.
void readPixelShape(const Json& stream, MediaInfo& info) {
  const std::string sar = textField(stream, "sample_aspect_ratio");  // "4:3"; "0:1" unknown
  const auto colon = sar.find(':');
  const int across = std::atoi(sar.substr(0, colon).c_str());
  const int down = colon == std::string::npos ? 0 : std::atoi(sar.substr(colon + 1).c_str());
  // A missing colon or a zero side, as in "0:1", leaves sarWidth and sarHeight at the values info
  // already had.
  if (across > 0 && down > 0) {
    info.sarWidth = across;
    info.sarHeight = down;
  }
  info.fieldOrder = tagField(stream, "field_order");
  info.pixelFormat = textField(stream, "pix_fmt");
  info.colorSpace = tagField(stream, "color_space");
  info.colorRange = tagField(stream, "color_range");
  info.colorTransfer = tagField(stream, "color_transfer");
  info.colorPrimaries = tagField(stream, "color_primaries");
}

}  // namespace

// Parses without exceptions into a fresh MediaInfo, which is copied into out only at the end, so
// out is untouched whenever false is returned.
bool parseProbe(const std::string& json, MediaInfo& out, std::string& error) {
  const Json root = Json::parse(json, nullptr, false);
  if (root.is_discarded() || !root.is_object()) {
    error = "ffprobe gave no description";
    return false;
  }
  MediaInfo info;
  const Json format = root.value("format", Json::object());
  if (format.is_object()) info.formatName = textField(format, "format_name");
  const Json streams = root.value("streams", Json::array());
  bool videoStartKnown = false;
  std::string streamTimecode;  // the first stream's that has one
  for (const Json& stream : streams.is_array() ? streams : Json::array()) {
    if (!stream.is_object()) continue;
    std::string kind = textField(stream, "codec_type");
    const Json disposition = stream.value("disposition", Json::object());
    // Cover art in a music file is a picture, not a video.
    if (kind == "video" && disposition.is_object() && disposition.value("attached_pic", 0) == 1) {
      // The stream is still listed under this kind, but the video and audio checks below no longer
      // match it.
      kind = "cover picture";
    }
    // streamKinds and streams grow together, one entry per object stream, so index k names the
    // same stream in both. An empty codec_type is stored as "unknown".
    info.streamKinds.push_back(kind.empty() ? "unknown" : kind);
    const Json tags = stream.value("tags", Json::object());
    const bool tagged = tags.is_object();
    info.streams.push_back({info.streamKinds.back(), textField(stream, "codec_name"),
                            tagged ? textField(tags, "language") : std::string(),
                            tagged ? textField(tags, "timecode") : std::string()});
    // hasVideo is set further down, so it is still false here only for the first video stream,
    // whose own timecode takes priority.
    if (kind == "video" && !info.hasVideo && !info.streams.back().timecode.empty()) {
      info.timecode = info.streams.back().timecode;
    }
    // Keeps the first non-empty timecode of any stream as a fallback.
    if (streamTimecode.empty()) streamTimecode = info.streams.back().timecode;
    if (kind == "audio" && !info.hasAudio) {
      info.hasAudio = true;
      info.audioCodec = textField(stream, "codec_name");
    }
    if (kind != "video" || info.hasVideo) continue;
    info.hasVideo = true;
    info.videoCodec = textField(stream, "codec_name");
    info.width = static_cast<int>(numberField(stream, "width"));
    info.height = static_cast<int>(numberField(stream, "height"));
    info.rotation = rotationOf(stream);
    // Sizes describe the picture as shown: a 1920x1080 stream rotated 90 degrees reports
    // 1080x1920.
    if (info.rotation == 90 || info.rotation == 270) std::swap(info.width, info.height);
    const std::string average = textField(stream, "avg_frame_rate");
    const std::string base = textField(stream, "r_frame_rate");
    const bool averageKnown = rateValue(average) > 0.0;
    info.rate = ffmpegRate(base, average);
    info.fps = rateValue(info.rate);
    // Both rates must be known and differ by more than a millionth of the chosen fps. Base 30/1
    // with average 29.5 keeps fps 30 and differs by 0.5, so the rate is variable.
    info.variableRate = averageKnown && rateValue(base) > 0.0 &&
                        std::fabs(rateValue(base) - rateValue(average)) > 1e-6 * info.fps;
    readPixelShape(stream, info);
    info.duration = numberField(stream, "duration");
    // Kept apart from the value so that a stated start of 0 is not replaced by the container's
    // start below.
    videoStartKnown = stream.contains("start_time");
    info.videoStart = numberField(stream, "start_time");
    info.frameCount = static_cast<long long>(numberField(stream, "nb_frames"));
  }
  if (info.duration <= 0.0 && format.is_object()) info.duration = numberField(format, "duration");
  if (format.is_object()) info.startTime = numberField(format, "start_time");
  if (!videoStartKnown) info.videoStart = info.startTime;
  // Timecode sources in order: the first video stream, then the first stream with one, then the
  // container's tags.
  if (info.timecode.empty()) info.timecode = streamTimecode;
  const Json formatTags = format.is_object() ? format.value("tags", Json::object()) : Json();
  // Matroska names it in capitals.
  for (const char* name : {"timecode", "TIMECODE"}) {
    if (info.timecode.empty() && formatTags.is_object()) info.timecode = textField(formatTags, name);
  }
  // Without nb_frames the count comes from duration and rate: 10 s at 29.97 fps rounds to 300.
  if (info.frameCount <= 0 && info.duration > 0.0 && info.fps > 0.0) {
    info.frameCount = std::llround(info.duration * info.fps);
  }
  const std::string& name = info.formatName;
  // image2 counts as a still image, as does a name ending in "_pipe" with at least one character
  // before it, such as "png_pipe".
  info.stillImage =
      name == "image2" || (name.size() > 5 && name.compare(name.size() - 5, 5, "_pipe") == 0);
  if (info.hasVideo && (info.width <= 0 || info.height <= 0)) {
    error = "its video stream has no picture size";
    return false;
  }
  if (info.hasVideo && !info.stillImage && info.fps <= 0.0) {
    error = "its video stream has no frame rate";
    return false;
  }
  out = info;
  return true;
}

}  // namespace render
