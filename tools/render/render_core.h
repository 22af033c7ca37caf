#pragma once
// The parts of pellux-render that need neither GL nor files: the command line, keyframes
// and the parameter table, the render plan, the contact-sheet layout and labels and the
// conversion of read-back frames for files.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/session.h"
#include "tools/common/ffmpeg.h"
#include "tools/common/params.h"
#include "tools/common/preset.h"
#include "tools/common/rules.h"
#include "tools/common/test_pictures.h"
#include "tools/common/text.h"

namespace render {

// Exit codes and limits: every tool's (tools/common/rules.h).
using toolrules::kExitFailure;
using toolrules::kExitInterrupted;
using toolrules::kExitOk;
using toolrules::kExitUsage;
using toolrules::kMaxFrames;
using toolrules::kMaxSide;

// The plug-in's clock advances at most 0.1 s per frame: slower renders would run slow.
constexpr double kMinFps = 10.0;

// ---- the command line ----
using params::Setting;  // as written in --set NAME=VALUE

// What to do with an output file that exists: as ffmpeg does without a terminal to ask on,
// refuse unless -y; -n refuses in any case.
enum class Overwrite { Refuse, Replace, Never };
// How an input of another aspect fills the output: letterboxed, cropped or stretched.
enum class Fit { Letterbox, Fill, Stretch };
// What becomes of an interlaced input: one frame per frame, one per field, or nothing.
enum class Deinterlace { Frames, Fields, Off };

// The I-th of N equal parts of a render (1-based), for --segment; N = 0: the whole.
struct Segment {
  int index = 0, count = 0;
};

struct Options {
  std::string input;       // empty: the built-in test card
  std::string input2;      // --input2: a mixer's second input
  std::string thumbnailPath;  // --thumbnail: write the plug-in's thumbnail here, nothing else
  std::string output;      // empty: the default file for the mode
  std::string pluginPath;  // empty: the plug-in next to the executable
  std::string audioPath;   // --audio: what FFT parameters hear; empty: the input's sound
  int width = 0, height = 0;  // 0: chosen by the plan (per tile for the contact sheet);
                              // -1 for one side: from the other at the input's aspect
  int frames = 0;             // 0: chosen by the plan
  double fps = 0.0;           // 0: chosen by the plan
  std::string rate;           // --fps exactly, as ffmpeg takes it ("30000/1001")
  Fit fit = Fit::Letterbox;
  Deinterlace deinterlace = Deinterlace::Frames;
  bool allowGaps = false;     // --allow-gaps: a sequence renders across missing numbers
  long long inputStartNumber = -1;  // --input-start-number: a sequence's first; -1: found
  long long startNumber = 0;  // --start-number: of a numbered output's first file
  double bpm = 0.0;           // 0: no tempo is sent
  std::vector<Setting> settings;
  std::string presetPath;             // --preset: applied between the settings before it
  std::size_t settingsBeforePreset = 0;  // and those after it, so a later --set wins
  std::string savePresetPath;         // --save-preset
  double startSeconds = 0.0;          // --start: where in the input video to begin
  double durationSeconds = 0.0;       // --duration: 0 for up to the end
  bool serial = false;                // --serial: no overlap of decode, render and encode
  int depth = 0;                      // --depth: 8 or 16 bits a colour; 0: chosen
  // Progress as plain lines, one every `statsPeriod` seconds: always with --progress-lines,
  // and whenever standard error is not a terminal (a log, nohup, a render farm).
  bool progressLines = false;
  double statsPeriod = 5.0;
  Overwrite overwrite = Overwrite::Refuse;
  std::string codec;    // --codec: empty for the container's default
  int quality = -1;     // --quality 0..100; -1: the codec's default
  std::string bitrate;  // --bitrate
  Segment segment;            // --segment I/N
  double loopCrossfade = 0.0;  // --loop-crossfade: seconds; 0 for none
  bool contactSheet = false;
  bool list = false;
  bool help = false;
};

// Fills `out` from the arguments after the program name; false with a message otherwise.
// The rules are every tool's (tools/common/command_line.h).
bool parseArguments(const std::vector<std::string>& args, Options& out, std::string& error);
std::string usageText();

// A time: seconds ("2.5", "2.5s") or clock time ("1:02.5", "0:01:02"), zero or more.
bool parseSeconds(const std::string& text, double& seconds);
// A numbered file pattern: one %d or %0Nd (N from 1 to 9), %% for a percent sign. Without
// a number, `digits` is -1 and `prefix` holds the whole name with %% unescaped.
struct NumberedName {
  std::string prefix, suffix;
  int digits = -1;
};
bool parseNumberedName(const std::string& path, NumberedName& out);
std::string numberedFileName(const NumberedName& name, long long index);

// ---- the output file ----
enum class OutputKind { Png, PngSequence, Video, Gif };

struct OutputTarget {
  OutputKind kind = OutputKind::Png;
  std::string path;
  // A numbered sequence "frames/frame_%04d.png": the text around the number and its width.
  std::string prefix, suffix;
  int digits = 0;
  long long startNumber = 0;                     // the number of a sequence's first file
  const ffmpeg::Container* container = nullptr;  // a video's, by its extension
};
bool parseOutputPath(const std::string& path, OutputTarget& out, std::string& error);
// The file of frame `index` of a sequence (the pattern is expanded here, never by printf).
std::string sequenceFileName(const OutputTarget& target, int index);
bool isVideo(OutputKind kind);

// ---- the input ----
enum class InputKind { TestCard, Picture, PictureSequence, Video };

// What the input's name says: empty for the test card, a %d pattern for a sequence, a
// PNG or JPEG name for a picture, anything else a video (or picture) for ffmpeg. With
// `literalFile` (a file has that very name, % and all) it is never a sequence.
InputKind inputKindOfName(const std::string& path, bool literalFile = false);

// One stream of a file, as ffprobe names it.
struct StreamInfo {
  std::string kind;      // "video", "audio", "subtitle", "data", "cover picture", ...
  std::string codec;     // ffprobe's codec name; may be empty
  std::string language;  // its language tag; may be empty
  std::string timecode;  // its timecode tag ("01:00:00:00"); may be empty
};

// A video as ffprobe describes it.
struct MediaInfo {
  std::string formatName;       // e.g. "mov,mp4,m4a,3gp,3g2,mj2"
  bool hasVideo = false;
  std::string videoCodec;       // ffprobe's name: "h264", "vp9", ...
  bool stillImage = false;      // a picture format ffmpeg reads (one frame)
  int width = 0, height = 0;    // as shown: after the rotation ffmpeg applies
  int rotation = 0;             // degrees
  // A still's EXIF orientation (1 to 8; 1: upright), applied by our filters (ffmpeg's own
  // turn of a JPEG is switched off); `width` and `height` are as shown after it.
  int orientation = 1;
  std::string rate;             // the rate ffmpeg gives the stream, exact ("30000/1001")
  double fps = 0.0;             // its value
  bool variableRate = false;    // frames not evenly spaced: chosen by timestamp at `rate`
  int sarWidth = 1, sarHeight = 1;  // the shape of a pixel (sample aspect ratio)
  std::string fieldOrder;       // "progressive", "tt", "bb", "tb", "bt"; empty: unknown
  std::string pixelFormat;      // "yuv420p", "rgba", ...
  std::string colorSpace;       // the matrix tag ("bt709", "smpte170m"); empty: untagged
  std::string colorRange;       // "tv" or "pc"; empty: untagged
  std::string colorTransfer;    // "bt709", "smpte2084" (PQ), "arib-std-b67" (HLG); empty: untagged
  std::string colorPrimaries;   // "bt709", "bt2020"; empty: untagged
  double duration = 0.0;        // seconds; 0 when unknown
  long long frameCount = 0;     // 0 when unknown
  // Where the file's timeline starts (its earliest stream) and where its first video frame
  // is, in the file's seconds: an MPEG-TS or an MKV may start its audio later or earlier.
  double startTime = 0.0, videoStart = 0.0;
  // The first frame's timecode as the file gives it ("01:00:00:00", ';' when drop-frame):
  // the video's tag, else a timecode track's, else the file's. Empty: none.
  std::string timecode;
  bool hasAudio = false;
  std::string audioCodec;
  std::vector<std::string> streamKinds;  // "video", "audio", "subtitle", ...
  std::vector<StreamInfo> streams;       // every stream, in the file's order
};
// Reads `ffprobe -print_format json -show_format -show_streams` output.
bool parseProbe(const std::string& json, MediaInfo& out, std::string& error);

// ---- colours and parameters (the parameter layer in tools/common/params.h) ----
using params::parseColor;
using params::ParamValue;
using params::resolveSettings;
using params::Rgb;
// Turns the settings into tracks, one per parameter the settings touch; a later setting of
// a parameter replaces an earlier one. A value "V@Ts,V@Ts,..." is a list of keyframes (T in
// seconds from the first frame, rising); any other value is a constant.
bool resolveTracks(const std::vector<Setting>& settings,
                   const std::vector<host::ParamInfo>& params,
                   std::vector<presets::Track>& out, std::string& error);
// Each track's value at `seconds` (from the first frame), as a frame carries it; with
// `movingOnly` (once per frame of `step` seconds), only the tracks that have keyframes, a
// text only when it changes, and the events: each fires in the frame that holds its time
// and is let go in the next. Without it (before the first frame) every value but the events.
// `shown` says each value in words, with its parameter, for a refusal.
void trackValues(const std::vector<presets::Track>& tracks,
                 const std::vector<host::ParamInfo>& params, double seconds, bool movingOnly,
                 double step, std::vector<host::FrameValue>& values,
                 std::vector<std::string>& shown);
// The same values sent to the instance. False, naming the parameter, when the plug-in
// refuses one.
bool applyTracks(host::Instance& instance, const std::vector<presets::Track>& tracks,
                 const std::vector<host::ParamInfo>& params, double seconds, bool movingOnly,
                 std::string& error, double step = 0.0);
// The keyframes no frame reaches, for the summary: those after `lastSeconds`, the clock's
// reading at the last frame rendered ("keyframes after the last frame, at 2.96 s, are never
// reached: "Wave Amount" at 8 s"). Empty when every key is reached.
std::string keysPastTheEnd(const std::vector<presets::Track>& tracks,
                           const std::vector<host::ParamInfo>& params, double lastSeconds);
// `over` replaces the tracks of the same parameters in `base`; the others are added.
void overlayTracks(std::vector<presets::Track>& base, const std::vector<presets::Track>& over);
// What the plug-in changed on its own, as its parameter events (code 46) say, read back
// from the instance: ""Count" (value 8), "Flag" (hidden)".
std::string describeEvents(const host::Instance& instance,
                           const std::vector<host::ParamInfo>& params,
                           const std::vector<host::ParameterEvent>& events);
// The option parameter called `name`, or null.
const host::ParamInfo* findOptionParam(const std::vector<host::ParamInfo>& params,
                                       const std::string& name);
// The parameter table as a host sees it, for --list: each parameter's type by name, its
// default (a text's own), range, group, visibility, the name an instance shows
// (`displayNames`, by index; empty: none) and its options or file extensions.
std::string formatParameterTable(const std::vector<host::ParamInfo>& params,
                                 const std::vector<std::string>& displayNames = {});
std::string parameterTypeName(std::uint32_t type);

// ---- the render plan ----
// How the frames rendered become the frames written.
struct FrameShape {
  long long leadIn = 0;    // frames processed before the first written: a segment's place
  long long loopFade = 0;  // a loop's fade in frames; 0 for none
};

struct RenderPlan {
  OutputTarget target;
  int width = 0, height = 0;  // of each rendered frame (a tile of the contact sheet)
  int frames = 1;             // written; 0: unknown (a video runs to its end)
  long long frameLimit = 0;   // rendered, a lead-in and a loop's fade too; 0: to the input's end
  FrameShape shape;
  // A sequence's numbers from its first: those --start leaves out, and those rendered.
  long long sequenceSkip = 0, sequenceCount = 0;
  double fps = 30.0;
  std::string rate;           // the frame rate as ffmpeg is given it ("30000/1001", "25")
  double step = 1.0 / 30.0;  // seconds per frame on the plug-in's clock
  std::vector<std::string> inputNotes;  // how the input was read, for the summary
  double bpm = 0.0;
  ffmpeg::VideoOutput video;  // a video's container, codec and quality
};
// What the plan needs to know of the input.
struct InputFacts {
  InputKind kind = InputKind::TestCard;  // the test card too when the plug-in takes no input
  int width = 0, height = 0;  // a picture's or a sequence's pictures' (square pixels)
  MediaInfo video;            // a video's description
  long long sequenceLength = 0;  // the numbers a sequence spans
};
// The output file and its codec alone, before the input is read.
bool planOutput(const Options& options, RenderPlan& plan, std::string& error);
// The whole plan from the options and the input: the output, the frame's size (the
// input's unless --size; the test card's 1280x720), the rate (a video's own unless --fps),
// the frames written and rendered (--frames; a video's or a sequence's length after
// --start and --duration; three seconds or --duration for a still; one for a PNG), a
// segment's lead-in and a loop's fade. False, naming what does not fit together.
bool planRender(const Options& options, const InputFacts& input, RenderPlan& plan,
                std::string& error);
using tooltext::fixedStepText;

// ---- pictures ----
using host::straightFromReadback;
using testpictures::makeTestCard;  // the built-in input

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
