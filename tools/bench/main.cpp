// pellux-bench: what one frame of the built plug-in costs on the headless context, per style
// and output size, next to a passthrough copy measured in the same run; the plug-in's own
// CPU time per process call; the GL calls it makes per frame, counted under apitrace; and
// the GL state it leaves. Another effect, mixer or source gets the same figures for its
// parameters as set, without the tables made for our effect's styles. --live times the
// stalls a host meets instead, each measurement in a child process of this program.
// Figures, not assertions: the exit status says only whether everything ran.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench.h"
#include "tools/common/crash_guard.h"
#include "tools/common/executable.h"
#include "tools/common/rules.h"
#include "tools/common/text.h"

namespace {

using namespace bench;

const char* const kMixParamName = "Mix";

int fail(const std::string& message) {
  std::fprintf(stderr, "pellux-bench: %s\n", message.c_str());
  return toolrules::kExitFailure;
}

// What was measured with what, before the tables.
void printHeader(const Options& options, const PluginFacts& plugin) {
  std::printf("pellux-bench: %s\n", options.pluginPath.c_str());
  const int inputs = plugin.inputs();
  std::printf("plug-in: %s (identifier %s), %s; timed with %s\n",
              tooltext::quotedName(plugin.name).c_str(),
              tooltext::quotedName(plugin.identifier).c_str(), typeWithArticle(plugin.type).c_str(),
              inputs == 0   ? "no input"
              : inputs == 1 ? "one input"
                            : "two inputs (the picture, then the test card)");
  std::printf("renderer: %s; %ld CPU(s); LP_NUM_THREADS=%s\n", rendererDescription().c_str(),
              sysconf(_SC_NPROCESSORS_ONLN),
              std::getenv("LP_NUM_THREADS") ? std::getenv("LP_NUM_THREADS") : "(unset)");
  std::string changed;
  for (const std::string& item : options.params) changed += (changed.empty() ? "" : ", ") + item;
  const std::string notStyle = plugin.ours ? " but the style" : "";
  std::printf("input: %s; PELLUX_FIXED_DT=%s\nparameters: %s\n",
              options.imagePath.empty() ? "generated picture (gradients and shapes)"
                                        : options.imagePath.c_str(),
              std::getenv("PELLUX_FIXED_DT"),
              changed.empty() ? ("all at their defaults" + notStyle).c_str()
                              : ("defaults" + notStyle + " and " + changed).c_str());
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
bool countCalls(const Options& options, bool ours, const std::vector<int>& styles,
                const std::vector<std::string>& names, const std::string& rowTitle,
                CallSummary& calls) {
  std::vector<std::string> childArguments = {
      "--trace-child", "--plugin", options.pluginPath, "--frames",
      std::to_string(options.traceFrames), "--sizes", sizeText(options.traceSize)};
  if (ours) {
    std::string list;
    for (int style : styles) list += (list.empty() ? "" : ",") + std::to_string(style);
    childArguments.insert(childArguments.end(), {"--styles", list});
  }
  for (const std::string& item : options.params) {
    childArguments.push_back("--set");
    childArguments.push_back(item);
  }
  std::vector<FrameCalls> frames;
  bool missing = false;
  std::string incomplete, error;
  if (traceCalls(tooltext::executablePath(), childArguments, frames, incomplete, missing,
                 error)) {
    calls = printCallCounts(frames, styles, names, options, rowTitle);
    if (!incomplete.empty()) {
      std::printf("   The count is incomplete: %s.\n", incomplete.c_str());
    }
  } else if (missing && options.trace == TraceMode::Also) {
    std::printf("\n3. GL calls per frame: skipped, %s\n", error.c_str());
  } else {
    fail("counting GL calls: " + error);
    return false;
  }
  return true;
}

// The per-style tables at every size, the GL calls, the GL state left and the targets; for
// another plug-in, one row of its parameters as set, and no targets. Exit code.
int runFrames(Session& session, const host::Image* loaded, const Options& options,
              const std::vector<int>& styles, const std::vector<params::ParamValue>& settings,
              const std::vector<host::ParamInfo>& params) {
  const bool ours = session.plugin.ours;
  const std::vector<std::string> names =
      ours ? params[kStyleParam].options
           : std::vector<std::string>{tooltext::printable(session.plugin.name)};
  const std::string rowTitle = ours ? "style" : "plug-in";
  const int mixParam = ours ? mixParamOf(params, settings) : -1;
  std::vector<SizeFigures> sizes;
  std::string error;
  if (options.trace != TraceMode::Only) {
    if (!session.copy.create(error)) return fail(error);
    for (Size size : options.sizes) {
      SizeFigures figures;
      const bool ok =
          measureSize(session, loaded, size, styles, settings, mixParam, options, figures, error);
      if (!ok) {
        session.copy.release();
        return fail(error);
      }
      sizes.push_back(figures);
    }
    session.copy.release();
    printFrameCosts(sizes, styles, names, options.warmups, rowTitle);
    const SizeFigures* cpuAt = findSize(sizes, kReferenceSize);
    printCpuTimes(cpuAt ? *cpuAt : sizes.front(), styles, names, rowTitle);
  }
  CallSummary calls;
  if (options.trace != TraceMode::Off &&
      !countCalls(options, ours, styles, names, rowTitle, calls)) {
    return toolrules::kExitFailure;
  }
  std::vector<params::ParamValue> stateSettings = settings;
  if (ours) stateSettings.push_back({kStyleParam, static_cast<float>(styles.front())});
  if (!printStateLeft(session, stateSettings, options, error)) return fail(error);
  if (!ours) {
    std::printf("\n%s\n", leftOutLine(session.plugin).c_str());
    return 0;
  }
  const host::ParamInfo& style = params[kStyleParam];
  const int defaultStyle = static_cast<int>(params::nearestOption(style, style.defaultValue));
  printTargets(sizes, styles, names, defaultStyle, settings.empty(), &calls);
  return 0;
}

// --breakdown or --scale, for our effect only. Exit code.
int runReport(Session& session, const host::Image* loaded, const Options& options,
              const std::vector<int>& styles, const std::vector<params::ParamValue>& settings,
              const std::vector<host::ParamInfo>& params) {
  std::string error;
  const std::vector<std::string>& names = params[kStyleParam].options;
  const bool ok = session.copy.create(error) &&
                  (options.report == Report::Breakdown
                       ? runBreakdown(session, loaded, styles, names, settings, options, error)
                       : runScale(session, loaded, styles, params, settings, options, error));
  if (!ok) fail(error);
  session.copy.release();
  return ok ? toolrules::kExitOk : toolrules::kExitFailure;
}

}  // namespace

int main(int argc, char** argv) {
  crashguard::install("pellux-bench");
  Options options;
  std::string error;
  if (!parseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    return usageError(error);
  }
  if (options.help) {
    std::fputs(usageText().c_str(), stdout);
    return 0;
  }
  // Every frame advances the plug-in's clock by the same step, so runs draw the same frames;
  // --live measures a live host, which sets none.
  const bool live = options.report == Report::Live || !options.liveChild.empty();
  if (!live) setenv("PELLUX_FIXED_DT", "0.0166667", 0);
  const double started = wallSeconds();

  // The traced run routes the plug-in's own GL lookups, so that the trace holds its calls
  // whichever way it loads GL.
  if (options.traceChild) glcalls::routeLookups();
  Session session;
  const bool context = session.gl.create(error);
  if (context) session.initialGl = host::readGlState();
  if (!context ||
      session.hosted.open(options.pluginPath, printPluginLog, error) != host::OpenFault::None ||
      !takePluginFacts(session.hosted, session.plugin, error)) {
    session.hosted.close();
    return fail(error);
  }
  const std::vector<host::ParamInfo>& params = session.hosted.params;
  const bool ours = session.plugin.ours;
  // The per-style tables are for our effect: its first parameter is the style.
  if (ours && (params.empty() || params[kStyleParam].name != "Style" ||
               params[kStyleParam].options.empty())) {
    return fail("the plug-in has our effect's identifier but no 'Style' option parameter first");
  }
  const bool ourReport = options.report == Report::Scale || options.report == Report::Breakdown;
  if (!ours && (options.stylesGiven || ourReport)) {
    const std::string what = options.stylesGiven ? "--styles chooses among"
                             : options.report == Report::Scale ? "--scale measures"
                                                               : "--breakdown measures";
    return usageError(what + " this project's effect's styles; " +
                      tooltext::quotedName(session.plugin.name) + " is another plug-in");
  }
  std::vector<int> styles = {0};  // another plug-in: its one case
  std::vector<params::ParamValue> settings;
  if ((ours && !resolveStyles(options, params[kStyleParam], styles, error)) ||
      !resolveParams(options.params, params, ours, settings, error)) {
    return usageError(error);
  }
  if (options.traceChild) {
    const bool ok = runMarkedFrames(session, styles, settings, options.traceFrames,
                                    options.traceSize, error);
    return ok ? 0 : fail(error);
  }

  host::Image loaded;
  if (!options.imagePath.empty() && !host::loadImage(options.imagePath, loaded, error)) {
    return fail(error);
  }
  const host::Image* picture = loaded.rgba.empty() ? nullptr : &loaded;
  if (!options.liveChild.empty()) {
    const bool ok = runLiveChild(session, picture, options, settings, error);
    session.hosted.close();
    session.gl.destroy();
    return ok ? 0 : fail(error);
  }
  printHeader(options, session.plugin);
  const int code = options.report == Report::Frames ? runFrames(session, picture, options, styles,
                                                                settings, params)
                   : options.report == Report::Live ? runLive(session, options)
                                                    : runReport(session, picture, options, styles,
                                                                settings, params);
  if (code == 0 || options.report != Report::Frames) {
    std::printf("\ntotal time: %.1f s\n", wallSeconds() - started);
  }
  session.hosted.close();
  session.gl.destroy();
  return code;
}
