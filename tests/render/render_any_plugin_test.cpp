// pellux-render with plug-ins that are not our effect, run as a subprocess against the test
// plug-ins: a mixer given two inputs, a source given none (or one it does not use), every
// parameter type set from the command line and kept in a preset, an event fired at a
// time, the --list table, the thumbnail, and a plug-in that crashes in its process call.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/session.h"
#include "render_test_support.h"
#include "required_program.h"
#include "tests/plugins/broken_records.h"
#include "tests/plugins/crash_places.h"
#include "tools/common/preset.h"

namespace {

using namespace rendertest;

using Rgba = std::array<int, 4>;

host::Image solid(int width, int height, Rgba colour) {
  host::Image image;
  image.width = width;
  image.height = height;
  for (int i = 0; i < width * height; ++i) {
    for (int c = 0; c < 4; ++c) image.rgba.push_back(static_cast<std::uint8_t>(colour[c]));
  }
  return image;
}

Rgba pixelAt(const host::Image& image, int x, int y) {
  const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

// The largest difference of any channel of any pixel from `expected`.
int worstDifference(const host::Image& image, Rgba expected) {
  int worst = 0;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const Rgba p = pixelAt(image, x, y);
      for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(p[c] - expected[c]));
    }
  }
  return worst;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool mentionsAll(const std::string& text, const std::vector<std::string>& fragments) {
  for (const std::string& fragment : fragments) {
    if (text.find(fragment) == std::string::npos) {
      ADD_FAILURE() << "missing " << fragment << " in:\n" << text;
      return false;
    }
  }
  return true;
}

// The line of --list that lists parameter `name` (its second column).
std::string tableRow(const std::string& table, const std::string& name) {
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream cells(line);
    std::string index, first;
    cells >> index >> first;
    if (line.find("  " + name + "  ") != std::string::npos && !index.empty() &&
        std::isdigit(static_cast<unsigned char>(index[0]))) {
      return line;
    }
  }
  return std::string();
}

class RenderAnyPluginTest : public RenderCliTest {
 protected:
  // A picture of one colour in this test's folder.
  std::string picture(const std::string& name, int width, int height, Rgba colour) {
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(host::writePng(path, solid(width, height, colour)));
    return path;
  }
  // Names in the folder other than those given.
  std::vector<std::string> othersIn(const std::vector<std::string>& expected) {
    std::vector<std::string> others;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
        others.push_back(name);
      }
    }
    return others;
  }
};

// ---- mixers ----

// Input A is solid, input B a picture or a four-frame video of four colours; Mix at 0.25
// gives 3/4 of A and 1/4 of B: the weights tell the order apart. Ten frames from a
// four-frame B show it starting again from its beginning.
TEST_F(RenderAnyPluginTest, MixerBlendsInputAThenInputBAndLoopsAShorterVideo) {
  PELLUX_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
  const Rgba a = {200, 40, 0, 255};
  const std::vector<Rgba> clipColours = {
      {0, 0, 255, 255}, {0, 255, 0, 255}, {255, 255, 255, 255}, {0, 0, 0, 255}};
  std::vector<std::string> frames;
  for (std::size_t k = 0; k < clipColours.size(); ++k) {
    frames.push_back(picture("b" + std::to_string(k) + ".png", 16, 9, clipColours[k]));
  }
  const RunResult made = runProgram({"ffmpeg", "-v", "error", "-framerate", "25", "-i",
                                     dir + "/b%d.png", "-c:v", "ffv1", dir + "/b.mkv"});
  ASSERT_EQ(made.exitCode, 0) << made.err;

  struct Case {
    const char* what;
    std::string input2;
    std::vector<Rgba> b;  // B in output frame k is b[k % size]
  };
  const Case cases[] = {
      {"picture", frames[0], {clipColours[0]}},
      {"video", dir + "/b.mkv", clipColours},
  };
  const std::string inputA = picture("a.png", 32, 18, a);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string out = dir + "/" + c.what;
    fs::create_directories(out);
    const RunResult run = runTool({inputA, "--input2", c.input2, "--plugin", PELLUX_TEST_MIXER,
                                   "--set", "Mix=0.25", "--frames", "10", "--fps", kFps, "-o",
                                   out + "/f_%02d.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    if (c.b.size() > 1) {
      EXPECT_NE(run.err.find("started again 2 times"), std::string::npos) << run.err;
    }
    for (int k = 0; k < 10; ++k) {
      const host::Image frame = loadPng(out + "/f_" + (k < 10 ? "0" : "") + std::to_string(k) + ".png");
      ASSERT_EQ(frame.width, 32);
      const Rgba& b = c.b[static_cast<std::size_t>(k) % c.b.size()];
      Rgba expected;
      for (int ch = 0; ch < 4; ++ch) {
        expected[ch] = static_cast<int>(std::lround(0.75 * a[ch] + 0.25 * b[ch]));
      }
      EXPECT_LE(worstDifference(frame, expected), 1) << "frame " << k;
    }
  }
}

