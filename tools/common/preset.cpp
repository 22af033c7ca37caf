// Reading and writing presets with nlohmann-json; values checked against the plug-in's own
// parameter list.
#include "tools/common/preset.h"


#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tools/common/output_file.h"
#include "tools/common/text.h"

namespace presets {

namespace {

using Json = nlohmann::ordered_json;
using params::findByName;
using params::isSwitch;
using params::optionValue;
using tooltext::quotedName;
namespace paramtype = host::paramtype;

// The fewest significant digits that read back as the same float.
std::string shortest(float value) {
  // Tries 6, 7, 8 and then 9 digits and stops at the first that reads back as the same float; 0.1f
  // stops at "0.1". Nine digits are enough for any finite float, so the last attempt always
  // stands.
  char text[40];
  for (int digits = 6; digits <= 9; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  return text;
}

// A float as a JSON number that prints in its shortest form.
Json numberJson(float value) { return Json::parse(shortest(value)); }

// Only types a preset can hold are listed, so events and buffers never appear as suggestions.
std::string heldNames(const std::vector<host::ParamInfo>& params) {
  std::string text;
  for (const host::ParamInfo& p : params) {
    if (!holdsType(p.type)) continue;
    if (!text.empty()) text += ", ";
    text += quotedName(p.name);
  }
  return text;
}

// A JSON value in a message: text quoted with control bytes escaped, others as JSON.
std::string shown(const Json& value) {
  // The replace handler turns bytes that are not UTF-8 into U+FFFD instead of throwing while the
  // message is built.
  return value.is_string() ? quotedName(value.get<std::string>())
                           : value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// One JSON value of `p` as the float the host sends, or a text parameter's string. `where`
// names it in messages.
bool readValue(const host::ParamInfo& p, const Json& value, const std::string& where, Keyframe& key,
               std::vector<std::string>& warnings, std::string& error) {
  float& out = key.value;
  // A text parameter takes only a JSON string and leaves key.value untouched.
  if (params::isText(p)) {
    if (!value.is_string()) {
      error = where + " needs a text, got " + shown(value);
      return false;
    }
    key.text = value.get<std::string>();
    return true;
  }
  if (p.type == paramtype::kOption) {
    std::size_t named = 0;
    if (value.is_string() && params::findOption(p, value.get<std::string>(), named)) {
      out = optionValue(p, named);
      return true;
    }
    // A number must equal one option's value exactly: with values 0, 0.5 and 1, 0.5 is accepted
    // and 0.4 is refused rather than rounded.
    if (value.is_number()) {
      const float number = value.get<float>();
      for (std::size_t k = 0; k < p.options.size(); ++k) {
        if (optionValue(p, k) == number) {
          out = number;
          return true;
        }
      }
    }
    // A suggestion is only offered for a string, since a number has no name to compare.
    const std::string suggestion =
        value.is_string() ? params::didYouMean(value.get<std::string>(), p.options) : "";
    error = where + " has no option " + shown(value) + suggestion + "; its options are " +
            params::quotedOptionNames(p);
    return false;
  }
  double number = 0.0;
  // JSON true and false are only accepted for switches; a float parameter given true gets the
  // "needs a number" message.
  if (value.is_boolean() && isSwitch(p)) {
    number = value.get<bool>() ? 1.0 : 0.0;
  } else if (value.is_number()) {
    number = value.get<double>();
  } else {
    error = where + (isSwitch(p) ? " needs true or false" : " needs a number") + ", got " +
            shown(value);
    return false;
  }
  // Switches are held to 0 to 1 whatever min and max the host reported.
  const float low = isSwitch(p) ? 0.0f : p.min, high = isSwitch(p) ? 1.0f : p.max;
  // Compared as the float the host receives, so 0.15 meets a minimum of 0.15f.
  float v = static_cast<float>(number);
  // Out-of-range values are warnings, not errors: an integer with range 0 to 10 given 12 warns and
  // uses 10.
  if (!(v >= low && v <= high)) {
    const float clamped = v < low ? low : high;
    warnings.push_back(where + ": " + shortest(v) + " is outside " + shortest(low) + " to " +
                       shortest(high) + "; using " + shortest(clamped));
    v = clamped;
  }
  // Switches and integers are rounded after clamping, with halves going away from zero: a switch
  // given 0.5 uses 1, and an integer given 3.4 uses 3.
  if ((p.type == paramtype::kInteger || isSwitch(p)) && v != std::round(v)) {
    const float whole = std::round(v);
    warnings.push_back(where + ": " + shortest(v) + " is not a whole number; using " +
                       shortest(whole));
    v = whole;
  }
  out = v;
  return true;
}

bool readTrack(const host::ParamInfo& p, const Json& value, Track& track,
               std::vector<std::string>& warnings, std::string& error) {
  const std::string where = quotedName(p.name);
  track.index = p.index;
  // The keys are cleared so a reused Track never keeps keys from an earlier read.
  track.keys.clear();
  // Any value that is not an object, a number, string or boolean, becomes a track with a single
  // key.
  if (!value.is_object()) {
    Keyframe key;
    if (!readValue(p, value, where, key, warnings, error)) return false;
    track.keys.push_back(key);
    return true;
  }
  const auto keys = value.find("keyframes");
  // The object must hold only "keyframes", as a non-empty array.
  if (keys == value.end() || !keys->is_array() || keys->empty() || value.size() != 1) {
    error = where +
            ": an object value needs exactly {\"keyframes\": [{\"time\": SECONDS, "
            "\"value\": VALUE}, ...]} with at least one key";
    return false;
  }
  for (std::size_t k = 0; k < keys->size(); ++k) {
    const Json& entry = (*keys)[k];
    const std::string keyWhere = where + " keyframe " + std::to_string(k + 1);
    // Each entry needs exactly the two members time and value, and the time must be a number.
    if (!entry.is_object() || !entry.contains("time") || !entry.contains("value") ||
        entry.size() != 2 || !entry["time"].is_number()) {
      error = keyWhere + " needs {\"time\": SECONDS, \"value\": VALUE}";
      return false;
    }
    Keyframe key;
    key.seconds = entry["time"].get<double>();
    // Times must be strictly rising: keys at 0, 2 and 2 fail at the third, which messages call
    // keyframe 3 because they count from 1.
    if (!std::isfinite(key.seconds) || key.seconds < 0.0 ||
        (!track.keys.empty() && key.seconds <= track.keys.back().seconds)) {
      error = keyWhere + ": times must be zero or more seconds and rise from key to key";
      return false;
    }
    if (!readValue(p, entry["value"], keyWhere, key, warnings, error)) return false;
    track.keys.push_back(key);
  }
  return true;
}

Json valueJson(const host::ParamInfo& p, const Keyframe& key) {
  const float value = key.value;
  if (params::isText(p)) return key.text;
  // An option is written by the name of its nearest option, so a value between options saves as a
  // name that loads back to that option's exact value.
  if (p.type == paramtype::kOption && !p.options.empty()) {
    return p.options[params::nearestOption(p, value)];
  }
  // A switch is written as a boolean, true from 0.5 up.
  if (isSwitch(p)) return value >= 0.5f;
  return numberJson(value);
}

}  // namespace

// Events and buffers are the two types a preset cannot hold; every other type, unknown codes
// included, can.
bool holdsType(std::uint32_t type) {
  return type != paramtype::kEvent && type != paramtype::kBuffer;
}

// These types hold the earlier key's value until the next key's time instead of blending between
// keys.
bool stepsBetweenKeys(const host::ParamInfo& param) {
  return param.type == paramtype::kOption || isSwitch(param) || params::isText(param);
}

bool parsePreset(const std::string& text, const std::string& pluginId,
                 const std::vector<host::ParamInfo>& params, Preset& out,
                 std::vector<std::string>& warnings, ReadProblem& problem,
                 UnknownNames unknownNames) {
  // The problem is reset first, so unknownName is only true for a failure found by this call.
  problem = ReadProblem();
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::parse_error& e) {
    problem.error = std::string("not valid JSON: ") + e.what();
    return false;
  }
  // is_object is tested first because value() is only called on an object; a missing "format"
  // reads as null and fails the comparison.
  if (!root.is_object() || root.value("format", Json()) != kFormatName) {
    problem.error =
        std::string("not a preset: the top level needs \"format\": \"") + kFormatName + "\"";
    return false;
  }
  const Json version = root.value("version", Json());
  // The version must be an integer from 1 up to kFormatVersion; 1.0, "1" and 0 are all refused.
  if (!version.is_number_integer() || version.get<long long>() < 1) {
    problem.error = "the preset has no format version (\"version\": 1)";
    return false;
  }
  if (version.get<long long>() > kFormatVersion) {
    problem.error = "the preset has format version " + version.dump() +
                    ", newer than this program reads (" + std::to_string(kFormatVersion) + ")";
    return false;
  }
  const Json id = root.value("plugin", Json());
  if (!id.is_string() || id.get<std::string>() != pluginId) {
    problem.error = "the preset is for the plug-in " +
                    (id.is_string() ? quotedName(id.get<std::string>()) : std::string("(none)")) +
                    ", not for this one (" + quotedName(pluginId) + ")";
    return false;
  }
  // A missing "parameters" member counts as an empty object, which gives a preset with no tracks.
  const Json values = root.value("parameters", Json::object());
  if (!values.is_object()) {
    problem.error = "\"parameters\" must be an object of NAME: VALUE";
    return false;
  }
  // Unknown top-level fields only warn, so any extra field outside the five names read here does
  // not stop the load.
  for (const auto& field : root.items()) {
    const std::string& key = field.key();
    if (key != "format" && key != "version" && key != "plugin" && key != "pluginName" &&
        key != "parameters") {
      warnings.push_back("the preset's field " + quotedName(key) + " is not used");
    }
  }

  Preset preset;
  preset.pluginId = pluginId;
  const Json name = root.value("pluginName", Json());
  if (name.is_string()) preset.pluginName = name.get<std::string>();
  for (const auto& field : values.items()) {
    const host::ParamInfo* p = findByName(params, field.key());
    // Skip mode only passes over names that match nothing; a name that matches an event or buffer
    // still fails below.
    if (!p && unknownNames == UnknownNames::Skip) {
      warnings.push_back("unknown parameter " + quotedName(field.key()) + " skipped");
      continue;
    }
    // unknownName tells the caller that the failure came from a parameter name rather than from
    // the file's form or values.
    if (!p || !holdsType(p->type)) {
      problem.unknownName = true;
      problem.error =
          (p ? "the preset sets " + quotedName(field.key()) + ", a parameter presets cannot hold"
             : params::unknownParameter(params, field.key())) +
          "; the parameters are " + heldNames(params);
      return false;
    }
    // Duplicates are found by index, so "Speed" and "speed" count as one parameter set twice once
    // findByName has matched both to it.
    for (const Track& earlier : preset.tracks) {
      if (earlier.index == p->index) {
        problem.error = quotedName(p->name) + " is set twice in the preset";
        return false;
      }
    }
    Track track;
    if (!readTrack(*p, field.value(), track, warnings, problem.error)) return false;
    preset.tracks.push_back(std::move(track));
  }
  out = std::move(preset);
  return true;
}

bool loadPreset(const std::string& path, const std::string& pluginId,
                const std::vector<host::ParamInfo>& params, Preset& out,
                std::vector<std::string>& warnings, ReadProblem& problem,
                UnknownNames unknownNames) {
  problem = ReadProblem();
  std::error_code code;
  // A folder is reported as such before any attempt to open it.
  if (std::filesystem::is_directory(path, code)) {
    problem.error = "the preset " + quotedName(path) + " is a folder, not a file";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // When errno is 0 a stock reason stands in, so the message always ends with some cause.
    problem.error =
        "cannot read the preset " + quotedName(path) + ": " + std::strerror(errno ? errno : ENOENT);
    return false;
  }
  std::stringstream text;
  // Nothing to copy is a failed copy too: an empty file is told apart from a failed read.
  if (in.peek() == std::ifstream::traits_type::eof() && !in.bad()) {
    problem.error = "the preset " + quotedName(path) +
                    " is empty: a preset is a JSON object of values by parameter name, as "
                    "--save-preset writes it";
    return false;
  }
  // rdbuf is copied whole, so the text passed on is the file's raw bytes.
  if (!(text << in.rdbuf())) {
    problem.error = "cannot read the preset " + quotedName(path) + ": " +
                    std::strerror(errno ? errno : EIO);
    return false;
  }
  if (parsePreset(text.str(), pluginId, params, out, warnings, problem, unknownNames)) {
    return true;
  }
  // Messages from parsePreset name no file, so the path is added only here.
  problem.error = "preset " + quotedName(path) + ": " + problem.error;
  return false;
}

std::string formatPreset(const Preset& preset, const std::vector<host::ParamInfo>& params) {
  // ordered_json keeps insertion order, so the file always lists format, version, plugin,
  // pluginName and parameters in that order.
  Json root = Json::object();
  root["format"] = kFormatName;
  root["version"] = kFormatVersion;
  root["plugin"] = preset.pluginId;
  if (!preset.pluginName.empty()) root["pluginName"] = preset.pluginName;
  Json values = Json::object();
  for (const Track& track : preset.tracks) {
    // Tracks whose index falls outside the list, or that have no keys, are left out rather than
    // failing.
    if (track.index >= params.size() || track.keys.empty()) continue;
    const host::ParamInfo& p = params[track.index];
    // A single key is written as a bare value with no time; readTrack reads it back as a single
    // key.
    if (track.keys.size() == 1) {
      values[p.name] = valueJson(p, track.keys[0]);
      continue;
    }
    Json keys = Json::array();
    for (const Keyframe& key : track.keys) {
      keys.push_back({{"time", key.seconds}, {"value", valueJson(p, key)}});
    }
    values[p.name] = Json{{"keyframes", keys}};
  }
  root["parameters"] = values;
  // Bytes that are not UTF-8 in a name become U+FFFD rather than failing the whole file.
  return root.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool savePreset(const std::string& path, const Preset& preset,
                const std::vector<host::ParamInfo>& params, std::string& error) {
  // The preset overwrites any file already at `path`.
  outfile::Policy replace;
  replace.replace = true;
  return outfile::writeWholeFile(path, formatPreset(preset, params), replace, outfile::Inputs(),
                                 error);
}

Preset presetFromValues(const std::string& pluginId, const std::string& pluginName,
                        const std::vector<host::ParamInfo>& params,
                        const std::vector<float>& values, const std::vector<std::string>& texts) {
  Preset preset;
  preset.pluginId = pluginId;
  preset.pluginName = pluginName;
  for (const host::ParamInfo& p : params) {
    // One track per parameter a preset can hold and `values` covers, each with a single key at 0
    // seconds, read from `values` by the parameter's index.
    if (!holdsType(p.type) || p.index >= values.size()) continue;
    Track track;
    track.index = p.index;
    Keyframe key{0.0, values[p.index], std::string()};
    // A text parameter past the end of `texts` falls back to its textDefault.
    if (params::isText(p)) key.text = p.index < texts.size() ? texts[p.index] : p.textDefault;
    track.keys.push_back(std::move(key));
    preset.tracks.push_back(std::move(track));
  }
  return preset;
}

void readValues(const host::Instance& instance, const std::vector<host::ParamInfo>& params,
                std::vector<float>& values, std::vector<std::string>& texts) {
  // Both vectors are sized to the parameter count and filled by each parameter's index; buffers
  // stay at 0 and the empty string.
  values.assign(params.size(), 0.0f);
  texts.assign(params.size(), std::string());
  for (const host::ParamInfo& p : params) {
    // A parameter whose index is not below the count has no slot and is skipped.
    if (p.index >= params.size()) continue;
    // Code 9 hands out a pointer for a text, never a number to read.
    if (params::isText(p)) {
      texts[p.index] = instance.getText(p.index);
    } else if (p.type != paramtype::kBuffer) {
      values[p.index] = instance.getFloat(p.index);
    }
  }
}

const Keyframe& keyAt(const Track& track, double seconds) {
  std::size_t k = 0;
  while (k + 1 < track.keys.size() && seconds >= track.keys[k + 1].seconds) ++k;
  return track.keys[k];
}

float valueAt(const Track& track, const host::ParamInfo& param, double seconds) {
  // A track without keys gives the parameter's default value.
  if (track.keys.empty()) return param.defaultValue;
  if (seconds <= track.keys.front().seconds) return track.keys.front().value;
  for (std::size_t k = 1; k < track.keys.size(); ++k) {
    const Keyframe& before = track.keys[k - 1];
    const Keyframe& after = track.keys[k];
    if (seconds >= after.seconds) continue;
    // Stepping types keep the earlier key's value until the next key's time.
    if (stepsBetweenKeys(param)) return before.value;
    // Keys (1 s, 0) and (3 s, 10) at 2 seconds give t = 0.5 and a value of 5.
    const double t = (seconds - before.seconds) / (after.seconds - before.seconds);
    return static_cast<float>(before.value + (after.value - before.value) * t);
  }
  // At or after the last key's time, that key's value holds.
  return track.keys.back().value;
}

}  // namespace presets
