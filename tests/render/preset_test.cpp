// Presets against a made-up plug-in's parameter list (nothing of our effect assumed):
// round trips, the named read errors, clamping, keyframe values, safe names, saving.
#include "tools/common/preset.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Builds a parameter whose default is its minimum, so every default lies in range. Each option k
// gets the value 0.5 * k, so "Shape" maps Square, Round Disc and Star to 0, 0.5 and 1.0, and tests
// must translate names through these values rather than positions.
host::ParamInfo param(std::uint32_t index, const char* name, std::uint32_t type, float min,
                      float max, std::vector<std::string> options = {}) {
  host::ParamInfo p;
  p.index = index;
  p.name = name;
  p.type = type;
  p.min = min;
  p.max = max;
  p.defaultValue = min;
  p.options = std::move(options);
  // Option values as some plug-ins give them: not the element numbers.
  for (std::size_t k = 0; k < p.options.size(); ++k) p.optionValues.push_back(0.5f * k);
  return p;
}

// One parameter of every kind a preset meets.
const std::vector<host::ParamInfo>& fakeParams() {
  // Built once and shared by every test. Each entry's index equals its position, which the
  // keyframe test relies on when it looks up params[track.index]. The tests below show how the
  // types behave: 1 ("Flash") is refused or left out as momentary, 100 ("Caption") is kept as
  // text, and 13 ("Count") takes only whole numbers.
  static const std::vector<host::ParamInfo> params = {
      param(0, "Shape", 11, 0.0f, 1.0f, {"Square", "Round Disc", "Star"}),
      param(1, "Amount", 10, -2.0f, 8.0f),
      param(2, "Count", 13, 1.0f, 64.0f),
      param(3, "Invert", 0, 0.0f, 1.0f),
      param(4, "Tint", 2, 0.0f, 1.0f),
      param(5, "Tint_green", 3, 0.0f, 1.0f),
      param(6, "Caption", 100, 0.0f, 1.0f),
      param(7, "Flash", 1, 0.0f, 1.0f),
  };
  return params;
}

// The identifier that parse expects, so any preset naming another plug-in is refused.
constexpr const char* kId = "Fk01";

// Wraps raw parameter text in the smallest accepted preset document. Callers pass another id or
// version to trigger mismatch errors. The parameters are spliced in unchecked, so a caller can
// produce any shape of JSON.
std::string presetText(const std::string& parameters, const std::string& id = kId,
                       int version = presets::kFormatVersion) {
  return "{\"format\": \"ffgl-preset\", \"version\": " + std::to_string(version) +
         ", \"plugin\": \"" + id + "\", \"parameters\": {" + parameters + "}}";
}

// Parses against the fake list with the default handling of unknown names, which fails on them;
// the Skip mode is tested separately below.
bool parse(const std::string& text, presets::Preset& out, std::vector<std::string>& warnings,
           presets::ReadProblem& problem) {
  return presets::parsePreset(text, kId, fakeParams(), out, warnings, problem);
}

