// pellux-bench --live: what a host's thread is blocked for when it drives the plug-in as a
// host does, on a fresh machine. Each measurement runs in a child process of this program
// with Mesa's shader cache off, on one headless context at one size, with the host's input
// texture of a chosen kind; every plugMain call is timed from outside (a process call with
// the glFinish after it), and each figure is also given over a steady frame of the same
// settings, measured in the same child. A child that crashes is reported, not followed.
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <thread>

#include "bench.h"
#include "tools/common/executable.h"
#include "tools/common/process.h"
#include "tools/common/test_pictures.h"

namespace bench {

namespace {

constexpr int kFramesAfterInstantiate = 5;  // frame 1, then frames 2 to 5
constexpr int kFramesAfterChange = 4;       // frame 1, then the next 3
constexpr int kSettleFrames = 2;            // unmeasured, before a change is made
constexpr int kChurnThreads = 2;
const char* const kOptionPrefix = "option:";  // a child's measurement: "option:" + name

// One event (a plugMain call, or none) and the frames after it, as a child reports it.
struct LiveRow {
  std::string event;
  double callMs = -1.0;           // negative: the row has no call of its own
  std::vector<double> framesMs;   // frame 1 first
  double steadyMs = 0.0;
};

struct ChurnFigures {
  int threads = 0, cyclesDone = 0;
  double totalSeconds = 0.0, slowestMs = 0.0, medianMs = 0.0, steadyMs = 0.0;
};

std::string cleanLabel(std::string text) {
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// ---- the child side: one measurement, its rows on standard output ----

int powerOfTwoAtLeast(int side) {
  int power = 1;
  while (power < side) power *= 2;
  return power;
}

// The input texture as a host of the kind hands it: `exact` leaves the stage's, an RGBA8
// texture of the picture's size with one level; `padded` puts the picture in the lower-left
// part of a texture whose sides are powers of two (the hardware sizes of the FFGL texture
// record); `mipmapped` gives it a full mip chain and a mipmapped minifying filter. Drivers
// may compile a program apart for each: llvmpipe does, for sides that are powers of two and
// for mipmapped sampling.
bool makeHostInput(const host::Image* loaded, Size size, const std::string& kind, Stage& stage,
                   std::string& error) {
  bool ok = true;
  if (kind == "padded") {
    host::Image picture = loaded ? testpictures::scaledTo(*loaded, size.width, size.height)
                                 : testpictures::makeBenchScene(size.width, size.height);
    picture = host::flipRows(host::premultiplied(picture));
    stage.input.release();
    ok = stage.input.create(picture.rgba.data(), size.width, size.height,
                            powerOfTwoAtLeast(size.width), powerOfTwoAtLeast(size.height));
  } else if (kind == "mipmapped") {
    const std::uint8_t grey[4] = {128, 128, 128, 255};
    ok = stage.input.addFlatMipLevels(grey);
  }
  if (!ok) error = "could not make the " + kind + " input at " + sizeText(size);
  return ok;
}

void emitRow(const LiveRow& row) {
  std::printf("row\t%s\t%.4f\t%.4f\t", cleanLabel(row.event).c_str(), row.callMs, row.steadyMs);
  for (std::size_t i = 0; i < row.framesMs.size(); ++i) {
    std::printf("%s%.4f", i ? "," : "", row.framesMs[i]);
  }
  std::printf("\n");
  std::fflush(stdout);
}

double timedMs(double startSeconds) { return (wallSeconds() - startSeconds) * 1e3; }

// `count` finished frames, their wall times appended to `out`.
bool runFrames(const host::PluginFacts& facts, host::Instance& instance, const Stage& stage,
               int count, std::vector<double>* out, std::string& error) {
  for (int f = 0; f < count; ++f) {
    FrameTime frame;
    if (!timePluginFrame(facts, instance, stage, frame)) {
      error = "a process call failed at " + sizeText({stage.target.width, stage.target.height});
      return false;
    }
    if (out) out->push_back(frame.wallMs);
  }
  return true;
}

int steadyFrameCount(const Options& options) { return options.frames > 0 ? options.frames : 5; }

// The median of the steady frames that follow, at the instance's settings as they are.
bool steadyFrame(const host::PluginFacts& facts, host::Instance& instance, const Stage& stage,
                 const Options& options, double& out, std::string& error) {
  std::vector<double> frames;
  if (!runFrames(facts, instance, stage, steadyFrameCount(options), &frames, error)) return false;
  out = median(frames);
  return true;
}

// The settings given with --set, sent after the instantiate call as a host sends them.
void applySettings(const Session& session, host::Instance& instance,
                   const std::vector<params::ParamValue>& settings) {
  for (const params::ParamValue& setting : settings) {
    params::sendValue(instance, session.hosted.params[setting.index], setting);
  }
}

bool timedInstantiate(const Session& session, host::Instance& instance, Size size,
                      const std::vector<params::ParamValue>& settings, double& callMs,
                      std::string& error) {
  const double start = wallSeconds();
  const bool ok = instance.instantiate(session.hosted.lib, size.width, size.height);
  callMs = timedMs(start);
  if (!ok) {
    error = "the plug-in refused an instance at " + sizeText(size);
    return false;
  }
  applySettings(session, instance, settings);
  return true;
}

// The instantiate call, its first frame and frames 2 to 5, then the steady frame.
bool instantiateRow(const Session& session, host::Instance& instance, const Stage& stage,
                    Size size, const std::vector<params::ParamValue>& settings,
                    const Options& options, const std::string& event, std::string& error) {
  LiveRow row;
  row.event = event;
  const bool ok =
      timedInstantiate(session, instance, size, settings, row.callMs, error) &&
      runFrames(session.hosted.facts, instance, stage, kFramesAfterInstantiate, &row.framesMs, error) &&
      steadyFrame(session.hosted.facts, instance, stage, options, row.steadyMs, error);
  if (ok) emitRow(row);
  return ok;
}

bool measureFirstInstance(const Session& session, const Stage& stage, Size size,
                          const std::vector<params::ParamValue>& settings,
                          const Options& options, std::string& error) {
  host::Instance instance;
  const bool ok = instantiateRow(session, instance, stage, size, settings, options,
                                 "first instantiate on the context", error);
  if (instance.handle) instance.deinstantiate();
  return ok;
}

// Release of the only instance, then a new one on the same context.
bool measureReinstantiation(const Session& session, const Stage& stage, Size size,
                            const std::vector<params::ParamValue>& settings,
                            const Options& options, std::string& error) {
  host::Instance instance;
  double unused = 0.0;
  LiveRow release;
  release.event = "release of the last instance";
  bool ok = timedInstantiate(session, instance, size, settings, unused, error) &&
            runFrames(session.hosted.facts, instance, stage, kSettleFrames, nullptr, error) &&
            steadyFrame(session.hosted.facts, instance, stage, options, release.steadyMs, error);
  if (ok) {
    const double start = wallSeconds();
    instance.deinstantiate();
    release.callMs = timedMs(start);
    emitRow(release);
    ok = instantiateRow(session, instance, stage, size, settings, options,
                        "instantiate again after it", error);
  }
  if (instance.handle) instance.deinstantiate();
  return ok;
}

// A call made by `change`, then frame 1 and the next frames, then the steady frame.
template <typename Change>
bool changeRow(const Session& session, host::Instance& instance, const Stage& stage,
               const Options& options, const std::string& event, Change change,
               std::string& error) {
  LiveRow row;
  row.event = event;
  const double start = wallSeconds();
  change();
  row.callMs = timedMs(start);
  const bool ok =
      runFrames(session.hosted.facts, instance, stage, kFramesAfterChange, &row.framesMs, error) &&
      steadyFrame(session.hosted.facts, instance, stage, options, row.steadyMs, error);
  if (ok) emitRow(row);
  return ok;
}

// Every option of parameter `index` in turn, starting after the one the instance has, so
// that each row follows a change and the last one goes back to where it started.
bool measureOptionChanges(const Session& session, const Stage& stage, Size size,
                          std::uint32_t index, const std::vector<params::ParamValue>& settings,
                          const Options& options, std::string& error) {
  host::ParamInfo param = session.hosted.params[index];
  host::Instance instance;
  double unused = 0.0;
  bool ok = timedInstantiate(session, instance, size, settings, unused, error) &&
            runFrames(session.hosted.facts, instance, stage, kSettleFrames, nullptr, error);
  // The options as this instance has them, which a plug-in may change per instance.
  host::ParamInfo own = param;
  if (ok) instance.readOptions(own);
  if (!own.options.empty()) param = own;
  const std::size_t count = param.options.size();
  const std::size_t current = ok ? params::nearestOption(param, instance.getFloat(index)) : 0;
  for (std::size_t step = 1; ok && step <= count; ++step) {
    const std::size_t k = (current + step) % count;
    const float value = params::optionValue(param, k);
    ok = changeRow(session, instance, stage, options, param.name + ": " + param.options[k],
                   [&] { instance.setFloat(index, value); }, error);
  }
  if (instance.handle) instance.deinstantiate();
  return ok;
}

Size resizedSize(Size size) {
  return {std::max(1, size.width * 3 / 4), std::max(1, size.height * 3 / 4)};
}

// The output made smaller (the host's input and target with it), then back.
bool measureResize(const Session& session, const host::Image* loaded, const Stage& stage,
                   Size size, const std::vector<params::ParamValue>& settings,
                   const Options& options, std::string& error) {
  const Size smaller = resizedSize(size);
  Stage small;
  host::Instance instance;
  double unused = 0.0;
  bool ok = small.create(loaded, smaller, error, session.plugin.inputs()) &&
            makeHostInput(loaded, smaller, options.liveInputs.front(), small, error) &&
            timedInstantiate(session, instance, size, settings, unused, error) &&
            runFrames(session.hosted.facts, instance, stage, kSettleFrames, nullptr, error);
  ok = ok && changeRow(session, instance, small, options, "resize to " + sizeText(smaller),
                       [&] { instance.resize(smaller.width, smaller.height); }, error);
  ok = ok && changeRow(session, instance, stage, options, "resize back to " + sizeText(size),
                       [&] { instance.resize(size.width, size.height); }, error);
  if (instance.handle) instance.deinstantiate();
  small.release();
  return ok;
}

// One thread of the churn: its own context, then instantiate -> one frame -> release.
struct ChurnThread {
  std::vector<double> cycleMs;
  std::string error;
};

void churnCycles(const Session& session, const host::Image* loaded, Size size,
                 const std::vector<params::ParamValue>& settings, const Options& options,
                 ChurnThread& out) {
  const int cycles = options.churnCycles;
  host::GlContext gl;
  Stage stage;
  if (!gl.create(out.error)) return;
  if (stage.create(loaded, size, out.error, session.plugin.inputs()) &&
      makeHostInput(loaded, size, options.liveInputs.front(), stage, out.error)) {
    for (int c = 0; c < cycles; ++c) {
      const double start = wallSeconds();
      host::Instance instance;
      double unused = 0.0;
      const bool ok = timedInstantiate(session, instance, size, settings, unused, out.error) &&
                      runFrames(session.hosted.facts, instance, stage, 1, nullptr, out.error);
      if (instance.handle) instance.deinstantiate();
      if (!ok) break;
      out.cycleMs.push_back(timedMs(start));
    }
    stage.release();
  }
  gl.destroy();
}

// Two threads churning at once; then the steady frame, on this thread's context.
bool measureChurn(const Session& session, const host::Image* loaded, const Stage& stage,
                  Size size, const std::vector<params::ParamValue>& settings,
                  const Options& options, std::string& error) {
  std::vector<ChurnThread> results(kChurnThreads);
  std::vector<std::thread> threads;
  const double start = wallSeconds();
  for (ChurnThread& result : results) {
    threads.emplace_back(churnCycles, std::cref(session), loaded, size, std::cref(settings),
                         std::cref(options), std::ref(result));
  }
  for (std::thread& thread : threads) thread.join();
  ChurnFigures figures;
  figures.threads = kChurnThreads;
  figures.totalSeconds = wallSeconds() - start;
  std::vector<double> all;
  for (const ChurnThread& result : results) {
    if (!result.error.empty()) {
      error = "churn: " + result.error;
      return false;
    }
    all.insert(all.end(), result.cycleMs.begin(), result.cycleMs.end());
  }
  figures.cyclesDone = static_cast<int>(all.size());
  figures.medianMs = median(all);
  for (double ms : all) figures.slowestMs = std::max(figures.slowestMs, ms);
  host::Instance instance;
  double unused = 0.0;
  const bool ok = timedInstantiate(session, instance, size, settings, unused, error) &&
                  runFrames(session.hosted.facts, instance, stage, kSettleFrames, nullptr, error) &&
                  steadyFrame(session.hosted.facts, instance, stage, options, figures.steadyMs, error);
  if (instance.handle) instance.deinstantiate();
  if (ok) {
    std::printf("churn\t%d\t%d\t%.4f\t%.4f\t%.4f\t%.4f\n", figures.threads, figures.cyclesDone,
                figures.totalSeconds, figures.slowestMs, figures.medianMs, figures.steadyMs);
    std::fflush(stdout);
  }
  return ok;
}

// ---- the parent side: the children, their rows, the table ----

// What a child measures: its --live-child argument, and its name in a finding.
struct Measurement {
  std::string what;   // "first", "again", "option:" + name, "resize", "churn"
  std::string title;  // "the first instance", "Style changes", ...
};

// The option parameters (of two options or more) of every build, by name, in the order of
// the first build and then of the others.
void addOptionParams(const std::vector<host::ParamInfo>& params, std::vector<std::string>& names) {
  for (const host::ParamInfo& param : params) {
    if (param.type == host::paramtype::kOption && param.options.size() > 1 &&
        std::find(names.begin(), names.end(), param.name) == names.end()) {
      names.push_back(param.name);
    }
  }
}

// Every measurement but the churn, which runs once, after them. `session` holds the first
// build; the others are loaded only to list their parameters.
bool measurementsFor(const Session& session, const Options& options,
                     std::vector<Measurement>& out, std::string& error) {
  std::vector<std::string> optionParams;
  addOptionParams(session.hosted.params, optionParams);
  for (std::size_t b = 1; b < options.pluginPaths.size(); ++b) {
    host::PluginLibrary lib;
    if (!lib.load(options.pluginPaths[b], error)) return false;
    addOptionParams(host::listParameters(lib), optionParams);
    lib.unload();
  }
  out = {{"first", "first instance"}, {"again", "instantiate again"}};
  for (const std::string& name : optionParams) {
    out.push_back({kOptionPrefix + name, name + " changes"});
  }
  out.push_back({"resize", "resize"});
  return true;
}

// One run of the table: a plug-in build (numbered when several are compared), an input.
struct Run {
  std::string pluginPath;
  std::string mark;  // "1 ", "2 ", ... before each event; empty for a single build
  std::string input;
};

bool parseNumber(const std::string& text, double& out) {
  char* end = nullptr;
  out = std::strtod(text.c_str(), &end);
  return end != text.c_str() && *end == '\0' && std::isfinite(out);
}

std::vector<std::string> splitOn(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream stream(text);
  while (std::getline(stream, part, separator)) parts.push_back(part);
  return parts;
}

bool parseRow(const std::vector<std::string>& fields, LiveRow& row) {
  if (fields.size() < 4 || fields.size() > 5) return false;
  row.event = fields[1];
  bool ok = parseNumber(fields[2], row.callMs) && parseNumber(fields[3], row.steadyMs) &&
            row.steadyMs > 0.0;
  if (fields.size() == 5) {
    for (const std::string& item : splitOn(fields[4], ',')) {
      double ms = 0.0;
      ok = ok && parseNumber(item, ms);
      row.framesMs.push_back(ms);
    }
  }
  return ok;
}

bool parseChurn(const std::vector<std::string>& fields, ChurnFigures& out) {
  double threads = 0.0, cycles = 0.0;
  const bool ok = fields.size() == 7 && parseNumber(fields[1], threads) &&
                  parseNumber(fields[2], cycles) && parseNumber(fields[3], out.totalSeconds) &&
                  parseNumber(fields[4], out.slowestMs) && parseNumber(fields[5], out.medianMs) &&
                  parseNumber(fields[6], out.steadyMs) && out.steadyMs > 0.0;
  out.threads = static_cast<int>(threads);
  out.cyclesDone = static_cast<int>(cycles);
  return ok;
}

constexpr int kEventWidth = 36;

// "ms  x steady" in the table's two columns.
std::string msAndRatio(double ms, double steadyMs) {
  char text[48];
  std::snprintf(text, sizeof text, "%9.2f %8.2f", ms, ms / steadyMs);
  return text;
}

void printTableHead() {
  std::printf("%-*s %18s %18s %9s  %s\n", kEventWidth, "", "the call", "frame 1", "steady",
              "the frames after frame 1");
  std::printf("%-*s %9s %8s %9s %8s %9s  %s\n", kEventWidth, "event", "ms", "x steady", "ms",
              "x steady", "frame ms", "ms each (highest x steady)");
}

void printRow(const std::string& mark, const LiveRow& row) {
  const std::string blank(18, ' ');
  const std::string call = row.callMs >= 0.0 ? msAndRatio(row.callMs, row.steadyMs) : blank;
  const std::string first = row.framesMs.empty() ? blank : msAndRatio(row.framesMs[0], row.steadyMs);
  std::string after;
  double highest = 0.0;
  for (std::size_t i = 1; i < row.framesMs.size(); ++i) {
    char ms[24];
    std::snprintf(ms, sizeof ms, "%.2f ", row.framesMs[i]);
    after += ms;
    highest = std::max(highest, row.framesMs[i]);
  }
  if (row.framesMs.size() > 1) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "(%.2f)", highest / row.steadyMs);
    after += ratio;
  }
  std::printf("%-*s %s %s %9.2f  %s\n", kEventWidth, (mark + row.event).c_str(), call.c_str(),
              first.c_str(), row.steadyMs, after.c_str());
}

void printChurn(const std::string& mark, const ChurnFigures& churn, int cyclesAsked) {
  std::printf("%-*s %d threads x %d cycles (instantiate, one frame, release), each thread\n"
              "%-*s on its own context: %d cycles in %.1f s; slowest cycle %.2f ms\n"
              "%-*s (%.2f x steady), median %.2f ms (%.2f x steady); steady frame %.2f ms\n",
              kEventWidth, (mark + "churn").c_str(), churn.threads, cyclesAsked, kEventWidth, "",
              churn.cyclesDone, churn.totalSeconds, churn.slowestMs, kEventWidth, "",
              churn.slowestMs / churn.steadyMs, churn.medianMs, churn.medianMs / churn.steadyMs,
              churn.steadyMs);
}

// How a child ended, in words: the crash guard ends a crashed child with 128 + its signal.
std::string endingOf(const toolproc::Exit& exit) {
  int signal = exit.signal;
  if (exit.exited && exit.status > 128 && exit.status < 128 + NSIG) signal = exit.status - 128;
  if (signal == 0) return exit.describe();
  const char* name = strsignal(signal);
  return "crashed with signal " + std::to_string(signal) + " (" + (name ? name : "?") + ")";
}

std::string lastLine(const std::string& text) {
  const std::size_t newline = text.rfind('\n');
  return newline == std::string::npos ? text : text.substr(newline + 1);
}

std::vector<std::string> childArguments(const Options& options, const Run& run,
                                        const std::string& what) {
  std::vector<std::string> args = {tooltext::executablePath(), "--live", "--live-child", what,
                                   "--plugin", run.pluginPath, "--input", run.input, "--size",
                                   sizeText(options.sizes.front()), "--churn",
                                   std::to_string(options.churnCycles)};
  if (options.frames > 0) args.insert(args.end(), {"--frames", std::to_string(options.frames)});
  if (!options.imagePath.empty()) args.insert(args.end(), {"--image", options.imagePath});
  for (const std::string& item : options.params) args.insert(args.end(), {"--set", item});
  return args;
}

// One line of a child's output into the table; false when it is not one.
bool printLine(const std::string& line, const Run& run, const Options& options) {
  const std::vector<std::string> fields = splitOn(line, '\t');
  LiveRow row;
  ChurnFigures churn;
  if (fields.size() == 2 && fields[0] == "note") {
    std::printf("%-*s %s\n", kEventWidth, run.mark.c_str(), fields[1].c_str());
  } else if (!fields.empty() && fields[0] == "row" && parseRow(fields, row)) {
    printRow(run.mark, row);
  } else if (!fields.empty() && fields[0] == "churn" && parseChurn(fields, churn)) {
    printChurn(run.mark, churn, options.churnCycles);
  } else {
    return false;
  }
  std::fflush(stdout);
  return true;
}

// Runs one child and prints its rows as they come. False when it did not finish with
// figures: the finding (a crash with its signal, a failure with its message) is printed
// in the table.
bool runChild(const Options& options, const Run& run, const Measurement& measurement) {
  toolproc::Process child;
  toolproc::Streams streams;
  streams.pipe = toolproc::Streams::Pipe::FromChild;
  std::string error;
  if (!child.start(childArguments(options, run, measurement.what), streams, error)) {
    std::printf("%-*s FINDING: %s could not start: %s\n", kEventWidth,
                (run.mark + measurement.title).c_str(), measurement.title.c_str(),
                error.c_str());
    return false;
  }
  std::string pending;
  char buffer[4096];
  bool malformed = false;
  for (;;) {
    const std::size_t got = child.read(reinterpret_cast<std::uint8_t*>(buffer), sizeof buffer);
    pending.append(buffer, got);
    std::size_t newline = 0;
    while ((newline = pending.find('\n')) != std::string::npos) {
      if (!printLine(pending.substr(0, newline), run, options)) malformed = true;
      pending.erase(0, newline + 1);
    }
    if (got < sizeof buffer) break;
  }
  const toolproc::Exit exit = child.wait();
  if (exit.success() && !malformed && pending.empty()) return true;
  const std::string messages = child.messages();
  std::printf("%-*s FINDING: %s %s%s%s\n", kEventWidth, (run.mark + measurement.title).c_str(),
              measurement.title.c_str(),
              exit.success() ? "printed lines that are not figures" : endingOf(exit).c_str(),
              messages.empty() ? "" : ": ", lastLine(messages).c_str());
  std::fflush(stdout);
  return false;
}

std::string inputWords(const std::string& kind, Size size) {
  if (kind == "padded") {
    return "the picture at " + sizeText(size) + " in the lower-left part of a " +
           sizeText({powerOfTwoAtLeast(size.width), powerOfTwoAtLeast(size.height)}) +
           " RGBA8 texture (hardware sizes that are powers of two)";
  }
  if (kind == "mipmapped") {
    return "an RGBA8 texture of " + sizeText(size) + " with a full mip chain, sampled mipmapped";
  }
  return "an RGBA8 texture of " + sizeText(size) + ", one level (exactly the output)";
}

}  // namespace

