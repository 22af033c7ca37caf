// pellux-bench --scale: 1, 4 and 16 instances in one context, the instantiate time, memory
// per instance, and the first frame after a style or colour-mode change.
#include <malloc.h>
#include <unistd.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <cstdio>

#include "bench.h"

namespace bench {

namespace {

double residentMegabytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Bytes of the plug-in's own textures among the GL names handed out so far: its two grids,
// colour and displacement, are the layers of an RGBA16F texture and its mask is RGBA16UI;
// the host's textures are RGBA8. Mesa never reuses a name, so the scan runs up to a fresh
// one.
double gridMegabytes() {
  GLuint newest = 0;
  glGenTextures(1, &newest);
  glDeleteTextures(1, &newest);
  double bytes = 0.0;
  for (GLuint name = 1; name < newest; ++name) {
    if (!glIsTexture(name)) continue;
    GLint format = 0, width = 0, height = 0, layers = 0;
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_HEIGHT, &height);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_DEPTH, &layers);
    if (format == GL_RGBA16F || format == GL_RGBA16UI) bytes += 8.0 * width * height * layers;
  }
  return bytes / 1048576.0;
}

// The frames of `count` instances, one frame each per round; the first round unmeasured.
bool timeRounds(Session& session, const Stage& stage, std::vector<host::Instance>& instances,
                int rounds, std::vector<FrameTime>& roundTimes, std::vector<FrameTime>& copyFrames) {
  bool ok = true;
  for (int round = -1; ok && round < rounds; ++round) {
    if (round >= 0) copyFrames.push_back(timeCopyFrame(session.copy, stage.input, stage.target));
    FrameTime total;
    for (host::Instance& instance : instances) {
      FrameTime frame;
      ok = ok && timePluginFrame(session.hosted.facts, instance, stage, frame);
      total.wallMs += frame.wallMs;
      total.processCpuMs += frame.processCpuMs;
    }
    if (round >= 0) roundTimes.push_back(total);
  }
  return ok;
}

// One row of the instance table: `count` instances of `style` made, run and released.
// Its resident memory is what the first instance added, programs and all, with one frame
// drawn; in a row of more, what each instance after it added, once every one has drawn.
bool instanceRow(Session& session, const Stage& stage, Size size, int count, int style,
                 const std::vector<params::ParamValue>& settings, int rounds,
                 std::string& error) {
  const double residentBefore = residentMegabytes();
  const double gridsBefore = gridMegabytes();
  std::vector<host::Instance> instances(static_cast<std::size_t>(count));
  std::vector<double> instantiateMs;
  double residentWithFirst = residentBefore;
  bool ok = true;
  for (host::Instance& instance : instances) {
    const double start = wallSeconds();
    ok = ok && instantiateWith(session.hosted.lib, size, session.hosted.params, settings, instance, error);
    instantiateMs.push_back((wallSeconds() - start) * 1e3);
    if (ok) instance.setFloat(kStyleParam, static_cast<float>(style));
    if (ok && &instance == &instances.front()) {
      FrameTime frame;
      ok = timePluginFrame(session.hosted.facts, instance, stage, frame);
      residentWithFirst = residentMegabytes();
    }
  }
  std::vector<FrameTime> roundTimes, copyFrames;
  ok = ok && timeRounds(session, stage, instances, rounds, roundTimes, copyFrames);
  if (ok) {
    const CaseFigures roundFigures = medians(roundTimes);
    const CaseFigures copy = medians(copyFrames);
    const double perInstanceCpu = roundFigures.processCpuMs / count;
    const double residentAdded = count == 1
                                     ? residentWithFirst - residentBefore
                                     : (residentMegabytes() - residentWithFirst) / (count - 1);
    std::printf("%9d  %14.1f  %10.1f  %13.1f  %10.2f  %12.1f  %11.2f\n", count,
                median(instantiateMs), roundFigures.wallMs, roundFigures.wallMs / count,
                perInstanceCpu / copy.processCpuMs, residentAdded,
                (gridMegabytes() - gridsBefore) / count);
    std::fflush(stdout);
  } else if (error.empty()) {
    error = "a process call failed with " + std::to_string(count) + " instances";
  }
  for (host::Instance& instance : instances) {
    if (instance.handle) instance.deinstantiate();
  }
  return ok;
}

const char* const kColorModeName = "Color Mode";
constexpr int kLargeBlock = 64 * 1024;  // bytes

