#pragma once
// Presets: a JSON file of an FFGL plug-in's parameter values, by parameter name.
//
// Works for any FFGL plug-in: the parameter list comes from the host (host::ParamInfo, as
// host::listParameters reads it through plugMain) and the file carries the plug-in's
// 4-character identifier, so a preset of one plug-in is never applied to another.
//
// The file:
//   {
//     "format": "ffgl-preset",
//     "version": 1,
//     "plugin": "PLQV",                     the plug-in's identifier (code 0)
//     "pluginName": "Pellux Quivrant",      for people; not checked
//     "parameters": {
//       "Lines": 220,                       a number, in the parameter's own units
//       "Style": "Neon Lines",              an option by its name (or its value)
//       "Invert": true,                     a switch: true / false (or 1 / 0)
//       "Caption": "hello",                 a text or file parameter: its text
//       "Wave Amount": {"keyframes": [      a value that moves over time
//         {"time": 0, "value": 0.2}, {"time": 4, "value": 2.0}]}
//     }
//   }
// Reading: names match exactly, else ignoring case. An unknown name, a value of the wrong
// kind, an unknown option, a wrong identifier or a newer format version is an error; a
// number outside the parameter's range is clamped, and a fraction for a whole-number
// parameter rounded, each with a warning. Events (momentary) and buffer parameters (fed
// by the host) are not held.
//
// Keyframes: numbers move linearly between keys; options, switches and texts step, holding each
// key's value until the next. Before the first key the first value holds, after the last
// the last. Times are seconds from the first frame (which is at 0), and rise.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "tools/common/params.h"
#include "tools/common/text.h"

namespace presets {

constexpr int kFormatVersion = 1;
constexpr const char* kFormatName = "ffgl-preset";

struct Keyframe {
  double seconds = 0.0;
  float value = 0.0f;  // as the host sends it (code 8)
  std::string text;    // instead, for text and file parameters
  // {seconds, value} stays the short form for every other type.
  Keyframe(double s = 0.0, float v = 0.0f, std::string t = std::string())
      : seconds(s), value(v), text(std::move(t)) {}
};

// One parameter's value over time; a single key is a constant.
struct Track {
  std::uint32_t index = 0;     // the parameter's host index
  std::vector<Keyframe> keys;  // at least one, times rising
};

struct Preset {
  std::string pluginId;       // the plug-in's identifier, 4 characters
  std::string pluginName;     // informative only
  std::vector<Track> tracks;  // at most one per parameter, in file order
};

// True for the types a preset holds: all but events (momentary) and buffers.
bool holdsType(std::uint32_t type);
// True when the parameter steps between keyframes instead of moving: options, switches,
// texts.
bool stepsBetweenKeys(const host::ParamInfo& param);

// Parses preset text for the plug-in `pluginId` with parameters `params`. Warnings (a
// clamped or rounded value, an unknown top-level field) are appended to `warnings`.
// Returns false with `error` set; on an unknown parameter name (when refused; skipped names
// become warnings), `unknownName` is set too
// and `error` lists the valid names.
// What an unknown parameter name does: a command line refuses the file (its user is
// there to fix it), a window says it and applies the rest.
enum class UnknownNames { Refuse, Skip };
struct ReadProblem {
  std::string error;
  bool unknownName = false;
};
bool parsePreset(const std::string& text, const std::string& pluginId,
                 const std::vector<host::ParamInfo>& params, Preset& out,
                 std::vector<std::string>& warnings, ReadProblem& problem,
                 UnknownNames unknownNames = UnknownNames::Refuse);
// The same from a file; a file that cannot be read is an error naming it.
bool loadPreset(const std::string& path, const std::string& pluginId,
                const std::vector<host::ParamInfo>& params, Preset& out,
                std::vector<std::string>& warnings, ReadProblem& problem,
                UnknownNames unknownNames = UnknownNames::Refuse);

// The preset as JSON text: tracks in the order given, options by name, switches as
// true/false, numbers in the fewest digits that read back as the same float.
std::string formatPreset(const Preset& preset, const std::vector<host::ParamInfo>& params);
// Writes formatPreset to `path` through the tools' one writer (tools/common/output_file.h),
// replacing a file that is there only when complete.
bool savePreset(const std::string& path, const Preset& preset,
                const std::vector<host::ParamInfo>& params, std::string& error);

// A preset of constant values, one track per held parameter, from values indexed by host
// index (e.g. read back with code 9 from an instance); `texts`, indexed the same way, holds
// the text and file parameters' values (a parameter past its end keeps its default).
Preset presetFromValues(const std::string& pluginId, const std::string& pluginName,
                        const std::vector<host::ParamInfo>& params,
                        const std::vector<float>& values,
                        const std::vector<std::string>& texts = {});
// The values an instance holds now, in the form presetFromValues takes.
void readValues(const host::Instance& instance, const std::vector<host::ParamInfo>& params,
                std::vector<float>& values, std::vector<std::string>& texts);

// The track's value at `seconds` on the plug-in's clock.
float valueAt(const Track& track, const host::ParamInfo& param, double seconds);
// The key in force at `seconds`, for values that step (texts).
const Keyframe& keyAt(const Track& track, double seconds);

using tooltext::quotedName;
using params::quotedOptionNames;

}  // namespace presets
