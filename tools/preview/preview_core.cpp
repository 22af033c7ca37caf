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


// Shared by --screenshot-after and --quit-after, where `flag` only names the option in the
// message. The value is parsed as a 64-bit whole number, so the range 1 to 100000000 is checked
// before the narrowing to int, and that upper bound fits an int.
bool setFrames(const std::string& flag, const std::string& value, int& frames,
               std::string& error) {
  long long whole = 0;
  if (!tooltext::parseWhole(value, whole) || whole < 1 || whole > 100000000) {
    error = flag + " wants a number of frames from 1 on, not " + tooltext::quotedName(value);
    return false;
  }
  frames = static_cast<int>(whole);
  return true;
}

// Accepts a step above 0 and up to 0.1 seconds inclusive: 0.1 passes, while 0 and negatives fail.
// A stored fixedStep above zero therefore always means a step was given.
bool setStep(const std::string& value, Options& out, std::string& error) {
  double real = 0.0;
  if (!tooltext::parseReal(value, real) || real <= 0.0 || real > 0.1) {
    error = "--fixed-step wants seconds above 0 and at most 0.1, not " + tooltext::quotedName(value);
    return false;
  }
  out.fixedStep = real;
  return true;
}

// Each file named without a flag arrives here, and a second one is refused with both names, the
// earlier first. `given` is the same flag the --plugin lambda raises, so a bare file after
// --plugin is refused too, while --plugin after a bare file replaces it.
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

// The table of flags, each with where its value goes; a file named without a flag is the
// plug-in.
cmdline::Command command(Options& o, bool& pluginGiven) {
  // The lambdas capture `o` and `pluginGiven` by reference, so both must outlive the returned
  // table. parseArguments and usageText keep them as locals around every use of it.
  return {
      "pellux-preview",
      "[PLUGIN-FILE] [options]",
      "A live window that hosts one FFGL 2.1 plug-in (an effect, a mixer or a source): its\n"
      "parameters as controls, a picture, video, test card or camera as its input (and as a\n"
      "mixer's input B), and its output letterboxed in the window. Without a plug-in file it\n"
      "opens PelluxQuivrant next to the executable. Drop a plug-in, picture or video file on\n"
      "the window to open it.",
      {{"Options",
        {{"--plugin", "FILE", "the plug-in file (the same as giving it first)",
          [&o, &pluginGiven](const std::string& v, std::string&) {
             o.pluginPath = v;  // replaces a file named before it
             pluginGiven = true;
             return true;
           }},
         {"--input", "FILE",
          "a picture (PNG, JPEG) or a video (anything ffmpeg reads);\n"
          "default: the animated test card",
          cmdline::store(o.input)},
         {"--input2", "FILE",
          "a mixer's input B, as --input; default: the test card, mirrored",
          cmdline::store(o.inputB)},
         {"--audio", "FILE",
          "the sound the plug-in's FFT parameters hear (an audio file or a\n"
          "video), at the time of the frame shown; default: the video's own",
          cmdline::store(o.audio)},
         {"--preset", "FILE",
          "load a preset (JSON of values by parameter name, the format of\n"
          "pellux-render --preset) once the plug-in is open",
          cmdline::store(o.preset)},
         {"--size", "WxH", "the composition size (default 1280x720)",
          [&o](const std::string& v, std::string& e) {
             // cmdline::parseSize writes straight into the options' fields. A failed parse drops
             // the whole Options in parseArguments, so a half-written size never reaches the
             // caller.
             return cmdline::parseSize(v, "--size", o.width, o.height, e);
           }},
         {"--window", "WxH", "the window size (default 1600x900)",
          [&o](const std::string& v, std::string& e) {
             return cmdline::parseSize(v, "--window", o.windowWidth, o.windowHeight, e);
           }},
         {"--fixed-step", "SECONDS",
          "every frame advances the plug-in's clock by this step (at most\n"
          "0.1): reproducible frames (also sets PELLUX_FIXED_DT, which\n"
          "PelluxQuivrant reads)",
          [&o](const std::string& v, std::string& e) { return setStep(v, o, e); }},
         {"--paused", "", "start paused (one frame is processed, then one per change)",
          cmdline::raise(o.paused)},
         {"--side-by-side", "", "show input | output",
          cmdline::raise(o.sideBySide)},
         {"--actual-size", "", "show the output at most 1:1 instead of filling the view",
          cmdline::raise(o.actualSize)},
         {"--screenshot-after", "N", "write the window to a PNG after N frames (see --screenshot)",
          [&o](const std::string& v, std::string& e) {
             return setFrames("--screenshot-after", v, o.screenshotAfter, e);
           }},
         {"--screenshot", "FILE", "where --screenshot-after writes (default pellux-preview.png)",
          cmdline::store(o.screenshotPath)},
         {"--quit-after", "N", "quit after N frames, then print the frame and error counts",
          [&o](const std::string& v, std::string& e) {
             return setFrames("--quit-after", v, o.quitAfter, e);
           }},
         {"--randomize", "", "set every parameter to a random value every frame (soak test)",
          cmdline::raise(o.randomize)},
         {"--print-layout", "", "print where the widgets are on standard output (scripted tests)",
          cmdline::raise(o.printLayout)},
         {"-h, --help", "", "this text",
          cmdline::raise(o.help)}},
        ""},
       // Not shown: what the program gives itself when it starts again after a crash.
       {"", {{"--after-crash", "LINE", "", cmdline::store(o.afterCrash)},
             {"--session", "FILE", "", cmdline::store(o.session)}}, ""}},
      "Keys: Space play/pause, Right step one frame (when paused), F5 snapshot, Ctrl+Q quit.",
      [&o, &pluginGiven](const std::string& v, std::string& e) {
        return setPlugin(v, pluginGiven, o, e);
      }};
}

}  // namespace

