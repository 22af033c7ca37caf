// The per-style table: the frame cost of each chosen style at each size, next to the copy
// pass timed in the same run; and the clocks and medians every mode uses.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "bench.h"
#include "tools/common/test_pictures.h"

namespace bench {

namespace {

// Reads the given clock as seconds in one double, so the difference of two readings is the CPU
// time spent in between; the process clock counts every thread of the process, the thread clock
// only the calling one.
double cpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

}  // namespace

std::string sizeText(Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// The vector is taken by value, so sorting leaves the caller's order alone; an odd count gives the
// middle value and an even count the mean of the two middle ones, e.g. {4, 1, 3, 2} sorts to {1,
// 2, 3, 4}, middle 2, giving 0.5 * (2 + 3) = 2.5. Empty gives 0.
double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

// The median with the lowest and highest values as its spread; an empty list returns the Ratio as
// default-constructed.
Ratio ratioOver(const std::vector<double>& repeats) {
  Ratio r;
  if (repeats.empty()) return r;
  r.median = median(repeats);
  r.low = *std::min_element(repeats.begin(), repeats.end());
  r.high = *std::max_element(repeats.begin(), repeats.end());
  return r;
}

// Steady clock, so intervals never go backwards when the system time is changed; only differences
// of two readings mean anything.
double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The loaded picture is scaled to the size, or a generated scene is drawn at it. The second input,
// the test card, is created only when the plug-in takes more than one input. error is written only
// on failure.
bool Stage::create(const host::Image* loaded, Size size, std::string& error, int inputs) {
  host::Image picture = loaded ? testpictures::scaledTo(*loaded, size.width, size.height)
                               : testpictures::makeBenchScene(size.width, size.height);
  // Both the picture and the card are premultiplied and have their rows reversed before upload, so
  // every input arrives in the same layout.
  picture = host::flipRows(host::premultiplied(picture));
  inputCount = inputs;
  bool ok = input.create(picture.rgba.data(), size.width, size.height) &&
            target.create(size.width, size.height);
  if (ok && inputs > 1) {
    const host::Image card =
        host::flipRows(host::premultiplied(testpictures::makeTestCard(size.width, size.height)));
    ok = inputB.create(card.rgba.data(), size.width, size.height);
  }
  if (!ok) error = "could not create the " + sizeText(size) + " inputs or target";
  return ok;
}

// Released in the reverse order of create().
void Stage::release() {
  target.release();
  inputB.release();
  input.release();
}

// inputCount is clamped to 0..2: a source (0) gets no texture, an effect gets the picture, and a
// mixer gets the picture then the card; a count of 3 would still give two.
std::vector<const host::Texture*> Stage::inputs() const {
  const host::Texture* both[2] = {&input, &inputB};
  return std::vector<const host::Texture*>(both, both + std::min(2, std::max(0, inputCount)));
}

namespace {

// The fixed step of the plug-in's clock, which the host time follows too.
double hostStep() {
  // PELLUX_FIXED_DT is set by main to 0.0166667 unless --live; when it is unset, unparsable, zero
  // or negative, the step falls back to 1/60.
  const char* text = std::getenv("PELLUX_FIXED_DT");
  const double step = text ? std::strtod(text, nullptr) : 0.0;
  return step > 0.0 ? step : 1.0 / 60.0;
}

}  // namespace

// The frame the instance is at, with the stage's inputs.
host::Frame frameOf(const host::Instance& instance, const Stage& stage) {
  host::Frame frame;
  // Host time follows the frames already driven, e.g. 120 frames at 1/60 s give 2.0 s, so it
  // advances in step with the plug-in's fixed clock.
  frame.seconds = static_cast<double>(instance.framesDriven) * hostStep();
  frame.inputs = stage.inputs();
  return frame;
}

std::uint32_t processFrame(const host::PluginFacts& facts, host::Instance& instance,
                           const Stage& stage) {
  // Drives one frame without timing it and returns the process call's result code.
  return host::driveFrame(instance, facts, frameOf(instance, stage), stage.target).processed;
}

// One frame of the plug-in, finished before the clocks stop.
bool timePluginFrame(const host::PluginFacts& facts, host::Instance& instance,
                     const Stage& stage, FrameTime& out) {
  // The frame is built and the target bound before the clocks start, so neither is counted in the
  // frame's cost.
  const host::Frame frame = frameOf(instance, stage);
  stage.target.bind();
  const double wallStart = wallSeconds();
  const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double callStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const std::uint32_t result = host::driveFrame(instance, facts, frame, stage.target).processed;
  // The thread clock is stopped right after the call, so callCpuUs is the calling thread's CPU
  // time inside the process call alone, in microseconds.
  const double callEnd = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  // Waiting for GL to finish makes the wall and process CPU times cover the work the call queued,
  // including any done on other threads of the process.
  host::finishGl();
  out.wallMs = (wallSeconds() - wallStart) * 1e3;
  out.processCpuMs = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart) * 1e3;
  out.callCpuUs = (callEnd - callStart) * 1e6;
  // The timings are written into out even when the call fails; only the return value tells.
  return result == host::kSuccess;
}

// Times the passthrough copy like a plug-in frame but leaves callCpuUs unset, as there is no
// plug-in call to bracket.
FrameTime timeCopyFrame(const CopyPass& copy, const host::Texture& input,
                        const host::Framebuffer& target) {
  FrameTime time;
  const double wallStart = wallSeconds();
  const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  copy.draw(input, target);
  host::finishGl();
  time.wallMs = (wallSeconds() - wallStart) * 1e3;
  time.processCpuMs = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart) * 1e3;
  return time;
}