// Tracks are listed out of index order (1, 2, 3, 5, 4, 0), and the check compares by position, so
// the round trip must keep the order in which tracks were written. The quoted plug-in name must
// also be escaped and return unchanged.
TEST(Presets, WrittenPresetsReadBackAsTheSameValues) {
  presets::Preset preset;
  preset.pluginId = kId;
  preset.pluginName = "Fake \"Plug\"";
  preset.tracks = {
      {1, {{0.0, 0.15f}}},  // needs the shortest digits that give the same float
      {2, {{0.0, 17.0f}}},
      {3, {{0.0, 1.0f}}},
      {5, {{0.0, 0.36f}}},
      {4, {{0.0, 0.2f}, {1.5, 1.0f}, {4.25, 0.0f}}},
      {0, {{0.0, 0.0f}, {2.0, 0.5f}}},  // option keys, written by name
  };
  // Each fragment pins one formatting rule: 17 is written without a fraction, the switch is
  // written as true, 0.5 on "Shape" is written as the option name "Round Disc", and the three-key
  // "Tint" track becomes a keyframes object.
  const std::string text = presets::formatPreset(preset, fakeParams());
  for (const char* fragment :
       {"\"plugin\": \"Fk01\"", "\"version\": 1", "\"Amount\": 0.15", "\"Count\": 17",
        "\"Invert\": true", "\"Round Disc\"", "\"keyframes\"", "\"time\": 4.25"}) {
    EXPECT_NE(text.find(fragment), std::string::npos) << fragment << "\n" << text;
  }
  presets::Preset back;
  std::vector<std::string> warnings;
  presets::ReadProblem problem;
  ASSERT_TRUE(parse(text, back, warnings, problem)) << problem.error << "\n" << text;
  // gtest builds the message only when the expectation fails, so front() is reached only when the
  // list is not empty.
  EXPECT_TRUE(warnings.empty()) << warnings.front();
  EXPECT_EQ(back.pluginName, preset.pluginName);
  ASSERT_EQ(back.tracks.size(), preset.tracks.size());
  for (std::size_t t = 0; t < preset.tracks.size(); ++t) {
    EXPECT_EQ(back.tracks[t].index, preset.tracks[t].index);
    ASSERT_EQ(back.tracks[t].keys.size(), preset.tracks[t].keys.size()) << t;
    for (std::size_t k = 0; k < preset.tracks[t].keys.size(); ++k) {
      // Exact equality: times and values must survive text and back bit for bit.
      EXPECT_EQ(back.tracks[t].keys[k].seconds, preset.tracks[t].keys[k].seconds);
      EXPECT_EQ(back.tracks[t].keys[k].value, preset.tracks[t].keys[k].value) << t << "," << k;
    }
  }
}

// All eight values are within range, so each key must equal its input exactly. Only the event at
// index 7 drops out, which gives seven tracks.
TEST(Presets, ValuesFromAnInstanceSkipWhatAPresetCannotHold) {
  const std::vector<float> values = {1.0f, 3.5f, 9.0f, 0.0f, 0.25f, 0.75f, 0.0f, 1.0f};
  const presets::Preset preset = presets::presetFromValues(kId, "", fakeParams(), values);
  std::vector<std::uint32_t> indices;
  for (const presets::Track& track : preset.tracks) {
    indices.push_back(track.index);
    ASSERT_EQ(track.keys.size(), 1u);
    EXPECT_EQ(track.keys[0].value, values[track.index]);
  }
  // The momentary event (7) is left out; the text (6) is held, as a text.
  EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6}));
}

// Parameter and option names match regardless of case. Tracks come back in document order (Shape,
// Invert, Count, AMOUNT), which is why the indices run 0, 3, 2, 1.
TEST(Presets, ReadsNamesOptionsAndSwitchesTheWaysPeopleWriteThem) {
  presets::Preset preset;
  std::vector<std::string> warnings;
  presets::ReadProblem problem;
  ASSERT_TRUE(parse(presetText("\"shape\": \"round disc\", \"Invert\": 1, \"Count\": 3, "
                               "\"AMOUNT\": {\"keyframes\": [{\"time\": 0, \"value\": -1}]}"),
                    preset, warnings, problem))
      << problem.error;
  EXPECT_TRUE(warnings.empty());
  ASSERT_EQ(preset.tracks.size(), 4u);
  EXPECT_EQ(preset.tracks[0].index, 0u);
  EXPECT_EQ(preset.tracks[0].keys[0].value, 0.5f) << "the option's own value";
  EXPECT_EQ(preset.tracks[1].keys[0].value, 1.0f);
  EXPECT_EQ(preset.tracks[2].keys[0].value, 3.0f);
  EXPECT_EQ(preset.tracks[3].index, 1u);
  EXPECT_EQ(preset.tracks[3].keys[0].value, -1.0f);
  // An option may also be given by its value.
  ASSERT_TRUE(parse(presetText("\"Shape\": 1.0"), preset, warnings, problem)) << problem.error;
  EXPECT_EQ(preset.tracks[0].keys[0].value, 1.0f);
}

