// Parameters by name, options, and values from text, against the plug-in's own list.
#include "tools/common/params.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>

#include "tools/common/rules.h"
#include "tools/common/text.h"

namespace params {

namespace {

using host::paramtype::kBlue;
using host::paramtype::kGreen;
using host::paramtype::kOption;
using host::paramtype::kRed;
using tooltext::lowerCase;
using tooltext::parseReal;
using tooltext::quotedName;

// Prints with "%g", at most six significant digits and no trailing zeros, so 0.15f shows as "0.15"
// and 1000000 as "1e+06" in range messages.
std::string number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

std::string rangeText(const ParamInfo& p) { return number(p.min) + " and " + number(p.max); }

// Gives 0 to 15 for a hex digit in either case ('F' is lowered to 'f' and gives 15), or -1 for any
// other character, which the colour parsers treat as malformed.
int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Single-letter insertions, deletions and changes from `a` to `b`.

bool switchFromText(const ParamInfo& p, const std::string& text, float& out,
                    std::string& error) {
  // Words are compared after lowering, so "ON", "True" and "off" are all accepted; anything not
  // listed fails with a message that depends on the type.
  const std::string lowered = lowerCase(text);
  if (lowered == "on" || lowered == "true" || lowered == "1") {
    out = 1.0f;
    return true;
  }
  if (lowered == "off" || lowered == "false" || lowered == "0") {
    out = 0.0f;
    return true;
  }
  // "fire" is only accepted for events: "fire" given to a boolean falls through to the switch
  // message.
  if (p.type == host::paramtype::kEvent && lowered == "fire") {
    out = 1.0f;
    return true;
  }
  error = quotedName(p.name) +
          (p.type == host::paramtype::kEvent ? " is an event: fire (or on, 1), got "
                                             : " is a switch: on or off (true/false, 1/0), got ") +
          quotedName(text);
  return false;
}

bool optionFromText(const ParamInfo& p, const std::string& text, float& out, std::string& error) {
  // Refusing here keeps the message below from computing options.size() - 1 on an empty list,
  // which would wrap around.
  if (p.options.empty()) {
    error = quotedName(p.name) + " is an option parameter without options; nothing to choose";
    return false;
  }
  std::size_t k = 0;
  double index = 0.0;
  // Names are tried before numbers, so an option whose name is itself a number is chosen by name
  // rather than by position.
  if (findOption(p, text, k)) {
    out = optionValue(p, k);
    return true;
  }
  // A whole option number is accepted as well.
  if (parseReal(text, index) && index == std::floor(index) && index >= 0.0 &&
      index < static_cast<double>(p.options.size())) {
    // With three options, "1" becomes optionValue(p, 1); "1.5", "-1" and "3" fail the test above
    // and fall through to the error.
    out = optionValue(p, static_cast<std::size_t>(index));
    return true;
  }
  // The message adds a close-name suggestion, the quoted option names and the range of option
  // numbers, for example 0 to 2 for three options.
  error = quotedName(p.name) + " has no option " + quotedName(text) +
          didYouMean(text, p.options) + "; its options are " + quotedOptionNames(p) +
          " (or their numbers 0 to " + std::to_string(p.options.size() - 1) + ")";
  return false;
}

bool numberFromText(const ParamInfo& p, const std::string& text, float& out, std::string& error) {
  double parsed = 0.0;
  if (!parseReal(text, parsed)) {
    error = quotedName(p.name) + " needs a number between " + rangeText(p) + ", got " +
            quotedName(text);
    return false;
  }
  // Compared as the float the host sends, so "0.15" meets a minimum of 0.15f.
  const float v = static_cast<float>(parsed);
  // Written as a negated test so that a NaN, which compares false in both directions, is refused
  // as well.
  if (!(v >= p.min && v <= p.max)) {
    error = quotedName(p.name) + " must be between " + rangeText(p) + ", got " + quotedName(text);
    return false;
  }
  // The range is checked before wholeness, so a fraction outside the range reports the range
  // message.
  if (p.type == host::paramtype::kInteger && v != std::floor(v)) {
    error = quotedName(p.name) + " needs a whole number between " + rangeText(p) + ", got " +
            quotedName(text);
    return false;
  }
  out = v;
  return true;
}

// Only buffers are refused; every other type, events included, can be written as text.
bool settableFromText(std::uint32_t type) { return type != host::paramtype::kBuffer; }

const char* const kColorForms =
    "#rrggbb or #rrggbbaa (hex, e.g. #ff5cbf) or r,g,b or r,g,b,a with each component from 0 "
    "to 1 (e.g. 1,0.36,0.75)";

// A colour for the group of `size` parameters at `position`, as the host sends it: red,
// green, blue or hue, saturation, brightness, then the alpha when the group has one.
bool colorValues(const std::vector<ParamInfo>& params, std::size_t position, std::size_t size,
                 const std::string& text, std::vector<ParamValue>& values, std::string& error) {
  Rgba color;
  if (!parseColorAlpha(text, color, error)) {
    error = quotedName(params[position].name) + ": " + error;
    return false;
  }
  // A four-component colour on a three-parameter group is refused rather than having its alpha
  // dropped.
  if (color.hasAlpha && size < 4) {
    error = quotedName(params[position].name) + " has no alpha; give #rrggbb or r,g,b";
    return false;
  }
  // A group starting with a hue takes the colour converted to hue, saturation and brightness:
  // "#ff0000" becomes 0, 1, 1.
  const bool hsb = params[position].type == host::paramtype::kHue;
  const Rgb channels = hsb ? hsbFromRgb(color.rgb) : color.rgb;
  const float components[4] = {channels.r, channels.g, channels.b, color.a};
  // Each component goes to the parameter at the same offset from the group's first name, using
  // that parameter's own host index.
  for (std::size_t c = 0; c < size; ++c) {
    if (c == 3 && !color.hasAlpha) break;  // #rrggbb leaves the alpha as it is
    values.push_back({params[position + c].index, components[c], std::string()});
  }
  return true;
}

// An example of a colour's name from the plug-in's own list, for messages; empty if none.
std::string colorHint(const std::vector<ParamInfo>& params) {
  // Only the first colour group in the list is named in the hint.
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (colorGroupSize(params, i) == 0) continue;
    return " (a colour's first name, here " + quotedName(params[i].name) + ", takes " +
           kColorForms + " and sets the whole colour)";
  }
  return std::string();
}

}  // namespace

