// The checks that drive the plug-in on a GL context: its calls, the state it leaves, what
// it leaks, its times, untidy hosts and determinism.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "child.h"
#include "tools/common/crash_guard.h"

namespace check {

namespace {

// Every compared frame is drawn at this one host time, so a picture driven by host time cannot
// differ between situations.
constexpr double kFixedSeconds = 1.0;  // the host time of every compared frame
// GL's invalid-enum error code. firstFrame expects to find it still queued after the call when the
// host left it pending.
constexpr std::uint32_t kGlInvalidEnum = 0x0500;

// The code is shown as four hex digits, as in "0x0500".
std::string hexCode(std::uint32_t code) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04X", code);
  return text;
}

std::string msText(double ms) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f ms", ms);
  return text;
}

// Resident memory of this process in bytes (Linux).
long long residentBytes() {
  // The second field of statm is the resident size in pages, turned into bytes by the page size.
  // If the file cannot be read, both values stay 0 and the result is 0.
  std::ifstream statm("/proc/self/statm");
  long long pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

// "left blend at 1, not 0" from glStateDifferences' first line ("blend: 0 -> 1"), with the
// number of other fields that differ.
std::string stateLeftWords(const std::string& differences) {
  // The lines are counted by newlines. For "blend: 0 -> 1", the colon at 5 and the arrow at 8 give
  // "left blend at 1, not 0". A first line without both markers is used whole.
  std::size_t lines = 0;
  for (char c : differences) lines += c == '\n';
  const std::string first = differences.substr(0, differences.find('\n'));
  const std::size_t colon = first.find(": ");
  const std::size_t arrow = first.find(" -> ");
  std::string words = first;
  if (colon != std::string::npos && arrow != std::string::npos) {
    words = first.substr(0, colon) + " at " + first.substr(arrow + 4) + ", not " +
            first.substr(colon + 2, arrow - colon - 2);
  }
  return "left " + words +
         (lines > 1 ? " (and " + std::to_string(lines - 1) + " more fields changed)" : "");
}

// The state every call finds, read before the plug-in's first one; false after the finding
// of the first call that leaves it otherwise or leaves a GL error pending.
struct StateWatch {
  host::GlState promised;
  bool afterCall(const std::string& call, long long frame) {
    // A pending error is reported before any state difference, and that call's state is then not
    // compared.
    const std::uint32_t error = host::takeGlError();
    if (error != 0) {
      finding(call, frame, "left GL error " + hexCode(error) + " pending");
      return false;
    }
    const std::string differences = host::glStateDifferences(promised, host::readGlState());
    if (differences.empty()) return true;
    finding(call, frame, stateLeftWords(differences));
    return false;
  }
};

void emptyErrorQueue() {
  // At most 16 errors are taken, so the loop ends even if every take reports one.
  for (int i = 0; i < 16 && host::takeGlError() != 0; ++i) {
  }
}

// "N channel values differ, by up to M"; empty when the pictures are the same.
std::string pictureDifference(const std::vector<std::uint8_t>& a,
                              const std::vector<std::uint8_t>& b) {
  // For a = {10, 20} and b = {10, 25}, one channel differs by 5: "1 channel values differ, by up
  // to 5".
  if (a.size() != b.size()) return "the pictures differ in size";
  long long differing = 0;
  int largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    differing += d != 0;
    largest = std::max(largest, d);
  }
  if (differing == 0) return "";
  return std::to_string(differing) + " channel values differ, by up to " + std::to_string(largest);
}

// Frame 0 of a new instance at kFixedSeconds into `target`, from `inputs`, with `habits`
// left set by the host just before the process call. Empty after a finding.
std::vector<std::uint8_t> firstFrame(CheckHost& h, host::Framebuffer& target,
                                     const std::vector<const host::Texture*>& inputs,
                                     unsigned habits, const std::string& situation) {
  // Each situation gets a new instance. Its frame 0 depends on no earlier frame of the same
  // instance.
  host::Instance instance;
  std::vector<std::uint8_t> picture;
  if (!instantiate(h, instance, target)) return picture;
  // The target is cleared to one fixed colour first. Pixels the plug-in leaves alone are then
  // equal in every run.
  target.clear(1.0f, 0.0f, 1.0f, 1.0f);
  // Earlier errors are taken first, so the only pending error is the one the kPendingError habit
  // leaves.
  emptyErrorQueue();
  host::leaveUntidyState(habits);
  const std::uint32_t answer = processFrame(h, instance, 0, kFixedSeconds, &target, &inputs);
  if (answer != host::kSuccess) {
    finding("process call", 0, "answered FAIL " + situation);
  } else if ((habits & host::kPendingError) && host::takeGlError() != kGlInvalidEnum) {
    finding("process call", 0, "took the host's pending GL error (" + hexCode(kGlInvalidEnum) +
                                   ") from the queue");
  } else {
    picture = target.read();
  }
  host::tidyUp();
  deinstantiate(instance);
  return picture;
}