// Each case carries exactly one parameter, so it yields one track and one warning. -1e40 lies
// beyond float range yet still clamps to -2. Count 2.6 is rounded to 3 before the range check, and
// the switch value 0.4 becomes 0.
TEST(Presets, OutOfRangeValuesAreClampedWithAWarning) {
  struct Case {
    const char* parameters;
    float value;
    std::vector<std::string> warning;
  };
  const Case cases[] = {
      {"\"Amount\": 9", 8.0f, {"\"Amount\"", "9", "-2 to 8", "using 8"}},
      {"\"Amount\": -1e40", -2.0f, {"\"Amount\"", "using -2"}},
      {"\"Count\": 0", 1.0f, {"\"Count\"", "using 1"}},
      {"\"Count\": 2.6", 3.0f, {"\"Count\"", "not a whole number", "using 3"}},
      {"\"Tint\": 1.5", 1.0f, {"\"Tint\"", "0 to 1"}},
      {"\"Invert\": 0.4", 0.0f, {"\"Invert\"", "using 0"}},
      {"\"Amount\": {\"keyframes\": [{\"time\": 0, \"value\": 1}, {\"time\": 2, \"value\": 20}]}",
       8.0f,
       {"\"Amount\" keyframe 2", "using 8"}},
  };
  for (const Case& c : cases) {
    presets::Preset preset;
    std::vector<std::string> warnings;
    presets::ReadProblem problem;
    ASSERT_TRUE(parse(presetText(c.parameters), preset, warnings, problem))
        << c.parameters << ": " << problem.error;
    ASSERT_EQ(warnings.size(), 1u) << c.parameters;
    // keys.back() reaches the second keyframe in the last case, where 20 is clamped to 8.
    EXPECT_EQ(preset.tracks[0].keys.back().value, c.value) << c.parameters;
    for (const std::string& fragment : c.warning) {
      EXPECT_NE(warnings[0].find(fragment), std::string::npos)
          << c.parameters << ": \"" << warnings[0] << "\" lacks " << fragment;
    }
  }
}

