// pellux-bench's report: the frame cost tables, the CPU time per call, the GL calls per
// frame and the targets, printed from the figures the modes measured.
#include <algorithm>
#include <cstdio>

#include "bench.h"

namespace bench {

namespace {

// Each limit is compared by printTarget with a wall-time ratio, and a ratio at or below the limit
// prints PASS. kCallLimit is instead compared with the highest call count seen in any traced frame
// after frame 1.
constexpr double kDefaultStyleLimit = 5.0;  // x the copy at the reference size
constexpr double kWorstStyleLimit = 9.0;
constexpr double kMixZeroLimit = 1.1;
constexpr double kScalingLimit = 4.2;  // large size / reference size
constexpr int kCallLimit = 40;         // GL calls per frame

// One table: a row per style under the copy pass, "ms" and "x copy" per size.
void printCostTable(const std::vector<SizeFigures>& sizes, const std::vector<int>& styles,
                    const std::vector<std::string>& names, const std::string& rowTitle,
                    double CaseFigures::*figure) {
  std::printf("\n%-16s", "");
  for (const SizeFigures& s : sizes) std::printf("  %18s", sizeText(s.size).c_str());
  std::printf("\n%-16s", rowTitle.c_str());
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::printf("  %9s %8s %13s", "ms", "x copy", "spread");
  }
  // The copy row prints its own figure, a fixed 1.00 ratio and an empty spread, because every
  // style row's ratio is taken against this pass.
  std::printf("\n%-16s", "copy pass");
  for (const SizeFigures& s : sizes) std::printf("  %9.2f %8.2f %13s", s.copy.*figure, 1.0, "");
  std::printf("\n");
  // The member pointer picks both columns: passing wallMs shows wallRatio, and any other member,
  // such as processCpuMs, shows cpuRatio. The "ms" column always shows the figure passed in.
  const bool wall = figure == &CaseFigures::wallMs;
  // A picker function lets the style rows and the Mix 0 row share one format. The non-capturing
  // lambdas below convert to this function pointer, and pick must return a valid CaseFigures for
  // every size.
  const auto row = [&](const char* name, const CaseFigures* (*pick)(const SizeFigures&, std::size_t),
                       std::size_t k) {
    std::printf("%-16s", name);
    for (const SizeFigures& s : sizes) {
      const CaseFigures* c = pick(s, k);
      const Ratio& r = wall ? c->wallRatio : c->cpuRatio;
      std::printf("  %9.2f %8.2f %6.2f-%-6.2f", c->*figure, r.median, r.low, r.high);
    }
    std::printf("\n");
  };
  // names is indexed by the style number styles[k], but the figures are read at position k. Each
  // SizeFigures::styles must therefore run parallel to the styles list and hold at least
  // styles.size() entries.
  for (std::size_t k = 0; k < styles.size(); ++k) {
    row(names[styles[k]].c_str(),
        [](const SizeFigures& s, std::size_t at) { return &s.styles[at]; }, k);
  }
  // Only the first size is checked for mix-zero figures, yet the row then reads mixZero from every
  // size.
  if (!sizes.empty() && sizes.front().haveMixZero) {
    row("Mix 0", [](const SizeFigures& s, std::size_t) { return &s.mixZero; }, 0);
  }
}

// For example, (12, 12) gives "12" and (10, 14) gives "10-14".
std::string rangeText(int low, int high) {
  return low == high ? std::to_string(low) : std::to_string(low) + "-" + std::to_string(high);
}

// "name" or "name x n" per key, with the largest count any frame had.
std::string countsText(const std::vector<const FrameCalls*>& frames, bool queries) {
  // largest[key] inserts 0 the first time a key is seen, and std::map then lists the keys in
  // sorted order. For example, frames {A:1} and {A:2, B:1} give "A x2, B".
  std::map<std::string, int> largest;
  for (const FrameCalls* frame : frames) {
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

// One target line: the verdict is on wall time, as the target is stated; the ratio of the
// process CPU times beside it shows the figure without other work competing for the CPUs.
void printTarget(const std::string& what, const CaseFigures& measured, const CaseFigures& base,
                 double limit) {
  // A base of zero or less gives a ratio of 0.00 instead of a division. Since 0 is within any
  // positive limit, that line prints PASS.
  const auto ratio = [&](double CaseFigures::*figure) {
    return base.*figure > 0.0 ? measured.*figure / base.*figure : 0.0;
  };
  const double wall = ratio(&CaseFigures::wallMs);
  // Only the wall ratio decides PASS or MISS; the CPU-time ratio is printed for comparison only.
  std::printf("  %s: %.2fx (CPU time: %.2fx), limit %.1fx  %s\n", what.c_str(), wall,
              ratio(&CaseFigures::processCpuMs), limit, wall <= limit ? "PASS" : "MISS");
}
}  // namespace

void printFrameCosts(const std::vector<SizeFigures>& sizes, const std::vector<int>& styles,
                     const std::vector<std::string>& names, int warmups,
                     const std::string& rowTitle) {
  std::printf(
      "\n1. Frame cost: median wall time per frame, each frame finished with glFinish,\n"
      "   after %d warm-up frame(s) per case; 'x copy' = ratio to the passthrough copy\n"
      "   pass (one full-screen triangle sampling the input), timed alternately with the\n"
      "   plug-in's frames. Every case runs %d times, the list of cases over and over:\n"
      "   'x copy' is the median of its runs' ratios, 'spread' the lowest and highest.\n"
      "   Frames per case and run:",
      warmups, kRepeats);
  // The frame count can differ from size to size, so each size is listed with its own count.
  for (const SizeFigures& s : sizes) std::printf(" %d at %s;", s.frames, sizeText(s.size).c_str());
  std::printf("\n");
  printCostTable(sizes, styles, names, rowTitle, &CaseFigures::wallMs);
  std::printf(
      "\n1b. The same frames as CPU time of the whole process (the GL driver's worker\n"
      "    threads included): steadier than wall time when other work shares the CPUs.\n");
  // This is the same table again, with processCpuMs as both the figure and, through cpuRatio, the
  // ratio.
  printCostTable(sizes, styles, names, rowTitle, &CaseFigures::processCpuMs);
}

void printCpuTimes(const SizeFigures& figures, const std::vector<int>& styles,
                   const std::vector<std::string>& names, const std::string& rowTitle) {
  std::printf(
      "\n2. Plug-in CPU time per process call at %s: CPU time of the calling thread\n"
      "   around the frame's calls alone (host time, then process), before glFinish\n"
      "   (includes the GL driver's work on that thread), over the %d measured frames\n"
      "   per case.\n\n",
      sizeText(figures.size).c_str(), figures.frames);
  std::printf("%-16s  %10s  %10s\n", rowTitle.c_str(), "median us", "max us");
  for (std::size_t k = 0; k < styles.size(); ++k) {
    // figures.styles[k] is at the same position as styles[k], as in the cost tables.
    std::printf("%-16s  %10.1f  %10.1f\n", names[styles[k]].c_str(), figures.styles[k].callCpuUs,
                figures.styles[k].callCpuMaxUs);
  }
}

CallSummary printCallCounts(const std::vector<FrameCalls>& frames,
                            const std::vector<int>& styles, const std::vector<std::string>& names,
                            const Options& options, const std::string& rowTitle) {
  CallSummary summary;
  std::printf(
      "\n3. GL calls per process call, from an apitrace trace at %s: frames 2..%d of each\n"
      "   case; frame 1 is the first after the case's parameters were set.\n\n",
      sizeText(options.traceSize).c_str(), options.traceFrames);
  std::printf("%-16s  %7s  %9s  %8s  %-28s  %s\n", rowTitle.c_str(), "frame 1", "per frame", "uniforms",
              "queries per frame", "other calls");
  for (int style : styles) {
    // first stays -1, and is printed as -1, when no frame 1 was traced for this style.
    int first = -1;
    std::vector<const FrameCalls*> later;
    for (const FrameCalls& frame : frames) {
      if (frame.style != style) continue;
      // Frame 1 follows the change of parameters and is only shown on its own. Only frames 2 and
      // later feed the ranges and the summary.
      if (frame.frame == 1)
        first = frame.calls;
      else
        later.push_back(&frame);
    }
    // A style with only frame 1 traced is counted here and left out of the summary's ranges and
    // flags.
    if (later.empty()) {
      std::printf("%-16s  %7d  (no later frames traced)\n", names[style].c_str(), first);
      ++summary.stylesWithoutFrames;
      continue;
    }
    // The low values start at INT_MAX and the high ones at 0, so the first later frame sets all
    // four. `later` is non-empty at this point.
    int lowCalls = INT_MAX, highCalls = 0, lowUniforms = INT_MAX, highUniforms = 0;
    for (const FrameCalls* frame : later) {
      lowCalls = std::min(lowCalls, frame->calls);
      highCalls = std::max(highCalls, frame->calls);
      lowUniforms = std::min(lowUniforms, frame->uniformSetters);
      highUniforms = std::max(highUniforms, frame->uniformSetters);
      for (const auto& query : frame->queries) {
        // The query flag survives only if every query in every later frame is the viewport query
        // with a count of exactly 1. Together with the check for an empty query list below, it
        // means exactly one viewport query per frame.
        if (query.first != "glGetIntegerv(GL_VIEWPORT)" || query.second != 1) {
          summary.onlyViewportQuery = false;
        }
      }
      if (frame->queries.empty()) summary.onlyViewportQuery = false;
      // Any entry in `others` clears noOtherCalls; the targets report it as calls outside the
      // expected set.
      if (!frame->others.empty()) summary.noOtherCalls = false;
    }
    // measured becomes true once any style had later frames; printTargets prints the call lines
    // only then.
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

// Sizes match on width and height. nullptr means the run did not include that size, which
// printTargets reports as not measured.
const SizeFigures* findSize(const std::vector<SizeFigures>& sizes, Size size) {
  for (const SizeFigures& s : sizes) {
    if (s.size.width == size.width && s.size.height == size.height) return &s;
  }
  return nullptr;
}

void printTargets(const std::vector<SizeFigures>& sizes, const std::vector<int>& styles,
                  const std::vector<std::string>& names, int defaultStyle, bool defaults,
                  const CallSummary* calls) {
  // The targets are stated for the default parameters; with --param they are only a guide.
  const std::string parameters = defaults ? "default parameters" : "parameters as set";
  std::printf("\n4. Targets (figures, not assertions)\n\n");
  const SizeFigures* reference = findSize(sizes, kReferenceSize);
  const SizeFigures* large = findSize(sizes, kLargeSize);
  // defaultAt is the default style's position in the styles list, used to read figures, while
  // names is indexed by defaultStyle itself. When the default is absent, defaultAt equals
  // styles.size(), and haveDefault keeps it from being used.
  const auto position = std::find(styles.begin(), styles.end(), defaultStyle);
  const std::size_t defaultAt = static_cast<std::size_t>(position - styles.begin());
  const bool haveDefault = position != styles.end();
  const std::string ref = sizeText(kReferenceSize), big = sizeText(kLargeSize);

  // The checks on empty styles matter because the worst-style searches start at index 0.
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
    // The most expensive style is the one with the highest wall ms at the reference size, and a
    // tie keeps the earlier style. For example, 1.0, 3.0, 3.0 picks k = 1.
    std::size_t worst = 0;
    for (std::size_t k = 1; k < styles.size(); ++k) {
      if (reference->styles[k].wallMs > reference->styles[worst].wallMs) worst = k;
    }
    printTarget(ref + ", most expensive style (" + names[styles[worst]] + ") / copy",
                reference->styles[worst], reference->copy, kWorstStyleLimit);
    // The Mix 0 line is labelled with the first listed style.
    if (reference->haveMixZero) {
      printTarget(ref + ", Mix 0 (" + names[styles.front()] + ") / copy", reference->mixZero,
                  reference->copy, kMixZeroLimit);
    }
  }

  if (!reference || !large || styles.empty()) {
    std::printf("  %s against %s: not measured in this run\n", big.c_str(), ref.c_str());
  } else {
    // Scaling compares the same style at the two sizes, not each size against the copy pass.
    if (haveDefault) {
      printTarget(big + " / " + ref + ", " + parameters + " (" + names[defaultStyle] + ")",
                  large->styles[defaultAt], reference->styles[defaultAt], kScalingLimit);
    }
    // The pick is by ratio, not by cost. A style at 2.0 / 0.5 = 4.0 wins over one at 6.0 / 2.0 =
    // 3.0, even though the second is slower.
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

  // calls may be null, and the call lines appear only when some style had frames after frame 1
  // traced.
  if (calls && calls->measured) {
    // The verdict uses highCalls, the most calls in any later frame of any style.
    std::printf("  GL calls per frame: %s, limit %d  %s\n",
                rangeText(calls->lowCalls, calls->highCalls).c_str(), kCallLimit,
                calls->highCalls <= kCallLimit ? "PASS" : "MISS");
    std::printf("  uniform setters per frame: %s\n",
                rangeText(calls->lowUniforms, calls->highUniforms).c_str());
    std::printf("  queries: one glGetIntegerv(GL_VIEWPORT) per frame and nothing else  %s\n",
                calls->onlyViewportQuery ? "PASS" : "MISS");
    // This line gives no verdict; it reports only whether any frame made a call outside the
    // expected set.
    std::printf("  calls outside the expected set: %s\n", calls->noOtherCalls ? "none" : "some");
    if (calls->stylesWithoutFrames > 0) {
      std::printf("  styles without traced frames: %d\n", calls->stylesWithoutFrames);
    }
  }
}

}  // namespace bench
