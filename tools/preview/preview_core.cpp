// Command line, controls, view and tempo of pellux-preview: no window, no GL.
#include "preview_core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/common/command_line.h"
#include "tools/common/params.h"
#include "tools/common/text.h"

namespace preview {

namespace {

const cmdline::Command& command() {
  static const cmdline::Command table = {
      "pellux-preview",
      "[PLUGIN-FILE] [options]",
      "A live window that hosts one FFGL 2.1 plug-in (an effect, a mixer or a source): its\n"
      "parameters as controls, a picture, video, test card or camera as its input (and as a\n"
      "mixer's input B), and its output letterboxed in the window. Without a plug-in file it\n"
      "opens PelluxQuivrant next to the executable. Drop a plug-in, picture or video file on\n"
      "the window to open it.",
      {{"Options",
        {{"--plugin", "FILE", "the plug-in file (the same as giving it first)"},
         {"--input", "FILE",
          "a picture (PNG, JPEG) or a video (anything ffmpeg reads);\n"
          "default: the animated test card"},
         {"--input2", "FILE",
          "a mixer's input B, as --input; default: the test card, mirrored"},
         {"--audio", "FILE",
          "the sound the plug-in's FFT parameters hear (an audio file or a\n"
          "video), at the time of the frame shown; default: the video's own"},
         {"--preset", "FILE",
          "load a preset (JSON of values by parameter name, the format of\n"
          "pellux-render --preset) once the plug-in is open"},
         {"--size", "WxH", "the composition size (default 1280x720)"},
         {"--window", "WxH", "the window size (default 1600x900)"},
         {"--fixed-step", "SECONDS",
          "every frame advances the plug-in's clock by this step (at most\n"
          "0.1): reproducible frames (also sets PELLUX_FIXED_DT, which\n"
          "PelluxQuivrant reads)"},
         {"--paused", "", "start paused (one frame is processed, then one per change)"},
         {"--side-by-side", "", "show input | output"},
         {"--actual-size", "", "show the output at most 1:1 instead of filling the view"},
         {"--screenshot-after", "N", "write the window to a PNG after N frames (see --screenshot)"},
         {"--screenshot", "FILE", "where --screenshot-after writes (default pellux-preview.png)"},
         {"--quit-after", "N", "quit after N frames, then print the frame and error counts"},
         {"--randomize", "", "set every parameter to a random value every frame (soak test)"},
         {"--print-layout", "", "print where the widgets are on standard output (scripted tests)"},
         {"-h, --help", "", "this text"}},
        ""}},
      "Keys: Space play/pause, Right step one frame (when paused), F5 snapshot, Ctrl+Q quit."};
  return table;
}

bool setFrames(const std::string& flag, const std::string& value, Options& out,
               std::string& error) {
  long long whole = 0;
  if (!tooltext::parseWhole(value, whole) || whole < 1 || whole > 100000000) {
    error = flag + " wants a number of frames from 1 on, not " + tooltext::quotedName(value);
    return false;
  }
  (flag == "--quit-after" ? out.quitAfter : out.screenshotAfter) = static_cast<int>(whole);
  return true;
}

bool setStep(const std::string& value, Options& out, std::string& error) {
  double real = 0.0;
  if (!tooltext::parseReal(value, real) || real <= 0.0 || real > 0.1) {
    error = "--fixed-step wants seconds above 0 and at most 0.1, not " + tooltext::quotedName(value);
    return false;
  }
  out.fixedStep = real;
  return true;
}

bool setPlugin(const std::string& value, bool& given, Options& out, std::string& error) {
  if (given) {
    error = "one plug-in file only (" + tooltext::quotedName(out.pluginPath) + ", then " +
            tooltext::quotedName(value) + ")";
    return false;
  }
  out.pluginPath = value;
  given = true;
  return true;
}

// One argument into the options; false with a message.
bool take(const cmdline::Argument& arg, bool& pluginGiven, Options& out, std::string& error) {
  const std::string& flag = arg.flag;
  const std::string& value = arg.value;
  if (flag.empty()) return setPlugin(value, pluginGiven, out, error);
  if (flag == "--plugin") {  // replaces a file named before it
    out.pluginPath = value;
    pluginGiven = true;
  }
  if (flag == "--help") out.help = true;
  if (flag == "--paused") out.paused = true;
  if (flag == "--side-by-side") out.sideBySide = true;
  if (flag == "--actual-size") out.actualSize = true;
  if (flag == "--randomize") out.randomize = true;
  if (flag == "--print-layout") out.printLayout = true;
  if (flag == "--input") out.input = value;
  if (flag == "--input2") out.inputB = value;
  if (flag == "--preset") out.preset = value;
  if (flag == "--audio") out.audio = value;
  if (flag == "--screenshot") out.screenshotPath = value;
  if (flag == "--size") return cmdline::parseSize(value, flag, out.width, out.height, error);
  if (flag == "--window") {
    return cmdline::parseSize(value, flag, out.windowWidth, out.windowHeight, error);
  }
  if (flag == "--fixed-step") return setStep(value, out, error);
  if (flag == "--screenshot-after" || flag == "--quit-after") return setFrames(flag, value, out, error);
  return true;
}

}  // namespace

bool parseArguments(const std::vector<std::string>& args, Options& out, std::string& error) {
  std::vector<cmdline::Argument> arguments;
  std::string unknown;
  if (!cmdline::split(command(), args, arguments, error, &unknown)) {
    // Worded as this tool always worded it: the name bare unless it needs escapes.
    const std::string quoted = tooltext::quotedName(unknown);
    const bool plain = quoted == "\"" + unknown + "\"";
    if (!unknown.empty()) error = "unknown option " + (plain ? unknown : quoted) + "; see --help";
    return false;
  }
  Options options;
  bool pluginGiven = false;
  for (const cmdline::Argument& arg : arguments) {
    if (!take(arg, pluginGiven, options, error)) return false;
  }
  out = options;
  return true;
}

std::string usageText() { return cmdline::helpText(command()); }

const std::vector<Size>& compositionSizes() {
  static const std::vector<Size> sizes = {
      {1280, 720, "1280x720"}, {1920, 1080, "1920x1080"}, {3840, 2160, "3840x2160"}};
  return sizes;
}

Rect letterbox(const Rect& area, int width, int height, bool actualSize) {
  Rect out;
  if (area.width <= 0 || area.height <= 0 || width <= 0 || height <= 0) return out;
  double scale = std::min(static_cast<double>(area.width) / width,
                          static_cast<double>(area.height) / height);
  if (actualSize) scale = std::min(scale, 1.0);
  out.width = std::max(1, static_cast<int>(std::lround(width * scale)));
  out.height = std::max(1, static_cast<int>(std::lround(height * scale)));
  out.x = area.x + (area.width - out.width) / 2;
  out.y = area.y + (area.height - out.height) / 2;
  return out;
}

namespace {

// True when the parameters from `first` on have exactly these types, one after another.
bool runOfTypes(const std::vector<host::ParamInfo>& params, std::size_t first,
                const std::vector<std::uint32_t>& types) {
  if (first + types.size() > params.size()) return false;
  for (std::size_t k = 0; k < types.size(); ++k) {
    if (params[first + k].type != types[k]) return false;
  }
  return true;
}

ControlKind kindOf(std::uint32_t type) {
  switch (type) {
    case kBoolean: return ControlKind::Checkbox;
    case kEvent: return ControlKind::Button;
    case kOption: return ControlKind::Combo;
    case kInteger: return ControlKind::Integer;
    case kText:
    case kFile: return ControlKind::Text;
    case kBuffer: return ControlKind::Unsupported;
    default: return ControlKind::Slider;  // standard, positions, a lone colour channel
  }
}

}  // namespace

std::string sliderFormat(const std::string& display) {
  std::string out;
  for (char c : display) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

std::vector<ControlGroup> buildControls(const std::vector<host::ParamInfo>& params) {
  std::vector<ControlGroup> groups;
  auto groupNamed = [&groups](const std::string& name) -> ControlGroup& {
    for (ControlGroup& g : groups) {
      if (g.name == name) return g;
    }
    groups.push_back({name, {}});
    return groups.back();
  };
  const std::vector<std::uint32_t> rgb = {kRed, kGreen, kBlue};
  const std::vector<std::uint32_t> hsb = {kHue, kSaturation, kBrightness};
  for (std::size_t i = 0; i < params.size();) {
    Control control;
    control.label = params[i].name;
    std::size_t count = 1;
    const bool isRgb = runOfTypes(params, i, rgb);
    if (isRgb || runOfTypes(params, i, hsb)) {
      control.kind = isRgb ? ControlKind::ColorRgb : ControlKind::ColorHsba;
      count = 3 + (runOfTypes(params, i + 3, {kAlpha}) ? 1 : 0);
    } else {
      control.kind = params[i].type == kOption && params[i].options.empty()
                         ? ControlKind::Slider
                         : kindOf(params[i].type);
    }
    for (std::size_t k = 0; k < count; ++k) control.indices.push_back(params[i + k].index);
    groupNamed(params[i].group).controls.push_back(std::move(control));
    i += count;
  }
  return groups;
}

bool controlVisible(const Control& control, const std::vector<ParamView>& views) {
  for (std::uint32_t index : control.indices) {
    if (index >= views.size() || views[index].visible) return true;
  }
  return false;
}

std::string extensionHint(const std::vector<std::string>& extensions) {
  std::string hint;
  for (const std::string& extension : extensions) {
    if (extension.empty()) continue;  // a plug-in may list an empty one: it names nothing
    hint += (hint.empty() ? "" : ", ") + extension;
  }
  return hint.empty() ? hint : hint + " files";
}

double TapTempo::tap(double seconds) {
  constexpr double kRestartAfter = 2.0;
  constexpr std::size_t kKept = 8;
  if (!taps.empty() && (seconds - taps.back() > kRestartAfter || seconds <= taps.back())) {
    taps.clear();
  }
  taps.push_back(seconds);
  if (taps.size() > kKept) taps.erase(taps.begin());
  if (taps.size() < 2) return 0.0;
  const double beat = (taps.back() - taps.front()) / static_cast<double>(taps.size() - 1);
  return 60.0 / beat;
}

std::size_t exactOption(const host::ParamInfo& p, float value) {
  for (std::size_t k = 0; k < p.options.size(); ++k) {
    if (params::optionValue(p, k) == value) return k;
  }
  return p.options.size();
}

std::string optionWords(const host::ParamInfo& p, float value) {
  const std::size_t k = exactOption(p, value);
  if (k < p.options.size()) return p.options[k];
  char number[32];
  std::snprintf(number, sizeof number, "%g", static_cast<double>(value));
  return std::string(number) + ", none of its " + std::to_string(p.options.size()) + " options";
}

float barPhase(double seconds, double bpm) {
  if (bpm <= 0.0 || seconds < 0.0) return 0.0f;
  const double bars = seconds * bpm / 60.0 / 4.0;
  return static_cast<float>(bars - std::floor(bars));
}

}  // namespace preview
