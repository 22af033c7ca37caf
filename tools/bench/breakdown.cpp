// pellux-bench --breakdown: the same frames from a build of the plug-in whose draw pass
// leaves parts out (made for measuring only), so the next person sees where the time goes.
#include <cstdio>
#include <cstdlib>

#include "bench.h"

namespace bench {

namespace {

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

// One row of the table at `size`: each style in a fresh instance of the breakdown build
// (its draw programs are built as PELLUX_BREAKDOWN_CUTS says), its CPU time over the copy
// pass's, printed as it comes.
bool measureRow(const host::PluginSession& cut, const Session& session, const Stage& stage,
                Size size, const std::vector<int>& styles,
                const std::vector<params::ParamValue>& settings, const Options& options,
                std::vector<double>& cpuRatios, std::string& error) {
  for (int style : styles) {
    host::Instance instance;
    if (!instantiateWith(cut.lib, size, session.hosted.params, settings, instance, error)) {
      error = "the breakdown build refused an instance";
      return false;
    }
    instance.setFloat(kStyleParam, static_cast<float>(style));
    std::vector<FrameTime> copyFrames;
    CaseFigures figures;
    const bool ok = measureCase(cut.facts, session.copy, instance, stage, framesFor(options, size),
                                options.warmups, copyFrames, figures);
    instance.deinstantiate();
    if (!ok) {
      error = "a process call of the breakdown build failed";
      return false;
    }
    const CaseFigures copy = medians(copyFrames);
    cpuRatios.push_back(figures.processCpuMs / copy.processCpuMs);
    std::printf("  %9.2fx (%6.2fx)", cpuRatios.back(), figures.wallMs / copy.wallMs);
    std::fflush(stdout);
  }
  return true;
}

}  // namespace

// Per row and style, at the first size: a fresh instance of the breakdown build (the
// draw programs are built with the row's parts left out), the frame cost next to the copy.
bool runBreakdown(Session& session, const host::Image* loaded, const std::vector<int>& styles,
                  const std::vector<std::string>& names,
                  const std::vector<params::ParamValue>& settings, const Options& options,
                  std::string& error) {
  host::PluginSession cut;
#ifdef PELLUX_BREAKDOWN_PLUGIN_PATH
  const std::string cutPath = PELLUX_BREAKDOWN_PLUGIN_PATH;
#else
  const std::string cutPath;
#endif
  if (cutPath.empty() || cut.open(cutPath, printPluginLog, error) != host::OpenFault::None) {
    error = "--breakdown needs the breakdown build of the plug-in" +
            (error.empty() ? std::string() : ": " + error);
    return false;
  }
  const Size size = options.sizes.front();
  Stage stage;
  bool ok = stage.create(loaded, size, error);
  std::printf(
      "\nBreakdown at %s: the draw pass built with parts left out (a plug-in build for\n"
      "measuring only), %d frames per case after %d warm-up; median CPU time of the process\n"
      "per frame as a multiple of the copy pass in the same run (wall time in brackets).\n"
      "The examined lines are 2K + 1 per pixel, K being the style's reach.\n\n",
      sizeText(size).c_str(), framesFor(options, size), options.warmups);
  std::printf("%-38s", "draw pass");
  for (int style : styles) std::printf("  %20s", names[style].c_str());
  std::printf("\n");
  std::vector<std::vector<double>> cpuRatios;
  for (const BreakdownRow& row : kBreakdownRows) {
    if (!ok) break;
    setenv("PELLUX_BREAKDOWN_CUTS", row.cuts, 1);
    std::printf("%-38s", row.what);
    cpuRatios.emplace_back();
    ok = measureRow(cut, session, stage, size, styles, settings, options, cpuRatios.back(), error);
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
  cut.close();
  return ok;
}

}  // namespace bench
