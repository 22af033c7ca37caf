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
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "host/host.h"
#include "required_program.h"
#include "subprocess.h"
#include "tests/plugins/broken_records.h"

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

// The largest difference of any colour channel at any pixel; both pictures opaque.
int largestDifference(const host::Image& a, const host::Image& b) {
  if (a.width != b.width || a.height != b.height || a.rgba.size() != b.rgba.size()) return 256;
  int largest = 0;
  for (std::size_t i = 0; i < a.rgba.size(); ++i) {
    if (i % 4 != 3) largest = std::max(largest, std::abs(int(a.rgba[i]) - int(b.rgba[i])));
  }
  return largest;
}

host::Image solidPicture(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  host::Image image;
  image.width = width;
  image.height = height;
  for (int i = 0; i < width * height; ++i) image.rgba.insert(image.rgba.end(), {r, g, b, 255});
  return image;
}

// The colour at (x, y) of an opaque picture, as "r g b".
std::string colourAt(const host::Image& image, int x, int y) {
  const std::size_t at = (static_cast<std::size_t>(y) * image.width + x) * 4;
  if (at + 3 >= image.rgba.size()) return "outside";
  return std::to_string(image.rgba[at]) + " " + std::to_string(image.rgba[at + 1]) + " " +
         std::to_string(image.rgba[at + 2]);
}

// How often an action whose input X may lose (a drag that starts before the widget is
// hovered) is tried before the test gives up.
constexpr int kAttempts = 3;

// Every step waits for what the program says it did (its --print-layout reports), never for
// a time: a fresh machine compiles shaders for seconds at a first draw, and a busy one is
// slow at everything.
class PreviewWindow : public ::testing::Test {
 protected:
  static desktop::Screen screen;

  static std::string folder;  // this run's own files: another run may share /tmp

  static void SetUpTestSuite() {
    char pattern[] = "/tmp/pellux-preview-test-XXXXXX";
    if (mkdtemp(pattern)) folder = std::string(pattern) + "/";
    if (!desktop::start(screen, kScreenWidth, kScreenHeight)) return;
  }
  static void TearDownTestSuite() {
    desktop::stop(screen);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
  }

  void SetUp() override {
    PELLUX_REQUIRE_PROGRAM("Xvfb", "xvfb");
    PELLUX_REQUIRE_PROGRAM("xdotool", "xdotool");
    PELLUX_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");  // takes the screenshots
    ASSERT_GT(screen.pid, 0) << "no virtual screen: " << screen.error;
    ASSERT_FALSE(folder.empty()) << "no temporary folder";
  }
  void TearDown() override { desktop::end(program); }

  std::string output() { return desktop::readOut(program); }

  // The last lines the program printed, for a failure message.
  std::string recentOutput() {
    const std::string out = output();
    std::size_t at = out.size();
    for (int lines = 0; lines < 40 && at > 0; ++lines) at = out.rfind('\n', at - 1);
    return (at == std::string::npos ? out : out.substr(at)) + desktop::readErr(program);
  }

  // Launches pellux-preview with these arguments after the plug-in.
  bool launch(std::vector<std::string> args, const std::string& plugin) {
    args.insert(args.begin(), {PELLUX_PREVIEW_PATH, plugin, "--window", kWindow,
                               "--print-layout"});
    std::string error;
    if (!desktop::launch(program, args, error)) ADD_FAILURE() << error;
    return program.pid > 0;
  }

  // Starts pellux-preview with the plug-in and waits until its first frame is on the screen.
  bool startPreview(std::vector<std::string> args, const std::string& plugin = PELLUX_PLUGIN_PATH) {
    return launch(std::move(args), plugin) && waitUntilShown(-1, 1);
  }

  // Waits until a "shown N P" line says that change `applied` and frame `processed` are on
  // the screen; quiet, for steps that are retried.
  bool shown(long long applied, long long processed) {
    return desktop::waitUntil(
        program,
        [&](const std::string& out) {
          long long a = -1, p = -1;
          desktop::newestShown(out, a, p);
          return a >= applied && p >= processed;
        },
        kWait);
  }

  bool waitUntilShown(long long applied, long long processed) {
    const bool seen = shown(applied, processed);
    EXPECT_TRUE(seen) << "change " << applied << " and frame " << processed
                       << " never reached the screen; the program printed:\n" << recentOutput();
    return seen;
  }