// Frames of one instance until the plug-in has made no GL object for a few frames in a row:
// what it keeps per context (programs compiled over several frames, say) is made by then,
// and later instances on the context draw as a settled host sees them. At most `limit`
// frames; false after a finding.
int warmLimit(const Options& options) { return options.frames + 10; }

bool warmUp(CheckHost& h, const host::Framebuffer& target,
            const std::vector<const host::Texture*>& inputs, int limit) {
  // quiet counts consecutive frames that made no GL name. Warming ends after 5 of them or at
  // `limit` frames: with 30 frames that is 40.
  constexpr int kQuietFrames = 5;
  host::Instance instance;
  if (!instantiate(h, instance, target)) return false;
  int quiet = 0, frame = 0;
  host::GlNameMarks before = host::nextGlNames();
  for (; frame < limit && quiet < kQuietFrames; ++frame) {
    if (processFrame(h, instance, frame, frame / 60.0, &target, &inputs) != host::kSuccess) {
      finding("process call", frame, "answered FAIL");
      deinstantiate(instance);
      return false;
    }
    const host::GlNameMarks after = host::nextGlNames();
    bool made = false;
    for (int kind = 0; kind < host::kGlNameKinds; ++kind) {
      // Each reading of the marks uses one name of each kind itself. A texture mark going 7 to 8
      // is the probe only; 7 to 9 means the plug-in made one.
      made = made || after.next[kind] > before.next[kind] + 1;  // +1: our own probe
    }
    quiet = made ? 0 : quiet + 1;
    before = after;
  }
  deinstantiate(instance);
  // Reaching the limit while objects are still being made is only noted in the figure, not
  // reported as a finding.
  figure("warmed up over " + std::to_string(frame) + " frames of one instance" +
         (quiet < kQuietFrames ? " (it still made GL objects)" : ""));
  return true;
}

bool samePicture(const std::vector<std::uint8_t>& reference, const std::vector<std::uint8_t>& got,
                 const std::string& situation) {
  // An empty picture means firstFrame already printed a finding, so no second one is added.
  if (got.empty()) return false;
  const std::string difference = pictureDifference(reference, got);
  if (difference.empty()) return true;
  finding("process call", 0, "drew another picture " + situation + ": " + difference);
  return false;
}

// 320 gives 512 and 180 gives 256. A side of 1 or less gives 1.
int powerOfTwoAtLeast(int side) {
  int power = 1;
  while (power < side) power *= 2;
  return power;
}

}  // namespace

void checkCalls(const Options& options) {
  CheckHost h;
  host::Instance instance;
  if (h.open(options) && instantiate(h, instance, h.target)) {
    // Frames 0 to 2 run at 60 Hz host times; a FAIL stops the frames.
    constexpr int kFrames = 3;
    bool ok = true;
    for (int frame = 0; ok && frame < kFrames; ++frame) {
      ok = processFrame(h, instance, frame, frame / 60.0) == host::kSuccess;
      if (!ok) finding("process call", frame, "answered FAIL");
    }
    // Every parameter back to its default, as a host restoring a preset does.
    for (const host::ParamInfo& p : h.session.params) {
      // Buffer and event parameters are skipped. Every other parameter is set to its default
      // whether or not the frames succeeded.
      if (p.type == host::paramtype::kBuffer || p.type == host::paramtype::kEvent) continue;
      const std::uint32_t answer = guarded(host::code::kSetParameter, -1, [&] {
        return host::isTextType(p.type) ? instance.setText(p.index, p.textDefault)
                                        : instance.setFloat(p.index, p.defaultValue);
      });
      if (answer != host::kSuccess) {
        finding("set parameter call", -1, "refused the default of parameter '" + p.name + "'");
      }
    }
    // The fourth frame, numbered 3, runs only when the first three succeeded. A refused default
    // does not stop it.
    if (ok && processFrame(h, instance, kFrames, kFrames / 60.0) != host::kSuccess) {
      finding("process call", kFrames, "answered FAIL after the parameters were set");
    }
    figure("instantiate, " + std::to_string(kFrames + 1) +
           " frames, every parameter set to its default, deinstantiate");
  }
  // deinstantiate and close also run when open or instantiate failed; the handle check skips the
  // instance then.
  deinstantiate(instance);
  h.close();
}

