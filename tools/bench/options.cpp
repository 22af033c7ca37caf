// pellux-bench's command line: its flags, and the styles and parameters they name.
#include <algorithm>

#include "bench.h"
#include "tools/common/command_line.h"
#include "tools/common/rules.h"
#include "tools/common/text.h"

namespace bench {

namespace {

using tooltext::lowerCase;
using tooltext::trimmed;

// Splits at every comma and trims each item; empty items are kept, e.g. "a, b," gives "a", "b", ""
// and an empty text gives one empty item, since the loop runs while from is at most the text's
// length.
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

// Text longer than 9 characters is refused before parsing, so any accepted value fits in an int;
// both bounds are inclusive, and out is written only on success.
bool parseCount(const std::string& text, int low, int high, int& out) {
  long long value = 0;
  if (text.size() > 9 || !tooltext::parseWhole(text, value) || value < low || value > high) {
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

// One bad item fails the whole list; the parser's own message is dropped because parseOptions
// reports one message of its own for any bad list.
bool parseSizes(const std::string& text, std::vector<Size>& out) {
  out.clear();
  std::string ignored;
  for (const std::string& item : splitList(text)) {
    Size size;
    if (!cmdline::parseSize(item, "--sizes", size.width, size.height, ignored)) return false;
    out.push_back(size);
  }
  return !out.empty();
}

// --live's input kinds.
bool parseInputs(const std::string& text, std::vector<std::string>& out) {
  // Kinds are matched without regard to case and stored lower-cased; duplicates are kept.
  out.clear();
  for (const std::string& item : splitList(text)) {
    const std::string kind = lowerCase(item);
    if (kind != "exact" && kind != "padded" && kind != "mipmapped") return false;
    out.push_back(kind);
  }
  return !out.empty();
}

// --breakdown, --scale or --live: a report of its own, without the call count.
bool report(Report kind, Options& options) {
  // Picking a report of its own also turns the GL call count off; it always returns true, as the
  // flag takes no value to check.
  options.report = kind;
  options.trace = TraceMode::Off;
  return true;
}

// The table of flags, each with where its value goes: `o`, or the size list and the quick
// run, which parseOptions settles after every flag.
cmdline::Command command(Options& o, std::string& sizes, bool& quick) {
  // The handlers capture o, sizes and quick by reference, so the returned Command is used only
  // while those live; usageText and usageError build it over throwaway locals just for its text.
  return {
      "pellux-bench",
      "[options]",
      "What one frame of the built plug-in costs on the headless context, per style and output\n"
      "size, next to a passthrough copy measured in the same run; the plug-in's own CPU time per\n"
      "process call; the GL calls it makes per frame, counted under apitrace; and the GL state a\n"
      "process call leaves changed. Figures, not assertions: the exit status says only whether\n"
      "everything ran.\n"
      "Any other FFGL effect, mixer (given a second input, the test card) or source (given no\n"
      "input) is timed the same way with its parameters as set; the per-style table, the\n"
      "breakdown and the instance table are made for this project's effect and left out.\n"
      "--live measures instead the stalls a host meets (instantiation, the first frames, a\n"
      "change of an option, a resize, a churn on two threads), each in a fresh process with\n"
      "an empty shader cache, for any plug-in.",
      {{"Options",
        {{"--plugin", "PATH",
          "the plug-in file (default: the one built with this tree); with\n"
          "--live, repeatable: each build measured in turn",
          [&o](const std::string& v, std::string&) {
            // The first --plugin also becomes pluginPath, replacing any built-in default since the
            // list starts empty; later ones are only added to the list.
            if (o.pluginPaths.empty()) o.pluginPath = v;
            o.pluginPaths.push_back(v);
            return true;
          }},
         {"--size, --sizes", "WxH,...",
          "output sizes (default 1280x720,1920x1080,3840x2160; 1280x720 for\n"
          "--live)",
          [&o, &sizes](const std::string& v, std::string&) {
            // Kept as text and parsed only after every flag, because --quick and the report modes
            // change the default list.
            sizes = v;
            o.sizesGiven = true;
            return true;
          }},
         {"--frames", "N", "measured frames per case (default 7, 5 above 1920x1080)",
          [&o](const std::string& v, std::string& e) {
            // A count from 1 to 10000; with no --frames, frames stays at 0 and framesFor picks one
            // per size.
            if (parseCount(v, 1, 10000, o.frames)) return true;
            e = "--frames needs a count from 1 to 10000";
            return false;
          }},
         {"--warmup", "N", "unmeasured frames before each case (default 1)",
          [&o](const std::string& v, std::string& e) {
            if (parseCount(v, 0, 1000, o.warmups)) return true;
            e = "--warmup needs a count from 0 to 1000";
            return false;
          }},
         {"--styles", "LIST",
          "'all', or style numbers or names separated by commas (this\n"
          "project's effect only)",
          [&o](const std::string& v, std::string&) {
            o.styles = v;
            o.stylesGiven = true;
            return true;
          }},
         {"--image", "PATH",
          "input picture (PNG/JPEG) scaled to each size, instead of the\n"
          "generated one",
          cmdline::store(o.imagePath)},
         {"--param, --set", "NAME=VALUE",
          "set a parameter (host name or index; an option by its name or\n"
          "number) in every instance; repeatable. Default: all at defaults",
          [&o](const std::string& v, std::string&) {
            o.params.push_back(v);
            return true;
          }},
         {"--breakdown", "",
          "only the cost of the draw pass's parts: the same frames from a\n"
          "build whose draw pass leaves parts out, at the first size\n"
          "(default 1920x1080; styles default: the plug-in's default style\n"
          "and its last one)",
          [&o](const std::string&, std::string&) { return report(Report::Breakdown, o); }},
         {"--scale", "",
          "only the instance table at the first size (default 1920x1080):\n"
          "1, 4 and 16 instances, instantiate time, memory per instance,\n"
          "first frame after a style or colour-mode change",
          [&o](const std::string&, std::string&) { return report(Report::Scale, o); }},
         {"--live", "",
          "only what a host feels, at the first size: each measurement in\n"
          "a child process with Mesa's shader cache off; the first\n"
          "instantiate and its frames, each option of each option\n"
          "parameter, a resize, instantiation again, and a churn. Each\n"
          "call over a steady frame of the same settings",
          [&o](const std::string&, std::string&) { return report(Report::Live, o); }},
         {"--input", "LIST",
          "--live: the host's input texture, one or more of: exact (RGBA8\n"
          "of the output size, one level), padded (the picture in a texture\n"
          "whose sides are powers of two), mipmapped (a full mip chain);\n"
          "default exact,padded",
          [&o](const std::string& v, std::string& e) {
            if (parseInputs(v, o.liveInputs)) return true;
            e = "--input wants exact, padded or mipmapped, or several separated by commas";
            return false;
          }},
         {"--churn", "N",
          "--live: instantiate, frame, release cycles per thread in the\n"
          "churn of two threads (default 20)",
          [&o](const std::string& v, std::string& e) {
            if (parseCount(v, 1, 1000000, o.churnCycles)) return true;
            e = "--churn needs a count from 1 to 1000000";
            return false;
          }},
         {"--trace-calls", "", "only count the GL calls per frame (under apitrace)",
          cmdline::setTo(o.trace, TraceMode::Only)},
         {"--no-trace", "", "skip counting the GL calls",
          cmdline::setTo(o.trace, TraceMode::Off)},
         {"--quick", "", "one frame per case at 64x36 and 128x72 (smoke test)",
          cmdline::raise(quick)},
         {"-h, --help", "", "this text",
          cmdline::raise(o.help)}},
        ""},
       // Not shown: the run of this program under apitrace, and one measurement of --live in
       // a child.
       {"", {{"--trace-child", "", "", cmdline::raise(o.traceChild)},
             {"--live-child", "WHAT", "", cmdline::store(o.liveChild)}}, ""}},
      "",
      nullptr};  // no argument without a flag
}

}  // namespace

// Built over throwaway state, so printing the help touches no real options.
std::string usageText() {
  Options unused;
  std::string sizes;
  bool quick = false;
  return cmdline::helpText(command(unused, sizes, quick));
}

// Same throwaway state as usageText, so the error message comes with the same usage text.
int usageError(const std::string& message) {
  Options unused;
  std::string sizes;
  bool quick = false;
  return cmdline::usageError(command(unused, sizes, quick), message);
}

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
#ifdef PELLUX_PLUGIN_PATH
  options.pluginPath = PELLUX_PLUGIN_PATH;
#endif
  // The default sizes, replaced by --sizes, --quick or a report's own default below.
  std::string sizes = "1280x720,1920x1080,3840x2160";
  bool quick = false;
  if (!cmdline::parse(command(options, sizes, quick), args, error)) return false;
  if (options.help) return true;
  // --quick replaces any --sizes with two small ones and forces warm-ups to 0, while a given
  // --frames count is kept.
  if (quick) {
    sizes = "64x36,128x72";
    if (options.frames == 0) options.frames = 1;
    options.warmups = 0;
    options.traceFrames = 2;
    options.traceSize = {64, 36};
  }
  // A report mode's own default size applies only when no --sizes was given: --live measures at
  // 1280x720, --scale and --breakdown at 1920x1080.
  if (options.report != Report::Frames && !options.sizesGiven) {
    sizes = options.report == Report::Live ? "1280x720" : "1920x1080";
  }
  if (!parseSizes(sizes, options.sizes)) {
    error = "--sizes wants WxH items separated by commas, each side 1 to " +
            std::to_string(toolrules::kMaxSide);
    return false;
  }
  // main's countCalls passes the child --frames and --sizes set to traceFrames and traceSize, so
  // here the child recovers both from those flags.
  if (options.traceChild) {
    // Under apitrace: --frames is the traced frame count, the first size the traced size.
    if (options.frames > 0) options.traceFrames = options.frames;
    options.traceSize = options.sizes.front();
  }
  // Empty only when no plug-in path was built in and no --plugin was given.
  if (options.pluginPath.empty()) {
    error = "no plug-in file: give --plugin PATH";
    return false;
  }
  // After this pluginPaths is never empty, so --live can walk the list even with one plug-in.
  if (options.pluginPaths.empty()) options.pluginPaths.push_back(options.pluginPath);
  if (options.pluginPaths.size() > 1 && options.report != Report::Live) {
    error = "--plugin is given once, except with --live";
    return false;
  }
  // --live's inputs default to exact and padded when --input was not given.
  if (options.liveInputs.empty()) options.liveInputs = {"exact", "padded"};
  return true;
}

// Turns --styles into option indices of the Style parameter, in the order given.
bool resolveStyles(const Options& options, const host::ParamInfo& style, std::vector<int>& out,
                   std::string& error) {
  const int count = static_cast<int>(style.options.size());
  out.clear();
  // --breakdown without --styles takes the default style and the last one: with 6 options and a
  // default of 2 this gives {2, 5}, and a default that already is the last gives just that one.
  if (!options.stylesGiven && options.report == Report::Breakdown) {
    // The default style and the last one, as the plug-in lists them.
    out.push_back(static_cast<int>(params::nearestOption(style, style.defaultValue)));
    if (count - 1 != out.front()) out.push_back(count - 1);
    return true;
  }
  // "all", in any case and with spaces around it, takes every option in order.
  if (lowerCase(trimmed(options.styles)) == "all") {
    for (int s = 0; s < count; ++s) out.push_back(s);
    return true;
  }
  for (const std::string& item : splitList(options.styles)) {
    int index = -1;
    std::size_t named = 0;
    // An item is first read as an index in range, then looked up as an option name; an
    // out-of-range number such as "7" of 5 styles falls through to the name lookup, and index
    // stays -1 when neither matches. Duplicates are kept and measured twice.
    if (!parseCount(item, 0, count - 1, index) && params::findOption(style, item, named)) {
      index = static_cast<int>(named);
    }
    if (index < 0) {
      error = "unknown style " + tooltext::quotedName(item) + params::didYouMean(item, style.options);
      return false;
    }
    out.push_back(index);
  }
  return true;
}

bool resolveParams(const std::vector<std::string>& items,
                   const std::vector<host::ParamInfo>& params, bool hasStyles,
                   std::vector<params::ParamValue>& out, std::string& error) {
  out.clear();
  for (const std::string& item : items) {
    // The name is the text before the first '='; an item without '=' takes the whole text as its
    // name and an empty value.
    const std::size_t equals = item.find('=');
    std::string name = trimmed(item.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : trimmed(item.substr(equals + 1));
    int index = -1;
    // A name that reads as an in-range index is replaced by that parameter's name, so "3=0.5" and
    // the name of parameter 3 take the same route below.
    if (parseCount(name, 0, static_cast<int>(params.size()) - 1, index)) {
      name = params[static_cast<std::size_t>(index)].name;
    }
    const host::ParamInfo* param = params::findByName(params, name);
    // Only for our effect: its style is chosen with --styles, so setting it through --set is
    // refused.
    if (hasStyles && param && param->index == kStyleParam) {
      error = "--set " + item + ": the style is chosen with --styles";
      return false;
    }
    std::vector<params::ParamValue> values;
    // Each item is resolved alone, so an error can name the item it came from; its values are
    // appended in the order the items were given.
    if (!params::resolveSettings({{name, value}}, params, values, error)) {
      error = "--set " + item + ": " + error;
      return false;
    }
    out.insert(out.end(), values.begin(), values.end());
  }
  return true;
}

// A --frames count wins at every size; otherwise a size with more pixels than kReferenceSize gets
// 5 frames and one with the same or fewer gets 7, e.g. 3840x2160 is 8,294,400 pixels, four times
// 1920x1080.
int framesFor(const Options& options, Size size) {
  if (options.frames > 0) return options.frames;
  const long long pixels = static_cast<long long>(size.width) * size.height;
  return pixels > static_cast<long long>(kReferenceSize.width) * kReferenceSize.height ? 5 : 7;
}

}  // namespace bench
