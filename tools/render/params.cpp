// Colours and parameters: what --set and --list make of the plug-in's own parameter list.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "render_core.h"
#include "tools/common/param_types.h"
#include "tools/common/text.h"

namespace render {

namespace {

using tooltext::lowerCase;
using tooltext::parseReal;

std::string number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

std::string quoted(const std::string& text) { return presets::quotedName(text); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Parameter i starts a colour when it and the next two are red, green and blue.
bool startsColor(const std::vector<host::ParamInfo>& params, std::size_t i) {
  return i + 2 < params.size() && params[i].type == paramtype::kRed &&
         params[i + 1].type == paramtype::kGreen && params[i + 2].type == paramtype::kBlue;
}

std::string rangeText(const host::ParamInfo& p) {
  return number(p.min) + " and " + number(p.max);
}

std::string nameList(const std::vector<host::ParamInfo>& params) {
  std::string text;
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (i) text += ", ";
    text += quoted(params[i].name);
  }
  return text;
}

// The option index nearest to a value, as a host shows it.
std::size_t optionIndexOf(const host::ParamInfo& p, float value) {
  std::size_t best = 0;
  for (std::size_t k = 1; k < p.optionValues.size(); ++k) {
    if (std::fabs(p.optionValues[k] - value) < std::fabs(p.optionValues[best] - value)) best = k;
  }
  return best;
}

const host::ParamInfo* findParam(const std::vector<host::ParamInfo>& params,
                                 const std::string& name, std::size_t& position) {
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (params[i].name == name) {
      position = i;
      return &params[i];
    }
  }
  const std::string lowered = lowerCase(name);
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (lowerCase(params[i].name) == lowered) {
      position = i;
      return &params[i];
    }
  }
  return nullptr;
}

bool resolveOption(const host::ParamInfo& p, const std::string& value, float& out,
                   std::string& error) {
  const std::string lowered = lowerCase(value);
  for (std::size_t k = 0; k < p.options.size(); ++k) {
    if (lowerCase(p.options[k]) == lowered) {
      out = k < p.optionValues.size() ? p.optionValues[k] : static_cast<float>(k);
      return true;
    }
  }
  // A whole option number is accepted as well.
  double index = 0.0;
  if (parseReal(value, index) && index == std::floor(index) && index >= 0.0 &&
      index < static_cast<double>(p.options.size())) {
    const auto k = static_cast<std::size_t>(index);
    out = k < p.optionValues.size() ? p.optionValues[k] : static_cast<float>(k);
    return true;
  }
  error = quoted(p.name) + " has no option " + quoted(value) + "; its options are " +
          presets::quotedOptionNames(p) + " (or their numbers 0 to " +
          std::to_string(p.options.size() - 1) + ")";
  return false;
}

bool resolveNumber(const host::ParamInfo& p, const std::string& value, float& out,
                   std::string& error) {
  if (p.type == paramtype::kBoolean || p.type == paramtype::kEvent) {
    const std::string lowered = lowerCase(value);
    if (lowered == "on" || lowered == "true" || lowered == "1") {
      out = 1.0f;
      return true;
    }
    if (lowered == "off" || lowered == "false" || lowered == "0") {
      out = 0.0f;
      return true;
    }
    error = quoted(p.name) + " is a switch: on or off (true/false, 1/0), got " + quoted(value);
    return false;
  }
  double parsed = 0.0;
  if (!parseReal(value, parsed)) {
    error = quoted(p.name) + " needs a number between " + rangeText(p) + ", got " +
            quoted(value);
    return false;
  }
  // Compared as the float the host sends, so "0.15" meets a minimum of 0.15f.
  const float v = static_cast<float>(parsed);
  if (!(v >= p.min && v <= p.max)) {
    error = quoted(p.name) + " must be between " + rangeText(p) + ", got " + quoted(value);
    return false;
  }
  if (p.type == paramtype::kInteger && v != std::floor(v)) {
    error = quoted(p.name) + " needs a whole number between " + rangeText(p) + ", got " + quoted(value);
    return false;
  }
  out = v;
  return true;
}

}  // namespace

