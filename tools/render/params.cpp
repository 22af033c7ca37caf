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

// `%g` keeps at most six significant digits and drops trailing zeros, so 0.5f prints as "0.5" and
// 1234567 as "1.23457e+06". The float is widened to double because snprintf's variadic arguments
// expect one.
std::string number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return text;
}

// "2.96 s"
std::string secondsText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s", value);
  return text;
}

// "V@T,V@T,...": each value runs up to its '@', each time up to the next comma, so a
// colour's own commas ("1,0,0@0s") stay with its value. Text without '@' is one key at 0.
bool splitKeys(const std::string& text, std::vector<std::pair<std::string, double>>& keys) {
  // Keys are cleared first, so a failed parse can leave some keys behind; resolveTracks replaces
  // them whenever this returns false.
  keys.clear();
  if (text.find('@') == std::string::npos) {
    keys.push_back({text, 0.0});
    return true;
  }
  std::size_t start = 0;
  // Each pass takes one key, for example "1,0,0@0s,2@4s". The first '@' is at 5 and the comma
  // after it at 8, giving value "1,0,0" at "0s". Parsing then resumes at 9, finds '@' at 10 and no
  // comma, giving "2" at "4s", and stops.
  while (start <= text.size()) {
    const auto at = text.find('@', start);
    const auto comma = at == std::string::npos ? std::string::npos : text.find(',', at);
    double seconds = 0.0;
    // This rejects a piece without '@' (including the empty piece after a trailing comma, where
    // start equals the size), a time parseSeconds refuses, and a time that does not rise strictly,
    // so "1@2s,3@2s" fails on its second key.
    if (at == std::string::npos ||
        !parseSeconds(text.substr(at + 1, comma == std::string::npos ? std::string::npos
                                                                     : comma - at - 1),
                      seconds) ||
        (!keys.empty() && seconds <= keys.back().second)) {
      return false;
    }
    // Only the value is trimmed, so spaces after the separating commas are tolerated.
    keys.push_back({tooltext::trimmed(text.substr(start, at - start)), seconds});
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return true;
}

}  // namespace

// Each setting is resolved key by key through resolveSettings, and one setting may touch several
// parameters, giving one track per parameter with one key per time. A later setting for the same
// parameter replaces the earlier track. `out` is written only on success.
bool resolveTracks(const std::vector<Setting>& settings,
                   const std::vector<host::ParamInfo>& params,
                   std::vector<presets::Track>& out, std::string& error) {
  std::vector<presets::Track> tracks;
  for (const Setting& setting : settings) {
    std::vector<std::pair<std::string, double>> keys;
    const std::string& text = setting.value;
    if (!splitKeys(text, keys)) {
      // A text may hold '@' of its own: what does not read as keyframes is one text.
      const host::ParamInfo* p = params::findByName(params, setting.name);
      if (!p || !params::isText(*p)) {
        error = quotedName(setting.name) + ": keyframes are VALUE@TIME separated by commas, "
                "with times in seconds that rise (e.g. " +
                quotedName(setting.name + "=0.2@0s,2.0@4s,0.5@8s") + "), got " + quotedName(text);
        return false;
      }
      // The whole text becomes a single key at 0 s, so resolveSettings sees it unsplit.
      keys = {{text, 0.0}};
    }
    std::vector<presets::Track> made;  // one per parameter this setting touches
    for (const auto& key : keys) {
      std::vector<ParamValue> values;
      if (!resolveSettings({{setting.name, key.first}}, params, values, error)) return false;
      // The first keyframe fixes which parameters the setting maps to. Every later key must
      // resolve to the same count and the same first index, so a colour key followed by a plain
      // number fails here.
      if (!made.empty() && (values.size() != made.size() || values[0].index != made[0].index)) {
        error = quotedName(setting.name) + ": every keyframe needs the same kind of value (all "
                "colours, or all numbers), got " + quotedName(text);
        return false;
      }
      // This only grows on the first key, because later keys have already matched its size.
      made.resize(values.size());
      for (std::size_t k = 0; k < values.size(); ++k) {
        made[k].index = values[k].index;
        made[k].keys.push_back({key.second, values[k].value, values[k].text});
      }
    }
    overlayTracks(tracks, made);
  }
  out = std::move(tracks);
  return true;
}