bool isSwitch(const ParamInfo& p) {
  return p.type == host::paramtype::kBoolean || p.type == host::paramtype::kEvent;
}

bool isText(const ParamInfo& p) { return host::isTextType(p.type); }

std::string typeName(std::uint32_t type) {
  using namespace host::paramtype;
  switch (type) {
    case kBoolean: return "boolean";
    case kEvent: return "event";
    case kRed: return "red";
    case kGreen: return "green";
    case kBlue: return "blue";
    case kXPosition: return "x position";
    case kYPosition: return "y position";
    case kStandard: return "float";
    case kOption: return "option";
    case kBuffer: return "buffer";
    case kInteger: return "integer";
    case kFile: return "file";
    case kText: return "text";
    case kHue: return "hue";
    case kSaturation: return "saturation";
    case kBrightness: return "brightness";
    case kAlpha: return "alpha";
    default: return "type " + std::to_string(type);
  }
}

// Exact matching comes first, so when "Speed" and "speed" both exist, each name finds its own
// parameter; the case-blind pass returns the first match in list order.
const ParamInfo* findByName(const std::vector<ParamInfo>& params, const std::string& name) {
  for (const ParamInfo& p : params) {
    if (p.name == name) return &p;
  }
  const std::string lowered = lowerCase(name);
  for (const ParamInfo& p : params) {
    if (lowerCase(p.name) == lowered) return &p;
  }
  return nullptr;
}

bool startsColor(const std::vector<ParamInfo>& params, std::size_t i) {
  // The size test comes first so the next two indexes stay inside the list.
  return i + 2 < params.size() && params[i].type == kRed && params[i + 1].type == kGreen &&
         params[i + 2].type == kBlue;
}

std::size_t colorGroupSize(const std::vector<ParamInfo>& params, std::size_t i) {
  using namespace host::paramtype;
  // Every lookup is bounds-checked, so a group near the end of the list can be tested without
  // indexing past it.
  const auto typeAt = [&](std::size_t k) { return k < params.size() ? params[k].type : host::kFail; };
  const bool rgb = startsColor(params, i);
  const bool hsb = typeAt(i) == kHue && typeAt(i + 1) == kSaturation && typeAt(i + 2) == kBrightness;
  if (!rgb && !hsb) return 0;
  // Red, green, blue followed by an alpha gives 4; without an alpha, or with it elsewhere, gives
  // 3.
  return typeAt(i + 3) == kAlpha ? 4 : 3;
}

float optionValue(const ParamInfo& p, std::size_t k) {
  // When optionValues is shorter than the option list, an option's position stands in for its
  // value.
  return k < p.optionValues.size() ? p.optionValues[k] : static_cast<float>(k);
}