void checkGlState(const Options& options) {
  CheckHost h;
  host::Instance instance;
  // close runs even after a failed open, to release whatever open made.
  if (!h.open(options)) return h.close();
  // Errors left by opening are taken, so the first afterCall blames only instantiate.
  emptyErrorQueue();
  StateWatch watch;
  // The promised state is derived from the context's initial state and this target, and every call
  // is compared against it.
  watch.promised = host::stateForCall(h.initialGl, h.target);
  bool ok = instantiate(h, instance, h.target) &&
            watch.afterCall("instantiate call", -1);
  const int frames = std::min(options.frames, 5);
  for (int frame = 0; ok && frame < frames; ++frame) {
    ok = processFrame(h, instance, frame, frame / 60.0) == host::kSuccess;
    if (!ok) finding("process call", frame, "answered FAIL");
    ok = ok && watch.afterCall("process call", frame);
  }
  for (int step = 0; ok && step < 2; ++step) {
    // Step 0 halves each side, but never below 1. Step 1 goes back, so 320x180 becomes 160x90,
    // then 320x180 again. The target is rebound first, as for every call.
    const int w = step == 0 ? std::max(1, h.width / 2) : h.width;
    const int ht = step == 0 ? std::max(1, h.height / 2) : h.height;
    h.target.bind();
    guarded(host::code::kResize, -1, [&] { return instance.resize(w, ht); });
    ok = watch.afterCall("resize call", -1);
  }
  // A FAIL of this last frame is no finding here. It only skips that frame's state comparison.
  if (ok && processFrame(h, instance, frames, frames / 60.0) == host::kSuccess) {
    ok = watch.afterCall("process call", frames);
  }
  if (instance.handle) {
    h.target.bind();
    deinstantiate(instance);
    if (ok) ok = watch.afterCall("deinstantiate call", -1);
  }
  if (ok) {
    // With 5 frames, the figure counts 6 process calls: frames 0 to 4 and the one after the
    // resizes.
    figure("the state read after instantiate, " + std::to_string(frames + 1) +
           " process calls, two resize calls and deinstantiate is the state before them");
  }
  h.close();
}

void checkLeaks(const Options& options) {
  CheckHost h;
  if (!h.open(options)) return h.close();
  // 32 MiB, that is 33554432 bytes. Memory growth above it over one measured span is a finding.
  constexpr long long kResidentLimit = 32ll << 20;
  // Each GL name kind with live objects gets its own finding, and growth above the limit another.
  // A figure is printed in every case: 40 MiB of growth reads "grew by 40 MiB" and "+40960 KiB".
  auto report = [&](const host::GlNameCounts& live, long long grown, const std::string& over,
                    const std::string& call) {
    std::string counts;
    for (int kind = 0; kind < host::kGlNameKinds; ++kind) {
      if (live.live[kind] == 0) continue;
      finding(call, -1, std::to_string(live.live[kind]) + " " + host::glNameKindWords(kind) +
                            " made " + over + " are still live");
      counts += (counts.empty() ? "" : ", ") + std::to_string(live.live[kind]) + " " +
                host::glNameKindWords(kind);
    }
    if (grown > kResidentLimit) {
      finding(call, -1, "resident memory grew by " + std::to_string(grown >> 20) + " MiB " + over);
    }
    figure(over + ": " + (counts.empty() ? std::string("no GL objects left") : counts) +
           "; resident memory " + (grown >= 0 ? "+" : "") + std::to_string(grown / 1024) + " KiB");
  };
  // Whole lives of an instance, after the plug-in made what it keeps per context.
  bool ok = warmUp(h, h.target, h.inputs, warmLimit(options));
  host::finishGl();
  // liveGlNames counts names made after these marks that are still live at the second reading.
  host::GlNameMarks from = host::nextGlNames();
  long long residentFrom = residentBytes();
  // Each cycle is a whole life: instantiate, one frame at 0 s, deinstantiate. The first failure
  // ends the cycles and skips the report.
  for (int cycle = 0; ok && cycle < options.cycles; ++cycle) {
    host::Instance instance;
    ok = instantiate(h, instance, h.target) &&
         processFrame(h, instance, 0, 0.0) == host::kSuccess;
    deinstantiate(instance);
  }
  if (ok) {
    host::finishGl();
    report(host::liveGlNames(from, host::nextGlNames()), residentBytes() - residentFrom,
           "over " + std::to_string(options.cycles) +
               " cycles of instantiate, process, deinstantiate",
           "deinstantiate call");
  }
  // Frames of one instance, after two that may make what it keeps for its life.
  host::Instance instance;
  ok = ok && instantiate(h, instance, h.target);
  for (int frame = 0; ok && frame < options.frames + 2; ++frame) {
    // The marks move at frame 2, so objects made in the first two frames for the instance's life
    // are not counted. With 30 frames, 32 are processed and 30 measured.
    if (frame == 2) {
      host::finishGl();
      from = host::nextGlNames();
      residentFrom = residentBytes();
    }
    ok = processFrame(h, instance, frame, frame / 60.0) == host::kSuccess;
    if (!ok) finding("process call", frame, "answered FAIL");
  }
  if (ok) {
    host::finishGl();
    report(host::liveGlNames(from, host::nextGlNames()), residentBytes() - residentFrom,
           "over " + std::to_string(options.frames) + " frames of one instance", "process call");
  }
  deinstantiate(instance);
  h.close();
}

