// pellux-preview as a person uses it: the real program with the real plug-in in a window on
// a virtual X screen, driven with xdotool (clicks, a drag, keys) and judged from screenshots.
// Widget and view positions come from the program's --print-layout lines.
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "host/host.h"
#include "subprocess.h"

namespace {

constexpr int kScreenWidth = 1600, kScreenHeight = 900;
// Wide enough that the view shows a 240x160 output, and input | output, at 1:1.
constexpr const char* kWindow = "1400x600";
// The test picture's own size, and the composition.
constexpr const char* kSize = "240x160";
constexpr double kWait = 60.0;  // seconds; generous, llvmpipe shares two cores

// The picture tests' tolerance, in 8-bit units: the mean absolute difference of the worst
// channel, and the share of pixels that differ by more than kPixelBound in any channel.
constexpr double kMeanTolerance = 0.15;
constexpr double kShareTolerance = 0.0015;
constexpr int kPixelBound = 8;

struct Difference {
  double meanAbs = 0.0;
  double shareOver = 0.0;
};

// Both pictures opaque and the same size.
Difference compare(const host::Image& a, const host::Image& b) {
  Difference d;
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) {
    d.meanAbs = d.shareOver = 1e9;
    return d;
  }
  double sums[3] = {};
  std::size_t over = 0;
  const std::size_t pixels = a.rgba.size() / 4;
  for (std::size_t i = 0; i < pixels; ++i) {
    int worst = 0;
    for (int c = 0; c < 3; ++c) {
      const int diff = std::abs(int(a.rgba[i * 4 + c]) - int(b.rgba[i * 4 + c]));
      sums[c] += diff;
      worst = std::max(worst, diff);
    }
    if (worst > kPixelBound) ++over;
  }
  d.meanAbs = std::max({sums[0], sums[1], sums[2]}) / static_cast<double>(pixels);
  d.shareOver = static_cast<double>(over) / static_cast<double>(pixels);
  return d;
}

// A picture with straight alpha as the window shows it: over black.
host::Image overBlack(host::Image image) {
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    for (int c = 0; c < 3; ++c) {
      image.rgba[i + c] = static_cast<std::uint8_t>((image.rgba[i + c] * image.rgba[i + 3] + 127) / 255);
    }
    image.rgba[i + 3] = 255;
  }
  return image;
}

// Pixels of the window's error colour (light red) inside `box`.
int errorColouredPixels(const host::Image& window, const desktop::Box& box) {
  const host::Image area = desktop::crop(window, box);
  int count = 0;
  for (std::size_t i = 0; i < area.rgba.size(); i += 4) {
    if (area.rgba[i] > 180 && area.rgba[i + 1] < 130 && area.rgba[i + 2] < 130) ++count;
  }
  return count;
}

void pause(double seconds) {
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
}

class PreviewWindow : public ::testing::Test {
 protected:
  static desktop::Screen screen;

  static void SetUpTestSuite() {
    if (!desktop::start(screen, kScreenWidth, kScreenHeight)) return;
  }
  static void TearDownTestSuite() { desktop::stop(screen); }

  void SetUp() override {
    if (screen.pid <= 0) GTEST_SKIP() << "no virtual screen: " << screen.error;
  }
  void TearDown() override { desktop::end(program); }

  // Starts pellux-preview with these arguments after the plug-in and waits until it has
  // processed its first frame.
  bool startPreview(std::vector<std::string> args, const std::string& plugin = PELLUX_PLUGIN_PATH,
                    const std::string& firstLine = "processed 1\n") {
    args.insert(args.begin(), {PELLUX_PREVIEW_PATH, plugin, "--window", kWindow,
                               "--print-layout"});
    std::string error;
    if (!desktop::launch(program, args, error)) {
      ADD_FAILURE() << error;
      return false;
    }
    if (!desktop::waitForOutput(program, firstLine, kWait)) {
      ADD_FAILURE() << "pellux-preview did not show \"" << firstLine << "\"; it printed:\n"
                    << desktop::readOut(program) << desktop::readErr(program);
      return false;
    }
    pause(0.3);  // the frame reaches the screen
    return true;
  }

  desktop::Box box(const std::string& key) {
    const desktop::Box b = desktop::layoutBox(desktop::readOut(program), key);
    EXPECT_TRUE(b.found) << "no layout line for " << key;
    return b;
  }

  // Waits until the program printed that it processed frame `frame`, then lets the window
  // show it.
  bool waitForFrame(long long frame) {
    const bool seen =
        desktop::waitForOutput(program, "processed " + std::to_string(frame) + "\n", kWait);
    EXPECT_TRUE(seen) << "frame " << frame << " was not processed; output:\n"
                      << desktop::readOut(program);
    pause(0.3);
    return seen;
  }