  // The number of the first "applied N WHAT" after byte `from`, waited for; -1 when it did
  // not come.
  long long waitForApplied(const std::string& what, std::size_t from) {
    long long number = -1;
    desktop::waitUntil(
        program,
        [&](const std::string& out) {
          number = desktop::appliedNumber(out, what, from);
          return number >= 0;
        },
        kWait);
    return number;
  }

  // Waits until the program applied `what` (after byte `from`) and shows the frame with it.
  bool confirm(const std::string& what, std::size_t from) {
    const long long number = waitForApplied(what, from);
    EXPECT_GE(number, 0) << "the program never said \"applied " << what << "\"; it printed:\n"
                         << recentOutput();
    return number >= 0 && waitUntilShown(number, -1);
  }

  // Waits until the newest "WHAT VALUE" report has VALUE; quiet, for steps that are retried.
  bool reportIs(const std::string& what, const std::string& value) {
    return desktop::waitUntil(
        program,
        [&](const std::string& out) { return desktop::newestReport(out, what) == value; },
        kWait);
  }

  desktop::Box box(const std::string& key) {
    const desktop::Box b = desktop::layoutBox(output(), key);
    EXPECT_TRUE(b.found) << "no layout line for " << key;
    return b;
  }

  host::Image shot() {
    host::Image image;
    std::string error;
    EXPECT_TRUE(desktop::screenshot(screen, image, error)) << error;
    return image;
  }

  // Moves the pointer to (x, y) and waits until the program says that `key` is under it.
  bool pointAt(const std::string& key, int x, int y) {
    return desktop::xdotool({"mousemove", std::to_string(x), std::to_string(y)}) &&
           reportIs("hover", key);
  }

  // Clicks the widget `key` at (x, y), or in its middle, and waits until the program applied
  // `what` and shows it.
  bool clickAndConfirm(const std::string& key, const std::string& what, int x = -1, int y = -1) {
    const desktop::Box b = box(key);
    if (x < 0) x = b.x + b.width / 2;
    if (y < 0) y = b.y + b.height / 2;
    const std::size_t from = output().size();
    const bool pointed = pointAt(key, x, y);
    EXPECT_TRUE(pointed) << "the pointer never got onto " << key << ":\n" << recentOutput();
    return pointed && desktop::xdotool({"click", "1"}) && confirm(what, from);
  }

  // Takes the slider's grab at `fromX`, pulls it past the slider's left end and lets go
  // once the program says the parameter reached `lowest`: a release that came in the same
  // frame as the last move would drop that move.
  void dragToLeftEnd(const std::string& name, int fromX, const std::string& lowest) {
    const std::string key = "param " + name;
    const desktop::Box slider = box(key);
    const int y = slider.y + slider.height / 2;
    const int end = std::max(0, slider.x - 8);  // a few pixels past the end, on the screen
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
      const std::size_t from = output().size();
      long long applied = -1;
      if (pointAt(key, fromX, y)) {
        ASSERT_TRUE(desktop::xdotool({"mousedown", "1"}));
        if (reportIs("active", key)) {
          // In steps, as a hand moves.
          for (int x = fromX - 30; x > end; x -= 40) {
            ASSERT_TRUE(desktop::xdotool({"mousemove", std::to_string(x), std::to_string(y)}));
          }
          ASSERT_TRUE(desktop::xdotool({"mousemove", std::to_string(end), std::to_string(y)}));
          applied = waitForApplied(key + " " + lowest, from);
        }
        ASSERT_TRUE(desktop::xdotool({"mouseup", "1"}));
      }
      if (applied >= 0 && reportIs("active", "-") && shown(applied, -1)) return;
      std::printf("the drag of %s was not taken (attempt %d of %d); trying again\n",
                  name.c_str(), attempt, kAttempts);
    }
    FAIL() << "gave up dragging " << name << " to " << lowest << " after " << kAttempts
           << " attempts:\n" << recentOutput();
  }

  // Clicks a text field, selects what it holds and types `text` over it, until the program
  // says the field holds `text`.
  void typeInto(const std::string& field, const std::string& text) {
    const std::size_t from = output().size();
    const desktop::Box b = box(field);
    ASSERT_TRUE(pointAt(field, b.x + b.width / 2, b.y + b.height / 2)) << recentOutput();
    ASSERT_TRUE(desktop::xdotool({"click", "1"}));
    ASSERT_TRUE(reportIs("active", field)) << recentOutput();
    // Held until the program has seen it: a key pressed and let go within one of its
    // frames is lost.
    ASSERT_TRUE(desktop::xdotool({"keydown", "ctrl+a"}));
    ASSERT_TRUE(reportIs("keys", "ctrl+a")) << recentOutput();
    ASSERT_TRUE(desktop::xdotool({"keyup", "ctrl+a"}));
    ASSERT_TRUE(reportIs("keys", "-")) << recentOutput();
    ASSERT_TRUE(desktop::xdotool({"type", "--delay", "20", text}));
    EXPECT_GE(waitForApplied(field + " " + text, from), 0)
        << "the field never held " << text << ":\n" << recentOutput();
  }

  // The program's log (standard error) holds `text`.
  bool logSays(const std::string& text) {
    const std::string log = desktop::readErr(program);
    EXPECT_NE(log.find(text), std::string::npos) << "the log does not say \"" << text << "\":\n"
                                                 << log;
    return log.find(text) != std::string::npos;
  }

  // Ctrl+Q, as a person quits; the program then reports and exits 0.
  void quitAndExpectCleanExit() {
    ASSERT_TRUE(desktop::xdotool({"key", "--clearmodifiers", "ctrl+q"}));
    ASSERT_TRUE(desktop::waitForExit(program, kWait)) << "pellux-preview did not quit on Ctrl+Q";
    EXPECT_EQ(program.exitCode, 0) << desktop::readErr(program);
  }

  desktop::Program program;
};

