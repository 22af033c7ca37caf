// The alpha, audio, segment and loop decisions of pellux-render's output.
#include "output_plan.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/common/text.h"

namespace render {

namespace {

using tooltext::lowerCase;
using tooltext::parseWhole;

// The value is first mapped to an option by params::nearestOption, and the match ignores case. A
// parameter with no options never counts.
bool isTransparentOption(const host::ParamInfo& p, float value) {
  return !p.options.empty() && lowerCase(p.options[params::nearestOption(p, value)]) == "transparent";
}

std::string alphaCodecList() {
  std::string list;
  for (const ffmpeg::Codec& codec : ffmpeg::codecs()) {
    if (codec.alphaPixelFormat) list += std::string(list.empty() ? "" : ", ") + codec.name;
  }
  return list;
}

}  // namespace

// Returns true at the first option parameter that can land on "transparent": one with no track by
// its default, and one with a track by any keyframe. A track with no keys therefore never counts.
bool choosesTransparent(const std::vector<presets::Track>& tracks,
                        const std::vector<host::ParamInfo>& params) {
  for (const host::ParamInfo& p : params) {
    if (p.options.empty()) continue;
    const auto track = std::find_if(tracks.begin(), tracks.end(),
                                    [&](const presets::Track& t) { return t.index == p.index; });
    if (track == tracks.end()) {
      if (isTransparentOption(p, p.defaultValue)) return true;
      continue;
    }
    for (const presets::Keyframe& key : track->keys) {
      if (isTransparentOption(p, key.value)) return true;
    }
  }
  return false;
}

// Clears video.alpha first, so it ends true only when alpha is written. video.codec must be set
// for transparent output other than PNG or GIF, and the text returned is a note that is empty when
// there is nothing to say.
std::string planAlpha(bool transparent, OutputKind kind, ffmpeg::VideoOutput& video) {
  video.alpha = false;
  if (!transparent || kind == OutputKind::Png || kind == OutputKind::PngSequence) return "";
  const std::string holders = "(" + alphaCodecList() + " or PNG hold alpha)";
  if (kind == OutputKind::Gif) {
    return "the background is transparent, but a GIF is written over black " + holders;
  }
  if (!video.codec->alphaPixelFormat) {
    return std::string("the background is transparent, but ") + video.codec->name +
           " holds no alpha: the output is over black " + holders;
  }
  video.alpha = true;
  const std::string profile = video.codec->alphaProfile ? video.codec->alphaProfile : "";
  std::string note = std::string("the effect's alpha is written (") + video.codec->name + " " +
                     (profile.empty() ? "" : profile + " ") + video.codec->alphaPixelFormat +
                     ", straight colour)";
  // When the codec names an alpha profile and a quality was given (0 or more), the note says
  // --quality does not apply.
  if (!profile.empty() && video.quality >= 0) {
    note += "; --quality " + std::to_string(video.quality) + " does not apply: " +
            video.codec->name + " keeps alpha only in its " + profile + " profile";
  }
  return note;
}

// Rounds each side up to the codec's multiple, so 1918x1080 with multiple 4 becomes 1920x1080.
// Returns empty without a codec, with a multiple of 1 or less, or when both sides already fit.
std::string paddingNote(const ffmpeg::VideoOutput& video, int width, int height) {
  const int multiple = video.codec ? video.codec->multiple : 1;
  if (multiple <= 1 || (width % multiple == 0 && height % multiple == 0)) return "";
  const auto padded = [multiple](int side) { return (side + multiple - 1) / multiple * multiple; };
  return std::to_string(width) + "x" + std::to_string(height) + " is padded with black to " +
         std::to_string(padded(width)) + "x" + std::to_string(padded(height)) + ": " +
         video.codec->name + " takes sides of a multiple of " + std::to_string(multiple);
}

// Fills audio.copy with one flag per audio stream, in input order, and rewrites note to list
// copied, re-encoded and left-out streams; note ends empty when there is nothing to list.
void planAudioTracks(const MediaInfo& info, const ffmpeg::Container& container,
                     ffmpeg::AudioSource& audio, std::string& note) {
  const std::string exactEncoder = audio.exact ? ffmpeg::exactAudioEncoder(container) : "";
  // Uses an exact-cut encoder when audio.exact asks for one and the container yields it. Otherwise
  // it takes the container's audio encoder if that name is not empty, and flac failing both.
  const std::string encoder = !exactEncoder.empty()       ? exactEncoder
                              : *container.audioEncoder ? container.audioEncoder
                                                        : "flac";
  const std::string encoderName =
      encoder == "aac" ? "AAC"
                       : (encoder == "libopus" ? "Opus" : (encoder == "alac" ? "ALAC" : "FLAC"));
  audio.copy.clear();
  audio.encoder = encoder;
  std::string copied, reencoded, leftOut;
  bool videoSeen = false;
  for (std::size_t k = 0; k < info.streams.size(); ++k) {
    const StreamInfo& stream = info.streams[k];
    if (stream.kind == "audio") {
      // A loop's fade runs through a filter, which no copy survives.
      const bool copy = audio.loopFade <= 0.0 && exactEncoder.empty() &&
                        ffmpeg::containerHoldsAudio(container, stream.codec);
      // A stream is copied only with no loop fade, no exact-cut encoder and a codec the container
      // holds; the rest are re-encoded to encoder.
      audio.copy.push_back(copy);
      std::string& list = copy ? copied : reencoded;
      list += (list.empty() ? "" : ", ") + stream.codec;
      continue;
    }
    // Only the first video stream is taken. Later ones fall through to the left-out list with
    // every other kind, cover pictures included.
    if (stream.kind == "video" && !videoSeen) {
      videoSeen = true;
      continue;
    }
    // A timecode track is carried as the output's own timecode, or named with it.
    if (stream.kind == "data" && !stream.timecode.empty() &&
        ffmpeg::containerHoldsTimecode(container)) {
      continue;
    }
    std::string facts = stream.kind;
    // A data stream with a timecode gets here only when the container holds none, and it is listed
    // by that timecode, e.g. "stream 2 (timecode 01:00:00:00)".
    if (!stream.timecode.empty() && stream.kind == "data") facts = "timecode " + stream.timecode;
    if (!stream.codec.empty() && stream.codec != "unknown") facts += ", " + stream.codec;
    if (!stream.language.empty()) facts += ", " + stream.language;
    leftOut += (leftOut.empty() ? "" : "; ") + std::string("stream ") + std::to_string(k) +
               " (" + facts + ")";
  }
  const std::size_t tracks = audio.copy.size();
  std::vector<std::string> parts;
  if (tracks > 0) {
    std::string text = tracks == 1 ? "audio" : std::to_string(tracks) + " audio tracks";
    if (!copied.empty()) text += " copied (" + copied + ")";
    if (!reencoded.empty()) {
      text += std::string(copied.empty() ? "" : " and") + " re-encoded to " + encoderName +
              " (from " + reencoded + ")";
      if (!exactEncoder.empty()) text += ", cut to the part's frames, so that the parts join";
    }
    parts.push_back(text);
  }
  if (!leftOut.empty()) parts.push_back("left out, since it cannot be kept: " + leftOut);
  note.clear();
  for (const std::string& part : parts) note += (note.empty() ? "" : "; ") + part;
}

// Adds frames to an HH:MM:SS:FF timecode, or returns empty text when it cannot be read. A ';' or
// '.' at a nominal 30 or 60 fps means drop-frame, so the code converts to a plain count, shifts
// and wraps it within 24 hours, then converts back.
std::string shiftTimecode(const std::string& timecode, double fps, long long frames) {
  int h = 0, m = 0, sec = 0, f = 0;
  char separator = ':';
  char end = 0;
  if (std::sscanf(timecode.c_str(), "%d:%d:%d%c%d%c", &h, &m, &sec, &separator, &f, &end) != 5 ||
      (separator != ':' && separator != ';' && separator != '.') || fps <= 0.0) {
    return "";
  }
  // 29.97 rounds to 30 and 59.94 to 60; max keeps nominal at 1 or more for rates under 0.5.
  const long long nominal = std::max(1LL, std::llround(fps));
  const bool drop = separator != ':' && (nominal == 30 || nominal == 60);
  // At 30 fps the first 2 frame numbers of each minute are skipped, at 60 fps the first 4.
  const long long dropped = drop ? nominal / 15 : 0;  // numbers skipped each minute
  if (h < 0 || m < 0 || m > 59 || sec < 0 || sec > 59 || f < 0 || f >= nominal) return "";
  const long long minutes = 60LL * h + m;
  // Each minute drops `dropped` numbers except every tenth. At 30 fps, 00:01:00;02 gives count =
  // (1 * 60 + 0) * 30 + 2 - 2 * (1 - 0) = 1800.
  long long count = (minutes * 60 + sec) * nominal + f - dropped * (minutes - minutes / 10);
  // At 30 fps drop-frame these are 17982 and 1798, and perDay is 2589408.
  const long long perTenMinutes = nominal * 600 - 9 * dropped, perMinute = nominal * 60 - dropped;
  const long long perDay = 144 * perTenMinutes;
  // The double modulo keeps count in [0, perDay) even for negative frames or a shift past
  // midnight.
  count = ((count + frames) % perDay + perDay) % perDay;
  if (drop) {
    const long long tens = count / perTenMinutes, rest = count % perTenMinutes;
    // Re-inserts the skipped numbers: 9 * dropped per full ten-minute block, and dropped per later
    // minute within it. Count 1800 at 30 fps gives tens 0, rest 1800 and (1800 - 2) / 1798 = 1, so
    // 1802, printed as 00:01:00;02.
    count += 9 * dropped * tens + (rest > dropped ? dropped * ((rest - dropped) / perMinute) : 0);
  }
  char text[64];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d%c%02d", static_cast<int>(count / (nominal * 3600)),
                static_cast<int>(count / (nominal * 60) % 60), static_cast<int>(count / nominal % 60),
                drop ? ';' : ':', static_cast<int>(count % nominal));
  return text;
}