namespace {

// One frame, finished, in milliseconds; negative after a finding.
double timedFrame(CheckHost& h, host::Instance& instance, long long frame) {
  const double start = nowMs();
  // The time runs until after finishGl, so GL work the frame queued counts in it. Time spent on a
  // FAIL is thrown away.
  const std::uint32_t answer = processFrame(h, instance, frame, frame / 60.0);
  host::finishGl();
  if (answer == host::kSuccess) return nowMs() - start;
  finding("process call", frame, "answered FAIL");
  return -1.0;
}

std::string spread(const char* call, const std::vector<double>& ms) {
  // For example: "process call: p50 1.20 ms, p99 3.40 ms over 29 calls".
  return std::string(call) + ": p50 " + msText(quantile(ms, 0.5)) + ", p99 " +
         msText(quantile(ms, 0.99)) + " over " + std::to_string(ms.size()) + " calls";
}

// A first frame a host feels as a stall: this many times a steady frame, and longer than a
// few frames at 60 Hz.
constexpr double kSlowRatio = 20.0;
constexpr double kSlowMs = 100.0;

void judgeFirstFrame(double ms, double steadyMs, long long frame, const std::string& after) {
  char text[160];
  std::snprintf(text, sizeof text, "first frame after %s: %.2f ms, %.1f x a steady frame",
                after.c_str(), ms, ms / steadyMs);
  // Both limits must be passed. With a 2 ms steady frame, a 150 ms first frame is 75 x and a
  // finding; with a 10 ms steady frame it is 15 x and only a figure.
  if (ms > kSlowMs && ms > kSlowRatio * steadyMs) {
    finding("process call", frame, std::string(text) + " (a host stalls over " +
                                       std::to_string(static_cast<int>(kSlowMs)) + " ms and " +
                                       std::to_string(static_cast<int>(kSlowRatio)) + " x)");
  }
  figure(text);
}

}  // namespace

