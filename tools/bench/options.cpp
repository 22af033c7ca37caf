// pellux-bench's command line: its flags, and the styles and parameters they name.
#include <algorithm>

#include "bench.h"
#include "tools/common/command_line.h"
#include "tools/common/text.h"

namespace bench {

namespace {

using tooltext::lowerCase;
using tooltext::trimmed;

const cmdline::Command& command() {
  static const cmdline::Command table = {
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
          "--live, repeatable: each build measured in turn"},
         {"--size, --sizes", "WxH,...",
          "output sizes (default 1280x720,1920x1080,3840x2160; 1280x720 for\n"
          "--live)"},
         {"--frames", "N", "measured frames per case (default 7, 5 above 1920x1080)"},
         {"--warmup", "N", "unmeasured frames before each case (default 1)"},
         {"--styles", "LIST",
          "'all', or style numbers or names separated by commas (this\n"
          "project's effect only)"},
         {"--image", "PATH",
          "input picture (PNG/JPEG) scaled to each size, instead of the\n"
          "generated one"},
         {"--param, --set", "NAME=VALUE",
          "set a parameter (host name or index; an option by its name or\n"
          "number) in every instance; repeatable. Default: all at defaults"},
         {"--breakdown", "",
          "only the cost of the draw pass's parts: the same frames from a\n"
          "build whose draw pass leaves parts out, at the first size\n"
          "(default 1920x1080; styles default: the plug-in's default style\n"
          "and its last one)"},
         {"--scale", "",
          "only the instance table at the first size (default 1920x1080):\n"
          "1, 4 and 16 instances, instantiate time, memory per instance,\n"
          "first frame after a style or colour-mode change"},
         {"--live", "",
          "only what a host feels, at the first size: each measurement in\n"
          "a child process with Mesa's shader cache off; the first\n"
          "instantiate and its frames, each option of each option\n"
          "parameter, a resize, instantiation again, and a churn. Each\n"
          "call over a steady frame of the same settings"},
         {"--input", "LIST",
          "--live: the host's input texture, one or more of: exact (RGBA8\n"
          "of the output size, one level), padded (the picture in a texture\n"
          "whose sides are powers of two), mipmapped (a full mip chain);\n"
          "default exact,padded"},
         {"--churn", "N",
          "--live: instantiate, frame, release cycles per thread in the\n"
          "churn of two threads (default 20)"},
         {"--trace-calls", "", "only count the GL calls per frame (under apitrace)"},
         {"--no-trace", "", "skip counting the GL calls"},
         {"--quick", "", "one frame per case at 64x36 and 128x72 (smoke test)"},
         {"-h, --help", "", "this text"}},
        ""},
       // Not shown: the run of this program under apitrace.
       // and one measurement of --live in a child.
       {"", {{"--trace-child", "", ""}, {"--live-child", "WHAT", ""}}, ""}},
      ""};
  return table;
}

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
  long long value = 0;
  if (text.size() > 9 || !tooltext::parseWhole(text, value) || value < low || value > high) {
    return false;
  }
  out = static_cast<int>(value);
  return true;
}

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
  out.clear();
  for (const std::string& item : splitList(text)) {
    const std::string kind = lowerCase(item);
    if (kind != "exact" && kind != "padded" && kind != "mipmapped") return false;
    out.push_back(kind);
  }
  return !out.empty();
}