desktop::Screen PreviewWindow::screen;
std::string PreviewWindow::folder;

// The names in a folder, hidden ones too, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// pellux-preview started in `where` (its snapshots and recordings go to its working folder),
// with a limit on the size of the files it writes when `sizeLimit` is given (prlimit).
bool launchIn(desktop::Program& program, const std::string& where, const std::string& sizeLimit) {
  std::filesystem::create_directory(where);
  std::vector<std::string> args = {"sh", "-c", "cd \"$0\" && exec \"$@\"", where};
  if (!sizeLimit.empty()) args.insert(args.end(), {"prlimit", "--fsize=" + sizeLimit, "--"});
  args.insert(args.end(), {PELLUX_PREVIEW_PATH, PELLUX_PLUGIN_PATH, "--window", kWindow,
                           "--print-layout", "--size", kSize});
  std::string error;
  if (!desktop::launch(program, args, error)) ADD_FAILURE() << error;
  return program.pid > 0;
}

// A snapshot that does not fit (a file size limit: EFBIG) is said with its name and the
// cause, and leaves no file; the program goes on. Before, the limit's signal ended it.
TEST_F(PreviewWindow, ASnapshotThatDoesNotFitIsSaidAndLeavesNoFile) {
  PELLUX_REQUIRE_PROGRAM("prlimit", "util-linux");
  const std::string limited = folder + "limited";
  ASSERT_TRUE(launchIn(program, limited, "20000") && waitUntilShown(-1, 1));
  const std::size_t from = output().size();
  ASSERT_TRUE(desktop::xdotool({"key", "F5"}));
  ASSERT_TRUE(desktop::waitForOutput(program, "snapshot refused pellux-snapshot-", kWait, from))
      << recentOutput();
  EXPECT_TRUE(logSays("cannot write \"pellux-snapshot-"));
  EXPECT_TRUE(logSays("File too large"));
  quitAndExpectCleanExit();
  EXPECT_EQ(namesIn(limited), std::vector<std::string>{});
}

