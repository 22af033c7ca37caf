// pellux-bench: what one frame of the built plug-in costs on the headless context, per style
// and output size, next to a passthrough copy measured in the same run; the plug-in's own
// CPU time per process call; and the GL calls it makes per frame, counted under apitrace.
// Figures, not assertions: the exit status says only whether everything ran.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "tools/common/executable.h"

namespace {

using namespace bench;

const char* const kMixParamName = "Mix";

int fail(const std::string& message) {
  std::fprintf(stderr, "pellux-bench: %s\n", message.c_str());
  return 1;
}

// What was measured with what, before the tables.
void printHeader(const Options& options) {
  std::printf("pellux-bench: %s\n", options.pluginPath.c_str());
  std::printf("renderer: %s; %ld CPU(s); LP_NUM_THREADS=%s\n", rendererDescription().c_str(),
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
}

// Mix at 0 is measured with the first chosen style, only when the parameters leave Mix be.
int mixParamOf(const std::vector<host::ParamInfo>& params,
               const std::vector<params::ParamValue>& settings) {
  const host::ParamInfo* mix = params::findByName(params, kMixParamName);
  if (!mix || mix->name != kMixParamName) return -1;
  for (const params::ParamValue& setting : settings) {
    if (setting.index == mix->index) return -1;
  }
  return static_cast<int>(mix->index);
}

// The GL calls per frame, from this program run again under apitrace.
bool countCalls(const Options& options, const std::vector<int>& styles,
                const std::vector<std::string>& names, CallSummary& calls) {
  std::string list;
  for (int style : styles) list += (list.empty() ? "" : ",") + std::to_string(style);
  std::vector<std::string> childArguments = {
      "--trace-child", "--plugin", options.pluginPath, "--styles", list, "--frames",
      std::to_string(options.traceFrames), "--sizes", sizeText(options.traceSize)};
  for (const std::string& item : options.params) {
    childArguments.push_back("--param");
    childArguments.push_back(item);
  }
  std::vector<FrameCalls> frames;
  bool missing = false;
  std::string error;
  if (traceCalls(tooltext::executablePath(), childArguments, frames, missing, error)) {
    calls = printCallCounts(frames, styles, names, options);
  } else if (missing && options.trace == TraceMode::Also) {
    std::printf("\n3. GL calls per frame: skipped, %s\n", error.c_str());
  } else {
    fail("counting GL calls: " + error);
    return false;
  }
  return true;
}

// The per-style tables at every size, the GL calls and the targets. Exit code.
int runFrames(Session& session, const host::Image* loaded, const Options& options,
              const std::vector<int>& styles, const std::vector<params::ParamValue>& settings,
              const std::vector<host::ParamInfo>& params) {
  const host::ParamInfo& style = params[kStyleParam];
  const std::vector<std::string>& names = style.options;
  std::vector<SizeFigures> sizes;
  std::string error;
  if (options.trace != TraceMode::Only) {
    if (!session.copy.create(error)) return fail(error);
    for (Size size : options.sizes) {
      SizeFigures figures;
      const bool ok = measureSize(session, loaded, size, styles, settings,
                                  mixParamOf(params, settings), options, figures, error);
      if (!ok) {
        session.copy.release();
        return fail(error);
      }
      sizes.push_back(figures);
    }
    session.copy.release();
    printFrameCosts(sizes, styles, names, options.warmups);
    const SizeFigures* cpuAt = findSize(sizes, kReferenceSize);
    printCpuTimes(cpuAt ? *cpuAt : sizes.front(), styles, names);
  }
  CallSummary calls;
  if (options.trace != TraceMode::Off && !countCalls(options, styles, names, calls)) return 1;
  const int defaultStyle = static_cast<int>(params::nearestOption(style, style.defaultValue));
  printTargets(sizes, styles, names, defaultStyle, settings.empty(), &calls);
  return 0;
}

// --breakdown or --scale. Exit code.
int runReport(Session& session, const host::Image* loaded, const Options& options,
              const std::vector<int>& styles, const std::vector<params::ParamValue>& settings,
              const std::vector<std::string>& names) {
  std::string error;
  const bool ok = session.copy.create(error) &&
                  (options.report == Report::Breakdown
                       ? runBreakdown(session, loaded, styles, names, settings, options, error)
                       : runScale(session, loaded, styles, names, settings, options, error));
  if (!ok) fail(error);
  session.copy.release();
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  std::string error;
  if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    return usageError(error);
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  // Every frame advances the plug-in's clock by the same step, so runs draw the same frames.
  setenv("PELLUX_FIXED_DT", "0.0166667", 0);
  const double started = wallSeconds();

  Session session;
  if (!session.gl.create(error) || !session.lib.load(options.pluginPath, error)) {
    return fail(error);
  }
  const std::vector<host::ParamInfo> params = host::listParameters(session.lib);
  // The per-style tables are for our plug-in: its first parameter is the style.
  if (params.empty() || params[kStyleParam].name != "Style" ||
      params[kStyleParam].options.empty()) {
    return fail("the plug-in shows no 'Style' option parameter");
  }
  std::vector<int> styles;
  std::vector<params::ParamValue> settings;
  if (!resolveStyles(options, params[kStyleParam], styles, error) ||
      !resolveParams(options.params, params, settings, error)) {
    return usageError(error);
  }
  if (options.traceChild) {
    const bool ok = runMarkedFrames(session.lib, styles, settings, options.traceFrames,
                                    options.traceSize, error);
    return ok ? 0 : fail(error);
  }

  host::Image loaded;
  if (!options.imagePath.empty() && !host::loadImage(options.imagePath, loaded, error)) {
    return fail(error);
  }
  printHeader(options);
  const host::Image* picture = loaded.rgba.empty() ? nullptr : &loaded;
  const int code = options.report == Report::Frames
                       ? runFrames(session, picture, options, styles, settings, params)
                       : runReport(session, picture, options, styles, settings,
                                   params[kStyleParam].options);
  if (code == 0 || options.report != Report::Frames) {
    std::printf("\ntotal time: %.1f s\n", wallSeconds() - started);
  }
  session.gl.destroy();
  session.lib.unload();
  return code;
}