void planTimecode(const MediaInfo& info, long long firstFrame, ffmpeg::VideoOutput& video,
                  std::string& note) {
  video.timecode.clear();
  note.clear();
  if (info.timecode.empty()) return;
  const std::string shifted = shiftTimecode(info.timecode, info.fps, firstFrame);
  if (shifted.empty() || !ffmpeg::containerHoldsTimecode(*video.container)) {
    // A timecode track left out is named with the other streams left out.
    for (const StreamInfo& stream : info.streams) {
      // Any data stream carrying a timecode ends the method here, with no note of its own.
      if (stream.kind == "data" && !stream.timecode.empty()) return;
    }
    note = "timecode " + info.timecode + " left out" +
           (shifted.empty() ? std::string(": it cannot be read")
                            : std::string(": a .") + video.container->extension +
                                  " file holds none (.mov, .mp4 and .mkv do)");
    return;
  }
  video.timecode = shifted;
  note = "timecode " + shifted;
  // The input's timecode is named only when the shift changed it: 100 frames at 25 fps turn
  // 10:00:00:00 into 10:00:04:00.
  if (shifted != info.timecode) note += " (the input's " + info.timecode + " at its first frame)";
}

bool parseSegment(const std::string& text, Segment& out, std::string& error) {
  const auto slash = text.find('/');
  long long index = 0, count = 0;
  if (slash != std::string::npos && parseWhole(text.substr(0, slash), index) &&
      parseWhole(text.substr(slash + 1), count) && count >= 1 && count <= 1000 && index >= 1 &&
      index <= count) {
    out.index = static_cast<int>(index);
    out.count = static_cast<int>(count);
    return true;
  }
  error = "--segment needs I/N, the I-th of N parts (1 <= I <= N <= 1000, e.g. 2/3), got " +
          presets::quotedName(text);
  return false;
}