namespace {

// An event is momentary: it fires (1) in the frame whose time span [seconds, seconds +
// step) holds one of its keys, and is let go (0) in the frame after.
bool firesWithin(const presets::Track& track, double from, double to) {
  for (const presets::Keyframe& key : track.keys) {
    if (key.value >= 0.5f && key.seconds >= from && key.seconds < to) return true;
  }
  return false;
}

}  // namespace

// `values` and `shown` grow together, one entry per sent track, so an index into one names the
// entry in the other. With `movingOnly` (per-frame updates), only events, tracks of two or more
// keys and changed texts are sent.
void trackValues(const std::vector<presets::Track>& tracks,
                 const std::vector<host::ParamInfo>& params, double seconds, bool movingOnly,
                 double step, std::vector<host::FrameValue>& values,
                 std::vector<std::string>& shown) {
  values.clear();
  shown.clear();
  for (const presets::Track& track : tracks) {
    if (track.index >= params.size() || track.keys.empty()) continue;
    const host::ParamInfo& p = params[track.index];
    host::FrameValue value;
    value.index = track.index;
    std::string words;
    if (p.type == host::paramtype::kEvent) {
      // Events go per frame only, never with the values set up front.
      if (!movingOnly) continue;
      // For example, with a step of 1/30 and a key at 1.0 s, the frame at 0.98 s fires. The frame
      // at 1.0133 s finds the key in its previous span and releases. Later frames send nothing.
      const bool fire = firesWithin(track, seconds, seconds + step);
      if (!fire && !firesWithin(track, seconds - step, seconds)) continue;
      value.value = fire ? 1.0f : 0.0f;
      words = fire ? "fire" : "release";
    } else if (movingOnly && track.keys.size() < 2) {
      // A single key is constant and was already sent with the values set up front.
      continue;
    } else if (params::isText(p)) {
      // A text is sent when it changes, not every frame: a file parameter may load a file.
      const presets::Keyframe& key = presets::keyAt(track, seconds);
      // keyAt returns a reference into the track, so the same address for this frame and the
      // previous one means the text has not changed.
      if (movingOnly && &key == &presets::keyAt(track, seconds - step)) continue;
      value.isText = true;
      value.text = key.text;
      words = "text " + quotedName(key.text);
    } else {
      value.value = presets::valueAt(track, p, seconds);
      words = "value " + number(value.value);
    }
    values.push_back(std::move(value));
    shown.push_back(words + " for " + quotedName(p.name));
  }
}

// sendValues reports the position of the value the plug-in refused, or a negative number. Because
// trackValues keeps `shown` parallel to `values`, that position also picks the words for the
// error. `error` is touched only on a refusal.
bool applyTracks(host::Instance& instance, const std::vector<presets::Track>& tracks,
                 const std::vector<host::ParamInfo>& params, double seconds, bool movingOnly,
                 std::string& error, double step) {
  std::vector<host::FrameValue> values;
  std::vector<std::string> shown;
  trackValues(tracks, params, seconds, movingOnly, step, values, shown);
  const int refused = host::sendValues(instance, values);
  if (refused >= 0) error = "the plug-in refused the " + shown[static_cast<std::size_t>(refused)];
  return refused < 0;
}

// Tracks are matched by parameter index. A match is replaced whole, keyframes included, rather
// than merged. Unmatched tracks are appended after the existing ones, keeping their order.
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

// Each event on a known parameter lists the changes its flags report, read back from the instance
// as it is now, for example name (shown, value 0.5). Events on unknown parameters, or with none of
// these flags, add nothing.
std::string describeEvents(const host::Instance& instance,
                           const std::vector<host::ParamInfo>& params,
                           const std::vector<host::ParameterEvent>& events) {
  namespace flag = host::eventflag;
  std::string text;
  for (const host::ParameterEvent& event : events) {
    if (event.param >= params.size()) continue;
    const host::ParamInfo& p = params[event.param];
    std::string changes;
    const auto add = [&](const std::string& change) {
      changes += (changes.empty() ? "" : ", ") + change;
    };
    if (event.flags & flag::kDisplayName) {
      add("display name " + quotedName(instance.displayName(p.index)));
    }
    if (event.flags & flag::kVisibility) add(instance.visible(p.index) ? "shown" : "hidden");
    if (event.flags & flag::kValue) {
      add(params::isText(p) ? "text " + quotedName(instance.getText(p.index))
                            : "value " + number(instance.getFloat(p.index)));
    }
    if (event.flags & flag::kOptionElements) add("options");
    if (changes.empty()) continue;
    text += (text.empty() ? "" : ", ") + quotedName(p.name) + " (" + changes + ")";
  }
  return text;
}

