#pragma once
// How ffmpeg turns an input's stream into the frames the plug-in gets: square pixels at the
// display aspect, letterboxed or cropped to the output's aspect, deinterlaced, read with the
// input's own colour matrix and range, and chosen by timestamp at a constant rate the
// effect's clock can follow. Built from ffprobe's facts alone (no GL, no files), with the
// notes the summary prints.

#include <string>
#include <vector>

#include "render_core.h"

namespace render {

// A frame rate as ffmpeg takes it, exactly, and its value.
struct Rate {
  std::string text;  // "30000/1001", "25/1"
  double value = 0.0;
};
// "30000/1001", "25", "12.5" and the NTSC names "29.97", "23.976", "59.94", "119.88" (their
// exact rationals); false for anything else or a rate that is not above zero.
bool parseRate(const std::string& text, Rate& out);
// The picture as shown: the stored size with non-square pixels made square (the width
// scaled by the sample aspect ratio, the height kept).
void displaySize(const MediaInfo& video, int& width, int& height);

// The frame rate of a video's render, into `plan` (fps, rate, step) with a note for the
// summary when it is not simply the stream's own: --fps, else the stream's rate (doubled for
// one frame per field), raised to the smallest whole multiple that reaches kMinFps so the
// effect's clock runs true, each input frame then shown that many times.
void planVideoRate(const Options& options, const MediaInfo& video, RenderPlan& plan);

// What the decoding ffmpeg is asked to do.
struct DecodePlan {
  std::string filters;        // before the flip into GL's row order; empty: none
  int width = 0, height = 0;  // of each frame it delivers
};
// The filter chain of a video, a sequence or a picture that ffmpeg reads, rendered at
// `outWidth` x `outHeight`: a still turned upright, deinterlace, frames chosen by timestamp
// at `rate` (none when empty), square pixels, the input's own colour matrix and range (HDR
// tone-mapped to SDR BT.709), then letterboxed or cropped to the output's aspect unless
// --stretch. Notes for the summary go into `notes`. The frames are RGBA, 16-bit when `deep`.
DecodePlan planVideoFilters(const Options& options, const MediaInfo& video, const std::string& rate,
                            int outWidth, int outHeight, std::vector<std::string>& notes,
                            bool deep = false);
// The filter that shows a still upright by its EXIF orientation (empty for 1), and the
// summary's words for it.
std::string orientationFilter(int orientation);
std::string orientationNote(int orientation);
// Whether the orientation turns the picture a quarter (its sides swap).
bool orientationTurns(int orientation);
// The summary's words for an input of another aspect stretched to the output's.
std::string stretchNote(int outWidth, int outHeight);
// Whether a picture of `width` x `height` shows at the output's aspect (within a pixel).
bool sameAspect(int width, int height, int outWidth, int outHeight);

// "PQ" or "HLG" for a stream whose transfer tag says it is HDR; empty otherwise.
std::string hdrTransfer(const MediaInfo& video);
// The colour matrix ffmpeg's scaler reads the input with: its tag, else what players
// assume (BT.709 from 720 lines up, BT.601 below). Empty for an RGB input.
std::string inputMatrix(const MediaInfo& video);

}  // namespace render
