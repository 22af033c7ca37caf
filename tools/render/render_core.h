#pragma once
// The parts of pellux-render that need neither GL nor files: the command line, colours,
// parameter lookup against the plug-in's own list, the render plan, the contact-sheet
// layout and labels, the test card and the conversion of read-back frames for files.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"

namespace render {

// Exit codes of the tool.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;  // the plug-in, GL, a file or ffmpeg failed
constexpr int kExitUsage = 2;    // the command line asked for something invalid

// ---- the command line ----
struct Setting {
  std::string name, value;  // as written in --set NAME=VALUE, trimmed
};

struct Options {
  std::string input;       // empty: the built-in test card
  std::string output;      // empty: the default file for the mode
  std::string pluginPath;  // empty: the plug-in next to the executable
  int width = 0, height = 0;  // 0: chosen by the plan (per tile for the contact sheet)
  int frames = 0;             // 0: chosen by the plan
  double fps = 0.0;           // 0: chosen by the plan
  double bpm = 0.0;           // 0: no tempo is sent
  std::vector<Setting> settings;
  bool contactSheet = false;
  bool list = false;
  bool help = false;
};

// Fills `out` from the arguments after the program name; false with a message otherwise.
bool parseArguments(const std::vector<std::string>& args, Options& out, std::string& error);
std::string usageText();

// "1920x1080" -> 1920, 1080.
bool parseSize(const std::string& text, int& width, int& height, std::string& error);

// ---- the output file ----
enum class OutputKind { Png, PngSequence, Mp4, Gif };

struct OutputTarget {
  OutputKind kind = OutputKind::Png;
  std::string path;
  // A numbered sequence "frames/frame_%04d.png": the text around the number and its width.
  std::string prefix, suffix;
  int digits = 0;
};
bool parseOutputPath(const std::string& path, OutputTarget& out, std::string& error);
// The file of frame `index` of a sequence (the pattern is expanded here, never by printf).
std::string sequenceFileName(const OutputTarget& target, int index);
bool isVideo(OutputKind kind);

// ---- colours and parameters ----
struct Rgb {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};
// "#rrggbb" or "r,g,b" with each component from 0 to 1.
bool parseColor(const std::string& text, Rgb& out, std::string& error);

struct ParamValue {
  std::uint32_t index = 0;
  float value = 0.0f;
};
// Turns the settings into host values, checked against the plug-in's parameter list:
// names, ranges, option names and colours. The first fault gives a message that names
// the valid choices.
bool resolveSettings(const std::vector<Setting>& settings,
                     const std::vector<host::ParamInfo>& params, std::vector<ParamValue>& out,
                     std::string& error);
// The option parameter called `name`, or null.
const host::ParamInfo* findOptionParam(const std::vector<host::ParamInfo>& params,
                                       const std::string& name);
// The parameter table as a host sees it, for --list.
std::string formatParameterTable(const std::vector<host::ParamInfo>& params);
std::string parameterTypeName(std::uint32_t type);

// ---- the render plan ----
struct RenderPlan {
  OutputTarget target;
  int width = 0, height = 0;  // of each rendered frame (a tile of the contact sheet)
  int frames = 1;
  double fps = 30.0;
  double step = 1.0 / 30.0;  // seconds per frame on the plug-in's clock
  double bpm = 0.0;
};
// Fills in the defaults: output file, size from the picture (0 x 0 for the test card),
// frame count and rate from the output kind, and checks what they allow together.
bool planRender(const Options& options, int pictureWidth, int pictureHeight, RenderPlan& plan,
                std::string& error);
// The text of PELLUX_FIXED_DT for a step, exact enough to give back the same double.
std::string fixedStepText(double step);
// The host's bar phase at the end of frame `frame` (0-based): the plug-in's clock reads
// (frame + 1) * step then.
float barPhaseAt(int frame, double step, double bpm);

// ---- pictures ----
// A GL read-back (bottom row first, premultiplied) as a PNG picture: top row first,
// straight alpha.
host::Image straightFromReadback(const std::vector<std::uint8_t>& pixels, int width,
                                 int height);
// A GL read-back as a video frame: top row first, composited over black, opaque.
host::Image overBlackFromReadback(const std::vector<std::uint8_t>& pixels, int width,
                                  int height);
// The built-in picture: colour bars, a grey ramp, soft colour discs and a hue wheel.
// Top row first, straight alpha, opaque.
host::Image makeTestCard(int width, int height);

// ---- the contact sheet ----
struct Rect {
  int x = 0, y = 0, width = 0, height = 0;
};
struct SheetLayout {
  int width = 0, height = 0;
  int columns = 0, rows = 0;
  int gutter = 0;
  int labelScale = 1;  // pixels per font unit
  std::vector<Rect> tiles;   // where each rendered picture goes
  std::vector<Rect> labels;  // the band under each tile that holds its name
};
SheetLayout layoutContactSheet(int tileCount, int tileWidth, int tileHeight);

constexpr std::uint8_t kSheetBackground[3] = {18, 18, 22};
constexpr std::uint8_t kLabelColor[3] = {222, 222, 230};

// An opaque picture filled with one colour.
host::Image filledImage(int width, int height, const std::uint8_t rgb[3]);
// Composites a read-back tile (bottom row first, premultiplied) over the sheet at `at`.
void compositeTile(host::Image& sheet, const std::vector<std::uint8_t>& pixels, int width,
                   int height, const Rect& at);
// Draws `text` centred in `box` with stb_easy_font at `scale` pixels per font unit.
// Characters outside printable ASCII are drawn as '?'. Returns the inked rectangle.
Rect drawLabel(host::Image& sheet, const Rect& box, const std::string& text, int scale,
               const std::uint8_t rgb[3]);

}  // namespace render
