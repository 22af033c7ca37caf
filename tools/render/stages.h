#pragma once
// pellux-render's frames pass three stages, each with one job: decode (the input's frames),
// render (the plug-in, one call per instance per frame) and encode (the output file).
// Between them run two small queues of frames. Each queue has one producer, which closes
// it when no frame will follow, and one consumer, which closes it to take no more; each
// carries spare buffers back the other way. A stop therefore travels one way, down the
// line: an input that ends closes the decode queue; the render stage, on Ctrl-C or an
// error, closes the decode queue behind it and, when it is done, the encode queue in front
// of it; an encoder that fails closes the encode queue, which the render stage takes as
// its stop.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "frame_io.h"
#include "host/host.h"
#include "host/session.h"
#include "render_core.h"
#include "second_input.h"
#include "tools/common/audio_spectrum.h"

namespace render {

using Pixels = std::vector<std::uint8_t>;

// Frames from one stage to the next, and the spent buffers back for reuse.
struct FrameQueue {
  Channel<Pixels> frames;
  Channel<Pixels> spare;
  FrameQueue() { spare.capacity = 8; }
};

// What the render stage works with; set up before it starts and read only while it runs.
struct RenderJob {
  const RenderPlan* plan = nullptr;
  const host::PluginFacts* facts = nullptr;  // whether it takes the host's time
  const std::vector<host::ParamInfo>* params = nullptr;
  const std::vector<presets::Track>* tracks = nullptr;
  std::vector<host::Instance>* instances = nullptr;  // one, or one per style for the sheet
  host::Texture* input = nullptr;
  // What each process call gets, in order: none for a source, `input`, then for a mixer
  // `secondInput`, whose texture takes `second`'s frames.
  std::vector<const host::Texture*> processInputs;
  SecondInput* second = nullptr;
  host::Texture* secondInput = nullptr;
  host::Framebuffer* target = nullptr;
  host::PixelPackPair* pack = nullptr;  // used when frames overlap, never for the sheet
  host::Fence* processed = nullptr;
  audiospectrum::SpectrumFeed* spectrum = nullptr;  // the plug-in's FFT parameters, if any
  const SheetLayout* sheet = nullptr;  // the contact sheet's tiles, else null
  const host::Image* sheetBase = nullptr;
  long long frameLimit = 0;  // 0: until the input ends
  // Frames processed but not written: the plug-in's clock (and whatever else it carries from
  // frame to frame) reaches a segment's first frame as in a whole render.
  long long leadIn = 0;
  bool movingInput = false;  // a new picture every frame
  bool overlap = true;       // decode and encode on their own threads
  bool progressLines = false;  // plain lines even on a terminal
  double statsPeriod = 5.0;    // seconds between those lines
  std::size_t outputBytes = 0;
};

// How each stage ended.
struct DecodeResult {
  bool fault = false;  // the input broke (a picture of a sequence did not load)
  std::string error;
};
struct EncodeResult {
  bool failed = false;
  std::string error;
};
struct RenderResult {
  long long rendered = 0;      // frames written (after a lead-in)
  double pluginSeconds = 0.0;  // from each process call until the GPU finished
  bool failed = false;         // the plug-in or the second input failed; `error` says how
  bool interrupted = false;    // Ctrl-C
  std::string error;
  Pixels lastFrame;  // a single picture keeps only the last frame
  // What the plug-in changed on its own (its parameter events), one line per frame that
  // had any, the first few only.
  std::vector<std::string> changes;
};

// Decode stage: up to `limit` frames (0: all) from `source` into `queue`, which it closes.
void decodeStage(FrameSource& source, long long limit, FrameQueue& queue, DecodeResult& result);

// Encode stage: writes the frames of `queue` until it closes. A failed write closes the
// queue, which stops the render stage.
void encodeStage(FrameSink& sink, FrameQueue& queue, EncodeResult& result);

// Render stage. With `job.overlap`, input frames come from `decoded` and go to `encoded`;
// without it, they are read from `source` and written to `sink` in turn. A single picture
// is kept in the result for the caller to write. `interrupted` is read once per frame. On
// its way out it closes `decoded` and, when it stopped
// before the input ended, stops the decoding ffmpeg; then it closes `encoded`. Progress
// goes to standard error: a bar on a terminal, else (or with `job.progressLines`) a plain
// line every `job.statsPeriod` seconds.
RenderResult renderStage(const RenderJob& job, FrameSource& source, FrameSink& sink,
                         FrameQueue& decoded, FrameQueue& encoded, DecodeResult& decodeResult,
                         EncodeResult& encodeResult, const std::atomic<bool>& interrupted);

}  // namespace render