std::size_t nearestOption(const ParamInfo& p, float value) {
  // The strict < keeps the earlier option on a tie: with values 0, 0.5 and 1, a value of 0.7 picks
  // 0.5 (0.2 away against 0.3), and 0.25 picks 0. With no options the result is 0.
  std::size_t best = 0;
  for (std::size_t k = 1; k < p.options.size(); ++k) {
    if (std::fabs(optionValue(p, k) - value) < std::fabs(optionValue(p, best) - value)) best = k;
  }
  return best;
}

bool findOption(const ParamInfo& p, const std::string& name, std::size_t& k) {
  const std::string lowered = lowerCase(name);
  // The first case-blind match wins, and `k` is left unchanged when none matches.
  for (std::size_t i = 0; i < p.options.size(); ++i) {
    if (lowerCase(p.options[i]) == lowered) {
      k = i;
      return true;
    }
  }
  return false;
}


std::string quotedNames(const std::vector<ParamInfo>& params) {
  std::string text;
  // The separator goes only between entries, so an empty list gives an empty string.
  for (const ParamInfo& p : params) text += (text.empty() ? "" : ", ") + quotedName(p.name);
  return text;
}

std::string quotedOptionNames(const ParamInfo& p) {
  std::string text;
  for (const std::string& option : p.options) {
    text += (text.empty() ? "" : ", ") + quotedName(option);
  }
  return text;
}

std::string unknownParameter(const std::vector<ParamInfo>& params, const std::string& name) {
  std::vector<std::string> names;
  for (const ParamInfo& p : params) names.push_back(p.name);
  return "unknown parameter " + quotedName(name) + didYouMean(name, names);
}

bool valueFromText(const ParamInfo& p, const std::string& text, float& out, std::string& error) {
  // Options are tested before switches; integers, floats and colour components all go to the
  // number check. Text parameters are handled by the caller before this point.
  if (p.type == kOption) return optionFromText(p, text, out, error);
  if (isSwitch(p)) return switchFromText(p, text, out, error);
  return numberFromText(p, text, out, error);
}

bool parseColor(const std::string& text, Rgb& out, std::string& error) {
  const std::string malformed =
      "malformed colour " + quotedName(text) +
      ": a colour is #rrggbb (hex, e.g. #ff5cbf) or r,g,b with each component from 0 to 1 "
      "(e.g. 1,0.36,0.75)";
  if (!text.empty() && text[0] == '#') {
    // Only exactly seven characters are accepted, '#' plus six hex digits; "#ff5cbf" gives
    // 255/255, 92/255 and 191/255, about 1, 0.36 and 0.75.
    bool ok = text.size() == 7;
    int channel[3] = {};
    for (int c = 0; ok && c < 3; ++c) {
      const int high = hexDigit(text[1 + 2 * c]);
      const int low = hexDigit(text[2 + 2 * c]);
      ok = high >= 0 && low >= 0;
      channel[c] = high * 16 + low;
    }
    if (!ok) error = malformed;
    if (ok) out = {channel[0] / 255.0f, channel[1] / 255.0f, channel[2] / 255.0f};
    return ok;
  }
  float component[3] = {};
  std::size_t start = 0;
  for (int c = 0; c < 3; ++c) {
    const auto comma = text.find(',', start);
    const bool last = c == 2;
    double value = 0.0;
    // The first two components must end in a comma and the third must not, so "1,0.5" and
    // "1,0,0,1" both fail. Each part is trimmed and must lie in 0 to 1.
    if (last != (comma == std::string::npos) ||
        !parseReal(tooltext::trimmed(text.substr(start, last ? std::string::npos : comma - start)),
                   value) ||
        value < 0.0 || value > 1.0) {
      error = malformed;
      return false;
    }
    component[c] = static_cast<float>(value);
    start = comma + 1;
  }
  out = {component[0], component[1], component[2]};
  return true;
}