bool parseColor(const std::string& text, Rgb& out, std::string& error) {
  const std::string formats =
      "a colour is #rrggbb (hex, e.g. #ff5cbf) or r,g,b with each component from 0 to 1 "
      "(e.g. 1,0.36,0.75)";
  if (!text.empty() && text[0] == '#') {
    bool ok = text.size() == 7;
    int channel[3] = {};
    for (int c = 0; ok && c < 3; ++c) {
      const int high = hexDigit(text[1 + 2 * c]);
      const int low = hexDigit(text[2 + 2 * c]);
      ok = high >= 0 && low >= 0;
      channel[c] = high * 16 + low;
    }
    if (!ok) {
      error = "malformed colour " + presets::quotedName(text) + ": " + formats;
      return false;
    }
    out = {channel[0] / 255.0f, channel[1] / 255.0f, channel[2] / 255.0f};
    return true;
  }
  float component[3] = {};
  std::size_t start = 0;
  for (int c = 0; c < 3; ++c) {
    const auto comma = text.find(',', start);
    const bool last = c == 2;
    if (last != (comma == std::string::npos)) {
      error = "malformed colour " + presets::quotedName(text) + ": " + formats;
      return false;
    }
    std::string part = text.substr(start, last ? std::string::npos : comma - start);
    const auto first = part.find_first_not_of(' ');
    part = first == std::string::npos ? std::string() : part.substr(first, part.find_last_not_of(' ') - first + 1);
    double value = 0.0;
    if (!parseReal(part, value) || value < 0.0 || value > 1.0) {
      error = "malformed colour " + presets::quotedName(text) + ": " + formats;
      return false;
    }
    component[c] = static_cast<float>(value);
    start = comma + 1;
  }
  out = {component[0], component[1], component[2]};
  return true;
}

bool resolveSettings(const std::vector<Setting>& settings,
                     const std::vector<host::ParamInfo>& params, std::vector<ParamValue>& out,
                     std::string& error) {
  std::vector<ParamValue> values;
  for (const Setting& setting : settings) {
    std::size_t position = 0;
    const host::ParamInfo* p = findParam(params, setting.name, position);
    if (!p) {
      error = "unknown parameter " + quoted(setting.name) + "; the parameters are " +
              nameList(params) +
              " (a colour's name, e.g. \"Color A\", takes #rrggbb or r,g,b and sets all three "
              "components)";
      return false;
    }
    const bool colorName = startsColor(params, position);
    const std::string& value = setting.value;
    if (colorName && (value.find(',') != std::string::npos || (!value.empty() && value[0] == '#'))) {
      Rgb rgb;
      std::string colorError;
      if (!parseColor(value, rgb, colorError)) {
        error = quoted(p->name) + ": " + colorError;
        return false;
      }
      values.push_back({params[position].index, rgb.r});
      values.push_back({params[position + 1].index, rgb.g});
      values.push_back({params[position + 2].index, rgb.b});
      continue;
    }
    float v = 0.0f;
    switch (p->type) {
      case paramtype::kOption:
        if (!resolveOption(*p, value, v, error)) return false;
        break;
      case paramtype::kBoolean:
      case paramtype::kEvent:
      case paramtype::kRed:
      case paramtype::kGreen:
      case paramtype::kBlue:
      case paramtype::kStandard:
      case paramtype::kInteger:
        if (!resolveNumber(*p, value, v, error)) {
          if (colorName) {
            error += " (or a colour for all three components: #rrggbb or r,g,b with each "
                     "component from 0 to 1)";
          }
          return false;
        }
        break;
      default:
        error = quoted(p->name) + " is a " + parameterTypeName(p->type) +
                " parameter, which pellux-render cannot set";
        return false;
    }
    values.push_back({p->index, v});
  }
  out = std::move(values);
  return true;
}

bool resolveTracks(const std::vector<Setting>& settings,
                   const std::vector<host::ParamInfo>& params,
                   std::vector<presets::Track>& out, std::string& error) {
  std::vector<presets::Track> tracks;
  for (const Setting& setting : settings) {
    // "V@T,V@T,...": each value runs up to its '@', each time up to the next comma, so a
    // colour's own commas ("1,0,0@0s") stay with its value.
    std::vector<std::pair<std::string, double>> keys;
    const std::string& text = setting.value;
    if (text.find('@') == std::string::npos) {
      keys.push_back({text, 0.0});
    } else {
      std::size_t start = 0;
      while (start <= text.size()) {
        const auto at = text.find('@', start);
        const auto comma = at == std::string::npos ? std::string::npos : text.find(',', at);
        double seconds = 0.0;
        if (at == std::string::npos ||
            !parseSeconds(text.substr(at + 1, comma == std::string::npos ? std::string::npos
                                                                         : comma - at - 1),
                          seconds) ||
            (!keys.empty() && seconds <= keys.back().second)) {
          error = quoted(setting.name) + ": keyframes are VALUE@TIME separated by commas, with "
                  "times in seconds that rise (e.g. \"Wave Amount=0.2@0s,2.0@4s,0.5@8s\"), "
                  "got " + quoted(text);
          return false;
        }
        keys.push_back({tooltext::trimmed(text.substr(start, at - start)), seconds});
        if (comma == std::string::npos) break;
        start = comma + 1;
      }
    }
    std::vector<presets::Track> made;  // one per parameter this setting touches
    for (const auto& key : keys) {
      std::vector<ParamValue> values;
      if (!resolveSettings({{setting.name, key.first}}, params, values, error)) return false;
      if (!made.empty() && (values.size() != made.size() || values[0].index != made[0].index)) {
        error = quoted(setting.name) + ": every keyframe needs the same kind of value (all "
                "colours, or all numbers), got " + quoted(text);
        return false;
      }
      made.resize(values.size());
      for (std::size_t k = 0; k < values.size(); ++k) {
        made[k].index = values[k].index;
        made[k].keys.push_back({key.second, values[k].value});
      }
    }
    overlayTracks(tracks, made);
  }
  out = std::move(tracks);
  return true;
}

