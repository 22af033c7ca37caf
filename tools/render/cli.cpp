// The command line, the output file name and the render plan.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "input_filters.h"
#include "output_plan.h"
#include "render_core.h"
#include "tools/common/command_line.h"
#include "tools/common/text.h"

namespace render {

namespace {

using tooltext::lowerCase;
using tooltext::parseReal;
using tooltext::parseWhole;
using tooltext::trimmed;

// The highest --fps accepted, inclusive; the --fps error message quotes it too.
constexpr double kMaxFps = 240.0;

// %g keeps rates short in messages: 240 prints as 240, not 240.000000.
std::string numberText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// The --codec lines of --help, from the table of containers.
std::string codecChoices() {
  // Writes one line per container, in the table's order: two spaces, a dot, the extension, a
  // colon, then its codecs separated by spaces.
  std::string text;
  for (const ffmpeg::Container& container : ffmpeg::containers()) {
    std::string line = std::string("  .") + container.extension + ":";
    for (const std::string& codec : container.codecs) line += " " + codec;
    text += line + "\n";
  }
  return text;
}

// A destination that hands the value to `set` with the options.
cmdline::Take into(Options& o, bool (*set)(const std::string&, Options&, std::string&)) {
  // Captures the options by reference and the function pointer by value. The options must
  // therefore outlive the table; parseArguments builds both in one scope.
  return [&o, set](const std::string& value, std::string& error) { return set(value, o, error); };
}

// Reached from the bare INPUT argument and from -i/--input alike. A second input, in any mix of
// these, is refused with both names quoted.
bool setInput(const std::string& value, Options& options, std::string& error) {
  if (!options.input.empty()) {
    error = "only one input can be given (" + presets::quotedName(options.input) + " and " +
            presets::quotedName(value) + ")";
    return false;
  }
  options.input = value;
  return true;
}

bool setSetting(const std::string& value, Options& options, std::string& error) {
  // Splits at the first '=', so the value may itself contain '='. Example: " Color A = #ff5cbf"
  // gives the name "Color A" and the value "#ff5cbf", both trimmed. "=5" fails for its empty name.
  const auto at = value.find('=');
  const std::string name = at == std::string::npos ? std::string() : trimmed(value.substr(0, at));
  if (at == std::string::npos || name.empty()) {
    error = "--set needs NAME=VALUE (a number, an option's name, on or off, a text, #rrggbb for "
            "a colour, fire for an event, or keyframes VALUE@TIME,...), got " +
            presets::quotedName(value) + "; --list shows the names";
    return false;
  }
  // Settings are appended in command-line order; a repeated name is stored again rather than
  // merged.
  options.settings.push_back({name, trimmed(value.substr(at + 1))});
  return true;
}

bool setTime(const std::string& flag, const std::string& value, Options& options,
             std::string& error) {
  double seconds = 0.0;
  // One routine serves --start and --duration: a start may be zero, but a duration must be above
  // zero.
  const bool duration = flag == "--duration";
  if (!parseSeconds(value, seconds) || (duration && seconds <= 0.0)) {
    error = flag + " needs a time" + (duration ? " above zero" : "") +
            ": seconds (2.5 or 2.5s) or [hours:]minutes:seconds (1:02.5), got " +
            presets::quotedName(value);
    return false;
  }
  (duration ? options.durationSeconds : options.startSeconds) = seconds;
  return true;
}

bool setCount(const std::string& value, Options& options, std::string& error) {
  long long frames = 0;
  // The range is checked on the 64-bit value, before the cast to int below.
  if (!parseWhole(value, frames) || frames < 1 || frames > kMaxFrames) {
    error = "--frames needs a whole number from 1 to " + std::to_string(kMaxFrames) + ", got " +
            presets::quotedName(value);
    return false;
  }
  options.frames = static_cast<int>(frames);
  return true;
}

bool setRate(const std::string& flag, const std::string& value, Options& options,
             std::string& error) {
  double number = 0.0;
  // Parsed for both flags but used only by the --bpm branch. --fps goes through parseRate, which
  // gives both a value and a text, and both are stored.
  const bool ok = parseReal(value, number);
  // --fps and --bpm share this routine, and `flag` alone decides which branch runs.
  if (flag == "--fps") {
    Rate rate;
    // Both fps bounds are inclusive.
    if (parseRate(value, rate) && rate.value >= kMinFps && rate.value <= kMaxFps) {
      options.fps = rate.value;
      options.rate = rate.text;
      return true;
    }
    error = "--fps needs a rate from " + numberText(kMinFps) + " to " + numberText(kMaxFps) +
            " (a number, a fraction such as 30000/1001, or 29.97; the effect's clock "
            "advances at most 0.1 s per frame), got " +
            presets::quotedName(value);
    return false;
  }
  // The tempo bounds are exclusive: 1 and 1000 fail, while 1.5 and 999 pass.
  if (ok && number > 1.0 && number < 1000.0) {
    options.bpm = number;
    return true;
  }
  error = "--bpm needs a tempo above 1 and below 1000 beats per minute, got " +
          presets::quotedName(value);
  return false;
}

bool setStatsPeriod(const std::string& value, Options& options, std::string& error) {
  double seconds = 0.0;
  // Inclusive bounds: 0.1 and 3600 themselves are accepted.
  if (parseReal(value, seconds) && seconds >= 0.1 && seconds <= 3600.0) {
    options.statsPeriod = seconds;
    return true;
  }
  error = "--stats-period needs seconds from 0.1 to 3600, got " + presets::quotedName(value);
  return false;
}

// WxH, either side -1 for the input's aspect.
bool setSize(const std::string& value, Options& options, std::string& error) {
  // Lower-casing lets "640X-1" work as well. A kept side is marked only by the exact forms
  // "-1x..." at the start and "...x-1" at the end.
  const std::string lowered = lowerCase(value);
  const auto x = lowered.find('x');
  const bool keepWidth = lowered.rfind("-1x", 0) == 0;
  const bool keepHeight = x != std::string::npos && lowered.substr(x + 1) == "-1";
  // When neither side or both sides are -1, the plain parser decides, and a hint is appended on
  // failure. "-1x-1" fails there and gets the one-side-only hint.
  if (keepWidth == keepHeight) {
    if (!cmdline::parseSize(value, "--size", options.width, options.height, error)) {
      error += keepWidth ? "; -1 keeps the aspect for one side only"
                         : "; -1 for one side keeps the aspect";
      return false;
    }
    return true;
  }
  // The -1 side is replaced by 1 so parseSize can check the other side's range. Example: "640x-1"
  // becomes "640x1", giving width 640 and height -1. "-1x480" becomes "1x480", giving width -1 and
  // height 480.
  const std::string given = keepWidth ? "1x" + lowered.substr(x + 1) : lowered.substr(0, x) + "x1";
  int width = 0, height = 0;
  if (!cmdline::parseSize(given, "--size", width, height, error)) {
    // This message replaces the parser's own, which would quote the rewritten text rather than
    // what was typed.
    error = "--size needs WIDTHxHEIGHT with each side from 1 to " + std::to_string(kMaxSide) +
            ", or -1 for one side to keep the aspect (640x-1), got " + presets::quotedName(value);
    return false;
  }
  options.width = keepWidth ? -1 : width;
  options.height = keepHeight ? -1 : height;
  return true;
}

// --start-number (the output's) and --input-start-number (the input's).
bool setStartNumber(const std::string& flag, const std::string& value, long long& number,
                    std::string& error) {
  // parseWhole writes straight into the destination, so a rejected number can be left there.
  // parseArguments discards the whole Options on any failure.
  if (!parseWhole(value, number) || number < 0 || number > 999999999) {
    error = flag + " needs a whole number from 0 to 999999999, got " + presets::quotedName(value);
    return false;
  }
  return true;
}

// Flags of which one at most may be given: false with a message naming them.
bool oneOf(const std::vector<cmdline::Argument>& arguments, const std::vector<std::string>& group,
           std::string& error) {
  // Collects each flag of the group once, in order of first appearance. Repeating one flag is
  // allowed, and only two different flags conflict. Example: --fill --fit --fill gives "--fill and
  // --fit contradict each other; give one".
  std::vector<std::string> given;
  for (const cmdline::Argument& arg : arguments) {
    const bool inGroup = std::find(group.begin(), group.end(), arg.flag) != group.end();
    if (inGroup && std::find(given.begin(), given.end(), arg.flag) == given.end()) {
      given.push_back(arg.flag);
    }
  }
  // No flag, or one distinct flag, from the group means no conflict.
  if (given.size() < 2) return true;
  error = given[0] + " and " + given[1] + " contradict each other; give one";
  return false;
}

bool setDepth(const std::string& value, Options& options, std::string& error) {
  // Only the exact texts 8 and 16 are accepted, so "08" and "16.0" fail.
  if (value != "8" && value != "16") {
    error = "--depth needs 8 or 16, got " + presets::quotedName(value);
    return false;
  }
  options.depth = value == "8" ? 8 : 16;
  return true;
}

bool setPreset(const std::string& value, Options& options, std::string& error) {
  if (!options.presetPath.empty()) {
    error = "only one --preset can be given; later --set flags change its values";
    return false;
  }
  options.presetPath = value;
  // Records how many --set flags came before the preset. Example: --set A=1 --preset p.json --set
  // B=2 records 1, which separates the settings that give way to the preset from those that
  // override it.
  options.settingsBeforePreset = options.settings.size();
  return true;
}

bool setQuality(const std::string& value, Options& options, std::string& error) {
  long long quality = 0;
  // 0 to 100, both inclusive.
  if (!parseWhole(value, quality) || quality < 0 || quality > 100) {
    error = "--quality needs a whole number from 0 to 100, got " + presets::quotedName(value);
    return false;
  }
  options.quality = static_cast<int>(quality);
  return true;
}

bool setFade(const std::string& value, Options& options, std::string& error) {
  double seconds = 0.0;
  // Takes the same time forms as --start; only zero and below fail beyond a bad format.
  if (!parseSeconds(value, seconds) || seconds <= 0.0) {
    error = "--loop-crossfade needs a time above zero: seconds (1.5 or 1.5s), got " +
            presets::quotedName(value);
    return false;
  }
  options.loopCrossfade = seconds;
  return true;
}

bool setOverwrite(Overwrite asked, Options& options, std::string& error) {
  // Refuse is the untouched default, so either flag may be given, or the same one repeated. Only
  // -y after -n, or -n after -y, fails.
  if (options.overwrite != Overwrite::Refuse && options.overwrite != asked) {
    error = "-y (--overwrite) and -n (--no-overwrite) contradict each other; give one";
    return false;
  }
  options.overwrite = asked;
  return true;
}

// The table of flags, each with where its value goes in `o`.
cmdline::Command command(Options& o) {
  // One table serves both parsing and --help, so each flag and its help text are defined in a
  // single place.
  return {
      "pellux-render",
      "[INPUT] [--input2 FILE] [-o OUTPUT] [-y | -n]\n"
      "      [--size WxH [--fit | --fill | --stretch]] [--start T] [--duration T]\n"
      "      [--frames N] [--fps F] [--fields | --no-deinterlace] [--allow-gaps]\n"
      "      [--input-start-number N] [--start-number N] [--bpm B] [--audio FILE]\n"
      "      [--preset FILE] [--set NAME=VALUE]... [--save-preset FILE] [--segment I/N]\n"
      "      [--loop-crossfade T] [--depth BITS] [--contact-sheet] [--serial]\n"
      "      [--progress-lines] [--stats-period S]\n"
      "      [--plugin PATH]\n"
      "--list [--plugin PATH]\n"
      "--thumbnail FILE.png [-y] [--plugin PATH]\n"
      "--help",
      "Renders pictures and videos with an FFGL 2.1 plug-in (an effect, a mixer or a source),\n"
      "driving the plug-in file through plugMain exactly as a video host does; without\n"
      "--plugin, the Pellux Quivrant plug-in built beside this program. With no arguments it\n"
      "renders the built-in test card with the default parameters to out.png.",
      {
          {"Input",
           {{"INPUT, -i, --input", "FILE",
             "a video in any container and codec ffmpeg reads (clip.mp4,\n"
             "clip.mov, clip.mkv, ...), a picture, or a numbered picture\n"
             "sequence read by ffmpeg (frames/%05d.png; PNG, JPEG, TIFF, TGA,\n"
             "BMP, DPX, EXR; from its lowest number). Pictures are premultiplied on\n"
             "upload, as a host does. Without one, a built-in test card is\n"
             "drawn (colour bars, a grey ramp, colour discs and a hue wheel).\n"
             "A video is read as players show it: non-square pixels made\n"
             "square, interlaced video deinterlaced (bwdif), its colour read\n"
             "with its own matrix and range (untagged: BT.709 from 720 lines\n"
             "up, BT.601 below), frames chosen by their timestamps at a\n"
             "constant rate. The summary names what was done. A source plug-in\n"
             "draws without input: one given is not used (the summary says so).",
             into(o, setInput)},
            {"--input2", "FILE",
             "a mixer's second input (input B; INPUT, or the test card, is A):\n"
             "a picture or a video, handed to the plug-in after the first. It is\n"
             "read as INPUT is (square pixels, its own colour, deinterlaced),\n"
             "then fitted to A's frames as --fit, --fill or --stretch say. The\n"
             "output's size, rate and length follow the first input; a second\n"
             "video shorter than the output starts again\n"
             "from its beginning, as a host loops a clip. A mixer without it\n"
             "is refused before any work: the tool does not invent an input B.\n"
             "A plug-in that takes one input or none does not use it.",
             cmdline::store(o.input2)},
            {"--allow-gaps", "",
             "renders a sequence across missing numbers, each picture held\n"
             "until the next one. Without it a gap stops the render before any\n"
             "work, naming the first missing file.",
             cmdline::raise(o.allowGaps)},
            {"--input-start-number", "N",
             "the number of an input sequence's first file. Default: the\n"
             "lowest number of the pattern's files in its folder.",
             [&o](const std::string& v, std::string& e) {
               // The input sequence's first number; it is kept apart from --start-number, which
               // numbers the output.
               return setStartNumber("--input-start-number", v, o.inputStartNumber, e);
             }},
            {"--no-deinterlace", "", "leaves an interlaced video's frames as they are.",
             cmdline::setTo(o.deinterlace, Deinterlace::Off)},
            {"--fields", "",
             "deinterlaces to one frame per field, at twice the input's rate.",
             cmdline::setTo(o.deinterlace, Deinterlace::Fields)},
            {"--start", "T",
             "where in a video or sequence to begin; T is seconds (2.5, 2.5s)\n"
             "or [hours:]minutes:seconds (1:02.5).",
             [&o](const std::string& v, std::string& e) { return setTime("--start", v, o, e); }},
            {"--duration", "T",
             "how much of it to render. Default: up to the end. For a picture,\n"
             "the test card or a source plug-in: the length of a video or\n"
             "sequence output (instead of three seconds).",
             [&o](const std::string& v, std::string& e) {
               return setTime("--duration", v, o, e);
             }}},
           ""},
          {"Output",
           {{"-o, --output", "FILE",
             "what to write; the kind follows the name:\n"
             "  out.png                 one PNG (the last frame), straight alpha\n"
             "  frames/frame_%04d.png   a numbered PNG per frame, from 0\n"
             "  clip.mp4                H.264 video through ffmpeg (an odd\n"
             "                          side gets one black line), with the\n"
             "                          input video's audio\n"
             "  clip.mp4, .mov, .webm, .mkv  video through ffmpeg, codec by\n"
             "                          --codec\n"
             "  clip.gif                looping GIF through ffmpeg\n"
             "Videos are composited over black, except that the effect's alpha\n"
             "is kept when its background is transparent and the codec holds\n"
             "alpha (prores as 4444, hap_alpha, qtrle, vp9, ffv1), with\n"
             "straight colour; the summary says which. Missing folders are\n"
             "created. Files are written under a temporary name in their folder\n"
             "and renamed when whole. Default: out.png (contact-sheet.png with\n"
             "--contact-sheet).",
             cmdline::store(o.output)},
            {"-y, --overwrite", "",
             "replaces an output file that exists. Without it (and with -n,\n"
             "--no-overwrite) an existing file is never replaced: the render\n"
             "stops before any work (exit code 2). The input is never written,\n"
             "whatever its name: a symbolic or hard link to it is refused too.",
             [&o](const std::string&, std::string& e) {
               // Both overwrite flags take no value. The lambda ignores the empty text and lets
               // setOverwrite check for the contradiction.
               return setOverwrite(Overwrite::Replace, o, e);
             }},
            {"-n, --no-overwrite", "", "never replaces a file (the default).",
             [&o](const std::string&, std::string& e) {
               return setOverwrite(Overwrite::Never, o, e);
             }},
            {"--codec", "NAME",
             "the video codec; the container follows the output's extension:\n" +
                 codecChoices() +
                 "The first codec of each container is its default.\n"
                 "A codec this machine's ffmpeg lacks is refused before any work.",
             [&o](const std::string& v, std::string&) { o.codec = lowerCase(v); return true; }},
            {"--quality", "Q",
             "0 (smallest) to 100 (best), one scale for every codec: a\n"
             "constant rate factor for h264, h265 and vp9 (65 is crf 18 for\n"
             "h264, the default), the profile for prores (proxy, lt,\n"
             "standard, hq) and dnxhr (lb, sq, hq). hap, qtrle and ffv1 have\n"
             "one quality and refuse it.",
             into(o, setQuality)},
            {"--bitrate", "RATE",
             "a target bit rate instead (8M, 2500k) for h264, h265 and vp9.",
             cmdline::store(o.bitrate)},
            {"--size", "WxH",
             "size of each frame (of each tile with --contact-sheet); -1 for\n"
             "one side keeps the input's aspect (640x-1). Default: the input's\n"
             "size (with square pixels); 1280x720 for the test card; GIFs are\n"
             "at most 640 wide; contact-sheet tiles are 480 wide with the\n"
             "input's aspect.",
             into(o, setSize)},
            {"--fit", "",
             "an input of another aspect is letterboxed into the frame (black\n"
             "bars; the default).",
             cmdline::setTo(o.fit, Fit::Letterbox)},
            {"--fill", "", "an input of another aspect is cropped to fill the frame.",
             cmdline::setTo(o.fit, Fit::Fill)},
            {"--stretch", "", "an input of another aspect is stretched to the frame.",
             cmdline::setTo(o.fit, Fit::Stretch)},
            {"--start-number", "N",
             "the number of a numbered output's first file. Default: 0.",
             [&o](const std::string& v, std::string& e) {
               return setStartNumber("--start-number", v, o.startNumber, e);
             }},
            {"--frames", "N",
             "frames to render at most (1 to 100000). Default: 1 for a PNG;\n"
             "the whole input (after --start and --duration) for a video or a\n"
             "sequence; three seconds for a picture.",
             into(o, setCount)},
            {"--depth", "BITS",
             "the bits of each colour on the way through the plug-in: 8, or\n"
             "16 (RGBA16 textures, 16-bit pipes to and from ffmpeg). Default:\n"
             "16 when the input video or sequence or the output codec carries\n"
             "more than 8 bits (10-bit ProRes, FFV1, H.265 Main 10, 16-bit\n"
             "PNG or TIFF, EXR), else 8, the faster path. Pictures, PNG and\n"
             "GIF outputs, the contact sheet and --loop-crossfade take 8.",
             into(o, setDepth)},
            {"--fps", "F",
             "frame rate, 10 to 240: a number, a fraction (30000/1001) or an\n"
             "NTSC rate by name (23.976, 29.97, 59.94 are exactly 24000/1001,\n"
             "30000/1001, 60000/1001). Every frame advances the effect's clock\n"
             "by exactly 1/F seconds (PELLUX_FIXED_DT is set for the plug-in),\n"
             "so renders repeat exactly. Default: a video's own rate tag (as\n"
             "ffmpeg takes it), else 30 (25 for GIF). Frames are chosen by\n"
             "their timestamps, repeated or dropped, so a video with a still\n"
             "opening or a varying rate keeps every moment. A video below 10\n"
             "fps is rendered at the smallest whole multiple of its rate from\n"
             "10 up, each frame repeated; the summary says so.",
             [&o](const std::string& v, std::string& e) { return setRate("--fps", v, o, e); }},
            {"--bpm", "B",
             "sends this tempo to the plug-in every frame, with the bar phase\n"
             "(four beats to the bar) advancing with the clock. Default: none.",
             [&o](const std::string& v, std::string& e) { return setRate("--bpm", v, o, e); }}},
           ""},
          {"Audio",
           {{"--audio", "FILE",
             "the sound the plug-in's FFT parameters hear: an audio file or a\n"
             "video's sound track, its time 0 at the input's. It is not\n"
             "written to the output. Default: the input video's sound.",
             cmdline::store(o.audioPath)}},
           "  A video made from a video keeps every audio track of the video, in its order: each\n"
           "  copied as it is when the container holds its codec (MP4: AAC, MP3, MP2, ALAC, AC-3,\n"
           "  E-AC-3, Opus; MOV: AAC, MP3, ALAC, AC-3, PCM; WebM: Opus, Vorbis; MKV: any), else\n"
           "  re-encoded to AAC (Opus for WebM). They are cut with --start, --duration, --frames\n"
           "  and --segment. Streams that cannot be kept (subtitles, data, a second video) are\n"
           "  named in the summary.\n"
           "  Every frame, each FFT parameter (a buffer parameter of usage FFT) gets the magnitude\n"
           "  spectrum of the sound's window that ends at the frame's time (46 ms; longer for more\n"
           "  than 1024 elements): one value from 0 to 1 per element, linear in frequency up to\n"
           "  22050 Hz, where a full-scale tone gives 1. Without a sound they get silence (zeros),\n"
           "  and the summary says so."},
          {"Parameters",
           {{"--set", "NAME=VALUE",
             "sets a parameter by its host name, in its own units; repeatable.\n"
             "Options take their names (or numbers); switches on or off; text\n"
             "and file parameters any text; an event \"fire\" (it fires in the\n"
             "frame that holds its time, 0 s without one: NAME=fire@2s,fire@5s).\n"
             "A colour's first parameter (the red of red, green, blue, or the\n"
             "hue of hue, saturation, brightness) takes #rrggbb or r,g,b (0..1\n"
             "each) and sets the whole colour, its alpha too with #rrggbbaa or\n"
             "r,g,b,a when an alpha parameter follows; each component's own name\n"
             "takes a number from 0 to 1, and a plain number for the first\n"
             "name sets that component alone. --list shows the names.\n"
             "Examples with the default plug-in's names:\n"
             "          --set \"Style=Neon Lines\" --set Lines=220\n"
             "          --set \"Color A=#ff5cbf\" --set \"Color Mode=Gradient\"",
             into(o, setSetting)},
            {"--set", "NAME=V@T,V@T,...",
             "keyframes: the value moves in a straight line from key to key\n"
             "(options, switches and texts step at each key); T is seconds from the\n"
             "first frame, rising. Before the first key the first value holds,\n"
             "after the last the last.\n"
             "Example: --set \"Wave Amount=0.2@0s,2.0@4s,0.5@8s\"",
             into(o, setSetting)},
            {"--preset", "FILE",
             "applies a preset: a JSON file of values by parameter name (see\n"
             "--save-preset), for this plug-in only. --set flags after it\n"
             "change its values; --set flags before it give way to it. Values\n"
             "out of range are clamped with a warning; an unknown name is an\n"
             "error that lists the names.",
             into(o, setPreset)},
            {"--save-preset", "FILE",
             "writes the values used (every parameter, with its keyframes) as\n"
             "a preset.",
             cmdline::store(o.savePresetPath)},
            {"--list", "",
             "prints what the plug-in is (effect, mixer or source, and its\n"
             "inputs) and its parameter table (index, name, the display name an\n"
             "instance shows, type, default, range, group, visibility, options\n"
             "or file extensions) and exits.",
             cmdline::raise(o.list)},
            {"--thumbnail", "FILE.png",
             "writes the plug-in's own thumbnail as a PNG and exits; a plug-in\n"
             "without one is an error (exit code 1). -y replaces a file.",
             cmdline::store(o.thumbnailPath)}},
           ""},
          {"Modes",
           {{"--segment", "I/N",
             "renders only the I-th of N equal parts of the input (1/3, 2/3,\n"
             "3/3), so that N machines can share a render. The effect's clock\n"
             "and keyframe times count from the input's start: the frames\n"
             "before the part are decoded and processed, not written. Joined\n"
             "with ffmpeg's concat demuxer, the parts give the frames of one\n"
             "whole render (see the README).",
             [&o](const std::string& v, std::string& e) { return parseSegment(v, o.segment, e); }},
            {"--loop-crossfade", "T",
             "makes a seamless loop: the output is T seconds shorter than the\n"
             "input, starts T seconds into it, and its last T seconds fade\n"
             "from the input's end into its start (the audio too). At most\n"
             "half the input; its first T seconds are held in memory.",
             into(o, setFade)},
            {"--contact-sheet", "",
             "renders every option of a \"Style\" option parameter (the default\n"
             "plug-in has one) of the picture into one labelled\n"
             "grid (5 x 2 tiles for the ten styles). Works with every output\n"
             "kind; --set applies to all tiles except \"Style\".",
             cmdline::raise(o.contactSheet)},
            {"--serial", "",
             "decodes, renders and encodes one frame after another, instead of\n"
             "side by side (threads, two pixel-pack buffers): for measuring.",
             cmdline::raise(o.serial)},
            {"--progress-lines", "",
             "shows the progress as plain lines (frame, seconds, frames per\n"
             "second, time left), one every --stats-period seconds, instead of\n"
             "the bar redrawn in place. The default when standard error is not\n"
             "a terminal: a log file, nohup, a render farm.",
             cmdline::raise(o.progressLines)},
            {"--stats-period", "S",
             "seconds between progress lines (0.1 to 3600). Default: 5.",
             into(o, setStatsPeriod)}},
           ""},
          {"Other",
           {{"--plugin", "PATH", "the plug-in file. Default: the one next to this executable.",
             cmdline::store(o.pluginPath)},
            {"-h, --help", "", "prints this text.",
             cmdline::raise(o.help)}},
           ""},
      },
      "A progress bar with the time left is shown on a terminal; a summary line (frames, seconds,\n"
      "frames per second, ms per frame, the share of the time spent in the plug-in: from each\n"
      "process call until the GPU has finished its work) ends every render. Ctrl-C stops early\n"
      "and still finishes the file with the frames rendered so far, its audio cut to their\n"
      "length (exit code 130).\n"
      "\n"
      "A plug-in that crashes is named with the call it crashed in (\"the plug-in crashed in\n"
      "process call of frame 0\"); no output is left behind, and the exit code is 128 plus\n"
      "the signal's number (139 for a segmentation fault).\n"
      "\n"
      "Exit codes: 0 done; 1 the input, the plug-in, GL, a file or ffmpeg failed (a damaged\n"
      "video renders what decodes and still exits 1); 2 invalid command line, parameter or\n"
      "preset, an output that exists or is the input, or a plug-in that needs an input not\n"
      "given (nothing is rendered); 130 stopped by Ctrl-C; 128 + N the plug-in crashed with\n"
      "signal N.",
      nullptr};  // INPUT takes the arguments without a flag
}

}  // namespace

bool parseArguments(const std::vector<std::string>& args, Options& out, std::string& error) {
  Options options;
  // The table is built once and used both for splitting and for applying, so its destinations
  // write into this local `options`.
  const cmdline::Command table = command(options);
  std::vector<cmdline::Argument> arguments;
  // Contradicting flags are checked after splitting but before any value is applied, so a conflict
  // is reported as such even when a value is also bad.
  if (!cmdline::split(table, args, arguments, error) ||
      !oneOf(arguments, {"--fit", "--fill", "--stretch"}, error) ||
      !oneOf(arguments, {"--fields", "--no-deinterlace"}, error) ||
      !cmdline::apply(table, arguments, error)) {
    return false;
  }
  // Only a complete parse reaches the caller; any error leaves `out` as it was.
  out = std::move(options);
  return true;
}

std::string usageText() {
  // The help is read from the same table, with a throwaway Options as its destination.
  Options unused;
  return cmdline::helpText(command(unused));
}

// A GIF counts as a video, since both are moving outputs written through ffmpeg.
bool isVideo(OutputKind kind) { return kind == OutputKind::Video || kind == OutputKind::Gif; }

// Splits a printf-like name into prefix, width and suffix. Example: "frames/frame_%04d.png" gives
// prefix "frames/frame_", digits 4 and suffix ".png", and %d gives digits 0. A name with no number
// keeps NumberedName's default digits, which callers tell apart by testing digits >= 0.
bool parseNumberedName(const std::string& path, NumberedName& out) {
  NumberedName name;
  bool numbered = false;
  for (std::size_t i = 0; i < path.size(); ++i) {
    // Text before the number goes to the prefix, and everything after it to the suffix.
    std::string& part = numbered ? name.suffix : name.prefix;
    if (path[i] != '%') {
      part += path[i];
      continue;
    }
    // %% is an escaped percent sign and adds a single %.
    if (i + 1 < path.size() && path[i + 1] == '%') {
      part += '%';
      ++i;
      continue;
    }
    // %d or %0Nd with N from 1 to 9, once.
    std::size_t j = i + 1;
    int digits = 0;
    // Only a single width digit from 1 to 9 after a 0 is taken. %5d, %00d and %010d leave j on
    // something other than 'd' and fail below.
    if (j + 1 < path.size() && path[j] == '0' && path[j + 1] >= '1' && path[j + 1] <= '9') {
      digits = path[j + 1] - '0';
      j += 2;
    }
    // A second number, a trailing %, or any other conversion fails the whole name.
    if (numbered || j >= path.size() || path[j] != 'd') return false;
    numbered = true;
    name.digits = digits;
    // Leaves i on the 'd', so the loop's ++i steps past it.
    i = j;
  }
  out = name;
  return true;
}

std::string numberedFileName(const NumberedName& name, long long index) {
  // Pads to at least `digits` but never truncates: index 7 with digits 4 gives 0007, and index
  // 12345 gives 12345.
  std::string digits = std::to_string(index);
  if (static_cast<int>(digits.size()) < name.digits) {
    digits.insert(0, static_cast<std::size_t>(name.digits) - digits.size(), '0');
  }
  return name.prefix + digits + name.suffix;
}

bool parseOutputPath(const std::string& path, OutputTarget& out, std::string& error) {
  const std::string kinds =
      "out.png, a numbered sequence such as frames/frame_%04d.png, clip.mp4, clip.mov, "
      "clip.webm, clip.mkv or clip.gif";
  // An empty name is refused before pattern parsing, and the message lists the accepted kinds.
  if (path.empty()) {
    error = "the output file name is empty; use " + kinds;
    return false;
  }
  NumberedName name;
  if (!parseNumberedName(path, name)) {
    error = "the output name " + presets::quotedName(path) +
            " has an unsupported % pattern: a sequence takes one %d or %0Nd (e.g. "
            "frames/frame_%04d.png), and %% writes a percent sign";
    return false;
  }
  // An unnumbered name has digits below zero, so the width stored in the target is clamped to 0.
  const bool numbered = name.digits >= 0;
  OutputTarget target;
  target.path = path;
  target.prefix = name.prefix;
  target.suffix = name.suffix;
  target.digits = std::max(0, name.digits);
  const std::string plain = name.prefix + name.suffix;  // the name without the number
  const auto slash = plain.find_last_of('/');
  // The extension is taken from the name without its number. A dot before the last slash belongs
  // to a folder name, so "dir.v2/out" has no extension.
  const auto dot = plain.find_last_of('.');
  const std::string extension =
      dot == std::string::npos || (slash != std::string::npos && dot < slash)
          ? std::string()
          : lowerCase(plain.substr(dot + 1));
  if (extension == "png") {
    target.kind = numbered ? OutputKind::PngSequence : OutputKind::Png;
    // A single PNG is written under the plain name, in which %% has already become %.
    if (!numbered) target.path = plain;
  } else if ((extension == "gif" || ffmpeg::findContainer(extension)) && !numbered) {
    // Reached only for unnumbered names: a numbered video or GIF name, or an unknown extension,
    // falls through to the error below.
    target.kind = extension == "gif" ? OutputKind::Gif : OutputKind::Video;
    target.container = ffmpeg::findContainer(extension);
    target.path = plain;
  } else {
    error = "cannot write " + presets::quotedName(path) + ": the output must be " + kinds;
    return false;
  }
  out = target;
  return true;
}

// Names the file for the index-th frame written, counted from the output's start number: start 100
// and index 2 give the number 102.
std::string sequenceFileName(const OutputTarget& target, int index) {
  return numberedFileName({target.prefix, target.suffix, target.digits},
                          target.startNumber + index);
}

InputKind inputKindOfName(const std::string& path, bool literalFile) {
  // No input name means the built-in test card.
  if (path.empty()) return InputKind::TestCard;
  NumberedName name;
  // With literalFile the name is taken as written, so a file with % in its name is not read as a
  // sequence.
  if (!literalFile && parseNumberedName(path, name) && name.digits >= 0) {
    return InputKind::PictureSequence;
  }
  const std::string lowered = lowerCase(path);
  // A case-insensitive suffix match on .png, .jpg and .jpeg only. Any other name, a TIFF included,
  // is classified as a video here.
  for (const char* extension : {".png", ".jpg", ".jpeg"}) {
    const std::string e = extension;
    // The name must be longer than the extension, so ".png" alone counts as a video.
    if (lowered.size() > e.size() && lowered.compare(lowered.size() - e.size(), e.size(), e) == 0) {
      return InputKind::Picture;
    }
  }
  return InputKind::Video;
}

// Accepts plain seconds or up to three colon-separated fields. Examples: "2.5s" gives 2.5,
// "1:02.5" gives 62.5 and "1:02:03" gives 3723, while "1:75", "-1" and "1:2:3:4" fail.
bool parseSeconds(const std::string& text, double& seconds) {
  std::string rest = trimmed(text);
  // One trailing s is dropped, so it is also accepted after the colon forms, as in "1:02s".
  if (!rest.empty() && rest.back() == 's') rest.pop_back();
  double total = 0.0;
  int fields = 0;
  std::size_t start = 0;
  for (;;) {
    const auto colon = rest.find(':', start);
    const std::string field = rest.substr(start, colon == std::string::npos ? std::string::npos
                                                                            : colon - start);
    double value = 0.0;
    // Each field plain digits with an optional fraction: no sign, no exponent.
    if (field.empty() || field.find_first_not_of("0123456789.") != std::string::npos ||
        !parseReal(field, value)) {
      // Besides a sign and an exponent, this rejects spaces inside a field and empty fields, as in
      // "1:" or ":30".
      return false;
    }
    // Minutes and seconds after a colon stay below 60.
    if (fields > 0 && value >= 60.0) return false;
    // The first field may be 60 or more: "90:00" gives 5400 seconds.
    total = total * 60.0 + value;
    ++fields;
    if (colon == std::string::npos) break;
    // A third colon would start a fourth field, which is refused as soon as that colon is found.
    if (fields == 3) return false;
    start = colon + 1;
  }
  // `seconds` is written only on success.
  seconds = total;
  return true;
}

}  // namespace render
