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

}  // namespace

// Per row and style, at the first size: a fresh instance of the breakdown build (the
// draw programs are built with the row's parts left out), the frame cost next to the copy.
bool runBreakdown(Session& session, const host::Image* loaded, const std::vector<int>& styles,
                  const std::vector<std::string>& names,
                  const std::vector<params::ParamValue>& settings, const Options& options,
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
  const Size size = options.sizes.front();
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
      for (const params::ParamValue& setting : settings) {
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

}  // namespace bench