bool applyTracks(host::Instance& instance, const std::vector<presets::Track>& tracks,
                 const std::vector<host::ParamInfo>& params, double seconds, bool movingOnly,
                 std::string& error) {
  for (const presets::Track& track : tracks) {
    if ((movingOnly && track.keys.size() < 2) || track.index >= params.size()) continue;
    const float value = presets::valueAt(track, params[track.index], seconds);
    if (instance.setFloat(track.index, value) != host::kSuccess) {
      error = "the plug-in refused the value " + number(value) + " for " +
              quoted(params[track.index].name);
      return false;
    }
  }
  return true;
}

void overlayTracks(std::vector<presets::Track>& base, const std::vector<presets::Track>& over) {
  for (const presets::Track& track : over) {
    auto same = std::find_if(base.begin(), base.end(), [&](const presets::Track& t) {
      return t.index == track.index;
    });
    if (same != base.end()) {
      *same = track;
    } else {
      base.push_back(track);
    }
  }
}

const host::ParamInfo* findOptionParam(const std::vector<host::ParamInfo>& params,
                                       const std::string& name) {
  for (const host::ParamInfo& p : params) {
    if (p.name == name && p.type == paramtype::kOption && !p.options.empty()) return &p;
  }
  return nullptr;
}

std::string parameterTypeName(std::uint32_t type) {
  switch (type) {
    case 0: return "boolean";
    case 1: return "event";
    case 2: return "red";
    case 3: return "green";
    case 4: return "blue";
    case 5: return "x";
    case 6: return "y";
    case 10: return "float";
    case 11: return "option";
    case 12: return "buffer";
    case 13: return "integer";
    case 14: return "file";
    case 100: return "text";
    case 200: return "hue";
    case 201: return "saturation";
    case 202: return "brightness";
    case 203: return "alpha";
    default: return "type " + std::to_string(type);
  }
}

std::string formatParameterTable(const std::vector<host::ParamInfo>& params) {
  struct Row {
    std::string index, name, type, defaultValue, range, group, options;
  };
  std::vector<Row> rows;
  rows.push_back({"index", "name", "type", "default", "range", "group", "options"});
  for (const host::ParamInfo& p : params) {
    Row row;
    row.index = std::to_string(p.index);
    row.name = p.name;
    row.type = parameterTypeName(p.type);
    if (p.type == paramtype::kOption && !p.options.empty()) {
      const std::size_t k = optionIndexOf(p, p.defaultValue);
      row.defaultValue = k < p.options.size() ? p.options[k] : number(p.defaultValue);
      row.range = "0 .. " + std::to_string(p.options.size() - 1);
      for (std::size_t o = 0; o < p.options.size(); ++o) {
        if (o) row.options += " | ";
        row.options += std::to_string(o) + " " + p.options[o];
      }
    } else {
      row.defaultValue = number(p.defaultValue);
      row.range = number(p.min) + " .. " + number(p.max);
    }
    row.group = p.group;
    rows.push_back(row);
  }
  std::size_t width[6] = {};
  for (const Row& row : rows) {
    const std::string* cells[6] = {&row.index, &row.name, &row.type,
                                   &row.defaultValue, &row.range, &row.group};
    for (int c = 0; c < 6; ++c) width[c] = std::max(width[c], cells[c]->size());
  }
  std::string text;
  for (const Row& row : rows) {
    const std::string* cells[7] = {&row.index, &row.name,  &row.type,   &row.defaultValue,
                                   &row.range, &row.group, &row.options};
    std::string line;
    for (int c = 0; c < 7; ++c) {
      std::string cell = *cells[c];
      if (c < 6) cell.resize(std::max(width[c], cell.size()), ' ');
      if (c == 0) cell = std::string(width[0] - cells[0]->size(), ' ') + *cells[0];
      line += cell;
      if (c < 6) line += "  ";
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

}  // namespace render