void checkTime(const Options& options) {
  CheckHost h;
  host::Instance instance;
  if (!h.open(options)) return h.close();
  std::vector<double> instantiateMs, processMs, setMs;
  // Instantiate is timed whether or not it succeeds.
  double start = nowMs();
  bool ok = instantiate(h, instance, h.target);
  instantiateMs.push_back(nowMs() - start);
  // Frame 0 is kept apart as the first frame. Frames 1 to frames-1 form the steady list: 29 values
  // for 30 frames.
  const double firstMs = ok ? timedFrame(h, instance, 0) : -1.0;
  ok = firstMs >= 0.0;
  for (int frame = 1; ok && frame < options.frames; ++frame) {
    const double ms = timedFrame(h, instance, frame);
    ok = ms >= 0.0;
    processMs.push_back(ms);
  }
  // The floor of 0.001 ms keeps the ratio finite even when the list is empty and its median is 0.
  const double steadyMs = std::max(quantile(processMs, 0.5), 1e-3);
  if (ok) judgeFirstFrame(firstMs, steadyMs, 0, "instantiate");
  // Every option of every option parameter, each followed by its first frame.
  long long frame = options.frames;
  for (const host::ParamInfo& p : h.session.params) {
    if (!ok || p.type != host::paramtype::kOption || p.optionValues.size() < 2) continue;
    double slowest = 0.0;
    std::string slowestName;
    for (std::size_t k = 1; ok && k <= p.optionValues.size(); ++k) {
      // For three options, k = 1, 2, 3 sets options 1, 2, 0. Index 0 comes last, so the parameter
      // ends at the first option.
      const std::size_t option = k % p.optionValues.size();  // the default's last
      start = nowMs();
      guarded(host::code::kSetParameter, -1,
              [&] { return instance.setFloat(p.index, p.optionValues[option]); });
      setMs.push_back(nowMs() - start);
      const double ms = timedFrame(h, instance, frame++);
      ok = ms >= 0.0;
      if (ms > slowest) {
        slowest = ms;
        // An option value without a matching name is shown as "?".
        slowestName = p.name + " = " + (option < p.options.size() ? p.options[option] : "?");
      }
    }
    if (ok) judgeFirstFrame(slowest, steadyMs, frame - 1, "a change to " + slowestName);
  }
  // Two rounds of deinstantiate then instantiate. instantiateMs ends with three values and one
  // deinstantiate figure per round.
  for (int cycle = 0; ok && cycle < 2; ++cycle) {
    start = nowMs();
    deinstantiate(instance);
    const double releaseMs = nowMs() - start;
    start = nowMs();
    ok = instantiate(h, instance, h.target);
    instantiateMs.push_back(nowMs() - start);
    figure("deinstantiate call: " + msText(releaseMs));
  }
  if (ok) {
    figure(spread("instantiate call", instantiateMs));
    figure(spread("process call", processMs));
    if (!setMs.empty()) figure(spread("set parameter call (options)", setMs));
  }
  deinstantiate(instance);
  h.close();
}