int runLive(const Session& session, const Options& options) {
  const Size size = options.sizes.front();
  // Every child starts with an empty shader cache, as on a fresh machine. The variable is
  // read when a context is made, so this process's own context is left as it was.
  setenv("MESA_SHADER_CACHE_DISABLE", "true", 1);
  // A live host sets no fixed clock step (that is for renderers, which want reproducible
  // frames and may wait for them): the plug-ins see the time pass as they would there.
  unsetenv("PELLUX_FIXED_DT");
  const std::vector<std::string>& builds = options.pluginPaths;
  std::printf(
      "\nWhat a host feels, at %s: each measurement in a fresh process with Mesa's shader\n"
      "cache off and no PELLUX_FIXED_DT, on one headless context; every plugMain call timed\n"
      "from outside (the wall time the host's thread is blocked; a process call with the\n"
      "glFinish after it).\n"
      "'x steady': over the median of %d steady frames at the same settings, measured in the\n"
      "same process right after the frames shown.\n",
      sizeText(size).c_str(), steadyFrameCount(options));
  for (std::size_t b = 0; builds.size() > 1 && b < builds.size(); ++b) {
    std::printf("build %zu: %s\n", b + 1, builds[b].c_str());
  }
  std::vector<Run> runs;
  for (std::size_t b = 0; b < builds.size(); ++b) {
    runs.push_back({builds[b], builds.size() > 1 ? std::to_string(b + 1) + " " : "", ""});
  }
  std::vector<Measurement> measurements;
  std::string error;
  if (!measurementsFor(session, options, measurements, error)) {
    std::fprintf(stderr, "pellux-bench: %s\n", error.c_str());
    return 1;
  }
  int failed = 0;
  for (const std::string& input : options.liveInputs) {
    std::printf("\nInput: %s\n\n", inputWords(input, size).c_str());
    printTableHead();
    // Each measurement for every build in turn, so that builds meet the same moments of a
    // shared machine.
    for (const Measurement& measurement : measurements) {
      for (Run& run : runs) {
        run.input = input;
        if (!runChild(options, run, measurement)) ++failed;
      }
    }
  }
  std::printf("\nChurn, input: %s\n\n", inputWords(options.liveInputs.front(), size).c_str());
  for (Run& run : runs) {
    run.input = options.liveInputs.front();
    if (!runChild(options, run, {"churn", "churn"})) ++failed;
  }
  if (failed > 0) {
    std::fprintf(stderr,
                 "pellux-bench: %d measurement(s) ended without figures (see FINDING above)\n",
                 failed);
  }
  return failed > 0 ? 1 : 0;
}