// unknownName is true only for a misspelt name and for the event parameter. In both cases the
// error lists the names a preset can hold. A value such as 0.7 that matches no option value (0,
// 0.5 or 1) is refused, not clamped. Duplicate names are caught regardless of case.
TEST(Presets, FaultsAreNamedErrors) {
  struct Case {
    std::string text;
    bool unknownName;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {presetText("\"Amont\": 1"),
       true,
       {"unknown parameter \"Amont\"", "\"Shape\"", "\"Amount\"", "\"Tint_green\""}},
      {presetText("\"Flash\": true"), true, {"\"Flash\"", "cannot hold", "\"Amount\""}},
      {presetText("\"Caption\": 1"), false, {"\"Caption\"", "needs a text", "1"}},
      {presetText("\"Amount\": 1", "XXXX"), false, {"\"XXXX\"", "\"Fk01\""}},
      {presetText("\"Amount\": 1", kId, presets::kFormatVersion + 1),
       false,
       {"version 2", "newer"}},
      {"{\"format\": \"ffgl-preset\", \"plugin\": \"Fk01\", \"parameters\": {}}",
       false,
       {"format version"}},
      {"{\"plugin\": \"Fk01\"}", false, {"not a preset", "ffgl-preset"}},
      {"{\"format\": \"ffgl-preset\", \"version\": 1, ", false, {"not valid JSON"}},
      {"[1, 2]", false, {"not a preset"}},
      {presetText("\"Shape\": \"Circle\""),
       false,
       {"\"Shape\"", "\"Circle\"", "\"Square\", \"Round Disc\", \"Star\""}},
      {presetText("\"Shape\": 0.7"), false, {"\"Shape\"", "\"Square\""}},
      {presetText("\"Amount\": \"lots\""), false, {"\"Amount\"", "needs a number"}},
      {presetText("\"Invert\": \"yes\""), false, {"\"Invert\"", "true or false"}},
      {presetText("\"Amount\": 1, \"amount\": 2"), false, {"\"Amount\"", "twice"}},
      {presetText("\"Amount\": {\"keyframes\": []}"), false, {"\"Amount\"", "keyframes"}},
      {presetText("\"Amount\": {\"keyframes\": [{\"time\": 2, \"value\": 1}, "
                  "{\"time\": 1, \"value\": 2}]}"),
       false,
       {"\"Amount\" keyframe 2", "rise"}},
      {presetText("\"Amount\": {\"keyframes\": [{\"time\": -1, \"value\": 1}]}"),
       false,
       {"keyframe 1", "zero or more"}},
      {presetText("\"Amount\": {\"keyframes\": [{\"at\": 0, \"value\": 1}]}"),
       false,
       {"keyframe 1", "\"time\""}},
  };
  for (const Case& c : cases) {
    presets::Preset preset;
    std::vector<std::string> warnings;
    presets::ReadProblem problem;
    // No warnings are checked here: each case must fail outright.
    EXPECT_FALSE(parse(c.text, preset, warnings, problem)) << c.text;
    EXPECT_EQ(problem.unknownName, c.unknownName) << c.text;
    for (const std::string& fragment : c.mentions) {
      EXPECT_NE(problem.error.find(fragment), std::string::npos)
          << c.text << ": \"" << problem.error << "\" lacks " << fragment;
    }
  }
}

// In Skip mode an unknown name becomes a warning with this exact text, and the rest is still read.
// A plug-in mismatch stays fatal.
TEST(Presets, AWindowSkipsUnknownNamesAndReadsTheRest) {
  presets::Preset preset;
  std::vector<std::string> warnings;
  presets::ReadProblem problem;
  ASSERT_TRUE(presets::parsePreset(presetText("\"Amont\": 3, \"Amount\": 2"), kId,
                                   fakeParams(), preset, warnings, problem,
                                   presets::UnknownNames::Skip))
      << problem.error;
  ASSERT_EQ(preset.tracks.size(), 1u);
  EXPECT_EQ(preset.tracks[0].keys[0].value, 2.0f);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "unknown parameter \"Amont\" skipped");
  // A wrong identifier is still refused.
  EXPECT_FALSE(presets::parsePreset(presetText("\"Amount\": 2", "Xx99"), kId, fakeParams(),
                                    preset, warnings, problem, presets::UnknownNames::Skip));
}

// Numbers interpolate linearly: at 7 s, Amount lies three quarters of the way from 2.0 (4 s) to
// 0.5 (8 s), giving 2.0 - 0.75 * 1.5 = 0.875. Before the first key the first value holds, and
// after the last key the last value holds. Options and switches step, so each keeps its previous
// value until a key's time is reached (2.999 s gives 0, 3.0 s gives 1).
TEST(Presets, KeyframesMoveNumbersAndStepOptionsAndSwitches) {
  const auto& params = fakeParams();
  const presets::Track amount{1, {{0.0, 0.2f}, {4.0, 2.0f}, {8.0, 0.5f}}};
  const presets::Track shape{0, {{1.0, 0.0f}, {3.0, 1.0f}}};
  const presets::Track invert{3, {{0.0, 0.0f}, {2.0, 1.0f}}};
  struct Case {
    const presets::Track* track;
    double seconds;
    float value;
  };
  const Case cases[] = {
      {&amount, 0.0, 0.2f}, {&amount, 2.0, 1.1f}, {&amount, 4.0, 2.0f},  {&amount, 7.0, 0.875f},
      {&amount, 9.0, 0.5f}, {&shape, 0.0, 0.0f},  {&shape, 2.999, 0.0f}, {&shape, 3.0, 1.0f},
      {&shape, 50.0, 1.0f}, {&invert, 1.9, 0.0f}, {&invert, 2.0, 1.0f},
  };
  for (const Case& c : cases) {
    EXPECT_NEAR(presets::valueAt(*c.track, params[c.track->index], c.seconds), c.value, 1e-6)
        << params[c.track->index].name << " at " << c.seconds << " s";
  }
}

