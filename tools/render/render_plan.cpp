// Render's plan: one pure function of the options and what the input is.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "input_filters.h"
#include "output_plan.h"
#include "render_core.h"

namespace render {

namespace {

constexpr double kClipSeconds = 3.0;  // a still's or a source's length without --duration

std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

// The container and codec of a video output, and whether --quality and --bitrate apply.
bool chooseVideo(const Options& options, const OutputTarget& target, ffmpeg::VideoOutput& out,
                 std::string& error) {
  const ffmpeg::Container& container = *target.container;
  const std::string name = options.codec.empty() ? container.codecs.front() : options.codec;
  const auto& held = container.codecs;
  out.container = &container;
  out.codec = ffmpeg::findCodec(name);
  if (!out.codec || std::find(held.begin(), held.end(), name) == held.end()) {
    std::string list;
    for (const std::string& codec : held) list += (list.empty() ? "" : ", ") + codec;
    error = "--codec " + presets::quotedName(name) + ": ." + container.extension +
            " takes " + list;
    return false;
  }
  const bool rated = out.codec->scale == ffmpeg::QualityScale::Crf;
  if (options.quality >= 0 && !options.bitrate.empty()) {
    error = "--quality and --bitrate contradict each other; give one";
  } else if (options.quality >= 0 && out.codec->scale == ffmpeg::QualityScale::Fixed) {
    error = out.codec->name + std::string(" has one quality; --quality does not apply");
  } else if (!options.bitrate.empty() && !rated) {
    error = out.codec->name + std::string(" sets its own bit rate; --bitrate applies to h264, "
                                          "h265 and vp9");
  }
  out.quality = options.quality;
  out.bitrate = options.bitrate;
  return error.empty();
}

// The frame's size: --size (one side -1 for the input's aspect), else the input's (at
// most 640 wide for a GIF), else 1280x720 for the test card (480 wide contact-sheet tiles).
bool planSize(const Options& options, const InputFacts& input, RenderPlan& p, std::string& error) {
  const bool gif = p.target.kind == OutputKind::Gif;
  const bool testCard = input.width <= 0 || input.height <= 0;
  const double aspect = testCard ? 16.0 / 9.0 : double(input.width) / double(input.height);
  const auto heightFor = [&](int width) {
    return static_cast<int>(std::max(1L, std::lround(width / aspect)));
  };
  const auto widthFor = [&](int height) {
    return static_cast<int>(std::max(1L, std::lround(height * aspect)));
  };
  if (options.width > 0 && options.height > 0) {
    p.width = options.width;
    p.height = options.height;
  } else if (options.width > 0 && options.height < 0) {
    p.width = options.width;
    p.height = heightFor(p.width);
  } else if (options.height > 0 && options.width < 0) {
    p.height = options.height;
    p.width = widthFor(p.height);
  } else if (options.contactSheet) {
    p.width = 480;
    p.height = heightFor(p.width);
  } else if (testCard || (gif && input.width > 640)) {
    p.width = testCard && !gif ? 1280 : 640;
    p.height = heightFor(p.width);
  } else {
    p.width = input.width;
    p.height = input.height;
  }
  if (p.height > kMaxSide || p.width > kMaxSide) {
    error = "the picture's aspect gives a frame of " + std::to_string(p.width) + "x" +
            std::to_string(p.height) + "; choose one with --size";
    return false;
  }
  return true;
}

// The rate: a video's own (planVideoRate), else --fps, else 30 (25 for a GIF).
void planRate(const Options& options, const InputFacts& input, RenderPlan& p) {
  if (input.kind == InputKind::Video) {
    planVideoRate(options, input.video, p);
    return;
  }
  p.fps = options.fps > 0.0 ? options.fps : (p.target.kind == OutputKind::Gif ? 25.0 : 30.0);
  p.step = 1.0 / p.fps;
  if (!options.rate.empty()) {
    p.rate = options.rate;
  } else {
    char rate[32];
    std::snprintf(rate, sizeof rate, "%.6g", p.fps);
    p.rate = rate;
  }
}

// Said when --duration asks for more than the input holds after --start.
std::string shortNote(const Options& options, double seconds) {
  return "--duration " + secondsText(options.durationSeconds) + " runs past the input's end: " +
         "the " + secondsText(seconds) + " from " + secondsText(options.startSeconds) +
         " to its end are rendered";
}

// A video's frames from --start to its end, or for --duration; 0 for an unknown length.
bool planVideoFrames(const Options& options, const MediaInfo& video, RenderPlan& p,
                     std::string& error) {
  if (video.duration > 0.0 && options.startSeconds >= video.duration) {
    error = "--start " + secondsText(options.startSeconds) + " is at or past the end of the " +
            "video (" + secondsText(video.duration) + ")";
    return false;
  }
  p.frameLimit = p.frames;
  if (options.frames > 0 || p.target.kind == OutputKind::Png) return true;
  double seconds = video.duration > 0.0 ? video.duration - options.startSeconds : 0.0;
  if (video.frameCount > 0 && video.fps > 0.0 && options.fps <= 0.0 && !video.variableRate) {
    seconds = static_cast<double>(video.frameCount) / video.fps - options.startSeconds;
  }
  if (options.durationSeconds > 0.0 && seconds > 0.0 && options.durationSeconds > seconds + 1e-9) {
    p.inputNotes.push_back(shortNote(options, seconds));
  }
  if (options.durationSeconds > 0.0 && (seconds <= 0.0 || options.durationSeconds < seconds)) {
    seconds = options.durationSeconds;
  }
  p.frames = seconds > 0.0 ? static_cast<int>(std::lround(seconds * p.fps)) : 0;
  p.frameLimit = 0;  // the decoder ends with the input, or at --duration
  return true;
}

// A sequence's numbers after --start and --duration, each a frame at the plan's rate.
bool planSequenceFrames(const Options& options, long long length, RenderPlan& p,
                        std::string& error) {
  const long long skip = std::llround(options.startSeconds * p.fps);
  if (skip >= length) {
    error = "--start is past the end of the sequence (" + std::to_string(length) +
            " pictures at " + fixedStepText(p.fps) + " per second)";
    return false;
  }
  long long count = length - skip;
  if (options.durationSeconds > 0.0) {
    const long long asked = std::max(1LL, std::llround(options.durationSeconds * p.fps));
    if (asked > count) p.inputNotes.push_back(shortNote(options, double(count) / p.fps));
    count = std::min(count, asked);
  }
  p.sequenceSkip = skip;
  p.sequenceCount = count;
  if (options.frames <= 0 && p.target.kind != OutputKind::Png) {
    p.frames = static_cast<int>(std::min<long long>(count, kMaxFrames));
  }
  p.frameLimit = p.frames;
  return true;
}

}  // namespace

bool planOutput(const Options& options, RenderPlan& plan, std::string& error) {
  RenderPlan p;
  const std::string output =
      !options.output.empty() ? options.output
                              : (options.contactSheet ? "contact-sheet.png" : "out.png");
  if (!parseOutputPath(output, p.target, error)) return false;
  p.target.startNumber = options.startNumber;
  if (options.startNumber > 0 && p.target.kind != OutputKind::PngSequence) {
    error = "--start-number numbers the files of a numbered output (frames/frame_%04d.png)";
    return false;
  }
  if (p.target.kind == OutputKind::Video && !chooseVideo(options, p.target, p.video, error)) {
    return false;
  }
  plan = p;
  return true;
}

bool planRender(const Options& options, const InputFacts& input, RenderPlan& plan,
                std::string& error) {
  InputFacts shown = input;
  if (input.kind == InputKind::Video) displaySize(input.video, shown.width, shown.height);
  RenderPlan p;
  if (!planOutput(options, p, error) || !planSize(options, shown, p, error)) return false;
  planRate(options, input, p);
  p.bpm = options.bpm;
  // Frames written: --frames, else one for a PNG, else --duration or three seconds for
  // what has no length of its own; a video or a sequence has its own (below).
  const bool png = p.target.kind == OutputKind::Png;
  if (options.frames > 0 || png) {
    p.frames = png && options.frames <= 0 ? 1 : options.frames;
  } else if (options.durationSeconds > 0.0) {
    const double frames = std::round(options.durationSeconds * p.fps);
    p.frames = static_cast<int>(std::clamp(frames, 1.0, static_cast<double>(kMaxFrames)));
  } else {
    p.frames = static_cast<int>(std::lround(kClipSeconds * p.fps));
  }
  p.frameLimit = p.frames;
  const bool counted =
      input.kind == InputKind::Video
          ? planVideoFrames(options, input.video, p, error)
          : input.kind != InputKind::PictureSequence ||
                planSequenceFrames(options, input.sequenceLength, p, error);
  if (!counted || !shapeFrames(options, p, error)) return false;
  plan = p;
  return true;
}

}  // namespace render
