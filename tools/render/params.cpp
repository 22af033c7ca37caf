// Keyframes and the parameter table: what --set and --list make of the plug-in's own
// parameter list.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "render_core.h"
#include "tools/common/text.h"

namespace render {

namespace {

using tooltext::quotedName;

std::string number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

}  // namespace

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
          error = quotedName(setting.name) + ": keyframes are VALUE@TIME separated by commas, with "
                  "times in seconds that rise (e.g. \"Wave Amount=0.2@0s,2.0@4s,0.5@8s\"), "
                  "got " + quotedName(text);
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
        error = quotedName(setting.name) + ": every keyframe needs the same kind of value (all "
                "colours, or all numbers), got " + quotedName(text);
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
              quotedName(params[track.index].name);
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
    if (p.name == name && p.type == host::paramtype::kOption && !p.options.empty()) return &p;
  }
  return nullptr;
}

std::string parameterTypeName(std::uint32_t type) { return params::typeName(type); }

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
    if (p.type == host::paramtype::kOption && !p.options.empty()) {
      row.defaultValue = p.options[params::nearestOption(p, p.defaultValue)];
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