// A recording stopped by SIGTERM is a whole, playable file of the frames recorded, under its
// own name, with no temporary file or lock beside it, and the exit names the signal (143).
// Before, SIGTERM ended the program without a word.
TEST_F(PreviewWindow, ARecordingStoppedBySigtermIsKeptWhole) {
  PELLUX_REQUIRE_PROGRAM("ffprobe", "ffmpeg");
  const std::string recorded = folder + "recorded";
  ASSERT_TRUE(launchIn(program, recorded, "") && waitUntilShown(-1, 1));
  const std::size_t from = output().size();
  const desktop::Box record = box("record");
  ASSERT_TRUE(pointAt("record", record.x + record.width / 2, record.y + record.height / 2))
      << recentOutput();
  ASSERT_TRUE(desktop::xdotool({"click", "1"}));
  ASSERT_TRUE(desktop::waitForOutput(program, "recording started pellux-record-", kWait, from))
      << recentOutput();
  // Frames are reaching the file (under its temporary name).
  ASSERT_TRUE(desktop::waitUntil(
      program,
      [&](const std::string&) {
        std::error_code ignored;
        for (const auto& entry : std::filesystem::directory_iterator(recorded, ignored)) {
          if (entry.path().filename().string().find("pellux-record-") != std::string::npos &&
              entry.file_size(ignored) > 0) {
            return true;
          }
        }
        return false;
      },
      kWait))
      << recentOutput();
  kill(program.pid, SIGTERM);
  ASSERT_TRUE(desktop::waitForExit(program, kWait)) << "pellux-preview did not stop on SIGTERM";
  EXPECT_EQ(program.exitCode, 143) << desktop::readErr(program);
  EXPECT_TRUE(logSays("pellux-preview: stopped by SIGTERM"));
  const std::vector<std::string> left = namesIn(recorded);
  ASSERT_EQ(left.size(), 1u) << "one recording, no temporary file or lock";
  EXPECT_EQ(left[0].rfind("pellux-record-", 0), 0u) << left[0];
  const rendertest::RunResult probed = rendertest::runProgram(
      {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
       "stream=nb_read_frames", "-of", "csv=p=0", recorded + "/" + left[0]});
  EXPECT_EQ(probed.exitCode, 0) << probed.err;
  EXPECT_GT(std::atoi(probed.out.c_str()), 0) << probed.out;
}

