// The decode, render and encode stages of pellux-render and the queues between them.
#include "stages.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "host/tempo.h"
#include "tools/common/crash_guard.h"

namespace render {

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// Progress: a bar redrawn in place on a terminal; elsewhere (a log file, nohup, a render
// farm's capture) a plain line every `period` seconds, as ffmpeg's -stats_period does.
struct Progress {
  bool bar = false;
  bool lines = false;
  double period = 5.0;
  double nextLine = 0.0;
  int total = 0;  // 0: unknown

  void update(int done, double seconds) {
    if (lines) {
      if (seconds < nextLine) return;
      nextLine = seconds + period;
      std::string line = "pellux-render: frame " + std::to_string(done);
      if (total > 0) line += " of " + std::to_string(total);
      char rest[96];
      std::snprintf(rest, sizeof rest, ", %.1f s, %.1f frames per second", seconds,
                    seconds > 0.0 ? done / seconds : 0.0);
      line += rest;
      if (total > 0 && done > 0) {
        std::snprintf(rest, sizeof rest, ", %.0f s left",
                      seconds / done * std::max(0, total - done));
        line += rest;
      }
      std::fprintf(stderr, "%s\n", line.c_str());
      std::fflush(stderr);
      return;
    }
    if (!bar) return;
    if (total <= 0) {
      std::fprintf(stderr, "\r%d frames  %.1f s ", done, seconds);
    } else {
      const int width = 30;
      const int filled = std::min(width, done * width / total);
      std::string drawn(static_cast<std::size_t>(filled), '#');
      drawn.resize(static_cast<std::size_t>(width), '.');
      const double left = done > 0 ? seconds / done * std::max(0, total - done) : 0.0;
      std::fprintf(stderr, "\r[%s] %d/%d frames  %.1f s  %.1f s left ", drawn.c_str(), done,
                   total, seconds, left);
    }
    std::fflush(stderr);
  }
  void clear() {
    if (bar && !lines) std::fprintf(stderr, "\r%78s\r", "");
  }
};

// One run of the render stage: the frames in, the plug-in's calls, the frames out.
class RenderLoop {
 public:
  RenderLoop(const RenderJob& job, FrameSource& source, FrameSink& sink, FrameQueue& decoded,
             FrameQueue& encoded, DecodeResult& decodeResult, EncodeResult& encodeResult)
      : job_(job), source_(source), sink_(sink), decoded_(decoded), encoded_(encoded),
        decodeResult_(decodeResult), encodeResult_(encodeResult) {}

  RenderResult run(const std::atomic<bool>& interrupted);

 private:
  bool takeInput();
  bool renderFrame(long long frame);
  bool renderInstance(std::size_t k, long long frame, Pixels& sheet);
  bool emit(Pixels&& pixels, long long frame);
  void noteEvents(host::Instance& instance, long long frame);
  bool readBack(long long written, Pixels& pixels);
  Pixels spareOutputBuffer();
  bool packed() const { return job_.overlap && !job_.sheet; }
  bool singlePicture() const { return job_.plan->target.kind == OutputKind::Png; }

