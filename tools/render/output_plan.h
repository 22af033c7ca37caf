#pragma once
// What pellux-render writes besides the frames' colour: the effect's alpha where the codec
// holds it, every audio track of the input (and the streams it cannot keep), one part of a
// render split over several machines, and the crossfade that makes a clip loop seamlessly.

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "render_core.h"
#include "tools/common/ffmpeg.h"

namespace render {

// ---- alpha ----

// Whether the settings choose an option called "Transparent" (a background, say) at any
// keyframe, or leave such an option at its default: the plug-in then draws with alpha.
bool choosesTransparent(const std::vector<presets::Track>& tracks,
                        const std::vector<host::ParamInfo>& params);

// With a transparent background, a codec that holds alpha gets it (`video.alpha`); the
// returned note says which happened, for the summary (empty when the background is opaque).
std::string planAlpha(bool transparent, OutputKind kind, ffmpeg::VideoOutput& video);

// What the encoder pads a frame of `width` x `height` to, for the summary: codecs that
// split colour into blocks take sides of a multiple (2 for h264, 4 for hap). Empty: none.
std::string paddingNote(const ffmpeg::VideoOutput& video, int width, int height);

// ---- audio ----

// Every audio track of `info` into `container`: each copied where the container holds its
// codec, else re-encoded. The note names what was copied, re-encoded and left out (the
// streams other than the first video and the audio: subtitles, data, ...).
void planAudioTracks(const MediaInfo& info, const ffmpeg::Container& container,
                     ffmpeg::AudioSource& audio, std::string& note);

// ---- timecode ----

// `timecode` ("HH:MM:SS:FF", or with ';' before the frames for drop-frame) moved on by
// `frames` frames at `fps` (drop-frame counts 29.97 and 59.94 as 30 and 60, skipping the
// dropped numbers), wrapping at 24 hours. Empty when `timecode` is not one.
std::string shiftTimecode(const std::string& timecode, double fps, long long frames);

// The input's timecode for the output's first frame, `firstFrame` frames into the input's
// video, when the container holds one (`video.timecode`); the note names it for the summary.
void planTimecode(const MediaInfo& info, long long firstFrame, ffmpeg::VideoOutput& video,
                  std::string& note);

// ---- segments ----

// "I/N" with 1 <= I <= N <= 1000.
bool parseSegment(const std::string& text, Segment& out, std::string& error);

// The frames of a part, counted from the input's start: part I of N of `total` frames runs
// from (I-1)*total/N up to I*total/N, so the parts meet without a gap or an overlap.
struct FrameSpan {
  long long first = 0, count = 0;
};
FrameSpan segmentFrames(const Segment& segment, long long total);

// Applies --segment and --loop-crossfade to a plan of the whole input: afterwards
// `plan.frames` counts the frames written, `plan.frameLimit` those rendered (0: up to the
// input's end) and `plan.shape` the lead-in and the fade. False, naming what does not fit.
bool shapeFrames(const Options& options, RenderPlan& plan, std::string& error);
// The summary's words on the part or the loop; empty for neither.
std::string shapeNote(const Options& options, const FrameShape& shape);

// ---- seamless loops ----

// Turns `total` frames into a loop of total - fade frames: the first `fade` frames are held
// back; the frames after them go out as they come; each of the last `fade` frames goes out
// blended with its held counterpart, weighted more towards it at each step. The loop thus
// starts `fade` frames into the input and its end leads into that start as smoothly as any
// two frames follow each other. Frames are premultiplied RGBA, blended as they are.
class LoopCrossfade {
 public:
  using Pixels = std::vector<std::uint8_t>;
  LoopCrossfade(long long total, long long fade) : total_(total), fade_(fade) {}

  // Frame `index` (taken in order from 0): false when it is past the loop's end.
  // Afterwards `ready` holds the frame to write, if any.
  bool take(const Pixels& frame, long long index);
  const Pixels* ready() const { return hasReady_ ? &ready_ : nullptr; }
  long long outputFrames() const { return total_ - fade_; }
  long long fadeFrames() const { return fade_; }

 private:
  long long total_, fade_;
  std::vector<Pixels> held_;
  Pixels ready_;
  bool hasReady_ = false;
};

}  // namespace render
