// pellux-bench: what one frame of the built plug-in costs on the headless context, per style
// and output size, next to a passthrough copy measured in the same run; the plug-in's own
// CPU time per process call; and the GL calls it makes per frame, counted under apitrace.
// Figures, not assertions: the exit status says only whether everything ran.
#include <time.h>
#include <unistd.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "tools/common/text.h"

namespace {

using tooltext::lowerCase;
using tooltext::trimmed;

constexpr std::uint32_t kStyleParam = 0;
constexpr bench::Size kReferenceSize{1920, 1080};
constexpr bench::Size kLargeSize{3840, 2160};
constexpr double kDefaultStyleLimit = 8.0;  // x the copy at the reference size
constexpr double kWorstStyleLimit = 14.0;
constexpr double kMixZeroLimit = 1.5;
constexpr double kScalingLimit = 4.2;  // large size / reference size
constexpr int kCallLimit = 50;         // GL calls per frame
const char* const kMixParamName = "Mix";
constexpr int kMaxSide = 16384;

const char* const kUsage =
    "usage: pellux-bench [options]\n"
    "  --plugin PATH       the plug-in file (default: the one built with this tree)\n"
    "  --sizes WxH,...     output sizes (default 1280x720,1920x1080,3840x2160)\n"
    "  --frames N          measured frames per case (default 7, 5 above 1920x1080)\n"
    "  --warmup N          unmeasured frames before each case (default 1)\n"
    "  --styles LIST       'all', or style numbers or names separated by commas\n"
    "  --image PATH        input picture (PNG/JPEG) scaled to each size, instead of the\n"
    "                      generated one\n"
    "  --param NAME=VALUE  set a parameter (host name or index; an option by its name or\n"
    "                      number) in every instance; repeatable. Default: all at defaults\n"
    "  --breakdown         only the cost of the draw pass's parts: the same frames from a\n"
    "                      build whose draw pass leaves parts out, at the first size\n"
    "                      (default 1920x1080; styles default: Dot Waves, Glitch Scan)\n"
    "  --scale             only the instance table at the first size (default 1920x1080):\n"
    "                      1, 4 and 16 instances, instantiate time, memory per instance,\n"
    "                      first frame after a style change\n"
    "  --trace-calls       only count the GL calls per frame (under apitrace)\n"
    "  --no-trace          skip counting the GL calls\n"
    "  --quick             one frame per case at 64x36 and 128x72 (smoke test)\n";

enum class TraceMode { Also, Only, Off };
enum class Report { Frames, Breakdown, Scale };

struct Options {
  std::string pluginPath;
  std::vector<bench::Size> sizes;
  int frames = 0;  // 0: by size
  int warmups = 1;
  std::string styles = "all";
  std::string imagePath;
  std::vector<std::string> params;  // "NAME=VALUE" as given
  TraceMode trace = TraceMode::Also;
  Report report = Report::Frames;
  bool sizesGiven = false;
  bool stylesGiven = false;
  int traceFrames = 4;  // the first one after each style change is reported apart
  bench::Size traceSize{320, 180};
  bool traceChild = false;  // the run under apitrace
  bool help = false;
};

// One timed frame.
struct FrameTime {
  double wallMs = 0.0;        // from the call to the finished frame
  double processCpuMs = 0.0;  // CPU time of every thread (the driver's workers too) in that span
  double callCpuUs = 0.0;     // the calling thread's CPU time inside plugMain alone
};

// Medians over the measured frames of one case (a style, or the copy pass, at one size).
struct CaseFigures {
  double wallMs = 0.0;
  double processCpuMs = 0.0;
  double callCpuUs = 0.0;
  double callCpuMaxUs = 0.0;
};

struct SizeFigures {
  bench::Size size;
  int frames = 0;
  CaseFigures copy;
  std::vector<CaseFigures> styles;  // in the order of the chosen styles
  bool haveMixZero = false;
  CaseFigures mixZero;  // the first chosen style with Mix at 0
};

// ---- small helpers ----

std::vector<std::string> splitList(const std::string& text) {
  std::vector<std::string> items;
  std::size_t from = 0;
  while (from <= text.size()) {
    const std::size_t comma = std::min(text.find(',', from), text.size());
    items.push_back(trimmed(text.substr(from, comma - from)));
    from = comma + 1;
  }
  return items;
}

bool parseCount(const std::string& text, int low, int high, int& out) {
  if (text.empty() || text.size() > 9) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  const int value = std::atoi(text.c_str());
  if (value < low || value > high) return false;
  out = value;
  return true;
}

bool parseSizes(const std::string& text, std::vector<bench::Size>& out) {
  out.clear();
  for (const std::string& item : splitList(text)) {
    const std::size_t x = item.find('x');
    bench::Size size;
    if (x == std::string::npos || !parseCount(item.substr(0, x), 1, kMaxSide, size.width) ||
        !parseCount(item.substr(x + 1), 1, kMaxSide, size.height)) {
      return false;
    }
    out.push_back(size);
  }
  return !out.empty();
}

std::string sizeText(bench::Size size) {
  return std::to_string(size.width) + "x" + std::to_string(size.height);
}

bool sameSize(bench::Size a, bench::Size b) { return a.width == b.width && a.height == b.height; }

double median(std::vector<double> values) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 ? values[middle] : 0.5 * (values[middle - 1] + values[middle]);
}

double wallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double cpuSeconds(clockid_t clock) {
  timespec now{};
  clock_gettime(clock, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

std::string selfPath() {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// ---- options ----

bool parseOptions(int argc, char** argv, Options& options, std::string& error) {
#ifdef PELLUX_PLUGIN_PATH
  options.pluginPath = PELLUX_PLUGIN_PATH;
#endif
  std::string sizes = "1280x720,1920x1080,3840x2160";
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    std::string value;
    bool hasValue = false;
    const std::size_t equals = name.find('=');
    if (equals != std::string::npos) {
      value = name.substr(equals + 1);
      name.resize(equals);
      hasValue = true;
    }
    const auto takeValue = [&]() {
      if (!hasValue && i + 1 < argc) {
        value = argv[++i];
        hasValue = true;
      }
      if (!hasValue) error = name + " needs a value";
      return hasValue;
    };
    if (name == "--help" || name == "-h") {
      options.help = true;
      return true;
    } else if (name == "--quick") {
      quick = true;
    } else if (name == "--breakdown") {
      options.report = Report::Breakdown;
      options.trace = TraceMode::Off;
    } else if (name == "--scale") {
      options.report = Report::Scale;
      options.trace = TraceMode::Off;
    } else if (name == "--trace-calls") {
      options.trace = TraceMode::Only;
    } else if (name == "--no-trace") {
      options.trace = TraceMode::Off;
    } else if (name == "--trace-child") {
      options.traceChild = true;
    } else if (name == "--plugin") {
      if (!takeValue()) return false;
      options.pluginPath = value;
    } else if (name == "--sizes") {
      if (!takeValue()) return false;
      sizes = value;
      options.sizesGiven = true;
    } else if (name == "--frames") {
      if (!takeValue() || !parseCount(value, 1, 10000, options.frames)) {
        error = "--frames needs a count from 1 to 10000";
        return false;
      }
    } else if (name == "--warmup") {
      if (!takeValue() || !parseCount(value, 0, 1000, options.warmups)) {
        error = "--warmup needs a count from 0 to 1000";
        return false;
      }
    } else if (name == "--styles") {
      if (!takeValue()) return false;
      options.styles = value;
      options.stylesGiven = true;
    } else if (name == "--image") {
      if (!takeValue()) return false;
      options.imagePath = value;
    } else if (name == "--param") {
      if (!takeValue()) return false;
      options.params.push_back(value);
    } else {
      error = "unknown option " + name;
      return false;
    }
  }
  if (quick) {
    sizes = "64x36,128x72";
    if (options.frames == 0) options.frames = 1;
    options.warmups = 0;
    options.traceFrames = 2;
    options.traceSize = {64, 36};
  }
  if (options.report != Report::Frames) {
    if (!options.sizesGiven) sizes = "1920x1080";
    if (!options.stylesGiven && options.report == Report::Breakdown) {
      options.styles = "Dot Waves,Glitch Scan";
    }
  }
  if (!parseSizes(sizes, options.sizes)) {
    error = "--sizes wants WxH items separated by commas, each side 1 to 16384";
    return false;
  }
  if (options.traceChild) {
    // Under apitrace: --frames is the traced frame count, the first size the traced size.
    if (options.frames > 0) options.traceFrames = options.frames;
    options.traceSize = options.sizes.front();
  }
  if (options.pluginPath.empty()) {
    error = "no plug-in file: give --plugin PATH";
    return false;
  }
  return true;
}

// Style numbers from "all" or a list of numbers and names (any case).
bool resolveStyles(const std::string& text, const host::ParamInfo& style, std::vector<int>& out,
                   std::string& error) {
  const int count = static_cast<int>(style.options.size());
  out.clear();
  if (lowerCase(trimmed(text)) == "all") {
    for (int s = 0; s < count; ++s) out.push_back(s);
    return true;
  }
  for (const std::string& item : splitList(text)) {
    int index = -1;
    if (!parseCount(item, 0, count - 1, index)) {
      for (int s = 0; s < count; ++s) {
        if (lowerCase(style.options[s]) == lowerCase(item)) index = s;
      }
    }
    if (index < 0) {
      error = "unknown style '" + item + "'";
      return false;
    }
    out.push_back(index);
  }
  return true;
}

// "NAME=VALUE" items into parameter indices and values.
bool resolveParams(const std::vector<std::string>& items,
                   const std::vector<host::ParamInfo>& params,
                   std::vector<bench::ParamSetting>& out, std::string& error) {
  out.clear();
  for (const std::string& item : items) {
    const std::size_t equals = item.rfind('=');
    const std::string name = equals == std::string::npos ? item : trimmed(item.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : trimmed(item.substr(equals + 1));
    int index = -1;
    if (!parseCount(name, 0, static_cast<int>(params.size()) - 1, index)) {
      for (const host::ParamInfo& param : params) {
        if (lowerCase(param.name) == lowerCase(name)) index = static_cast<int>(param.index);
      }
    }
    if (index < 0 || index == static_cast<int>(kStyleParam)) {
      error = "--param " + item + ": no such parameter (the style is chosen with --styles)";
      return false;
    }
    const host::ParamInfo& param = params[static_cast<std::size_t>(index)];
    bench::ParamSetting setting;
    setting.index = param.index;
    char* end = nullptr;
    setting.value = std::strtof(value.c_str(), &end);
    bool ok = !value.empty() && *end == '\0';
    for (std::size_t k = 0; !ok && k < param.options.size(); ++k) {
      if (lowerCase(param.options[k]) == lowerCase(value)) {
        setting.value = param.optionValues[k];
        ok = true;
      }
    }
    if (!ok) {
      error = "--param " + item + ": the value is neither a number nor an option name";
      return false;
    }
    out.push_back(setting);
  }
  return true;
}

int framesFor(const Options& options, bench::Size size) {
  if (options.frames > 0) return options.frames;
  const long long pixels = static_cast<long long>(size.width) * size.height;
  return pixels > static_cast<long long>(kReferenceSize.width) * kReferenceSize.height ? 5 : 7;
}

// ---- the measured runs ----

struct Session {
  host::GlContext gl;
  host::PluginLibrary lib;
  bench::CopyPass copy;
};

// One frame of the plug-in, finished before the clocks stop.
bool timePluginFrame(const host::PluginLibrary& lib, host::Instance& instance,
                     const host::Texture& input, const host::Framebuffer& target, FrameTime& out) {
  target.bind();
  const double wallStart = wallSeconds();
  const double processStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
  const double callStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  const std::uint32_t result = bench::callProcess(lib, instance.handle, input, target);
  const double callEnd = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
  host::finishGl();
  out.wallMs = (wallSeconds() - wallStart) * 1e3;
  out.processCpuMs = (cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processStart) * 1e3;
  out.callCpuUs = (callEnd - callStart) * 1e6;
  return result == host::kSuccess;
}

FrameTime timeCopyFrame(const bench::CopyPass& copy, const host::Texture& input,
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

// The input picture and output target of one size.
struct Stage {
  host::Texture input;
  host::Framebuffer target;

  bool create(const host::Image* loaded, bench::Size size, std::string& error) {
    host::Image picture = loaded ? bench::scaledTo(*loaded, size.width, size.height)
                                 : bench::makeTestPicture(size.width, size.height);
    picture = host::flipRows(host::premultiplied(picture));
    const bool ok = input.create(picture.rgba.data(), size.width, size.height) &&
                    target.create(size.width, size.height);
    if (!ok) error = "could not create the " + sizeText(size) + " input or target";
    return ok;
  }
  void release() {
    target.release();
    input.release();
  }
};

bool instantiateWith(const Session& session, bench::Size size,
                     const std::vector<bench::ParamSetting>& settings, host::Instance& instance,
                     std::string& error) {
  if (!instance.instantiate(session.lib, size.width, size.height)) {
    error = "the plug-in refused an instance at " + sizeText(size);
    return false;
  }
  for (const bench::ParamSetting& setting : settings) instance.setFloat(setting.index, setting.value);
  return true;
}

// One case: warm-up frames, then `frames` plug-in frames, each after a copy frame (so both
// see the same conditions on a shared machine) whose times go to `copyFrames`.
bool measureCase(const Session& session, host::Instance& instance, const Stage& stage,
                 int frames, int warmups, std::vector<FrameTime>& copyFrames,
                 CaseFigures& out) {
  FrameTime frame;
  bool ok = true;
  for (int w = 0; ok && w < warmups; ++w) {
    ok = timePluginFrame(session.lib, instance, stage.input, stage.target, frame);
  }
  std::vector<FrameTime> caseFrames;
  for (int f = 0; ok && f < frames; ++f) {
    copyFrames.push_back(timeCopyFrame(session.copy, stage.input, stage.target));
    ok = timePluginFrame(session.lib, instance, stage.input, stage.target, frame);
    caseFrames.push_back(frame);
  }
  out = medians(caseFrames);
  return ok;
}

// Every chosen style at one size, then the first of them with Mix at 0.
bool measureSize(Session& session, const host::Image* loaded, bench::Size size,
                 const std::vector<int>& styles, const std::vector<bench::ParamSetting>& settings,
                 int mixParam, const Options& options, SizeFigures& out, std::string& error) {
  out = SizeFigures{};
  out.size = size;
  out.frames = framesFor(options, size);
  Stage stage;
  host::Instance instance;
  bool ok = stage.create(loaded, size, error) && instantiateWith(session, size, settings, instance, error);

  std::vector<FrameTime> copyFrames;
  for (int w = 0; ok && w < options.warmups; ++w) {
    timeCopyFrame(session.copy, stage.input, stage.target);
  }
  for (std::size_t s = 0; ok && s < styles.size(); ++s) {
    instance.setFloat(kStyleParam, static_cast<float>(styles[s]));
    CaseFigures figures;
    ok = measureCase(session, instance, stage, out.frames, options.warmups, copyFrames, figures);
    if (!ok) {
      error =
          "the process call failed at " + sizeText(size) + ", style " + std::to_string(styles[s]);
    }
    out.styles.push_back(figures);
  }
  if (ok && mixParam >= 0 && !styles.empty()) {
    instance.setFloat(kStyleParam, static_cast<float>(styles.front()));
    instance.setFloat(static_cast<std::uint32_t>(mixParam), 0.0f);
    ok = measureCase(session, instance, stage, out.frames, options.warmups, copyFrames,
                     out.mixZero);
    out.haveMixZero = ok;
    if (!ok) error = "the process call failed at " + sizeText(size) + " with Mix at 0";
  }
  out.copy = medians(copyFrames);

  if (instance.handle) instance.deinstantiate();
  stage.release();
  return ok;
}

// ---- the breakdown: the draw pass with parts left out ----

struct BreakdownRow {
  const char* what;
  const char* cuts;  // PELLUX_BREAKDOWN_CUTS for the breakdown build
};

const BreakdownRow kBreakdownRows[] = {
    {"as it is", ""},
    {"slope probe removed (lines, dashes)", "slope"},
    {"glow removed", "glow"},
    {"specks removed", "specks"},
    {"all three removed", "slope,glow,specks"},
    {"no line examined (the fixed part)", "lines"},
};

// Per row and style, at the first size: a fresh instance of the breakdown build (the
// draw programs are built with the row's parts left out), the frame cost next to the copy.
bool runBreakdown(Session& session, const host::Image* loaded, const std::vector<int>& styles,
                  const std::vector<std::string>& names,
                  const std::vector<bench::ParamSetting>& settings, const Options& options,
                  std::string& error) {
  host::PluginLibrary cut;
#ifdef PELLUX_BREAKDOWN_PLUGIN_PATH
  const std::string cutPath = PELLUX_BREAKDOWN_PLUGIN_PATH;
#else
  const std::string cutPath;
#endif
  if (cutPath.empty() || !cut.load(cutPath, error)) {
    error = "--breakdown needs the breakdown build of the plug-in" +
            (error.empty() ? std::string() : ": " + error);
    return false;
  }
  const bench::Size size = options.sizes.front();
  const int frames = framesFor(options, size);
  Stage stage;
  bool ok = stage.create(loaded, size, error);
  std::printf(
      "\nBreakdown at %s: the draw pass built with parts left out (a plug-in build for\n"
      "measuring only), %d frames per case after %d warm-up; median CPU time of the process\n"
      "per frame as a multiple of the copy pass in the same run (wall time in brackets).\n"
      "The examined lines are 2K + 1 per pixel, K being the style's reach.\n\n",
      sizeText(size).c_str(), frames, options.warmups);
  std::printf("%-38s", "draw pass");
  for (int style : styles) std::printf("  %20s", names[style].c_str());
  std::printf("\n");
  std::vector<std::vector<double>> cpuRatios;
  for (const BreakdownRow& row : kBreakdownRows) {
    if (!ok) break;
    setenv("PELLUX_BREAKDOWN_CUTS", row.cuts, 1);
    std::printf("%-38s", row.what);
    cpuRatios.emplace_back();
    for (int style : styles) {
      host::Instance instance;
      ok = instance.instantiate(cut, size.width, size.height);
      if (!ok) {
        error = "the breakdown build refused an instance";
        break;
      }
      for (const bench::ParamSetting& setting : settings) {
        instance.setFloat(setting.index, setting.value);
      }
      instance.setFloat(kStyleParam, static_cast<float>(style));
      std::vector<FrameTime> copyFrames;
      CaseFigures figures;
      FrameTime frame;
      for (int w = 0; ok && w < options.warmups; ++w) {
        ok = timePluginFrame(cut, instance, stage.input, stage.target, frame);
      }
      std::vector<FrameTime> caseFrames;
      for (int f = 0; ok && f < frames; ++f) {
        copyFrames.push_back(timeCopyFrame(session.copy, stage.input, stage.target));
        ok = timePluginFrame(cut, instance, stage.input, stage.target, frame);
        caseFrames.push_back(frame);
      }
      instance.deinstantiate();
      if (!ok) {
        error = "a process call of the breakdown build failed";
        break;
      }
      figures = medians(caseFrames);
      const CaseFigures copy = medians(copyFrames);
      const double cpu = figures.processCpuMs / copy.processCpuMs;
      cpuRatios.back().push_back(cpu);
      std::printf("  %9.2fx (%6.2fx)", cpu, figures.wallMs / copy.wallMs);
      std::fflush(stdout);
    }
    std::printf("\n");
  }
  unsetenv("PELLUX_BREAKDOWN_CUTS");
  if (ok) {
    std::printf("%-38s", "lines examined (as it is - fixed part)");
    for (std::size_t k = 0; k < styles.size(); ++k) {
      std::printf("  %9.2fx %9s", cpuRatios.front()[k] - cpuRatios.back()[k], "");
    }
    std::printf("\n");
  }
  stage.release();
  cut.unload();
  return ok;
}

// ---- the scale table: several instances in one context ----

double residentMegabytes() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

// Bytes of the half-float textures among the GL names handed out so far (the plug-in's
// grids, RGBA16F or RG16F; the host's textures are RGBA8). Mesa never reuses a name, so the
// scan runs up to a fresh one.
double gridMegabytes() {
  GLuint newest = 0;
  glGenTextures(1, &newest);
  glDeleteTextures(1, &newest);
  double bytes = 0.0;
  for (GLuint name = 1; name < newest; ++name) {
    if (!glIsTexture(name)) continue;
    GLint format = 0, width = 0, height = 0;
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_WIDTH, &width);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_HEIGHT, &height);
    if (format == GL_RGBA16F) bytes += 8.0 * width * height;
    if (format == GL_RG16F) bytes += 4.0 * width * height;
  }
  return bytes / 1048576.0;
}

bool runScale(Session& session, const host::Image* loaded, const std::vector<int>& styles,
              const std::vector<std::string>& names,
              const std::vector<bench::ParamSetting>& settings, const Options& options,
              std::string& error) {
  const bench::Size size = options.sizes.front();
  const int rounds = framesFor(options, size);
  const int style = styles.empty() ? 0 : styles.front();
  Stage stage;
  if (!stage.create(loaded, size, error)) return false;
  std::printf(
      "\nInstances in one context at %s, style %s: each instance processes one frame per\n"
      "round into the same target, the round finished with glFinish; %d measured rounds after\n"
      "one warm-up round, medians. Instantiate: the host's instantiate call (code 18), which\n"
      "builds every program. Memory: resident memory the instances added (llvmpipe keeps\n"
      "textures and compiled shaders in process memory), and the grid textures alone.\n\n",
      sizeText(size).c_str(), names[style].c_str(), rounds);
  std::printf("%9s  %14s  %10s  %13s  %10s  %12s  %11s\n", "instances", "instantiate ms",
              "round ms", "per instance", "x copy", "resident MB", "grids MB");
  std::printf("%9s  %14s  %10s  %13s  %10s  %12s  %11s\n", "", "(median)", "", "ms",
              "(CPU time)", "per instance", "per instance");
  bool ok = true;
  for (int count : {1, 4, 16}) {
    const double residentBefore = residentMegabytes();
    const double gridsBefore = gridMegabytes();
    std::vector<host::Instance> instances(static_cast<std::size_t>(count));
    std::vector<double> instantiateMs;
    for (host::Instance& instance : instances) {
      const double start = wallSeconds();
      ok = ok && instantiateWith(session, size, settings, instance, error);
      instantiateMs.push_back((wallSeconds() - start) * 1e3);
      if (ok) instance.setFloat(kStyleParam, static_cast<float>(style));
    }
    std::vector<FrameTime> roundTimes, copyFrames;
    for (int round = -1; ok && round < rounds; ++round) {
      if (round >= 0) copyFrames.push_back(timeCopyFrame(session.copy, stage.input, stage.target));
      FrameTime total;
      for (host::Instance& instance : instances) {
        FrameTime frame;
        ok = ok && timePluginFrame(session.lib, instance, stage.input, stage.target, frame);
        total.wallMs += frame.wallMs;
        total.processCpuMs += frame.processCpuMs;
      }
      if (round >= 0) roundTimes.push_back(total);
    }
    if (!ok) {
      if (error.empty()) error = "a process call failed with " + std::to_string(count) + " instances";
      break;
    }
    const CaseFigures roundFigures = medians(roundTimes);
    const CaseFigures copy = medians(copyFrames);
    const double perInstanceCpu = roundFigures.processCpuMs / count;
    std::printf("%9d  %14.1f  %10.1f  %13.1f  %10.2f  %12.1f  %11.2f\n", count,
                median(instantiateMs), roundFigures.wallMs, roundFigures.wallMs / count,
                perInstanceCpu / copy.processCpuMs,
                (residentMegabytes() - residentBefore) / count,
                (gridMegabytes() - gridsBefore) / count);
    std::fflush(stdout);
    for (host::Instance& instance : instances) {
      if (instance.handle) instance.deinstantiate();
    }
  }

  // The first frame after a style change, against the frames after it: each style once
  // in a fresh instance (its draw program has never drawn), then once more.
  if (ok) {
    std::printf(
        "\nFirst frame after a style change at %s, wall ms (one instance; every program was\n"
        "built at instantiation, but the driver may finish a program's code at its first\n"
        "draw). 'again': the first frame when the style is chosen a second time.\n\n",
        sizeText(size).c_str());
    std::printf("%-16s  %9s  %9s  %9s\n", "style", "first", "next", "again");
    host::Instance instance;
    ok = instantiateWith(session, size, settings, instance, error);
    const int styleCount = static_cast<int>(names.size());
    std::vector<double> first(styleCount), next(styleCount), again(styleCount);
    for (int pass = 0; ok && pass < 2; ++pass) {
      for (int s = 0; ok && s < styleCount; ++s) {
        instance.setFloat(kStyleParam, static_cast<float>(s));
        FrameTime frame;
        ok = timePluginFrame(session.lib, instance, stage.input, stage.target, frame);
        (pass == 0 ? first : again)[s] = frame.wallMs;
        if (pass == 0 && ok) {
          ok = timePluginFrame(session.lib, instance, stage.input, stage.target, frame);
          next[s] = frame.wallMs;
        }
      }
    }
    for (int s = 0; ok && s < styleCount; ++s) {
      std::printf("%-16s  %9.1f  %9.1f  %9.1f\n", names[s].c_str(), first[s], next[s], again[s]);
    }
    if (!ok && error.empty()) error = "a process call failed after a style change";
    if (instance.handle) instance.deinstantiate();
  }
  stage.release();
  return ok;
}

// ---- the report ----

// One table: a row per style under the copy pass, "ms" and "x copy" per size.
void printCostTable(const std::vector<SizeFigures>& sizes, const std::vector<int>& styles,
                    const std::vector<std::string>& names, double CaseFigures::*figure) {
  std::printf("\n%-16s", "");
  for (const SizeFigures& s : sizes) std::printf("  %18s", sizeText(s.size).c_str());
  std::printf("\n%-16s", "style");
  for (std::size_t i = 0; i < sizes.size(); ++i) std::printf("  %9s %8s", "ms", "x copy");
  std::printf("\n%-16s", "copy pass");
  for (const SizeFigures& s : sizes) std::printf("  %9.2f %8.2f", s.copy.*figure, 1.0);
  std::printf("\n");
  const auto row = [&](const char* name, const CaseFigures* (*pick)(const SizeFigures&, std::size_t),
                       std::size_t k) {
    std::printf("%-16s", name);
    for (const SizeFigures& s : sizes) {
      const double ms = pick(s, k)->*figure;
      const double copy = s.copy.*figure;
      std::printf("  %9.2f %8.2f", ms, copy > 0.0 ? ms / copy : 0.0);
    }
    std::printf("\n");
  };
  for (std::size_t k = 0; k < styles.size(); ++k) {
    row(names[styles[k]].c_str(),
        [](const SizeFigures& s, std::size_t at) { return &s.styles[at]; }, k);
  }
  if (!sizes.empty() && sizes.front().haveMixZero) {
    row("Mix 0", [](const SizeFigures& s, std::size_t) { return &s.mixZero; }, 0);
  }
}

void printFrameCosts(const std::vector<SizeFigures>& sizes, const std::vector<int>& styles,
                     const std::vector<std::string>& names, int warmups) {
  std::printf(
      "\n1. Frame cost: median wall time per frame, each frame finished with glFinish,\n"
      "   after %d warm-up frame(s) per style; 'x copy' = ratio to the passthrough copy\n"
      "   pass (one full-screen triangle sampling the input), timed alternately with the\n"
      "   plug-in's frames. Frames per case:",
      warmups);
  for (const SizeFigures& s : sizes) std::printf(" %d at %s;", s.frames, sizeText(s.size).c_str());
  std::printf("\n");
  printCostTable(sizes, styles, names, &CaseFigures::wallMs);
  std::printf(
      "\n1b. The same frames as CPU time of the whole process (the GL driver's worker\n"
      "    threads included): steadier than wall time when other work shares the CPUs.\n");
  printCostTable(sizes, styles, names, &CaseFigures::processCpuMs);
}

void printCpuTimes(const SizeFigures& figures, const std::vector<int>& styles,
                   const std::vector<std::string>& names) {
  std::printf(
      "\n2. Plug-in CPU time per process call at %s: CPU time of the calling thread\n"
      "   around plugMain(17) alone, before glFinish (includes the GL driver's work on\n"
      "   that thread), over the %d measured frames per style.\n\n",
      sizeText(figures.size).c_str(), figures.frames);
  std::printf("%-16s  %10s  %10s\n", "style", "median us", "max us");
  for (std::size_t k = 0; k < styles.size(); ++k) {
    std::printf("%-16s  %10.1f  %10.1f\n", names[styles[k]].c_str(), figures.styles[k].callCpuUs,
                figures.styles[k].callCpuMaxUs);
  }
}

std::string rangeText(int low, int high) {
  return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

// "name" or "name x n" per key, with the largest count any frame had.
std::string countsText(const std::vector<const bench::FrameCalls*>& frames, bool queries) {
  std::map<std::string, int> largest;
  for (const bench::FrameCalls* frame : frames) {
    for (const auto& [key, count] : queries ? frame->queries : frame->others) {
      largest[key] = std::max(largest[key], count);
    }
  }
  std::string text;
  for (const auto& [key, count] : largest) {
    if (!text.empty()) text += ", ";
    text += key + (count > 1 ? " x" + std::to_string(count) : "");
  }
  return text.empty() ? "none" : text;
}

struct CallSummary {
  bool measured = false;
  int lowCalls = INT_MAX, highCalls = 0;
  int lowUniforms = INT_MAX, highUniforms = 0;
  bool onlyViewportQuery = true;
  bool noOtherCalls = true;
  int stylesWithoutFrames = 0;  // styles the trace holds no later frame of
};

CallSummary printCallCounts(const std::vector<bench::FrameCalls>& frames,
                            const std::vector<int>& styles, const std::vector<std::string>& names,
                            const Options& options) {
  CallSummary summary;
  std::printf(
      "\n3. GL calls per process call, from an apitrace trace at %s: frames 2..%d of each\n"
      "   style; frame 1 is the first after the style was set (it may rebuild the grid).\n\n",
      sizeText(options.traceSize).c_str(), options.traceFrames);
  std::printf("%-16s  %7s  %9s  %8s  %-28s  %s\n", "style", "frame 1", "per frame", "uniforms",
              "queries per frame", "other calls");
  for (int style : styles) {
    int first = -1;
    std::vector<const bench::FrameCalls*> later;
    for (const bench::FrameCalls& frame : frames) {
      if (frame.style != style) continue;
      if (frame.frame == 1)
        first = frame.calls;
      else
        later.push_back(&frame);
    }
    if (later.empty()) {
      std::printf("%-16s  %7d  (no later frames traced)\n", names[style].c_str(), first);
      ++summary.stylesWithoutFrames;
      continue;
    }
    int lowCalls = INT_MAX, highCalls = 0, lowUniforms = INT_MAX, highUniforms = 0;
    for (const bench::FrameCalls* frame : later) {
      lowCalls = std::min(lowCalls, frame->calls);
      highCalls = std::max(highCalls, frame->calls);
      lowUniforms = std::min(lowUniforms, frame->uniformSetters);
      highUniforms = std::max(highUniforms, frame->uniformSetters);
      for (const auto& query : frame->queries) {
        if (query.first != "glGetIntegerv(GL_VIEWPORT)" || query.second != 1) {
          summary.onlyViewportQuery = false;
        }
      }
      if (frame->queries.empty()) summary.onlyViewportQuery = false;
      if (!frame->others.empty()) summary.noOtherCalls = false;
    }
    summary.measured = true;
    summary.lowCalls = std::min(summary.lowCalls, lowCalls);
    summary.highCalls = std::max(summary.highCalls, highCalls);
    summary.lowUniforms = std::min(summary.lowUniforms, lowUniforms);
    summary.highUniforms = std::max(summary.highUniforms, highUniforms);
    std::printf("%-16s  %7d  %9s  %8s  %-28s  %s\n", names[style].c_str(), first,
                rangeText(lowCalls, highCalls).c_str(),
                rangeText(lowUniforms, highUniforms).c_str(), countsText(later, true).c_str(),
                countsText(later, false).c_str());
  }
  return summary;
}

const SizeFigures* findSize(const std::vector<SizeFigures>& sizes, bench::Size size) {
  for (const SizeFigures& s : sizes) {
    if (sameSize(s.size, size)) return &s;
  }
  return nullptr;
}

// One target line: the verdict is on wall time, as the target is stated; the ratio of the
// process CPU times beside it shows the figure without other work competing for the CPUs.
void printTarget(const std::string& what, const CaseFigures& measured, const CaseFigures& base,
                 double limit) {
  const auto ratio = [&](double CaseFigures::*figure) {
    return base.*figure > 0.0 ? measured.*figure / base.*figure : 0.0;
  };
  const double wall = ratio(&CaseFigures::wallMs);
  std::printf("  %s: %.2fx (CPU time: %.2fx), limit %.1fx  %s\n", what.c_str(), wall,
              ratio(&CaseFigures::processCpuMs), limit, wall <= limit ? "PASS" : "MISS");
}

void printTargets(const std::vector<SizeFigures>& sizes, const std::vector<int>& styles,
                  const std::vector<std::string>& names, int defaultStyle, bool defaults,
                  const CallSummary* calls) {
  // The targets are stated for the default parameters; with --param they are only a guide.
  const std::string parameters = defaults ? "default parameters" : "parameters as set";
  std::printf("\n4. Targets (figures, not assertions)\n\n");
  const SizeFigures* reference = findSize(sizes, kReferenceSize);
  const SizeFigures* large = findSize(sizes, kLargeSize);
  const auto position = std::find(styles.begin(), styles.end(), defaultStyle);
  const std::size_t defaultAt = static_cast<std::size_t>(position - styles.begin());
  const bool haveDefault = position != styles.end();
  const std::string ref = sizeText(kReferenceSize), big = sizeText(kLargeSize);

  if (!reference || styles.empty()) {
    std::printf("  frame cost at %s: not measured in this run\n", ref.c_str());
  } else {
    if (haveDefault) {
      printTarget(ref + ", " + parameters + " (" + names[defaultStyle] + ") / copy",
                  reference->styles[defaultAt], reference->copy, kDefaultStyleLimit);
    } else {
      std::printf("  %s, %s: the default style was not measured\n", ref.c_str(),
                  parameters.c_str());
    }
    std::size_t worst = 0;
    for (std::size_t k = 1; k < styles.size(); ++k) {
      if (reference->styles[k].wallMs > reference->styles[worst].wallMs) worst = k;
    }
    printTarget(ref + ", most expensive style (" + names[styles[worst]] + ") / copy",
                reference->styles[worst], reference->copy, kWorstStyleLimit);
    if (reference->haveMixZero) {
      printTarget(ref + ", Mix 0 (" + names[styles.front()] + ") / copy", reference->mixZero,
                  reference->copy, kMixZeroLimit);
    }
  }

  if (!reference || !large || styles.empty()) {
    std::printf("  %s against %s: not measured in this run\n", big.c_str(), ref.c_str());
  } else {
    if (haveDefault) {
      printTarget(big + " / " + ref + ", " + parameters + " (" + names[defaultStyle] + ")",
                  large->styles[defaultAt], reference->styles[defaultAt], kScalingLimit);
    }
    std::size_t worst = 0;
    for (std::size_t k = 1; k < styles.size(); ++k) {
      if (large->styles[k].wallMs / reference->styles[k].wallMs >
          large->styles[worst].wallMs / reference->styles[worst].wallMs) {
        worst = k;
      }
    }
    printTarget(big + " / " + ref + ", largest over the styles (" + names[styles[worst]] + ")",
                large->styles[worst], reference->styles[worst], kScalingLimit);
  }

  if (calls && calls->measured) {
    std::printf("  GL calls per frame: %s, limit %d  %s\n",
                rangeText(calls->lowCalls, calls->highCalls).c_str(), kCallLimit,
                calls->highCalls <= kCallLimit ? "PASS" : "MISS");
    std::printf("  uniform setters per frame: %s\n",
                rangeText(calls->lowUniforms, calls->highUniforms).c_str());
    std::printf("  queries: one glGetIntegerv(GL_VIEWPORT) per frame and nothing else  %s\n",
                calls->onlyViewportQuery ? "PASS" : "MISS");
    std::printf("  calls outside the expected set: %s\n", calls->noOtherCalls ? "none" : "some");
    if (calls->stylesWithoutFrames > 0) {
      std::printf("  styles without traced frames: %d\n", calls->stylesWithoutFrames);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(argc, argv, options, error)) {
    std::fprintf(stderr, "pellux-bench: %s\n\n%s", error.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  // Every frame advances the plug-in's clock by the same step, so runs draw the same frames.
  setenv("PELLUX_FIXED_DT", "0.0166667", 0);
  const double started = wallSeconds();

  Session session;
  if (!session.gl.create(error) || !session.lib.load(options.pluginPath, error)) {
    std::fprintf(stderr, "pellux-bench: %s\n", error.c_str());
    return 1;
  }
  const std::vector<host::ParamInfo> params = host::listParameters(session.lib);
  if (params.empty() || params[kStyleParam].name != "Style" ||
      params[kStyleParam].options.empty()) {
    std::fprintf(stderr, "pellux-bench: the plug-in shows no 'Style' option parameter\n");
    return 1;
  }
  const host::ParamInfo& styleParam = params[kStyleParam];
  std::vector<int> styles;
  if (!resolveStyles(options.styles, styleParam, styles, error)) {
    std::fprintf(stderr, "pellux-bench: %s\n", error.c_str());
    return 2;
  }
  std::vector<bench::ParamSetting> settings;
  if (!resolveParams(options.params, params, settings, error)) {
    std::fprintf(stderr, "pellux-bench: %s\n", error.c_str());
    return 2;
  }

  if (options.traceChild) {
    const bool ok = bench::runMarkedFrames(session.lib, styles, settings, options.traceFrames,
                                           options.traceSize, error);
    if (!ok) std::fprintf(stderr, "pellux-bench: %s\n", error.c_str());
    return ok ? 0 : 1;
  }

  host::Image loaded;
  if (!options.imagePath.empty() && !host::loadImage(options.imagePath, loaded, error)) {
    std::fprintf(stderr, "pellux-bench: %s\n", error.c_str());
    return 1;
  }
  std::printf("pellux-bench: %s\n", options.pluginPath.c_str());
  std::printf("renderer: %s; %ld CPU(s); LP_NUM_THREADS=%s\n", bench::rendererDescription().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN),
              std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "(unset)");
  std::string changed;
  for (const std::string& item : options.params) changed += (changed.empty() ? "" : ", ") + item;
  std::printf("input: %s; PELLUX_FIXED_DT=%s\nparameters: %s\n",
              options.imagePath.empty() ? "generated picture (gradients and shapes)"
                                        : options.imagePath.c_str(),
              std::getenv("PELLUX_FIXED_DT"),
              changed.empty() ? "all at their defaults but the style"
                              : ("defaults but the style and " + changed).c_str());
  std::fflush(stdout);

  std::vector<std::string> names = styleParam.options;
  const int defaultStyle = static_cast<int>(styleParam.defaultValue + 0.5f);
  // Mix at 0 is measured with the first chosen style, only when the parameters leave Mix be.
  int mixParam = -1;
  for (const host::ParamInfo& param : params) {
    if (param.name == kMixParamName) mixParam = static_cast<int>(param.index);
  }
  for (const bench::ParamSetting& setting : settings) {
    if (static_cast<int>(setting.index) == mixParam) mixParam = -1;
  }
  bool failed = false;
  std::vector<SizeFigures> sizes;
  if (options.report != Report::Frames) {
    const host::Image* picture = loaded.rgba.empty() ? nullptr : &loaded;
    const bool ok = session.copy.create(error) &&
                    (options.report == Report::Breakdown
                         ? runBreakdown(session, picture, styles, names, settings, options, error)
                         : runScale(session, picture, styles, names, settings, options, error));
    if (!ok) std::fprintf(stderr, "pellux-bench: %s\n", error.c_str());
    session.copy.release();
    std::printf("\ntotal time: %.1f s\n", wallSeconds() - started);
    session.gl.destroy();
    session.lib.unload();
    return ok ? 0 : 1;
  }
  if (options.trace != TraceMode::Only) {
    if (!session.copy.create(error)) {
      std::fprintf(stderr, "pellux-bench: %s\n", error.c_str());
      return 1;
    }
    for (bench::Size size : options.sizes) {
      SizeFigures figures;
      if (!measureSize(session, loaded.rgba.empty() ? nullptr : &loaded, size, styles, settings,
                       mixParam, options, figures, error)) {
        std::fprintf(stderr, "pellux-bench: %s\n", error.c_str());
        failed = true;
        break;
      }
      sizes.push_back(figures);
    }
    session.copy.release();
    if (!failed) {
      printFrameCosts(sizes, styles, names, options.warmups);
      const SizeFigures* cpuAt = findSize(sizes, kReferenceSize);
      printCpuTimes(cpuAt ? *cpuAt : sizes.front(), styles, names);
    }
  }

  CallSummary calls;
  if (!failed && options.trace != TraceMode::Off) {
    std::string list;
    for (int style : styles) list += (list.empty() ? "" : ",") + std::to_string(style);
    std::vector<std::string> childArguments = {"--trace-child",
                                               "--plugin",
                                               options.pluginPath,
                                               "--styles",
                                               list,
                                               "--frames",
                                               std::to_string(options.traceFrames),
                                               "--sizes",
                                               sizeText(options.traceSize)};
    for (const std::string& item : options.params) {
      childArguments.push_back("--param");
      childArguments.push_back(item);
    }
    std::vector<bench::FrameCalls> frames;
    bool missing = false;
    if (bench::traceCalls(selfPath(), childArguments, frames, missing, error)) {
      calls = printCallCounts(frames, styles, names, options);
    } else if (missing && options.trace == TraceMode::Also) {
      std::printf("\n3. GL calls per frame: skipped, %s\n", error.c_str());
    } else {
      std::fprintf(stderr, "pellux-bench: counting GL calls: %s\n", error.c_str());
      failed = true;
    }
  }

  if (!failed) {
    printTargets(sizes, styles, names, defaultStyle, settings.empty(), &calls);
    std::printf("\ntotal time: %.1f s\n", wallSeconds() - started);
  }
  session.gl.destroy();
  session.lib.unload();
  return failed ? 1 : 0;
}