// The first frame after each option of `param` is chosen, the frame after it, and the
// first frame when it is chosen a second time, in one instance with `settings`. With
// `settled`, the instance first runs two frames on the last option, so every row follows
// a change; otherwise the first row is also the instance's first frame.
bool changeTable(Session& session, const Stage& stage, Size size, const host::ParamInfo& param,
                 const std::vector<params::ParamValue>& settings, bool settled,
                 std::string& error) {
  std::printf("%-16s  %9s  %9s  %9s\n", param.name.c_str(), "first", "next", "again");
  host::Instance instance;
  bool ok = instantiateWith(session.hosted.lib, size, session.hosted.params, settings, instance, error);
  const std::size_t count = param.options.size();
  std::vector<double> first(count), next(count), again(count);
  FrameTime frame;
  if (settled && ok) {
    instance.setFloat(param.index, params::optionValue(param, count - 1));
    ok = timePluginFrame(session.hosted.facts, instance, stage, frame) &&
         timePluginFrame(session.hosted.facts, instance, stage, frame);
  }
  for (int pass = 0; ok && pass < 2; ++pass) {
    for (std::size_t k = 0; ok && k < count; ++k) {
      instance.setFloat(param.index, params::optionValue(param, k));
      ok = timePluginFrame(session.hosted.facts, instance, stage, frame);
      (pass == 0 ? first : again)[k] = frame.wallMs;
      if (pass == 0 && ok) {
        ok = timePluginFrame(session.hosted.facts, instance, stage, frame);
        next[k] = frame.wallMs;
      }
    }
  }
  for (std::size_t k = 0; ok && k < count; ++k) {
    std::printf("%-16s  %9.1f  %9.1f  %9.1f\n", param.options[k].c_str(), first[k], next[k],
                again[k]);
  }
  if (!ok && error.empty()) error = "a process call failed after a change of " + param.name;
  if (instance.handle) instance.deinstantiate();
  return ok;
}

// The first frame after a style change, against the frames after it: each style once in a
// fresh instance (its draw program has never drawn), then once more.
bool styleChangeTable(Session& session, const Stage& stage, Size size,
                      const host::ParamInfo& style,
                      const std::vector<params::ParamValue>& settings, std::string& error) {
  std::printf(
      "\nFirst frame after a style change at %s, wall ms (one instance; every program was\n"
      "built at instantiation, but the driver may finish a program's code at its first\n"
      "draw). 'again': the first frame when the style is chosen a second time.\n\n",
      sizeText(size).c_str());
  return changeTable(session, stage, size, style, settings, false, error);
}

// The same for the colour mode, with the style of the instance table: after two frames on
// the last mode, each mode in turn.
bool colorModeChangeTable(Session& session, const Stage& stage, Size size, int style,
                          const std::vector<host::ParamInfo>& params,
                          std::vector<params::ParamValue> settings, std::string& error) {
  const host::ParamInfo* mode = params::findByName(params, kColorModeName);
  if (!mode || mode->type != host::paramtype::kOption || mode->options.empty()) {
    std::printf("\nFirst frame after a colour-mode change: left out, the plug-in shows no "
                "'%s' option parameter\n", kColorModeName);
    return true;
  }
  std::printf(
      "\nFirst frame after a colour-mode change at %s, wall ms, style %s (one\n"
      "instance: two frames on the last mode, then each mode in turn). 'again': the first\n"
      "frame when the mode is chosen a second time.\n\n",
      sizeText(size).c_str(), params[kStyleParam].options[style].c_str());
  settings.push_back({kStyleParam, static_cast<float>(style)});
  return changeTable(session, stage, size, *mode, settings, true, error);
}

}  // namespace

bool runScale(Session& session, const host::Image* loaded, const std::vector<int>& styles,
              const std::vector<host::ParamInfo>& params,
              const std::vector<params::ParamValue>& settings, const Options& options,
              std::string& error) {
  const Size size = options.sizes.front();
  const int rounds = framesFor(options, size);
  const int style = styles.empty() ? 0 : styles.front();
  // glibc serves blocks below its mmap threshold from the heap and raises the threshold
  // after each large block freed, so textures soon come from the heap: one row's freed
  // textures would then hold the next row's, and resident memory would show what is left
  // over rather than what the instances hold. A fixed threshold gives every large block
  // back when it is freed.
  mallopt(M_MMAP_THRESHOLD, kLargeBlock);
  const std::vector<std::string>& names = params[kStyleParam].options;
  Stage stage;
  if (!stage.create(loaded, size, error)) return false;
  std::printf(
      "\nInstances in one context at %s, style %s: each instance processes one frame per\n"
      "round into the same target, the round finished with glFinish; %d measured rounds after\n"
      "one warm-up round, medians. Instantiate: the host's instantiate call (code 18), which\n"
      "builds every program. Memory: resident memory that the first instance added, with one\n"
      "frame drawn, and in the rows of more, each instance after it (llvmpipe keeps textures\n"
      "and compiled shaders in process memory); and the grid and mask textures alone.\n\n",
      sizeText(size).c_str(), names[style].c_str(), rounds);
  std::printf("%9s  %14s  %10s  %13s  %10s  %12s  %11s\n", "instances", "instantiate ms",
              "round ms", "per instance", "x copy", "resident MB", "textures MB");
  std::printf("%9s  %14s  %10s  %13s  %10s  %12s  %11s\n", "", "(median)", "", "ms",
              "(CPU time)", "first / extra", "per instance");
  bool ok = true;
  for (int count : {1, 4, 16}) {
    ok = ok && instanceRow(session, stage, size, count, style, settings, rounds, error);
  }
  ok = ok && styleChangeTable(session, stage, size, params[kStyleParam], settings, error);
  ok = ok && colorModeChangeTable(session, stage, size, style, params, settings, error);
  stage.release();
  return ok;
}

}  // namespace bench