// Choosing a style in the combo: the output area shows what pellux-render renders for that
// style at the same size, clock step and tempo.
TEST_F(PreviewWindow, StyleFromComboMatchesPelluxRender) {
  ASSERT_TRUE(startPreview({"--input", PELLUX_TEST_PICTURE, "--size", kSize, "--paused",
                            "--fixed-step", "0.04", "--actual-size"}));
  const desktop::Box view = box("view-output");
  ASSERT_EQ(view.width, 240);
  ASSERT_EQ(view.height, 160);
  const host::Image before = desktop::crop(shot(), view);
  ASSERT_TRUE(clickAndConfirm("param Style", "popup Style opened"));
  const desktop::Box item = box("option Style/Neon Lines");
  ASSERT_TRUE(clickAndConfirm("option Style/Neon Lines", "param Style Neon Lines", item.x + 20));
  const host::Image shown = desktop::crop(shot(), view);

  const std::string rendered = folder + "preview-style-reference.png";
  const rendertest::RunResult render = rendertest::runProgram(
      {PELLUX_RENDER_PATH, PELLUX_TEST_PICTURE, "--plugin", PELLUX_PLUGIN_PATH, "--size", kSize,
       "--fps", "25", "--frames", "2", "--bpm", "120", "--set", "Style=Neon Lines", "-y", "-o",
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
  ASSERT_NO_FATAL_FAILURE(dragToLeftEnd("Mix", mix.x + mix.width - 4, "0"));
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
  const std::string presetPath = folder + "preview-test-preset.json";
  std::remove(presetPath.c_str());
  ASSERT_TRUE(startPreview({"--input", PELLUX_TEST_PICTURE, "--size", kSize, "--paused",
                            "--actual-size"}));
  for (const char* name : {"Wave Speed", "Twinkle"}) {
    const desktop::Box slider = box(std::string("param ") + name);
    ASSERT_NO_FATAL_FAILURE(dragToLeftEnd(name, slider.x + slider.width / 2, "0"));
  }
  const desktop::Box view = box("view-output");
  const host::Image first = desktop::crop(shot(), view);

  ASSERT_NO_FATAL_FAILURE(typeInto("field preset", presetPath));
  ASSERT_TRUE(clickAndConfirm("save preset", "preset saved " + presetPath));
  std::ifstream saved(presetPath);
  const std::string text((std::istreambuf_iterator<char>(saved)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("\"Wave Speed\": 0"), std::string::npos) << text;

  // Another style and fewer lines: a different picture.
  ASSERT_TRUE(clickAndConfirm("param Style", "popup Style opened"));
  const desktop::Box item = box("option Style/Line Waves");
  ASSERT_TRUE(clickAndConfirm("option Style/Line Waves", "param Style Line Waves", item.x + 20));
  const desktop::Box lines = box("param Lines");
  ASSERT_NO_FATAL_FAILURE(dragToLeftEnd("Lines", lines.x + lines.width / 2, "30"));
  const host::Image changed = desktop::crop(shot(), view);
  EXPECT_GT(compare(first, changed).meanAbs, kMeanTolerance * 10);

  ASSERT_TRUE(clickAndConfirm("load preset", "preset loaded " + presetPath));
  EXPECT_TRUE(logSays("loaded preset " + presetPath));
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
      {R"("Lines": 60, "Sparkle": 1)", "loaded preset " + presetPath + " (1 value)"},
  };
  for (const Written& w : written) {
    std::ofstream(presetPath) << R"({"format": "ffgl-preset", "version": 1, "plugin": "PLQV", )"
                              << R"("parameters": {)" << w.parameters << "}}";
    ASSERT_TRUE(clickAndConfirm("load preset", "preset loaded " + presetPath));
    EXPECT_TRUE(logSays(w.says));
  }
  quitAndExpectCleanExit();
  std::remove(presetPath.c_str());
}

// Inputs that do not decode, typed into the input field one after another: a picture that
// is not one, a video cut before its first frame, a video cut in the middle. Each gets its
// message and the program goes on processing the input it had.
TEST_F(PreviewWindow, BadInputsAreSaidAndTheProgramGoesOn) {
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
  EXPECT_TRUE(logSays("error: cannot read " + notAPicture));
  struct Step {
    std::string file;
    const char* says;
  };
  const Step steps[] = {
      {cutAtStart, ": ffmpeg decoded no frame (ffmpeg exit status 1)"},
      {cutMidway, " is damaged: ffmpeg complained"},
  };
  for (const Step& step : steps) {
    ASSERT_NO_FATAL_FAILURE(typeInto("field input", step.file));
    // The cut-short video is found damaged only once its frames run out.
    ASSERT_TRUE(clickAndConfirm("open input", "button open input"));
    const bool said = desktop::waitUntil(
        program,
        [&](const std::string&) {
          return desktop::readErr(program).find("error: " + step.file + step.says) !=
                 std::string::npos;
        },
        kWait);
    EXPECT_TRUE(said) << "the log never said \"" << step.says << "\":\n"
                      << desktop::readErr(program);
  }
  // Still going: frames keep coming, and the last error is on the screen.
  long long applied = -1, processed = -1;
  desktop::newestShown(output(), applied, processed);
  ASSERT_TRUE(waitUntilShown(applied, processed + 3));
  EXPECT_GT(errorColouredPixels(shot(), box("messages")), 50);
  quitAndExpectCleanExit();
  for (const std::string& file : {notAPicture, clip, cutAtStart, cutMidway}) {
    std::remove(file.c_str());
  }
}

// A mixer gets the input and input B in that order. Input B starts as the test card; a
// picture chosen in its field then shows half and half at the default Mix, and Mix at 0
// shows the input alone: the input is the first texture.
TEST_F(PreviewWindow, MixerShowsInputBAndGetsTheInputFirst) {
  const std::string blue = folder + "preview-input-b-blue.png";
  ASSERT_TRUE(host::writePng(blue, solidPicture(240, 160, 0, 0, 255)));
  host::Image picture;
  std::string error;
  ASSERT_TRUE(host::loadImage(PELLUX_TEST_PICTURE, picture, error)) << error;
  const host::Image inputA = overBlack(picture);

  ASSERT_TRUE(startPreview({"--input", PELLUX_TEST_PICTURE, "--size", kSize, "--paused",
                            "--actual-size"},
                           PELLUX_TEST_MIXER));
  EXPECT_TRUE(logSays("opened \"Test Mixer\" (a mixer, 1 parameter)"));
  EXPECT_TRUE(logSays("input B: the test card"));
  const desktop::Box view = box("view-output");
  ASSERT_EQ(view.width, 240);
  ASSERT_EQ(view.height, 160);
  EXPECT_GT(compare(desktop::crop(shot(), view), inputA).meanAbs, kMeanTolerance * 10)
      << "the test card as input B leaves the input unchanged";

  ASSERT_NO_FATAL_FAILURE(typeInto("field input B", blue));
  ASSERT_TRUE(clickAndConfirm("open input B", "input B opened " + blue));
  host::Image half = inputA;
  for (std::size_t i = 0; i < half.rgba.size(); i += 4) {
    half.rgba[i] = static_cast<std::uint8_t>(half.rgba[i] / 2.0 + 0.5);
    half.rgba[i + 1] = static_cast<std::uint8_t>(half.rgba[i + 1] / 2.0 + 0.5);
    half.rgba[i + 2] = static_cast<std::uint8_t>((half.rgba[i + 2] + 255) / 2.0 + 0.5);
  }
  // One step at most: a half-way value rounds either way in the 8-bit output.
  EXPECT_LE(largestDifference(desktop::crop(shot(), view), half), 1);

  const desktop::Box mix = box("param Mix");
  ASSERT_NO_FATAL_FAILURE(dragToLeftEnd("Mix", mix.x + mix.width / 2, "0"));
  const Difference d = compare(desktop::crop(shot(), view), inputA);
  EXPECT_LE(d.meanAbs, kMeanTolerance);
  EXPECT_LE(d.shareOver, kShareTolerance);
  quitAndExpectCleanExit();
  std::remove(blue.c_str());
}

// A source makes its picture without an input; one given by name is said to be unused.
TEST_F(PreviewWindow, SourceNeedsNoInputAndSaysOneIsNotUsed) {
  ASSERT_TRUE(startPreview({"--input", PELLUX_TEST_PICTURE, "--size", kSize, "--paused",
                            "--actual-size"},
                           PELLUX_TEST_SOURCE));
  EXPECT_TRUE(logSays("opened \"Test Source\" (a source, 1 parameter)"));
  EXPECT_TRUE(logSays("the input is not used: \"Test Source\" is a source and makes its own picture"));
  const host::Image output = desktop::crop(shot(), box("view-output"));
  // Its quadrants: red at the bottom left, white at the top right.
  EXPECT_EQ(colourAt(output, 60, 120), "255 0 0");
  EXPECT_EQ(colourAt(output, 180, 40), "255 255 255");
  quitAndExpectCleanExit();
}

// The "Rename" event button: the plug-in renames "Amount" to "Strength", hides "Flag", adds
// the option "Star" and sets "Count" to 8, and says so through its events. The window
// shows each: the new label, the rows below "Flag" moved up, the new option to choose.
TEST_F(PreviewWindow, EventsRenameHideAndAddAnOption) {
  ASSERT_TRUE(startPreview({"--size", kSize, "--paused"}, PELLUX_TEST_PARAMS));
  EXPECT_EQ(box("param Secret").width, 0) << "a parameter hidden from the start is drawn";
  const desktop::Box labelBefore = box("label Amount");
  const desktop::Box flag = box("param Flag");
  const desktop::Box renameBefore = box("param Rename");
  ASSERT_GT(flag.width, 0);
  const host::Image panelBefore = shot();

  const std::size_t from = output().size();
  ASSERT_TRUE(clickAndConfirm("param Rename", "event Flag hidden"));
  for (const char* what : {"event Amount display name Strength", "event Count value 8",
                           "event Shape options Circle, Square, Star"}) {
    EXPECT_TRUE(confirm(what, from));
  }
  const desktop::Box labelAfter = box("label Amount");
  EXPECT_GT(labelAfter.width, labelBefore.width) << "\"Strength\" is longer than \"Amount\"";
  EXPECT_EQ(box("param Flag").width, 0) << "the hidden parameter is still drawn";
  EXPECT_EQ(box("param Rename").y, flag.y) << "the rows below the hidden one did not move up";
  EXPECT_LT(box("param Rename").y, renameBefore.y);
  EXPECT_GT(compare(desktop::crop(panelBefore, labelAfter), desktop::crop(shot(), labelAfter)).meanAbs,
            kMeanTolerance * 10)
      << "the label looks the same";

  ASSERT_TRUE(clickAndConfirm("param Shape", "popup Shape opened"));
  const desktop::Box star = box("option Shape/Star");
  ASSERT_TRUE(clickAndConfirm("option Shape/Star", "param Shape Star", star.x + 20));
  quitAndExpectCleanExit();
}

// The plug-in's thumbnail beside its name, upright: red, green over blue, white.
TEST_F(PreviewWindow, ThumbnailShowsBesideTheName) {
  ASSERT_TRUE(startPreview({"--size", kSize, "--paused"}, PELLUX_TEST_THUMBNAIL));
  EXPECT_TRUE(logSays("opened \"Test Thumbnail\" (an effect, 0 parameters)"));
  const desktop::Box thumbnail = box("thumbnail");
  const desktop::Box name = box("plugin name");
  ASSERT_EQ(thumbnail.width, 80);
  ASSERT_EQ(thumbnail.height, 60);
  EXPECT_GT(name.x, thumbnail.x + thumbnail.width - 1);
  EXPECT_LT(name.y, thumbnail.y + thumbnail.height);
  const host::Image shown = desktop::crop(shot(), thumbnail);
  EXPECT_EQ(colourAt(shown, 20, 15), "255 0 0");
  EXPECT_EQ(colourAt(shown, 60, 15), "0 255 0");
  EXPECT_EQ(colourAt(shown, 20, 45), "0 0 255");
  EXPECT_EQ(colourAt(shown, 60, 45), "255 255 255");
  quitAndExpectCleanExit();
}

// Test Clock built to answer FAIL for its display texts, which the slider of "Speed" reads
// every frame. It also writes to the host's log, sets its option "Mode" to 16 (none of its
// three) in its first frame, and has an event that reads back 0 even while pressed. The
// window keeps running and says each: the log line under the plug-in's name, the option in
// words, the press with the value sent. A plug-in whose name fills its 16 bytes opens after.
TEST_F(PreviewWindow, AMisbehavingPluginIsShownAndSaid) {
  ASSERT_TRUE(startPreview({"--size", kSize, "--paused"}, PELLUX_TEST_CLOCK_NO_DISPLAY));
  EXPECT_TRUE(confirm("event Mode value 16, none of its 3 options", 0));
  EXPECT_TRUE(logSays("\"Test Clock\" says: made an instance at 240x160"));
  EXPECT_TRUE(logSays("\"Test Clock\" set \"Mode\" to 16, none of its 3 options"));
  EXPECT_TRUE(clickAndConfirm("param Nudge", "param Nudge 1"));

  ASSERT_NO_FATAL_FAILURE(typeInto("field plugin", PELLUX_TEST_LONG_NAME));
  ASSERT_TRUE(clickAndConfirm("open plugin", std::string("plugin opened ") + PELLUX_TEST_LONG_NAME));
  EXPECT_TRUE(logSays(std::string("opened \"") + kFullLengthName + "\" (a source, 3 parameters)"));
  quitAndExpectCleanExit();
}

// A plug-in that crashes when a checkbox is turned on, after the person set a value, turned
// the side-by-side view on and opened a picture: the window stays (the program starts again
// in the same process), says where the plug-in crashed in the session panel and the
// messages, keeps the input, size and view with the plug-in closed, and opening the plug-in
// again brings back the value it had. Before, the window went with the plug-in.
TEST_F(PreviewWindow, APluginThatCrashesLeavesTheWindowAndTheSession) {
  ASSERT_TRUE(startPreview({"--size", kSize, "--paused", "--input", PELLUX_TEST_PICTURE},
                           PELLUX_TEST_CRASH_SET));
  const desktop::Box amount = box("param Amount");
  ASSERT_NO_FATAL_FAILURE(dragToLeftEnd("Amount", amount.x + amount.width / 2, "0"));
  ASSERT_TRUE(clickAndConfirm("checkbox Input | output", "checkbox Input | output on"));

  const std::size_t before = output().size();
  const desktop::Box crash = box("param Crash");
  ASSERT_TRUE(pointAt("param Crash", crash.x + 8, crash.y + crash.height / 2)) << recentOutput();
  ASSERT_TRUE(desktop::xdotool({"click", "1"}));
  const long long restored = waitForApplied("restored after crash", before);
  ASSERT_GE(restored, 0) << "the program never said it started again:\n" << recentOutput();
  // The new program numbers its changes afresh: only its own "shown" lines count.
  ASSERT_TRUE(desktop::waitUntil(
      program,
      [&](const std::string& out) {
        long long applied = -1, processed = -1;
        desktop::newestShown(out.substr(before), applied, processed);
        return applied >= restored;
      },
      kWait))
      << recentOutput();
  ASSERT_TRUE(desktop::running(program));
  EXPECT_TRUE(logSays("pellux-preview: the plug-in crashed in set-parameter call (signal 11) in "
                      "FillNoiseTable(float*, int)+0x"));

  // What the new program opened: the size and the picture, the side-by-side view, no plug-in.
  const std::string after = output().substr(before);
  EXPECT_NE(after.find(std::string("size ") + kSize), std::string::npos) << after;
  EXPECT_NE(after.find(std::string("input opened ") + PELLUX_TEST_PICTURE), std::string::npos)
      << after;
  EXPECT_NE(after.find("layout view-input "), std::string::npos) << after;
  EXPECT_EQ(after.find("plugin opened"), std::string::npos) << after;
  const host::Image window = shot();
  EXPECT_GT(errorColouredPixels(window, box("crash")), 50) << "no crash shown in the panel";
  EXPECT_GT(errorColouredPixels(window, box("messages")), 50) << "no crash in the messages";

  // Open, as the person presses it: the plug-in with the value it had before the crash.
  const std::size_t reopened = output().size();
  ASSERT_TRUE(clickAndConfirm("open plugin", std::string("plugin opened ") + PELLUX_TEST_CRASH_SET));
  EXPECT_GE(waitForApplied("param Amount 0", reopened), 0) << recentOutput();
  EXPECT_FALSE(std::filesystem::exists("/tmp/pellux-preview-session-" +
                                       std::to_string(program.pid) + ".json"));
  quitAndExpectCleanExit();
}

// A file that is no plug-in: the reason shows in the window's messages and on standard
// error, the program keeps running, and the real plug-in opens from the path field after.
struct BadPluginCase {
  const char* name;
  std::string path;
  std::string reason;  // what the message says
};

// Files that cannot load, then the broken info records every tool refuses alike.
std::vector<BadPluginCase> badPluginCases() {
  std::vector<BadPluginCase> cases = {
      {"Missing", "/nonexistent/folder/NoSuchPlugin.so",
       "cannot load /nonexistent/folder/NoSuchPlugin.so"},
      {"NotALibrary", PELLUX_TEST_PICTURE, "cannot load"}};
  for (const BrokenRecord& broken : kBrokenRecords) {
    cases.push_back({broken.name, broken.path, std::string(broken.path) + " " + broken.reason});
  }
  return cases;
}

void PrintTo(const BadPluginCase& c, std::ostream* out) { *out << c.name; }

class PreviewBadPlugin : public PreviewWindow,
                         public ::testing::WithParamInterface<BadPluginCase> {};

TEST_P(PreviewBadPlugin, ShowsTheErrorKeepsRunningAndOpensAGoodOneAfter) {
  const BadPluginCase& c = GetParam();
  ASSERT_TRUE(launch({"--size", kSize}, c.path));
  ASSERT_TRUE(confirm("plugin refused " + c.path, 0));
  ASSERT_TRUE(desktop::running(program)) << desktop::readErr(program);
  const std::string log = desktop::readErr(program);
  EXPECT_NE(log.find("error: "), std::string::npos) << log;
  EXPECT_NE(log.find(c.reason), std::string::npos) << log;
  EXPECT_GT(errorColouredPixels(shot(), box("messages")), 50)
      << "no error text in the window's messages";
  EXPECT_EQ(desktop::readOut(program).find("processed "), std::string::npos);

  // The person types the right file into the plug-in field and presses Open.
  ASSERT_NO_FATAL_FAILURE(typeInto("field plugin", PELLUX_PLUGIN_PATH));
  ASSERT_TRUE(clickAndConfirm("open plugin", std::string("plugin opened ") + PELLUX_PLUGIN_PATH));
  ASSERT_TRUE(waitUntilShown(-1, 1));
  EXPECT_TRUE(logSays("opened \"Pellux Quivrant\""));
  quitAndExpectCleanExit();
}

INSTANTIATE_TEST_SUITE_P(
    Files, PreviewBadPlugin, ::testing::ValuesIn(badPluginCases()),
    [](const ::testing::TestParamInfo<BadPluginCase>& param) { return param.param.name; });

}  // namespace