// Integer division tiles 0..total without gap or overlap: 10 frames in 3 parts give spans starting
// at 0, 3 and 6, holding 3, 3 and 4 frames. A count of 0 or less means the whole input.
FrameSpan segmentFrames(const Segment& segment, long long total) {
  if (segment.count <= 0) return {0, total};
  const long long first = (segment.index - 1) * total / segment.count;
  const long long end = segment.index * total / segment.count;
  return {first, end - first};
}

namespace {

// --segment: the part's frames are written; those before it are processed, so that the
// plug-in reaches the part's first frame as it does in a whole render.
bool planSegment(const Segment& segment, RenderPlan& plan, std::string& error) {
  if (segment.count == 0) return true;
  const std::string name =
      "--segment " + std::to_string(segment.index) + "/" + std::to_string(segment.count);
  if (plan.target.kind == OutputKind::Png) {
    error = name + " writes part of a video or a numbered sequence; a PNG holds one frame";
    return false;
  }
  if (plan.frames <= 0) {
    error = name + " needs the input's length, which ffprobe does not give; set it with "
                   "--frames or --duration";
    return false;
  }
  const FrameSpan span = segmentFrames(segment, plan.frames);
  if (span.count == 0) {
    error = name + " has no frames: the input has only " + std::to_string(plan.frames);
    return false;
  }
  plan.shape.leadIn = span.first;
  // The last part, like a whole render, runs to the input's end.
  const bool last = segment.index == segment.count;
  // Only the last part with no limit set keeps 0. Otherwise frameLimit becomes the part's end,
  // e.g. 6 for part 2/3 of 10 frames.
  if (!(last && plan.frameLimit == 0)) plan.frameLimit = span.first + span.count;
  plan.frames = static_cast<int>(span.count);
  return true;
}

// --loop-crossfade: every frame of the input is needed, the fade at most half of them.
bool planLoop(const Options& options, RenderPlan& plan, std::string& error) {
  if (options.loopCrossfade <= 0.0) return true;
  if (!isVideo(plan.target.kind) && plan.target.kind != OutputKind::PngSequence) {
    error = "--loop-crossfade makes a video or a numbered sequence; a PNG holds one frame";
    return false;
  }
  if (options.segment.count > 0) {
    error = "--loop-crossfade needs the whole input; it does not go with --segment";
    return false;
  }
  if (plan.frames <= 0) {
    error = "--loop-crossfade needs the input's length, which ffprobe does not give; set it "
            "with --frames or --duration";
    return false;
  }
  // The fade is at least one frame: 0.5 s at 30 fps is 15 frames, while 0.01 s rounds to 0 and
  // becomes 1.
  const long long fade = std::max(1LL, std::llround(options.loopCrossfade * plan.fps));
  // With 40 frames a 15-frame fade passes, since 30 <= 40, and 25 frames are written.
  if (2 * fade > plan.frames) {
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", options.loopCrossfade);
    error = "--loop-crossfade " + std::string(seconds) + " s is " + std::to_string(fade) +
            " frames, more than half of the " + std::to_string(plan.frames) +
            " frames rendered";
    return false;
  }
  plan.shape.loopFade = fade;
  // All input frames are processed, but the first fade frames are only held for blending into the
  // end, so fade fewer frames are written.
  plan.frameLimit = plan.frames;
  plan.frames -= static_cast<int>(fade);  // what is written
  return true;
}

}  // namespace

