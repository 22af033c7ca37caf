#pragma once
// The parts of pellux-preview that need neither a window nor GL: the command line, the
// controls built from what a plug-in reports, the letterboxed view, and tap tempo.

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace preview {

// ---- the command line ----
struct Options {
  std::string pluginPath;  // empty: our plug-in next to the executable
  std::string input;       // picture or video file; empty: the animated test card
  std::string inputB;      // a mixer's second input; empty: the test card, mirrored
  std::string preset;      // a preset to load once the plug-in is open
  std::string audio;       // what FFT parameters hear; empty: the video's own sound
  int width = 1280, height = 720;        // the composition
  int windowWidth = 1600, windowHeight = 900;
  double fixedStep = 0.0;  // > 0: every frame advances the clock by this many seconds
  bool paused = false;
  bool sideBySide = false;
  bool actualSize = false;  // show the output at most 1:1 instead of filling the view
  int screenshotAfter = 0;  // > 0: write the window to screenshotPath after this many frames
  std::string screenshotPath = "pellux-preview.png";
  int quitAfter = 0;        // > 0: quit after this many window frames
  bool randomize = false;   // every parameter set to a random value every frame (soak)
  bool printLayout = false; // print where the widgets are, for scripted tests
  bool help = false;
  // Given by the program to itself when it starts again after its plug-in crashed: the
  // crash line, and the file of the plug-in's values then (applied when it is opened again).
  std::string afterCrash, session;
};

// Fills `out` from the arguments after the program name; false with a message otherwise.
bool parseArguments(const std::vector<std::string>& args, Options& out, std::string& error);
std::string usageText();

// ---- composition sizes ----
struct Size {
  int width, height;
  const char* label;
};
// The sizes the view offers by name; any other size is "custom".
const std::vector<Size>& compositionSizes();

// ---- the view ----
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};
// Where a picture of `width` x `height` goes inside `area`: as large as fits with its
// aspect kept, centred (at most 1:1 with `actualSize`).
Rect letterbox(const Rect& area, int width, int height, bool actualSize);

// ---- the parameter panel ----
// Parameter types by the host's names (host/interface.h), as the plug-in reports them.
using namespace host::paramtype;

enum class ControlKind { Slider, Integer, Combo, Checkbox, Button, Text, ColorRgb, ColorHsba, Unsupported };

// One widget: most drive one parameter; a colour picker drives a red/green/blue or
// hue/saturation/brightness run, with the alpha after it when there is one, through
// consecutive indices.
struct Control {
  ControlKind kind = ControlKind::Slider;
  std::string label;
  std::vector<std::uint32_t> indices;
};
struct ControlGroup {
  std::string name;  // empty: parameters the plug-in put in no group
  std::vector<Control> controls;
};
// The plug-in's display text as a slider's format: ImGui reads it as printf text, so each
// '%' is doubled and the text shows as it is, never read as a conversion.
std::string sliderFormat(const std::string& display);

// Controls grouped by the plug-in's group names, in the order each group first appears.
std::vector<ControlGroup> buildControls(const std::vector<host::ParamInfo>& params);

// What the window shows of a parameter besides its value, as the instance says now: its
// display name (the name when it gives none), whether it is visible, and a file
// parameter's extensions. Events can change the first two while it runs.
struct ParamView {
  std::string label;
  bool visible = true;
  std::vector<std::string> extensions;
};
// A control is drawn while any parameter it drives is visible.
bool controlVisible(const Control& control, const std::vector<ParamView>& views);
// A file parameter's extensions as a hint: "png, jpg files"; empty for none.
std::string extensionHint(const std::vector<std::string>& extensions);
// The option of an option parameter that holds exactly `value`, or the count of options
// when none does: a plug-in may set its own option to a value outside its list.
std::size_t exactOption(const host::ParamInfo& p, float value);
// An option parameter's value in words: its option's name, else "16, none of its 3
// options".
std::string optionWords(const host::ParamInfo& p, float value);

// ---- tempo ----
// Beats per minute from the last few taps; a pause of more than two seconds starts over.
struct TapTempo {
  std::vector<double> taps;  // seconds
  // Returns the tempo once two taps are in, else 0.
  double tap(double seconds);
};

}  // namespace preview