// Parses into a local Options and copies it to `out` only on success. A failed parse therefore
// leaves the caller's options as they were, even when some setters had already written their
// fields.
bool parseArguments(const std::vector<std::string>& args, Options& out, std::string& error) {
  Options options;
  bool pluginGiven = false;
  std::string unknown;
  if (!cmdline::parse(command(options, pluginGiven), args, error, &unknown)) {
    // Worded as this tool always worded it: the name bare unless it needs escapes.
    const std::string quoted = tooltext::quotedName(unknown);
    // If the shared parser wrapped the unknown argument in plain quotes, its first occurrence is
    // swapped for the bare name, so --foo shows as --foo rather than "--foo". A name that needed
    // escapes keeps its quoted form, and an empty `unknown` leaves the message untouched.
    const auto at = error.find(quoted);
    if (!unknown.empty() && quoted == "\"" + unknown + "\"" && at != std::string::npos) {
      error.replace(at, quoted.size(), unknown);
    }
    return false;
  }
  out = options;
  return true;
}

// The help text is read only from the table's wording, so throwaway destinations are passed here
// and never written.
std::string usageText() {
  Options unused;
  bool given = false;
  return cmdline::helpText(command(unused, given));
}

// Built once, on the first call, and returned by reference. The labels point at string literals,
// so they stay valid for as long as the vector does.
const std::vector<Size>& compositionSizes() {
  static const std::vector<Size> sizes = {
      {1280, 720, "1280x720"}, {1920, 1080, "1920x1080"}, {3840, 2160, "3840x2160"}};
  return sizes;
}

Rect letterbox(const Rect& area, int width, int height, bool actualSize) {
  Rect out;
  // An empty area or an empty picture gives the all-zero Rect instead of dividing by zero.
  if (area.width <= 0 || area.height <= 0 || width <= 0 || height <= 0) return out;
  // The smaller ratio makes both sides fit. Example: a 1280x720 picture in a 1600x900 area at
  // (0,0) gives scale 1.25 and fills the area as 1600x900. With actualSize the scale is capped at
  // 1, giving 1280x720 at (160, 90).
  double scale = std::min(static_cast<double>(area.width) / width,
                          static_cast<double>(area.height) / height);
  if (actualSize) scale = std::min(scale, 1.0);
  // Rounding a tiny scale could give 0, so each side is kept at least 1 pixel.
  out.width = std::max(1, static_cast<int>(std::lround(width * scale)));
  out.height = std::max(1, static_cast<int>(std::lround(height * scale)));
  // Integer halving puts an odd spare pixel on the right or bottom side.
  out.x = area.x + (area.width - out.width) / 2;
  out.y = area.y + (area.height - out.height) / 2;
  return out;
}