void checkUntidy(const Options& options) {
  CheckHost h;
  if (!h.open(options) || !warmUp(h, h.target, h.inputs, warmLimit(options))) return h.close();
  // The reference is frame 0 drawn for a tidy host after warm-up. Without it, no habit can be
  // compared.
  const std::vector<std::uint8_t> tidy = firstFrame(h, h.target, h.inputs, 0, "for a tidy host");
  if (tidy.empty()) return h.close();
  struct Habit {
    unsigned bits;
    const char* words;
  };
  const Habit habits[] = {
      {host::kPendingError, "with a GL error pending before the call"},
      {host::kScissorBox, "with the scissor test on, an 8x8 box"},
      {host::kAdditiveBlend, "with additive blending on"},
      {host::kCullFrontAndBack, "with face culling on for both faces"},
      {host::kDepthTestNever, "with a depth test that passes nothing"},
      {host::kStencilTestNever, "with a stencil test that passes nothing"},
      {host::kAlphaWriteOff, "with alpha writes off"},
      {host::kActiveUnit5, "with texture unit 5 active"},
  };
  int passed = 0;
  // Each habit draws on a new instance. passed counts the habits whose picture matched the
  // reference exactly.
  for (const Habit& habit : habits) {
    passed += samePicture(tidy, firstFrame(h, h.target, h.inputs, habit.bits, habit.words),
                          habit.words);
  }
  figure(std::to_string(passed) + " of 8 habits of untidy hosts left the picture as it is");
  // The picture in the lower-left part of textures whose sides are powers of two.
  if (!h.inputs.empty()) {
    host::Texture a, b;
    const std::string words = "with inputs padded to hardware sizes that are powers of two";
    // The picture keeps the host's size inside textures with power-of-two sides, for example
    // 320x180 in 512x256.
    if (h.makeInputs(a, b, h.width, h.height, powerOfTwoAtLeast(h.width),
                     powerOfTwoAtLeast(h.height))) {
      const host::Texture* both[2] = {&a, &b};
      const std::vector<const host::Texture*> padded(both, both + h.inputs.size());
      if (samePicture(tidy, firstFrame(h, h.target, padded, 0, words), words)) figure(words + ": same");
    }
    // The padded textures are released whether or not they were made.
    a.release();
    b.release();
  }
  // A second context with its own input and target, sharing nothing.
  {
    host::GlContext second;
    host::Texture a, b;
    host::Framebuffer target;
    std::string error;
    const std::string words = "on a second context";
    if (second.create(error) && h.makeInputs(a, b, h.width, h.height) &&
        target.create(h.width, h.height)) {
      const host::Texture* both[2] = {&a, &b};
      const std::vector<const host::Texture*> inputs(both, both + h.inputs.size());
      // The second context is warmed up on its own target, since what the plug-in keeps per
      // context must be made again there.
      if (warmUp(h, target, inputs, warmLimit(options)) &&
          samePicture(tidy, firstFrame(h, target, inputs, 0, words), words)) {
        figure(words + ": same");
      }
    } else {
      finding("", -1, "the host could not make a second context: " + error);
    }
    target.release();
    b.release();
    a.release();
    second.destroy();
    // After the second context is destroyed, the first is made current again for the steps that
    // follow.
    h.gl.makeCurrent();
  }
  // A resize mid-stream, drawing at the new size, then back.
  host::Instance instance;
  host::Framebuffer half;
  host::Texture a, b;
  const int w = std::max(1, h.width / 2), ht = std::max(1, h.height / 2);
  // The instance is created at full size and draws frame 0 there. Frame 1 goes to a half-size
  // target with half-size inputs, for example 160x90. Frame 2 is drawn after a resize back.
  bool ok = half.create(w, ht) && h.makeInputs(a, b, w, ht) &&
            instantiate(h, instance, h.target) &&
            processFrame(h, instance, 0, 0.0) == host::kSuccess;
  const host::Texture* both[2] = {&a, &b};
  const std::vector<const host::Texture*> halfInputs(both, both + h.inputs.size());
  if (ok) {
    guarded(host::code::kResize, -1, [&] { return instance.resize(w, ht); });
    ok = processFrame(h, instance, 1, 1 / 60.0, &half, &halfInputs) == host::kSuccess;
    if (!ok) finding("process call", 1, "answered FAIL after a resize to half the size");
  }
  if (ok) {
    guarded(host::code::kResize, -1, [&] { return instance.resize(h.width, h.height); });
    ok = processFrame(h, instance, 2, 2 / 60.0) == host::kSuccess;
    if (!ok) finding("process call", 2, "answered FAIL after a resize back");
  }
  if (ok) figure("a resize mid-stream and back: both frames drawn");
  // Parameter queries from a second thread while frames render.
  std::atomic<bool> rendering{ok};
  std::atomic<long long> queries{0};
  std::thread asker([&] {
    while (rendering) {
      for (const host::ParamInfo& p : h.session.params) {
        if (host::isTextType(p.type)) {
          instance.getText(p.index);
        } else {
          instance.getFloat(p.index);
          instance.display(p.index);
        }
        ++queries;
      }
      if (h.session.params.empty()) break;
    }
  });
  // Frames 3 to 12, ten in all, while the second thread's answers are ignored.
  for (int frame = 3; ok && frame < 13; ++frame) {
    ok = processFrame(h, instance, frame, frame / 60.0) == host::kSuccess;
    if (!ok) finding("process call", frame, "answered FAIL while a second thread asked for values");
  }
  // The thread is stopped and joined before deinstantiate, so no query runs on an instance being
  // removed.
  rendering = false;
  asker.join();
  if (ok) {
    figure(std::to_string(queries.load()) + " parameter queries from a second thread during 10 frames");
  }
  deinstantiate(instance);
  half.release();
  b.release();
  a.release();
  h.close();
}

void checkDeterminism(const Options& options) {
  CheckHost h;
  if (!h.open(options) || !warmUp(h, h.target, h.inputs, warmLimit(options))) return h.close();
  // Two new instances each draw frame 0 with the same inputs and host time. The second runs only
  // when the first produced a picture.
  const std::vector<std::uint8_t> first = firstFrame(h, h.target, h.inputs, 0, "");
  const std::vector<std::uint8_t> second = first.empty() ? first
                                                         : firstFrame(h, h.target, h.inputs, 0, "");
  if (!second.empty()) {
    const std::string difference = pictureDifference(first, second);
    if (difference.empty()) {
      figure("frame 0 of two new instances at the same host time: the same pixels");
    } else {
      finding("process call", 0, "frame 0 of two new instances, same inputs, time and "
                                 "parameters: " + difference);
    }
  }
  h.close();
}

}  // namespace check