  const RenderJob& job_;
  FrameSource& source_;
  FrameSink& sink_;
  FrameQueue& decoded_;
  FrameQueue& encoded_;
  DecodeResult& decodeResult_;
  EncodeResult& encodeResult_;
  RenderResult result_;
  bool outputRefused_ = false;  // the encode stage took no more
  Pixels inputPixels_;
  Pixels secondPixels_;
  host::Frame frame_;               // reused: a frame allocates nothing once under way
  std::vector<std::string> shown_;  // frame_'s values in words
};

RenderResult RenderLoop::run(const std::atomic<bool>& interrupted) {
  Progress progress;
  progress.total = job_.plan->frames;
  const bool several = job_.plan->frames != 1;
  progress.bar = several && isatty(STDERR_FILENO);
  progress.lines = several && (job_.progressLines || !progress.bar);
  progress.period = job_.statsPeriod;
  progress.nextLine = job_.statsPeriod;
  const Clock::time_point start = Clock::now();
  long long frame = 0;
  for (; job_.frameLimit == 0 || frame < job_.frameLimit; ++frame) {
    if (interrupted) {
      result_.interrupted = true;
      break;
    }
    if (!takeInput() || !renderFrame(frame)) break;
    progress.update(static_cast<int>(std::max(0LL, frame + 1 - job_.leadIn)), secondsSince(start));
  }
  crashguard::setFrame(-1);
  long long& rendered = result_.rendered;
  rendered = std::max(0LL, frame - job_.leadIn);
  if (packed() && rendered > 0 && !result_.failed) {
    // The last frame is still in its pixel-pack buffer.
    Pixels last = spareOutputBuffer();
    if (readBack(rendered - 1, last)) emit(std::move(last), rendered - 1);
  }
  progress.clear();
  decoded_.frames.close();
  if (result_.interrupted || result_.failed || outputRefused_) source_.decoder.stop();
  encoded_.frames.close();
  return std::move(result_);
}

// The next input frames onto the input textures; false when there are none. The first
// input comes first: once it has ended, the second is not read again (a second video as
// long as the first would otherwise start again for a frame that is never rendered).
bool RenderLoop::takeInput() {
  if (job_.movingInput) {
    if (job_.overlap) {
      if (!decoded_.frames.pop(inputPixels_)) return false;
    } else {
      const Pull pulled = source_.next(inputPixels_, decodeResult_.error);
      decodeResult_.fault = pulled == Pull::Fault;
      if (pulled != Pull::Frame) return false;
    }
    job_.input->update(inputPixels_.data());
    if (job_.overlap) decoded_.spare.push(std::move(inputPixels_));
  }
  if (job_.second && job_.second->moving()) {
    // Read here, not by the decode stage's thread, which owns decodeResult_.
    if (!job_.second->next(secondPixels_, result_.error)) {
      result_.failed = true;
      return false;
    }
    job_.secondInput->update(secondPixels_.data());
  }
  return true;
}

// Every instance once; the frame (or the sheet of tiles) goes out. False to stop.
bool RenderLoop::renderFrame(long long frame) {
  Pixels sheet = job_.sheet ? job_.sheetBase->rgba : Pixels();
  for (std::size_t k = 0; k < job_.instances->size(); ++k) {
    if (!renderInstance(k, frame, sheet)) return false;
  }
  return !job_.sheet || frame < job_.leadIn || emit(std::move(sheet), frame - job_.leadIn);
}

bool RenderLoop::renderInstance(std::size_t k, long long frame, Pixels& sheet) {
  const RenderPlan& plan = *job_.plan;
  host::Instance& instance = (*job_.instances)[k];
  const double seconds = static_cast<double>(frame) / plan.fps;
  crashguard::setFrame(frame);
  // The frame as the plug-in gets it: its time, the tempo, the keyframed values, the sound.
  frame_.seconds = seconds;
  frame_.bpm = plan.bpm;
  // The plug-in's clock reads (frame + 1) steps at the end of this frame.
  frame_.barPhase = plan.bpm > 0.0
                        ? host::barPhase(static_cast<double>(frame + 1) * plan.step, plan.bpm)
                        : 0.0f;
  trackValues(*job_.tracks, *job_.params, seconds, true, plan.step, frame_.values, shown_);
  if (job_.spectrum) job_.spectrum->fill(seconds, frame_);
  frame_.inputs = job_.processInputs;
  // The plug-in's time: from the first call until the GPU has finished what it asked for.
  const Clock::time_point called = Clock::now();
  const host::FrameOutcome outcome = host::driveFrame(instance, *job_.facts, frame_, *job_.target);
  if (job_.spectrum) job_.spectrum->noteRefusals(outcome);
  if (outcome.refusedValue >= 0) {
    result_.error = "the plug-in refused the " + shown_[static_cast<std::size_t>(outcome.refusedValue)];
    result_.failed = true;
    return false;
  }
  if (outcome.processed != host::kSuccess) {
    result_.error = "the plug-in failed to process frame " + std::to_string(frame);
    result_.failed = true;
    return false;
  }
  job_.processed->insert();
  if (k == 0) noteEvents(instance, frame);
  // Frames are numbered from the first written; a lead-in frame is only processed.
  const long long written = frame - job_.leadIn;
  if (written < 0) {
    job_.processed->wait();
    result_.pluginSeconds += secondsSince(called);
    return true;
  }
  if (packed()) {
    // Frame n goes into one buffer while frame n - 1 is copied out of the other, after the
    // plug-in's time is taken: the copy is the host's work.
    job_.pack->start(*job_.target, static_cast<int>(written % 2));
    job_.processed->wait();
    result_.pluginSeconds += secondsSince(called);
    if (written == 0) return true;
    Pixels previous = spareOutputBuffer();
    return readBack(written - 1, previous) && emit(std::move(previous), written - 1);
  }
  job_.processed->wait();
  result_.pluginSeconds += secondsSince(called);
  Pixels pixels = job_.target->read();
  if (!job_.sheet) return emit(std::move(pixels), written);
  host::Image composed{job_.sheet->width, job_.sheet->height, std::move(sheet)};
  compositeTile(composed, pixels, plan.width, plan.height, job_.sheet->tiles[k]);
  sheet = std::move(composed.rgba);
  return true;
}

// The parameter events a host polls after each frame, for the summary. The contact
// sheet's instances differ only in their style, so the first speaks for all.
void RenderLoop::noteEvents(host::Instance& instance, long long frame) {
  constexpr std::size_t kMostChanges = 10;
  const std::vector<host::ParameterEvent> events = instance.takeEvents();
  if (events.empty() || result_.changes.size() > kMostChanges) return;
  if (result_.changes.size() == kMostChanges) {
    result_.changes.push_back("the plug-in changed more of its parameters later");
    return;
  }
  const std::string changed = describeEvents(instance, *job_.params, events);
  if (!changed.empty()) {
    result_.changes.push_back("in frame " + std::to_string(frame) + " the plug-in changed " +
                              changed);
  }
}

// Hands a finished frame on; false when the output takes no more.
bool RenderLoop::emit(Pixels&& pixels, long long frame) {
  if (singlePicture()) {
    result_.lastFrame = std::move(pixels);
    return true;
  }
  if (job_.overlap) {
    outputRefused_ = !encoded_.frames.push(std::move(pixels));
  } else if (!sink_.write(pixels, frame, encodeResult_.error)) {
    encodeResult_.failed = outputRefused_ = true;
  }
  return !outputRefused_;
}

// Copies written frame `written` out of its pixel-pack buffer; a buffer that cannot be
// mapped stops the render, since its pixels would be a stale frame.
bool RenderLoop::readBack(long long written, Pixels& pixels) {
  if (job_.pack->copy(static_cast<int>(written % 2), pixels.data())) return true;
  result_.error = "cannot read frame " + std::to_string(written + job_.leadIn) +
                  " back from the GPU: its pixel-pack buffer could not be mapped";
  result_.failed = true;
  return false;
}

Pixels RenderLoop::spareOutputBuffer() {
  Pixels pixels;
  if (!encoded_.spare.tryPop(pixels)) pixels.resize(job_.outputBytes);
  return pixels;
}

}  // namespace

void decodeStage(FrameSource& source, long long limit, FrameQueue& queue, DecodeResult& result) {
  for (long long i = 0; limit == 0 || i < limit; ++i) {
    Pixels pixels;
    queue.spare.tryPop(pixels);
    const Pull pulled = source.next(pixels, result.error);
    result.fault = pulled == Pull::Fault;
    if (pulled != Pull::Frame || !queue.frames.push(std::move(pixels))) break;
  }
  queue.frames.close();
}

void encodeStage(FrameSink& sink, FrameQueue& queue, EncodeResult& result) {
  Pixels pixels;
  for (long long index = 0; queue.frames.pop(pixels); ++index) {
    if (!sink.write(pixels, index, result.error)) {
      result.failed = true;
      queue.frames.close();
      return;
    }
    queue.spare.push(std::move(pixels));
  }
}

RenderResult renderStage(const RenderJob& job, FrameSource& source, FrameSink& sink,
                         FrameQueue& decoded, FrameQueue& encoded, DecodeResult& decodeResult,
                         EncodeResult& encodeResult, const std::atomic<bool>& interrupted) {
  return RenderLoop(job, source, sink, decoded, encoded, decodeResult, encodeResult)
      .run(interrupted);
}

}  // namespace render