// Each field's median is taken on its own, so the three may come from different frames;
// callCpuMaxUs keeps the worst call. An empty list gives zeros.
CaseFigures medians(const std::vector<FrameTime>& frames) {
  std::vector<double> wall, process, call;
  for (const FrameTime& frame : frames) {
    wall.push_back(frame.wallMs);
    process.push_back(frame.processCpuMs);
    call.push_back(frame.callCpuUs);
  }
  CaseFigures figures;
  figures.wallMs = median(wall);
  figures.processCpuMs = median(process);
  figures.callCpuUs = median(call);
  figures.callCpuMaxUs = call.empty() ? 0.0 : *std::max_element(call.begin(), call.end());
  return figures;
}

// Warm-up frames are timed but dropped. Each measured plug-in frame comes right after a copy frame
// on the same input and target, so the two are interleaved under the same machine state.
// copyFrames is appended to, never cleared. On a failure the loop stops and the medians still
// cover the frames so far, the failed one included.
bool measureCase(const host::PluginFacts& facts, const CopyPass& copy, host::Instance& instance,
                 const Stage& stage, int frames, int warmups, std::vector<FrameTime>& copyFrames,
                 CaseFigures& out) {
  FrameTime frame;
  bool ok = true;
  for (int w = 0; ok && w < warmups; ++w) {
    ok = timePluginFrame(facts, instance, stage, frame);
  }
  std::vector<FrameTime> caseFrames;
  for (int f = 0; ok && f < frames; ++f) {
    copyFrames.push_back(timeCopyFrame(copy, stage.input, stage.target));
    ok = timePluginFrame(facts, instance, stage, frame);
    caseFrames.push_back(frame);
  }
  out = medians(caseFrames);
  return ok;
}

bool instantiateWith(const host::PluginLibrary& lib, Size size,
                     const std::vector<host::ParamInfo>& params,
                     const std::vector<params::ParamValue>& settings, host::Instance& instance,
                     std::string& error) {
  // Settings are sent in list order right after instantiation, before any frame is driven.
  if (!instance.instantiate(lib, size.width, size.height)) {
    error = "the plug-in refused an instance at " + sizeText(size);
    return false;
  }
  for (const params::ParamValue& setting : settings) {
    params::sendValue(instance, params[setting.index], setting);
  }
  return true;
}