namespace {

// True when the parameters from `first` on have exactly these types, one after another.
ControlKind kindOf(std::uint32_t type) {
  // Used only for parameters outside a colour run. A buffer parameter gets no widget here; it is
  // reported as Unsupported.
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

// Example: the display text "50%" becomes "50%%", which printf-style formatting shows as 50%.
// Every other character is copied unchanged.
std::string sliderFormat(const std::string& display) {
  std::string out;
  for (char c : display) {
    out += c;
    if (c == '%') out += '%';
  }
  return out;
}

// Walks the parameters in order, taking either one parameter or a whole colour run per step.
// Because `i` advances by `count`, it never lands inside a run.
std::vector<ControlGroup> buildControls(const std::vector<host::ParamInfo>& params) {
  std::vector<ControlGroup> groups;
  // A linear search by name; a new group is appended at the end, which keeps groups in
  // first-appearance order. The returned reference is used at once, before the next push_back can
  // move the vector's storage.
  auto groupNamed = [&groups](const std::string& name) -> ControlGroup& {
    for (ControlGroup& g : groups) {
      if (g.name == name) return g;
    }
    groups.push_back({name, {}});
    return groups.back();
  };
  for (std::size_t i = 0; i < params.size();) {
    Control control;
    control.label = params[i].name;
    std::size_t count = 1;
    // A colour is the run the parameter layer takes as one (tools/common/params.h).
    const std::size_t colour = ::params::colorGroupSize(params, i);
    if (colour > 0) {
      // A run that starts with a red channel becomes an RGB picker. Any other run the parameter
      // layer reports is taken as hue, saturation and brightness.
      control.kind = params[i].type == kRed ? ControlKind::ColorRgb : ControlKind::ColorHsba;
      count = colour;
    } else {
      // An option parameter that lists no options gives a combo nothing to show, so it gets a
      // slider instead.
      control.kind = params[i].type == kOption && params[i].options.empty()
                         ? ControlKind::Slider
                         : kindOf(params[i].type);
    }
    // Stores the plug-in's own parameter indices, not positions in `params`. controlVisible then
    // looks up `views` by that numbering.
    for (std::size_t k = 0; k < count; ++k) control.indices.push_back(params[i + k].index);
    groupNamed(params[i].group).controls.push_back(std::move(control));
    i += count;
  }
  return groups;
}

bool controlVisible(const Control& control, const std::vector<ParamView>& views) {
  for (std::uint32_t index : control.indices) {
    // An index past the end of `views` counts as visible, so a control with no known view is still
    // drawn. In a colour run, one visible parameter is enough.
    if (index >= views.size() || views[index].visible) return true;
  }
  return false;
}

std::string extensionHint(const std::vector<std::string>& extensions) {
  std::string hint;
  for (const std::string& extension : extensions) {
    if (extension.empty()) continue;  // a plug-in may list an empty one: it names nothing
    // Example: {"png", "", "jpg"} gives "png, jpg files". A list made only of empty entries gives
    // an empty hint rather than " files".
    hint += (hint.empty() ? "" : ", ") + extension;
  }
  return hint.empty() ? hint : hint + " files";
}

// Example: taps at 10.0, 10.5 and 11.0 seconds give a beat of (11.0 - 10.0) / 2 = 0.5 s, and the
// method returns 120.
double TapTempo::tap(double seconds) {
  constexpr double kRestartAfter = 2.0;
  constexpr std::size_t kKept = 8;
  // A gap over two seconds, or a time that is not after the last tap (a repeat or a clock that
  // went back), drops the old taps so they cannot skew the average.
  if (!taps.empty() && (seconds - taps.back() > kRestartAfter || seconds <= taps.back())) {
    taps.clear();
  }
  taps.push_back(seconds);
  // At most eight taps are kept, so the tempo averages the last seven intervals; the oldest tap is
  // dropped first.
  if (taps.size() > kKept) taps.erase(taps.begin());
  if (taps.size() < 2) return 0.0;
  // First-to-last over the number of intervals equals the mean interval. It is above zero because
  // the kept times strictly rise.
  const double beat = (taps.back() - taps.front()) / static_cast<double>(taps.size() - 1);
  return 60.0 / beat;
}

// Compares with exact float equality against each option's value from params::optionValue, so a
// value that is near an option but not equal to it matches none. When options share a value, the
// first one wins.
std::size_t exactOption(const host::ParamInfo& p, float value) {
  for (std::size_t k = 0; k < p.options.size(); ++k) {
    if (params::optionValue(p, k) == value) return k;
  }
  return p.options.size();
}

std::string optionWords(const host::ParamInfo& p, float value) {
  const std::size_t k = exactOption(p, value);
  if (k < p.options.size()) return p.options[k];
  // %g keeps the number short: 16 prints as 16, not 16.000000.
  char number[32];
  std::snprintf(number, sizeof number, "%g", static_cast<double>(value));
  return std::string(number) + ", none of its " + std::to_string(p.options.size()) + " options";
}

}  // namespace preview