// Resets plan.shape, then runs the segment step before the loop step. && skips the loop step once
// the segment step fails, so error holds the first failure.
bool shapeFrames(const Options& options, RenderPlan& plan, std::string& error) {
  plan.shape = FrameShape();
  return planSegment(options.segment, plan, error) && planLoop(options, plan, error);
}

std::string shapeNote(const Options& options, const FrameShape& shape) {
  const Segment& segment = options.segment;
  if (segment.count > 0) {
    return "part " + std::to_string(segment.index) + "/" + std::to_string(segment.count) +
           " from frame " + std::to_string(shape.leadIn) +
           " of the input (the frames before it processed, not written)";
  }
  if (shape.loopFade > 0) {
    return "a seamless loop: it starts " + std::to_string(shape.loopFade) +
           " frames into the input, and its last " + std::to_string(shape.loopFade) +
           " fade from the input's end into that start";
  }
  return "";
}

// Indices must arrive as 0, 1, 2 and so on, since held_ is indexed by position. The first fade_
// frames are held, middle frames pass through, the last fade_ frames are blended and indices at or
// past total_ are refused; hasReady_ tells whether ready_ is to be written.
bool LoopCrossfade::take(const Pixels& frame, long long index) {
  hasReady_ = false;
  if (index >= total_) return false;
  if (index < fade_) {
    held_.push_back(frame);
    return true;
  }
  hasReady_ = true;
  // tail counts from the start of the last fade_ frames: with total 40 and fade 15, index 25 is
  // tail 0 and index 39 is tail 14.
  const long long tail = index - (total_ - fade_);
  if (tail < 0) {
    ready_ = frame;
    return true;
  }
  // Frame k of the last `fade` goes out towards held frame k by w((k + 1) / (fade + 1)), w
  // easing in and out (half a cosine, the audio's "hsin" curve): the steps at the two ends
  // of the fade, the one at the loop point among them, stay near the clip's own.
  const Pixels& head = held_[static_cast<std::size_t>(tail)];
  // t stays strictly between 0 and 1: for fade 15 it runs from 1/16 to 15/16, so no blended frame
  // is purely the end or purely the start.
  const double t = static_cast<double>(tail + 1) / static_cast<double>(fade_ + 1);
  const double w = (1.0 - std::cos(t * 3.14159265358979323846)) / 2.0;
  // The weight becomes 16-bit fixed point from 0 to 65536, and adding 32768 before the shift
  // rounds. At w 0.5, toward is 32768, and bytes 100 and 200 give (100 * 32768 + 200 * 32768 +
  // 32768) >> 16 = 150.
  const std::uint32_t toward = static_cast<std::uint32_t>(std::lround(w * 65536.0));
  ready_.resize(frame.size());
  for (std::size_t i = 0; i < frame.size() && i < head.size(); ++i) {
    ready_[i] = static_cast<std::uint8_t>(
        (frame[i] * (65536u - toward) + head[i] * toward + 32768u) >> 16);
  }
  return true;
}

}  // namespace render