namespace {

// One case over its repeats: each repeat's medians, its copy frames and its ratios.
struct CaseRuns {
  // repeats holds one FrameTime per repeat, built from that repeat's medians; copyFrames gathers
  // every copy frame of every repeat.
  std::vector<FrameTime> repeats, copyFrames;
  std::vector<double> wallRatios, cpuRatios;
  double callCpuMaxUs = 0.0;
};

// One repeat of one case: its frames, each after a copy frame, and its ratios to those.
bool runCase(Session& session, host::Instance& instance, const Stage& stage, int frames,
             int warmups, CaseRuns& runs) {
  std::vector<FrameTime> copyFrames;
  CaseFigures figures;
  const bool ok = measureCase(session.hosted.facts, session.copy, instance, stage, frames, warmups,
                              copyFrames, figures);
  const CaseFigures copy = medians(copyFrames);
  // The repeat's medians are kept even when the repeat failed.
  runs.repeats.push_back(FrameTime{figures.wallMs, figures.processCpuMs, figures.callCpuUs});
  runs.callCpuMaxUs = std::max(runs.callCpuMaxUs, figures.callCpuMaxUs);
  // A ratio is kept only for a repeat that ran and whose copy medians are above zero, so there is
  // no division by zero: e.g. a plug-in median of 3.0 ms over a copy median of 0.5 ms gives a wall
  // ratio of 6.0.
  if (ok && copy.wallMs > 0.0 && copy.processCpuMs > 0.0) {
    runs.wallRatios.push_back(figures.wallMs / copy.wallMs);
    runs.cpuRatios.push_back(figures.processCpuMs / copy.processCpuMs);
  }
  runs.copyFrames.insert(runs.copyFrames.end(), copyFrames.begin(), copyFrames.end());
  return ok;
}

// The median of the repeats' medians, and the ratios' median and spread.
CaseFigures caseFigures(const CaseRuns& runs, std::vector<FrameTime>& allCopyFrames) {
  // The case's figure is the median of its per-repeat medians; its worst call is the worst over
  // all repeats, and its copy frames join the size's common pool.
  CaseFigures figures = medians(runs.repeats);
  figures.callCpuMaxUs = runs.callCpuMaxUs;
  figures.wallRatio = ratioOver(runs.wallRatios);
  figures.cpuRatio = ratioOver(runs.cpuRatios);
  allCopyFrames.insert(allCopyFrames.end(), runs.copyFrames.begin(), runs.copyFrames.end());
  return figures;
}

}  // namespace

// Every chosen style at one size, then the first of them with Mix at 0; the whole list
// kRepeats times over, so each case's repeats see the machine at different moments.
bool measureSize(Session& session, const host::Image* loaded, Size size,
                 const std::vector<int>& styles, const std::vector<params::ParamValue>& settings,
                 int mixParam, const Options& options, SizeFigures& out, std::string& error) {
  // out is reset first, so a failed call leaves no figures from an earlier size.
  out = SizeFigures{};
  out.size = size;
  out.frames = framesFor(options, size);
  Stage stage;
  host::Instance instance;
  bool ok = stage.create(loaded, size, error, session.plugin.inputs()) &&
            instantiateWith(session.hosted.lib, size, session.hosted.params, settings, instance,
                            error);
  // The copy pass gets its own warm-up before any case runs.
  for (int w = 0; ok && w < options.warmups; ++w) {
    timeCopyFrame(session.copy, stage.input, stage.target);
  }
  // The Mix-at-0 case sits after every style, at index styles.size(): styles {2, 5} with Mix give
  // three cases, style 2, style 5, then style 2 with Mix at 0.
  const bool withMix = mixParam >= 0 && !styles.empty();
  std::vector<CaseRuns> runs(styles.size() + (withMix ? 1 : 0));
  // Repeats are outer and cases inner, so every case runs once before any case runs again; all
  // cases share one instance, so the style is switched on a live instance between cases.
  for (int repeat = 0; ok && repeat < kRepeats; ++repeat) {
    for (std::size_t c = 0; ok && c < runs.size(); ++c) {
      const bool mixCase = c == styles.size();
      if (session.plugin.ours) {
        instance.setFloat(kStyleParam, static_cast<float>(mixCase ? styles.front() : styles[c]));
      }
      if (withMix) {
        // Mix is set on every case, not only the Mix case, because the shared instance would
        // otherwise carry Mix at 0 into the next repeat's first style.
        instance.setFloat(static_cast<std::uint32_t>(mixParam), mixCase ? 0.0f : 1.0f);
      }
      ok = runCase(session, instance, stage, out.frames, options.warmups, runs[c]);
      // The ok condition on both loops stops the run at this case, and the message names the size
      // plus the Mix case or the style.
      if (!ok) {
        error = "the process call failed at " + sizeText(size) +
                (mixCase ? std::string(" with Mix at 0")
                 : session.plugin.ours ? ", style " + std::to_string(styles[c])
                                       : std::string());
      }
    }
  }
  std::vector<FrameTime> copyFrames;
  // Per-case figures are gathered only when every case ran; they fill the copy pool that out.copy
  // is taken from.
  for (std::size_t c = 0; ok && c < styles.size(); ++c) {
    out.styles.push_back(caseFigures(runs[c], copyFrames));
  }
  if (ok && withMix) {
    out.mixZero = caseFigures(runs.back(), copyFrames);
    out.haveMixZero = true;
  }
  // On failure the pool is empty, so out.copy comes out as zeros.
  out.copy = medians(copyFrames);

  // The instance is released only if it was created, and the stage is released in every case,
  // failure included.
  if (instance.handle) instance.deinstantiate();
  stage.release();
  return ok;
}

}  // namespace bench