bool parseColorAlpha(const std::string& text, Rgba& out, std::string& error) {
  const std::string malformed = "malformed colour " + quotedName(text) + ": a colour is " + kColorForms;
  Rgba color;
  if (!text.empty() && text[0] == '#') {
    // An empty text after the '#' gives zero digits, which is refused like any count other than 6
    // or 8.
    const std::size_t digits = text.size() - 1;
    bool ok = digits == 6 || digits == 8;
    // The alpha starts at 1, so six digits leave an opaque colour with hasAlpha false.
    float channel[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    for (std::size_t c = 0; ok && c < digits / 2; ++c) {
      const int high = hexDigit(text[1 + 2 * c]);
      const int low = hexDigit(text[2 + 2 * c]);
      ok = high >= 0 && low >= 0;
      channel[c] = static_cast<float>(high * 16 + low) / 255.0f;
    }
    if (!ok) {
      error = malformed;
      return false;
    }
    out = {{channel[0], channel[1], channel[2]}, channel[3], digits == 8};
    return true;
  }
  // r,g,b as parseColor reads it, or r,g,b,a: the alpha split off first.
  std::string rgbText = text;
  // Exactly three commas mark an alpha; any other count sends the whole text to parseColor, which
  // accepts only two.
  const bool fourParts = std::count(text.begin(), text.end(), ',') == 3;
  if (fourParts) {
    // "1,0.36,0.75,0.5" splits at its last comma into an alpha of 0.5 and the text "1,0.36,0.75".
    const auto last = text.rfind(',');
    double alpha = 0.0;
    if (!parseReal(tooltext::trimmed(text.substr(last + 1)), alpha) || alpha < 0.0 || alpha > 1.0) {
      error = malformed;
      return false;
    }
    color.a = static_cast<float>(alpha);
    color.hasAlpha = true;
    rgbText = text.substr(0, last);
  }
  // parseColor's own message lists only the three-component forms, so it is replaced by one that
  // also lists the alpha forms.
  if (!parseColor(rgbText, color.rgb, error)) {
    error = malformed;
    return false;
  }
  out = color;
  return true;
}

Rgb hsbFromRgb(const Rgb& c) {
  const float high = std::max({c.r, c.g, c.b});
  const float low = std::min({c.r, c.g, c.b});
  const float range = high - low;
  float hue = 0.0f;
  // Grey and black have no range and keep a hue of 0. When channels tie for the highest, red is
  // tested before green: (1, 1, 0) gives (1 - 0) / 1 = 1, and 1/6 after the division.
  if (range > 0.0f) {
    if (high == c.r) {
      hue = (c.g - c.b) / range;
    } else if (high == c.g) {
      hue = 2.0f + (c.b - c.r) / range;
    } else {
      hue = 4.0f + (c.r - c.g) / range;
    }
    hue /= 6.0f;
    // A negative result wraps around the circle: (1, 0, 0.5) gives -0.5 / 6, about -0.083, which
    // becomes about 0.917.
    if (hue < 0.0f) hue += 1.0f;
  }
  // Saturation is the range over the highest channel and brightness is the highest channel; black
  // gets a saturation of 0 so nothing is divided by zero.
  return {hue, high > 0.0f ? range / high : 0.0f, high};
}

std::uint32_t sendValue(host::Instance& instance, const ParamInfo& p, const ParamValue& value) {
  // Text and file parameters send value.text and every other type sends value.value; the host's
  // result code is returned unchanged.
  return isText(p) ? instance.setText(p.index, value.text) : instance.setFloat(p.index, value.value);
}

bool resolveSettings(const std::vector<Setting>& settings, const std::vector<ParamInfo>& params,
                     std::vector<ParamValue>& out, std::string& error) {
  // Values are collected locally and moved to `out` only when every setting resolves, so `out` is
  // left as it was on any failure.
  std::vector<ParamValue> values;
  for (const Setting& setting : settings) {
    const ParamInfo* p = findByName(params, setting.name);
    if (!p) {
      error = unknownParameter(params, setting.name) + "; the parameters are " +
              quotedNames(params) + colorHint(params);
      return false;
    }
    // findByName points into `params`, so the pointer difference is the parameter's position in
    // the list, which the colour-group test needs.
    const std::size_t position = static_cast<std::size_t>(p - params.data());
    const std::size_t group = colorGroupSize(params, position);
    const std::string& value = setting.value;
    // Only a comma or a leading '#' selects the colour path: "0.5" given to a group's red sets
    // just that one parameter.
    if (group > 0 && (value.find(',') != std::string::npos || (!value.empty() && value[0] == '#'))) {
      if (!colorValues(params, position, group, value, values, error)) return false;
      continue;
    }
    if (!settableFromText(p->type)) {
      error = quotedName(p->name) + " is " + toolrules::withArticle(typeName(p->type)) +
              " parameter: the host feeds its values (an FFT buffer hears the sound), they are "
              "not set by name";
      return false;
    }
    // Text values are passed through without any check.
    if (isText(*p)) {
      values.push_back({p->index, 0.0f, value});
      continue;
    }
    float v = 0.0f;
    if (!valueFromText(*p, value, v, error)) {
      // A group's first name that was given a plain value it cannot use also gets the colour forms
      // in its message.
      if (group > 0) {
        error += std::string(" (or a colour for the whole group: ") + kColorForms + ")";
      }
      return false;
    }
    values.push_back({p->index, v, std::string()});
  }
  out = std::move(values);
  return true;
}

}  // namespace params