  host::Image shot() {
    host::Image image;
    std::string error;
    EXPECT_TRUE(desktop::screenshot(screen, image, error)) << error;
    return image;
  }

  static std::string centre(int from, int length) { return std::to_string(from + length / 2); }

  void click(int x, int y) {
    ASSERT_TRUE(desktop::xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
    pause(0.2);
    ASSERT_TRUE(desktop::xdotool({"click", "1"}));
  }

  // Takes the slider's grab at `fromX` and pulls it past the slider's left end.
  void dragToLeftEnd(const desktop::Box& slider, int fromX) {
    const std::string y = centre(slider.y, slider.height);
    ASSERT_TRUE(desktop::xdotool({"mousemove", std::to_string(fromX), y}));
    pause(0.2);
    ASSERT_TRUE(desktop::xdotool({"mousedown", "1"}));
    // In steps, as a hand moves, to a few pixels past the left end (never off the screen).
    const int end = std::max(0, slider.x - 8);
    for (int x = fromX - 30; x > end; x -= 40) {
      ASSERT_TRUE(desktop::xdotool({"mousemove", std::to_string(x), y}));
      pause(0.05);
    }
    ASSERT_TRUE(desktop::xdotool({"mousemove", std::to_string(end), y}));
    pause(0.05);
    ASSERT_TRUE(desktop::xdotool({"mouseup", "1"}));
  }

  // Paused, frames follow changes only: once no new one comes for a while, the window is
  // still.
  void waitUntilStill() {
    std::size_t printed = 0;
    for (int i = 0; i < 200; ++i) {
      pause(0.5);
      const std::size_t now = desktop::readOut(program).size();
      if (now == printed) break;
      printed = now;
    }
    ASSERT_TRUE(desktop::running(program));
  }

  // Clicks a text field, selects what it holds and types `text` over it.
  void typeInto(const desktop::Box& field, const std::string& text) {
    click(field.x + field.width / 2, field.y + field.height / 2);
    ASSERT_TRUE(desktop::xdotool({"keydown", "ctrl+a", "sleep", "0.2", "keyup", "ctrl+a"}));
    ASSERT_TRUE(desktop::xdotool({"type", "--delay", "20", text}));
  }

  // Waits until the program's log (standard error) holds `text`.
  bool waitForLog(const std::string& text) {
    for (int i = 0; i < 200; ++i) {
      if (desktop::readErr(program).find(text) != std::string::npos) return true;
      pause(0.1);
    }
    ADD_FAILURE() << "the log never said \"" << text << "\":\n" << desktop::readErr(program);
    return false;
  }

  void clickBox(const desktop::Box& b) { click(b.x + b.width / 2, b.y + b.height / 2); }

  // Ctrl+Q, as a person quits; the program then reports and exits 0.
  void quitAndExpectCleanExit() {
    ASSERT_TRUE(desktop::xdotool({"key", "--clearmodifiers", "ctrl+q"}));
    ASSERT_TRUE(desktop::waitForExit(program, kWait)) << "pellux-preview did not quit on Ctrl+Q";
    EXPECT_EQ(program.exitCode, 0) << desktop::readErr(program);
  }

  desktop::Program program;
};

desktop::Screen PreviewWindow::screen;

// Choosing a style in the combo: the output area shows what pellux-render renders for that
// style at the same size, clock step and tempo.
TEST_F(PreviewWindow, StyleFromComboMatchesPelluxRender) {
  ASSERT_TRUE(startPreview({"--input", PELLUX_TEST_PICTURE, "--size", kSize, "--paused",
                            "--fixed-step", "0.04", "--actual-size"}));
  const desktop::Box view = box("view-output");
  ASSERT_EQ(view.width, 240);
  ASSERT_EQ(view.height, 160);
  const host::Image before = desktop::crop(shot(), view);
  const desktop::Box style = box("param Style");
  click(style.x + style.width / 2, style.y + style.height / 2);
  ASSERT_TRUE(desktop::waitForOutput(program, "layout option Style/Neon Lines ", kWait))
      << "the Style combo did not open";
  pause(0.5);  // the popup takes its place in the frames after it opens
  const desktop::Box item = box("option Style/Neon Lines");
  click(item.x + 20, item.y + item.height / 2);
  // Paused, the one change is the one frame processed after the first.
  ASSERT_TRUE(waitForFrame(2));
  const host::Image shown = desktop::crop(shot(), view);

  const std::string rendered = ::testing::TempDir() + "preview-style-reference.png";
  const rendertest::RunResult render = rendertest::runProgram(
      {PELLUX_RENDER_PATH, PELLUX_TEST_PICTURE, "--plugin", PELLUX_PLUGIN_PATH, "--size", kSize,
       "--fps", "25", "--frames", "2", "--bpm", "120", "--set", "Style=Neon Lines", "-o",
       rendered});
  ASSERT_EQ(render.exitCode, 0) << render.err;
  host::Image reference;
  std::string error;
  ASSERT_TRUE(host::loadImage(rendered, reference, error)) << error;
  std::remove(rendered.c_str());

  const Difference d = compare(shown, overBlack(reference));
  EXPECT_LE(d.meanAbs, kMeanTolerance);
  EXPECT_LE(d.shareOver, kShareTolerance);
  // The comparison tells styles apart: the first frame, still Dot Waves, fails it.
  const Difference first = compare(before, overBlack(reference));
  EXPECT_GT(first.meanAbs, kMeanTolerance * 10);
  quitAndExpectCleanExit();
}

// Dragging Mix to its left end: with input | output shown side by side, the two halves of
// the view are the same picture.
TEST_F(PreviewWindow, MixDraggedToZeroShowsTheInput) {
  ASSERT_TRUE(startPreview({"--input", PELLUX_TEST_PICTURE, "--size", kSize, "--paused",
                            "--side-by-side", "--actual-size"}));
  const desktop::Box input = box("view-input");
  const desktop::Box output = box("view-output");
  ASSERT_EQ(input.width, 240);
  ASSERT_EQ(output.width, 240);
  // At the default Mix the two halves differ, so equal halves below mean Mix reached 0.
  const host::Image effect = shot();
  EXPECT_GT(compare(desktop::crop(effect, input), desktop::crop(effect, output)).meanAbs,
            kMeanTolerance * 10);

  // Mix starts at 1: its grab is at the right end.
  const desktop::Box mix = box("param Mix");
  dragToLeftEnd(mix, mix.x + mix.width - 4);
  waitUntilStill();
  const host::Image window = shot();
  const host::Image left = desktop::crop(window, input);
  const host::Image right = desktop::crop(window, output);
  const Difference d = compare(left, right);
  EXPECT_LE(d.meanAbs, kMeanTolerance);
  EXPECT_LE(d.shareOver, kShareTolerance);
  quitAndExpectCleanExit();
}

// Save a preset, change values, load it: the first picture comes back. The waves stand
// still (Wave Speed and Twinkle at 0) so the frames in between do not move the picture.
TEST_F(PreviewWindow, LoadingASavedPresetRestoresThePicture) {
  const std::string presetPath = ::testing::TempDir() + "preview-test-preset.json";
  std::remove(presetPath.c_str());
  ASSERT_TRUE(startPreview({"--input", PELLUX_TEST_PICTURE, "--size", kSize, "--paused",
                            "--actual-size"}));
  for (const char* name : {"param Wave Speed", "param Twinkle"}) {
    const desktop::Box slider = box(name);
    // Neither starts beyond the slider's middle: from there the drag takes hold at once.
    dragToLeftEnd(slider, slider.x + slider.width / 2);
  }
  waitUntilStill();
  const desktop::Box view = box("view-output");
  const host::Image first = desktop::crop(shot(), view);

  typeInto(box("field preset"), presetPath);
  clickBox(box("save preset"));
  ASSERT_TRUE(waitForLog("saved preset " + presetPath));
  std::ifstream saved(presetPath);
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"Wave Speed\": 0"), std::string::npos) << text;

  // Another style and fewer lines: a different picture.
  const desktop::Box style = box("param Style");
  clickBox(style);
  ASSERT_TRUE(desktop::waitForOutput(program, "layout option Style/Line Waves ", kWait));
  pause(0.5);
  const desktop::Box item = box("option Style/Line Waves");
  click(item.x + 20, item.y + item.height / 2);
  const desktop::Box lines = box("param Lines");
  dragToLeftEnd(lines, lines.x + lines.width / 2);
  waitUntilStill();
  const host::Image changed = desktop::crop(shot(), view);
  EXPECT_GT(compare(first, changed).meanAbs, kMeanTolerance * 10);

  clickBox(box("load preset"));
  waitUntilStill();
  EXPECT_TRUE(waitForLog("loaded preset " + presetPath));
  const Difference d = compare(first, desktop::crop(shot(), view));
  EXPECT_LE(d.meanAbs, kMeanTolerance);
  EXPECT_LE(d.shareOver, kShareTolerance);

  // A value out of range is clamped and said; a name the plug-in does not have is said and
  // skipped, and the rest applied.
  struct Written {
    const char* parameters;
    std::string says;
  };
  const Written written[] = {
      {R"("Lines": 9000)", "preset: \"Lines\": 9000 is outside 30 to 500; using 500"},
      {R"("Lines": 60, "Sparkle": 1)", "preset: unknown parameter \"Sparkle\" skipped"},
      {R"("Lines": 60, "Sparkle": 1)", "loaded preset " + presetPath + " (1 values)"},
  };
  for (const Written& w : written) {
    std::ofstream(presetPath) << R"({"format": "ffgl-preset", "version": 1, "plugin": "PLQV", )"
                              << R"("parameters": {)" << w.parameters << "}}";
    clickBox(box("load preset"));
    EXPECT_TRUE(waitForLog(w.says));
  }
  quitAndExpectCleanExit();
  std::remove(presetPath.c_str());
}