bool runLiveChild(const Session& session, const host::Image* loaded, const Options& options,
                  const std::vector<params::ParamValue>& settings, std::string& error) {
  const Size size = options.sizes.front();
  Stage stage;
  if (!stage.create(loaded, size, error, session.plugin.inputs()) ||
      !makeHostInput(loaded, size, options.liveInputs.front(), stage, error)) {
    stage.release();
    return false;
  }
  const std::string& what = options.liveChild;
  bool ok = false;
  if (what == "first") {
    ok = measureFirstInstance(session, stage, size, settings, options, error);
  } else if (what == "again") {
    ok = measureReinstantiation(session, stage, size, settings, options, error);
  } else if (what == "resize") {
    ok = measureResize(session, loaded, stage, size, settings, options, error);
  } else if (what == "churn") {
    ok = measureChurn(session, loaded, stage, size, settings, options, error);
  } else if (what.rfind(kOptionPrefix, 0) == 0) {
    const std::string name = what.substr(std::strlen(kOptionPrefix));
    const host::ParamInfo* param = params::findByName(session.hosted.params, name);
    if (param && param->type == host::paramtype::kOption && param->options.size() > 1) {
      ok = measureOptionChanges(session, stage, size, param->index, settings, options, error);
    } else {
      // Another build may lack it: said in the table, not a failure.
      std::printf("note\tthis plug-in has no option parameter %s\n", cleanLabel(name).c_str());
      ok = true;
    }
  } else {
    error = "unknown live measurement " + what;
  }
  stage.release();
  return ok;
}

}  // namespace bench