// Each plug-in gets the inputs it takes; what it cannot use is said, what it needs and
// lacks is refused before any frame, with nothing written.
TEST_F(RenderAnyPluginTest, InputsFollowWhatThePluginTakes) {
  struct Case {
    const char* what;
    const char* plugin;
    std::vector<std::string> args;  // {pic}: a picture in the folder
    int exitCode;
    std::vector<std::string> mentions;
    bool written;
  };
  const Case cases[] = {
      {"mixer without --input2", PELLUX_TEST_MIXER, {"{pic}"}, 2,
       {"the mixer \"Test Mixer\" needs two inputs", "--input2 FILE"}, false},
      {"mixer with a sequence as input B", PELLUX_TEST_MIXER, {"{pic}", "--input2", "s_%03d.png"},
       1, {"--input2 takes a picture or a video"}, false},
      {"source with an input", PELLUX_TEST_SOURCE, {"{pic}"}, 0,
       {"the input", "pic.png\" is not used: the source \"Test Source\" takes no input"}, true},
      {"effect with --input2", PELLUX_TEST_THUMBNAIL, {"{pic}", "--input2", "{pic}"}, 0,
       {"--input2", "is not used: the effect \"Test Thumbnail\" takes one input"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string pic = picture("pic.png", 16, 9, {10, 20, 30, 255});
    std::vector<std::string> args = {"--plugin", c.plugin, "-o", dir + "/out.png", "-y"};
    for (const std::string& arg : c.args) args.push_back(arg == "{pic}" ? pic : arg);
    std::error_code ignored;
    fs::remove(dir + "/out.png", ignored);
    const RunResult run = runTool(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_TRUE(mentionsAll(run.err, c.mentions));
    EXPECT_EQ(fileExists(dir + "/out.png"), c.written);
    EXPECT_EQ(othersIn({"pic.png", "out.png"}), std::vector<std::string>{});
  }
}

// ---- sources ----

TEST_F(RenderAnyPluginTest, SourceDrawsWithoutInputForTheLengthAsked) {
  PELLUX_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
  const RunResult still = runTool({"--plugin", PELLUX_TEST_SOURCE, "--size", "64x36", "-o",
                                   dir + "/s.png"});
  ASSERT_EQ(still.exitCode, 0) << still.err;
  const host::Image image = loadPng(dir + "/s.png");
  ASSERT_EQ(image.width, 64);
  ASSERT_EQ(image.height, 36);
  // Red at the bottom left, green at the bottom right, blue at the top left, white at the
  // top right (the PNG's first row is the top).
  EXPECT_EQ(pixelAt(image, 2, 33), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixelAt(image, 61, 33), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(pixelAt(image, 2, 2), (Rgba{0, 0, 255, 255}));
  EXPECT_EQ(pixelAt(image, 61, 2), (Rgba{255, 255, 255, 255}));

  const RunResult clip = runTool({"--plugin", PELLUX_TEST_SOURCE, "--size", "64x36",
                                  "--duration", "0.4", "--fps", kFps, "-o", dir + "/s.mp4"});
  ASSERT_EQ(clip.exitCode, 0) << clip.err;
  EXPECT_NE(clip.err.find("10 frames 64x36"), std::string::npos) << clip.err;
  EXPECT_EQ(decodeVideo(dir + "/s.mp4", 64, 36).size(), 10u);
}

// ---- parameters ----

TEST_F(RenderAnyPluginTest, ListShowsTypesGroupsVisibilityDisplayNamesAndTextDefaults) {
  const RunResult run = runTool({"--list", "--plugin", PELLUX_TEST_PARAMS});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("\"Test Params\" (\"PTPA\"), an effect that takes one input: 16 "
                         "parameters"),
            std::string::npos)
      << run.out;
  struct Row {
    const char* name;
    std::vector<std::string> cells;
  };
  const Row rows[] = {
      {"Amount", {"float", "0.25", "0 .. 1", "Numbers", "yes"}},
      {"Rename", {"event"}},
      {"Shape", {"option", "Square", "0 Circle | 1 Square"}},
      {"Glow Hue", {"hue", "0.5", "Glow"}},
      {"Glow Alpha", {"alpha", "Glow"}},
      {"Count", {"How Many", "integer", "3", "1 .. 8", "Numbers"}},
      {"Secret", {"float", "-1 .. 1", " no"}},
      {"Caption", {"text", "\"hello\""}},
      {"Picture", {"file", "\"default.png\"", "extensions png, jpg"}},
      {"Spectrum", {"buffer (fft)", "16 elements"}},
  };
  for (const Row& row : rows) {
    const std::string line = tableRow(run.out, row.name);
    ASSERT_FALSE(line.empty()) << row.name << " missing in:\n" << run.out;
    EXPECT_TRUE(mentionsAll(line, row.cells)) << row.name;
  }
  // No pointer read as a number: the text rows show text.
  EXPECT_EQ(run.out.find("e-"), std::string::npos) << run.out;

  const struct {
    const char* plugin;
    const char* heading;
  } headings[] = {
      {PELLUX_TEST_MIXER, "\"Test Mixer\" (\"PTMX\"), a mixer that takes 2 inputs: 1 parameter"},
      {PELLUX_TEST_SOURCE, "\"Test Source\" (\"PTSR\"), a source that takes no input"},
      {PELLUX_TEST_CRASH, "\"Test Crash\" (\"PTCR\"), an effect that takes one input: 0 "
                          "parameters"},
  };
  for (const auto& h : headings) {
    const RunResult listed = runTool({"--list", "--plugin", h.plugin});
    EXPECT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find(h.heading), std::string::npos) << listed.out;
  }
}

// Text, file, a hue group by #rrggbbaa and an RGB group reach the plug-in: its output is
// the tint with the glow's alpha. The preset written keeps every value, the texts too (but
// no event), and reads back into the same file.
TEST_F(RenderAnyPluginTest, SetReachesEveryTypeAndPresetsKeepTexts) {
  const std::string caption = "hi, there @home";
  const RunResult run = runTool(
      {"--plugin", PELLUX_TEST_PARAMS, "--size", "16x9", "-o", dir + "/p.png", "--set",
       "Caption=" + caption, "--set", "Picture=pic.jpg", "--set", "Glow Hue=#33669980",
       "--set", "Tint Red=#336699", "--set", "Shape=Circle", "--set", "Rename=fire@0s,fire@9s",
       "--save-preset", dir + "/p.json"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const host::Image image = loadPng(dir + "/p.png");
  // The plug-in clears with the tint (0x33, 0x66, 0x99) and alpha 0x80 as they are; the
  // PNG takes that as premultiplied, as a host does: colour divided by alpha, at most 255.
  EXPECT_LE(worstDifference(image, {102, 203, 255, 0x80}), 1);

  host::PluginSession plugin;
  std::string error;
  ASSERT_EQ(plugin.open(PELLUX_TEST_PARAMS, nullptr, error), host::OpenFault::None) << error;
  const std::vector<host::ParamInfo> params = plugin.params;
  presets::Preset preset;
  std::vector<std::string> warnings;
  presets::ReadProblem problem;
  ASSERT_TRUE(presets::loadPreset(dir + "/p.json", "PTPA", params, preset, warnings, problem))
      << problem.error;
  struct Expected {
    const char* name;
    float value;
    const char* text;
  };
  // #336699: hue 210 degrees, saturation 2/3, brightness 0.6.
  const Expected expected[] = {
      {"Caption", 0.0f, "hi, there @home"}, {"Picture", 0.0f, "pic.jpg"},
      {"Glow Hue", 210.0f / 360.0f, nullptr}, {"Glow Saturation", 2.0f / 3.0f, nullptr},
      {"Glow Brightness", 0.6f, nullptr},   {"Glow Alpha", 128.0f / 255.0f, nullptr},
      {"Tint Red", 0.2f, nullptr},          {"Tint Blue", 0.6f, nullptr},
      {"Shape", 0.0f, nullptr},
  };
  for (const Expected& e : expected) {
    const host::ParamInfo* p = params::findByName(params, e.name);
    ASSERT_NE(p, nullptr) << e.name;
    const auto track = std::find_if(preset.tracks.begin(), preset.tracks.end(),
                                    [&](const presets::Track& t) { return t.index == p->index; });
    ASSERT_NE(track, preset.tracks.end()) << e.name;
    if (e.text) {
      EXPECT_EQ(track->keys[0].text, e.text) << e.name;
    } else {
      EXPECT_NEAR(track->keys[0].value, e.value, 1e-6) << e.name;
    }
  }
  // An event fires and is gone: the preset has no place for it.
  const host::ParamInfo* rename = params::findByName(params, "Rename");
  ASSERT_NE(rename, nullptr);
  for (const presets::Track& track : preset.tracks) EXPECT_NE(track.index, rename->index);
  plugin.close();

  const RunResult again = runTool({"--plugin", PELLUX_TEST_PARAMS, "--size", "16x9", "-o",
                                   dir + "/p2.png", "--preset", dir + "/p.json",
                                   "--save-preset", dir + "/p2.json"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(readFile(dir + "/p2.json"), readFile(dir + "/p.json"));
}

TEST_F(RenderAnyPluginTest, ColourGroupsRefuseWhatTheyCannotHold) {
  const struct {
    const char* setting;
    std::vector<std::string> mentions;
  } cases[] = {
      {"Tint Red=#33669980", {"\"Tint Red\" has no alpha", "#rrggbb"}},
      {"Glow Hue=#3366", {"\"Glow Hue\"", "#rrggbbaa", "r,g,b,a"}},
      {"Glow Alpha=1.5", {"\"Glow Alpha\"", "0 and 1"}},
      {"Spectrum=1", {"\"Spectrum\" is a buffer parameter"}},
      {"Rename=maybe", {"\"Rename\" is an event: fire"}},
  };
  for (const auto& c : cases) {
    const RunResult run = runTool({"--plugin", PELLUX_TEST_PARAMS, "-o", dir + "/x.png", "--set",
                                   c.setting});
    EXPECT_EQ(run.exitCode, 2) << c.setting;
    EXPECT_TRUE(mentionsAll(run.err, c.mentions)) << c.setting;
    EXPECT_FALSE(fileExists(dir + "/x.png"));
  }
}

// "Rename" changes four parameters; the summary says in which frame, as the plug-in's
// events (code 46) report it.
TEST_F(RenderAnyPluginTest, AnEventFiresInTheFrameThatHoldsItsTime) {
  const struct {
    const char* value;
    const char* frame;
  } cases[] = {
      {"fire", "in frame 0 "},
      {"fire@0.05s", "in frame 1 "},  // frame 1 spans 0.04 to 0.08 s
      {"fire@0.08s", "in frame 2 "},
  };
  for (const auto& c : cases) {
    const RunResult run = runTool({"--plugin", PELLUX_TEST_PARAMS, "--size", "16x9", "--fps",
                                   kFps, "--frames", "4", "-o", dir + "/e_%d.png", "-y", "--set",
                                   std::string("Rename=") + c.value});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(mentionsAll(run.err, {std::string(c.frame) + "the plug-in changed",
                                      "\"Amount\" (display name \"Strength\")",
                                      "\"Flag\" (hidden)", "\"Count\" (value 8)"}))
        << c.value;
    // Fired once: a second firing would need the value let go first, which it is.
    EXPECT_EQ(run.err.find("the plug-in changed", run.err.find("the plug-in changed") + 1),
              std::string::npos)
        << run.err;
  }
}

// ---- the thumbnail ----

TEST_F(RenderAnyPluginTest, ThumbnailIsWrittenPixelForPixel) {
  const RunResult run = runTool({"--plugin", PELLUX_TEST_THUMBNAIL, "--thumbnail",
                                 dir + "/thumb.png"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  host::PluginLibrary lib;
  std::string error;
  ASSERT_TRUE(lib.load(PELLUX_TEST_THUMBNAIL, error)) << error;
  host::Image expected;
  ASSERT_TRUE(host::readThumbnail(lib, expected, error)) << error;
  lib.unload();
  const host::Image written = loadPng(dir + "/thumb.png");
  ASSERT_EQ(written.width, 160);
  ASSERT_EQ(written.height, 120);
  EXPECT_TRUE(written.rgba == expected.rgba);
  // The plug-in's own words: red at the top left, white at the bottom right.
  EXPECT_EQ(pixelAt(written, 0, 0), (Rgba{255, 0, 0, 255}));
  EXPECT_EQ(pixelAt(written, 159, 119), (Rgba{255, 255, 255, 255}));

  const struct {
    const char* plugin;
    std::string path;
    int exitCode;
    const char* says;
  } refusals[] = {
      {PELLUX_TEST_MIXER, dir + "/none.png", 1, "the plug-in has no thumbnail"},
      {PELLUX_TEST_THUMBNAIL, dir + "/thumb.png", 2, "already exists. Exiting (-y or --overwrite"},
      {PELLUX_TEST_THUMBNAIL, dir + "/thumb.jpg", 2, "give a name ending in .png"},
  };
  for (const auto& r : refusals) {
    const RunResult refused = runTool({"--plugin", r.plugin, "--thumbnail", r.path});
    EXPECT_EQ(refused.exitCode, r.exitCode) << r.says;
    EXPECT_NE(refused.err.find(r.says), std::string::npos) << refused.err;
  }
  EXPECT_EQ(othersIn({"thumb.png"}), std::vector<std::string>{});
}

// ---- a plug-in that crashes ----

// ---- the host's side of the session ----

// Test Clock draws the host time it was sent (its red is the time's fractional part) and
// fails a frame that brings no later time: each frame carries its own time, frame / fps.
// What it writes to the host's log appears under its name, and the option it sets outside
// its list is reported.
TEST_F(RenderAnyPluginTest, TheHostTimeAnimatesAPluginFrameByFrame) {
  const RunResult run = runTool({"--plugin", PELLUX_TEST_CLOCK, "--size", "16x9", "--fps", "25",
                                 "--frames", "3", "-o", dir + "/t_%d.png"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (int k = 0; k < 3; ++k) {
    const host::Image frame = loadPng(dir + "/t_" + std::to_string(k) + ".png");
    // 0, 0.04 and 0.08 seconds.
    EXPECT_LE(worstDifference(frame, {static_cast<int>(std::lround(k * 0.04 * 255)), 128, 64, 255}), 1)
        << "frame " << k;
  }
  EXPECT_TRUE(mentionsAll(run.err, {"pellux-render: \"Test Clock\" says: made an instance at 16x9\n",
                                    "in frame 0 the plug-in changed \"Mode\" (value 16)"}));
}

// The same records refused with the same words in every tool (broken_records.h); a name
// that fills its 16 bytes is taken whole.
TEST_F(RenderAnyPluginTest, RefusesABrokenInfoRecordAndTakesAFullLengthName) {
  for (const BrokenRecord& broken : kBrokenRecords) {
    SCOPED_TRACE(broken.name);
    const RunResult run = runTool({"--plugin", broken.path, "--list"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("pellux-render: ") + broken.path + " " + broken.reason + "\n");
  }
  const RunResult run = runTool({"--plugin", PELLUX_TEST_LONG_NAME, "--list"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out.rfind(std::string("\"") + kFullLengthName + "\" (\"PTCK\"), a source", 0), 0u)
      << run.out;
}

TEST_F(RenderAnyPluginTest, ACrashIsNamedAndLeavesNoOutput) {
  PELLUX_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
  const std::string pic = picture("pic.png", 16, 9, {10, 20, 30, 255});
  const struct {
    const char* output;
    const char* callsBeforeCrash;
    const char* says;
  } cases[] = {
      {"out.png", "0", "process call of frame 0"},
      {"clip.mp4", "0", "process call of frame 0"},
      {"clip.mov", "0", "process call of frame 0"},
      // Frames 0 to 2 are written, one after another, before the crash in frame 3.
      {"f_%02d.png", "3", "process call of frame 3"},
  };
  for (const auto& c : cases) {
    setenv("PELLUX_TEST_CRASH_AFTER", c.callsBeforeCrash, 1);
    const RunResult run = runTool({pic, "--plugin", PELLUX_TEST_CRASH, "-o",
                                   dir + "/" + c.output, "--frames", "5", "--serial"});
    unsetenv("PELLUX_TEST_CRASH_AFTER");
    EXPECT_EQ(run.exitCode, 128 + SIGSEGV) << c.output << ": " << run.err;
    EXPECT_NE(run.err.find(std::string("pellux-render: the plug-in crashed in ") + c.says),
              std::string::npos)
        << run.err;
    EXPECT_EQ(othersIn({"pic.png"}), std::vector<std::string>{}) << c.output;
  }
}

// The line names the function the plug-in crashed in, or its caller when the crash is a call
// to where no code is, from the fault's address (crash_places.h); a stripped file is named
// by file and offset. Before, it named only the call.
TEST_F(RenderAnyPluginTest, ACrashNamesThePlaceInThePlugin) {
  const std::string pic = picture("pic.png", 16, 9, {10, 20, 30, 255});
  for (const CrashPlace& c : kCrashPlaces) {
    SCOPED_TRACE(c.name);
    setenv("PELLUX_TEST_CRASH_IN", c.crashIn, 1);
    const RunResult run = runTool({pic, "--plugin", c.plugin, "-o", dir + "/out.png"});
    unsetenv("PELLUX_TEST_CRASH_IN");
    EXPECT_EQ(run.exitCode, 128 + SIGSEGV) << run.err;
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex(std::string("pellux-render: the plug-in crashed in process call of "
                                        "frame 0 ") + c.lineEnd)))
        << run.err;
  }
}

}  // namespace