// Inputs that do not decode, typed into the input field one after another: a picture that
// is not one, a video cut before its first frame, a video cut in the middle. Each gets its
// message and the program goes on processing the input it had.
TEST_F(PreviewWindow, BadInputsAreSaidAndTheProgramGoesOn) {
  const std::string folder = ::testing::TempDir();
  const std::string notAPicture = folder + "preview-not-a-picture.png";
  const std::string clip = folder + "preview-clip.mp4";
  const std::string cutAtStart = folder + "preview-cut-at-start.mp4";
  const std::string cutMidway = folder + "preview-cut-midway.mp4";
  std::ofstream(notAPicture) << "not a picture";
  const rendertest::RunResult made = rendertest::runProgram(
      {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
       "testsrc2=size=320x180:rate=25", "-t", "2", "-pix_fmt", "yuv420p", "-movflags",
       "+faststart", clip});
  ASSERT_EQ(made.exitCode, 0) << made.err;
  std::ifstream whole(clip, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(whole)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 20000u);
  std::ofstream(cutAtStart, std::ios::binary) << bytes.substr(0, 3000);
  std::ofstream(cutMidway, std::ios::binary) << bytes.substr(0, bytes.size() / 2);

  ASSERT_TRUE(startPreview({"--input", notAPicture, "--size", "320x180"}));
  EXPECT_TRUE(waitForLog("error: cannot read " + notAPicture));
  struct Step {
    std::string file;
    const char* says;
  };
  const Step steps[] = {
      {cutAtStart, ": ffmpeg decoded no frame (ffmpeg exit status 1)"},
      {cutMidway, " is damaged: ffmpeg complained"},
  };
  for (const Step& step : steps) {
    typeInto(box("field input"), step.file);
    clickBox(box("open input"));
    EXPECT_TRUE(waitForLog("error: " + step.file + step.says));
  }
  // Still going: frames keep coming.
  const std::size_t printed = desktop::readOut(program).size();
  pause(1.0);
  EXPECT_GT(desktop::readOut(program).size(), printed);
  EXPECT_GT(errorColouredPixels(shot(), box("messages")), 50);
  quitAndExpectCleanExit();
  for (const std::string& file : {notAPicture, clip, cutAtStart, cutMidway}) {
    std::remove(file.c_str());
  }
}