// One argument into the options; false with a message.
bool take(const cmdline::Argument& arg, Options& options, std::string& sizes, bool& quick,
          std::string& error) {
  const std::string& flag = arg.flag;
  const std::string& value = arg.value;
  if (flag.empty()) {
    error = "unexpected argument " + tooltext::quotedName(value) + "; see --help";
    return false;
  }
  if (flag == "--help") options.help = true;
  if (flag == "--quick") quick = true;
  if (flag == "--breakdown" || flag == "--scale" || flag == "--live") {
    options.report = flag == "--scale"  ? Report::Scale
                     : flag == "--live" ? Report::Live
                                        : Report::Breakdown;
    options.trace = TraceMode::Off;
  }
  if (flag == "--trace-calls") options.trace = TraceMode::Only;
  if (flag == "--no-trace") options.trace = TraceMode::Off;
  if (flag == "--trace-child") options.traceChild = true;
  if (flag == "--live-child") options.liveChild = value;
  if (flag == "--plugin") {
    if (options.pluginPaths.empty()) options.pluginPath = value;
    options.pluginPaths.push_back(value);
  }
  if (flag == "--input" && !parseInputs(value, options.liveInputs)) {
    error = "--input wants exact, padded or mipmapped, or several separated by commas";
    return false;
  }
  if (flag == "--image") options.imagePath = value;
  if (flag == "--set") options.params.push_back(value);
  if (flag == "--sizes") {
    sizes = value;
    options.sizesGiven = true;
  }
  if (flag == "--styles") {
    options.styles = value;
    options.stylesGiven = true;
  }
  if (flag == "--frames" && !parseCount(value, 1, 10000, options.frames)) {
    error = "--frames needs a count from 1 to 10000";
    return false;
  }
  if (flag == "--churn" && !parseCount(value, 1, 1000000, options.churnCycles)) {
    error = "--churn needs a count from 1 to 1000000";
    return false;
  }
  if (flag == "--warmup" && !parseCount(value, 0, 1000, options.warmups)) {
    error = "--warmup needs a count from 0 to 1000";
    return false;
  }
  return true;
}

}  // namespace

std::string usageText() { return cmdline::helpText(command()); }

int usageError(const std::string& message) { return cmdline::usageError(command(), message); }

bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
#ifdef PELLUX_PLUGIN_PATH
  options.pluginPath = PELLUX_PLUGIN_PATH;
#endif
  std::vector<cmdline::Argument> arguments;
  if (!cmdline::split(command(), args, arguments, error)) return false;
  std::string sizes = "1280x720,1920x1080,3840x2160";
  bool quick = false;
  for (const cmdline::Argument& arg : arguments) {
    if (!take(arg, options, sizes, quick, error)) return false;
  }
  if (options.help) return true;
  if (quick) {
    sizes = "64x36,128x72";
    if (options.frames == 0) options.frames = 1;
    options.warmups = 0;
    options.traceFrames = 2;
    options.traceSize = {64, 36};
  }
  if (options.report != Report::Frames && !options.sizesGiven) {
    sizes = options.report == Report::Live ? "1280x720" : "1920x1080";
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
  if (options.pluginPaths.empty()) options.pluginPaths.push_back(options.pluginPath);
  if (options.pluginPaths.size() > 1 && options.report != Report::Live) {
    error = "--plugin is given once, except with --live";
    return false;
  }
  if (options.liveInputs.empty()) options.liveInputs = {"exact", "padded"};
  return true;
}

bool resolveStyles(const Options& options, const host::ParamInfo& style, std::vector<int>& out,
                   std::string& error) {
  const int count = static_cast<int>(style.options.size());
  out.clear();
  if (!options.stylesGiven && options.report == Report::Breakdown) {
    // The default style and the last one, as the plug-in lists them.
    out.push_back(static_cast<int>(params::nearestOption(style, style.defaultValue)));
    if (count - 1 != out.front()) out.push_back(count - 1);
    return true;
  }
  if (lowerCase(trimmed(options.styles)) == "all") {
    for (int s = 0; s < count; ++s) out.push_back(s);
    return true;
  }
  for (const std::string& item : splitList(options.styles)) {
    int index = -1;
    std::size_t named = 0;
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
    const std::size_t equals = item.find('=');
    std::string name = trimmed(item.substr(0, equals));
    const std::string value = equals == std::string::npos ? "" : trimmed(item.substr(equals + 1));
    int index = -1;
    if (parseCount(name, 0, static_cast<int>(params.size()) - 1, index)) {
      name = params[static_cast<std::size_t>(index)].name;
    }
    const host::ParamInfo* param = params::findByName(params, name);
    if (hasStyles && param && param->index == kStyleParam) {
      error = "--set " + item + ": the style is chosen with --styles";
      return false;
    }
    std::vector<params::ParamValue> values;
    if (!params::resolveSettings({{name, value}}, params, values, error)) {
      error = "--set " + item + ": " + error;
      return false;
    }
    out.insert(out.end(), values.begin(), values.end());
  }
  return true;
}

int framesFor(const Options& options, Size size) {
  if (options.frames > 0) return options.frames;
  const long long pixels = static_cast<long long>(size.width) * size.height;
  return pixels > static_cast<long long>(kReferenceSize.width) * kReferenceSize.height ? 5 : 7;
}

}  // namespace bench