// The first parameter with exactly this name that is an option with at least one choice; otherwise
// nullptr.
const host::ParamInfo* findOptionParam(const std::vector<host::ParamInfo>& params,
                                       const std::string& name) {
  for (const host::ParamInfo& p : params) {
    if (p.name == name && p.type == host::paramtype::kOption && !p.options.empty()) return &p;
  }
  return nullptr;
}

std::string parameterTypeName(std::uint32_t type) { return params::typeName(type); }

// Rows of cells are built first, with the header row fixing the column count, then padded to the
// widest cell of each column. Option parameters show their default as the nearest option's name
// and their range as option indices.
std::string formatParameterTable(const std::vector<host::ParamInfo>& params,
                                 const std::vector<std::string>& displayNames) {
  using Row = std::vector<std::string>;  // every column but the last is padded
  std::vector<Row> rows;
  rows.push_back({"index", "name", "display name", "type", "default", "range", "group",
                  "visible", "options"});
  for (const host::ParamInfo& p : params) {
    std::string shownName = p.index < displayNames.size() ? displayNames[p.index] : "";
    std::string type = parameterTypeName(p.type);
    if (p.usage == host::kUsageFft) type += " (fft)";
    std::string defaultValue = number(p.defaultValue);
    std::string range = number(p.min) + " .. " + number(p.max);
    std::string choices;
    if (p.type == host::paramtype::kOption && !p.options.empty()) {
      defaultValue = p.options[params::nearestOption(p, p.defaultValue)];
      range = "0 .. " + std::to_string(p.options.size() - 1);
      for (std::size_t o = 0; o < p.options.size(); ++o) {
        choices += (o ? " | " : "") + std::to_string(o) + " " + p.options[o];
      }
    } else if (params::isText(p)) {
      defaultValue = quotedName(p.textDefault);
      range = "text";
      for (const std::string& extension : p.fileExtensions) {
        choices += (choices.empty() ? "extensions " : ", ") + extension;
      }
    } else if (p.type == host::paramtype::kBuffer) {
      defaultValue = "-";
      range = std::to_string(p.elementCount) + " elements";
    } else if (params::isSwitch(p)) {
      range = "0 .. 1";
    }
    rows.push_back({std::to_string(p.index), p.name, shownName.empty() ? "-" : shownName, type,
                    defaultValue, range, p.group.empty() ? "-" : p.group,
                    p.visible ? "yes" : "no", choices});
  }
  // Widths include the header, so "index" makes the first column at least five wide.
  const std::size_t columns = rows[0].size();
  std::vector<std::size_t> width(columns, 0);
  for (const Row& row : rows) {
    for (std::size_t c = 0; c < columns; ++c) width[c] = std::max(width[c], row[c].size());
  }
  std::string text;
  for (const Row& row : rows) {
    std::string line;
    for (std::size_t c = 0; c < columns; ++c) {
      std::string cell = row[c];
      // A row index of "3" becomes "    3", then is padded to seven with the two-space gap. The
      // last column is never padded, and trailing spaces are trimmed so rows with no options don't
      // end in blanks.
      if (c == 0) cell.insert(0, width[0] - cell.size(), ' ');  // numbers to the right
      if (c + 1 < columns) cell.resize(width[c] + 2, ' ');
      line += cell;
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    text += line + "\n";
  }
  return text;
}

// Only tracks with two or more keys count, since a single key is a constant. A key is late only
// when more than 1e-9 s after the last frame, so rounding does not flag a key sitting on that
// frame. The result is empty when nothing is late.
std::string keysPastTheEnd(const std::vector<presets::Track>& tracks,
                           const std::vector<host::ParamInfo>& params, double lastSeconds) {
  std::string late;
  for (const presets::Track& track : tracks) {
    if (track.keys.size() < 2 || track.index >= params.size()) continue;  // a constant
    std::string times;
    for (const presets::Keyframe& key : track.keys) {
      if (key.seconds <= lastSeconds + 1e-9) continue;
      times += (times.empty() ? "" : ", ") + secondsText(key.seconds);
    }
    if (!times.empty()) {
      late += (late.empty() ? "" : "; ") + quotedName(params[track.index].name) + " at " + times;
    }
  }
  if (late.empty()) return late;
  return "keyframes after the last frame, at " + secondsText(lastSeconds) +
         ", are never reached: " + late;
}

}  // namespace render
