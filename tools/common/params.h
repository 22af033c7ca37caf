#pragma once
// Parameters by name: the one layer through which the tools read a plug-in's parameter list
// (host::listParameters) and turn names and text into the values a host sends. Presets,
// --set and its keyframes, pellux-bench's --param and the preview's panel use it. It works
// for any FFGL plug-in: nothing here knows our parameter list.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "tools/common/text.h"

namespace params {

using host::ParamInfo;

// Switches (booleans) and events: values 0 and 1.
bool isSwitch(const ParamInfo& p);
// Text and file parameters: their values are strings.
bool isText(const ParamInfo& p);
// "option", "float", "red", ...: the type's name in messages and tables.
std::string typeName(std::uint32_t type);

// The parameter called `name`: the exact name first, else ignoring case. Null if none.
const ParamInfo* findByName(const std::vector<ParamInfo>& params, const std::string& name);
// Parameter `position` of the list starts a colour: it and the next two are red, green, blue.
bool startsColor(const std::vector<ParamInfo>& params, std::size_t position);
// How many parameters from `position` form one colour that #rrggbb sets: 3 for red, green,
// blue or hue, saturation, brightness; 4 with an alpha after them; 0 when none starts there.
std::size_t colorGroupSize(const std::vector<ParamInfo>& params, std::size_t position);

// The value the host sends for option `k` (its element value, else k).
float optionValue(const ParamInfo& p, std::size_t k);
// The option whose value is nearest, as a host shows a value between options.
std::size_t nearestOption(const ParamInfo& p, float value);
// The option called `name`, ignoring case; false when there is none.
bool findOption(const ParamInfo& p, const std::string& name, std::size_t& k);

// " (did you mean "X"?)": every tool's rule (tools/common/text.h).
using tooltext::didYouMean;
// The names of the parameters, each quoted, separated by commas.
std::string quotedNames(const std::vector<ParamInfo>& params);
// The option names of an option parameter, each quoted, separated by commas.
std::string quotedOptionNames(const ParamInfo& p);
// The problem "unknown parameter "NAME"", with a suggestion.
std::string unknownParameter(const std::vector<ParamInfo>& params, const std::string& name);

// A value written as text, checked against the parameter: switches take on/off, true/false
// or 1/0; options their names (any case) or numbers; numbers must lie in the range, whole
// for integers. False with a message naming the valid choices.
bool valueFromText(const ParamInfo& p, const std::string& text, float& out, std::string& error);

struct Rgb {
  float r = 0.0f, g = 0.0f, b = 0.0f;
};
// "#rrggbb" or "r,g,b" with each component from 0 to 1.
bool parseColor(const std::string& text, Rgb& out, std::string& error);
struct Rgba {
  Rgb rgb;
  float a = 1.0f;
  bool hasAlpha = false;  // the text gave one
};
// The same, or with an alpha: "#rrggbbaa", "r,g,b,a".
bool parseColorAlpha(const std::string& text, Rgba& out, std::string& error);
// Hue, saturation and brightness (value), each 0 to 1, of an RGB colour.
Rgb hsbFromRgb(const Rgb& rgb);

// NAME=VALUE, as written on a command line, trimmed.
struct Setting {
  std::string name, value;
};
struct ParamValue {
  std::uint32_t index = 0;
  float value = 0.0f;
  std::string text;  // for text and file parameters, which take no float
  // {index, value} stays the short form for every other type.
  ParamValue(std::uint32_t i = 0, float v = 0.0f, std::string t = std::string())
      : index(i), value(v), text(std::move(t)) {}
};
// Turns settings into host values. A colour's name (the red of a red, green, blue run, or
// the hue of a hue, saturation, brightness run) also takes #rrggbb or r,g,b and sets the
// whole group, its alpha too when one follows (#rrggbbaa, r,g,b,a). Text and file
// parameters take any text; an event takes "fire". The first fault gives a message that
// names the valid choices.
bool resolveSettings(const std::vector<Setting>& settings, const std::vector<ParamInfo>& params,
                     std::vector<ParamValue>& out, std::string& error);
// Sends one value to an instance as its type needs it (code 8, float bits or a string).
std::uint32_t sendValue(host::Instance& instance, const ParamInfo& p, const ParamValue& value);

}  // namespace params