TEST(Presets, NamesAreQuotedWithControlBytesEscaped) {
  struct Case {
    std::string raw, quoted;
  };
  const Case cases[] = {
      {"plain name.mp4", "\"plain name.mp4\""},
      {"caf\xC3\xA9 \xE2\x9C\x93", "\"caf\xC3\xA9 \xE2\x9C\x93\""},  // UTF-8 kept
      {"a\x1b[31mred", "\"a\\x1B[31mred\""},
      {"two\nlines\t\"q\"\\", "\"two\\nlines\\t\\\"q\\\"\\\\\""},
      {"bad\xFF\xC3(", "\"bad\\xFF\\xC3(\""},
      {"c1\xC2\x9B"
       "2J",
       "\"c1\\u009B2J\""},                     // the one-byte CSI
      {"over\xC0\xAF", "\"over\\xC0\\xAF\""},  // overlong '/'
      {"del\x7f", "\"del\\x7F\""},
  };
  for (const Case& c : cases) EXPECT_EQ(presets::quotedName(c.raw), c.quoted);
}

// Saving over an existing file must replace it, leave it readable by others, and leave no other
// entry in the folder.
TEST(Presets, SavingReplacesTheFileWholeAndLeavesNothingElse) {
  char pattern[] = "/tmp/pellux-preset-test-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  const std::string path = dir + "/look.json";
  { std::ofstream(path) << "old contents"; }
  const presets::Preset preset =
      presets::presetFromValues(kId, "Fake", fakeParams(), {0.5f, 1, 2, 0, 0, 0, 0, 0});
  std::string error;
  ASSERT_TRUE(presets::savePreset(path, preset, fakeParams(), error)) << error;
  presets::Preset back;
  std::vector<std::string> warnings;
  presets::ReadProblem problem;
  ASSERT_TRUE(presets::loadPreset(path, kId, fakeParams(), back, warnings, problem))
      << problem.error;
  EXPECT_EQ(back.tracks.size(), preset.tracks.size());
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::others_read, fs::perms::others_read);
  std::size_t entries = 0;
  // Counts every entry, hidden temporary files included.
  for (const auto& entry : fs::directory_iterator(dir)) entries += entry.exists();
  EXPECT_EQ(entries, 1u) << "no temporary file is left";

  // A folder in the way, and a folder for parent, fail with the name and keep nothing.
  fs::create_directory(dir + "/taken.json");
  EXPECT_FALSE(presets::savePreset(dir + "/taken.json", preset, fakeParams(), error));
  EXPECT_NE(error.find("taken.json"), std::string::npos) << error;
  EXPECT_FALSE(presets::savePreset(dir + "/look.json/x.json", preset, fakeParams(), error));
  EXPECT_NE(error.find("x.json"), std::string::npos) << error;
  EXPECT_FALSE(
      presets::loadPreset(dir + "/missing.json", kId, fakeParams(), back, warnings, problem));
  EXPECT_NE(problem.error.find("missing.json"), std::string::npos) << problem.error;
  EXPECT_FALSE(
      presets::loadPreset(dir + "/taken.json", kId, fakeParams(), back, warnings, problem));
  EXPECT_NE(problem.error.find("folder"), std::string::npos) << problem.error;
  // The error_code overload keeps cleanup from throwing if removal fails.
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}

}  // namespace