// A file that is no plug-in: the reason shows in the window's messages and on standard
// error, the program keeps running, and the real plug-in opens from the path field after.
struct BadPluginCase {
  const char* name;
  std::string path;
  const char* reason;  // what the message says
};

void PrintTo(const BadPluginCase& c, std::ostream* out) { *out << c.name; }

class PreviewBadPlugin : public PreviewWindow,
                         public ::testing::WithParamInterface<BadPluginCase> {};

TEST_P(PreviewBadPlugin, ShowsTheErrorKeepsRunningAndOpensAGoodOneAfter) {
  const BadPluginCase& c = GetParam();
  ASSERT_TRUE(startPreview({"--size", kSize}, c.path, "layout messages "));
  ASSERT_TRUE(desktop::waitForOutput(program, "layout open plugin ", kWait));
  pause(1.0);  // frames go on without a plug-in
  ASSERT_TRUE(desktop::running(program)) << desktop::readErr(program);
  const std::string log = desktop::readErr(program);
  EXPECT_NE(log.find("error: "), std::string::npos) << log;
  EXPECT_NE(log.find(c.reason), std::string::npos) << log;
  EXPECT_GT(errorColouredPixels(shot(), box("messages")), 50)
      << "no error text in the window's messages";
  EXPECT_EQ(desktop::readOut(program).find("processed "), std::string::npos);

  // The person types the right file into the plug-in field and presses Open.
  typeInto(box("field plugin"), PELLUX_PLUGIN_PATH);
  clickBox(box("open plugin"));
  ASSERT_TRUE(waitForFrame(1));
  EXPECT_NE(desktop::readErr(program).find("opened Pellux Quivrant"), std::string::npos);
  quitAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(
    Files, PreviewBadPlugin,
    ::testing::Values(BadPluginCase{"Missing", "/nonexistent/folder/NoSuchPlugin.so",
                                    "cannot load /nonexistent/folder/NoSuchPlugin.so"},
                      BadPluginCase{"NotALibrary", PELLUX_TEST_PICTURE, "cannot load"}),
    [](const ::testing::TestParamInfo<BadPluginCase>& param) { return param.param.name; });

}  // namespace
