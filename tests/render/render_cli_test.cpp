// pellux-render run as a subprocess: its command line (exit codes and messages), and one
// render per output kind compared with the headless host's own render of the same settings
// (same plug-in file, same parameters, same fixed clock step).
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "host/host.h"
#include "render_core.h"
#include "render_test_support.h"

namespace {

using namespace rendertest;

// ---- the command line ----

TEST_F(RenderCliTest, BadInvocationsFailWithTheValidChoicesAndRenderNothing) {
  // One bad command line: the arguments given to the tool, the exit code it must end with, and
  // text fragments its error output must contain.
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::vector<std::string> mentions;
  };
  // Exit code 2 marks a command line the tool refuses; 1 marks a plug-in or input file it cannot
  // load or read. An argument starting with "{dir}" is rewritten to lie inside this test's folder.
  const Case cases[] = {
      {{"--set", "Nope=1"}, 2,
       {"unknown parameter", "\"Style\"", "\"Lines\"", "\"Color A_green\"", "\"Mix\""}},
      {{"--set", "Lines=600"}, 2, {"\"Lines\"", "30", "500"}},
      {{"--set", "Lines=lots"}, 2, {"\"Lines\"", "30", "500"}},
      {{"--set", "Glow=-0.1"}, 2, {"\"Glow\"", "0 and 1"}},
      {{"--set", "Style=Neon"}, 2,
       {"\"Dot Waves\"", "\"Neon Lines\"", "\"LED Dots\"", "\"Glitch Scan\""}},
      {{"--set", "Style=10"}, 2, {"\"Dot Waves\"", "\"Glitch Scan\"", "0 to 9"}},
      {{"--set", "Background=Grey"}, 2, {"\"Black\"", "\"Dim Picture\"", "\"Transparent\"", "\"White\""}},
      {{"--set", "Color A=#ff5cb"}, 2, {"\"Color A\"", "#rrggbb", "r,g,b"}},
      {{"--set", "Color B=1,0.5"}, 2, {"\"Color B\"", "#rrggbb", "r,g,b"}},
      {{"--set", "Color A_green=2"}, 2, {"\"Color A_green\"", "0 and 1"}},
      {{"--set", "Lines"}, 2, {"NAME=VALUE", "--list"}},
      {{"--size", "0x10"}, 2, {"WIDTHxHEIGHT", "1920x1080"}},
      {{"--size", "wide"}, 2, {"WIDTHxHEIGHT"}},
      {{"-o", "{dir}/out.png", "--size"}, 2, {"--size needs a value"}},
      {{"--frames", "0"}, 2, {"--frames", "1 to 100000"}},
      {{"--fps", "5"}, 2, {"--fps", "10 to 240"}},
      {{"--bpm", "1000"}, 2, {"--bpm", "above 1 and below 1000"}},
      {{"--segment", "4/3"}, 2, {"--segment", "I/N", "\"4/3\""}},
      {{"--segment", "0/3"}, 2, {"--segment", "I/N"}},
      {{"--segment", "2/3"}, 2, {"--segment 2/3", "a PNG holds one frame"}},
      {{"-o", "{dir}/part.mp4", "--frames", "2", "--segment", "1/3"}, 2,
       {"--segment 1/3 has no frames", "only 2"}},
      {{"--loop-crossfade", "0"}, 2, {"--loop-crossfade", "above zero"}},
      {{"--stats-period", "0"}, 2, {"--stats-period", "0.1 to 3600", "\"0\""}},
      {{"--stats-period", "often"}, 2, {"--stats-period", "\"often\""}},
      {{"-o", "{dir}/loop.mp4", "--frames", "10", "--loop-crossfade", "0.2"}, 2,
       {"--loop-crossfade 0.2 s is 6 frames, more than half of the 10"}},
      {{"-o", "{dir}/loop.mp4", "--segment", "1/2", "--loop-crossfade", "0.1"}, 2,
       {"--loop-crossfade needs the whole input"}},
      {{"-o", "out.bmp"}, 2, {".png", "%04d", ".mp4", ".mov", ".webm", ".mkv", ".gif"}},
      {{"-o", "frame_%s.png"}, 2, {"%d", "%04d"}},
      {{"--frobnicate"}, 2, {"unknown option \"--frobnicate\"", "--help"}},
      {{"--contact-sheet", "--set", "Style=LED Dots"}, 2, {"--contact-sheet", "Style"}},
      {{"first.png", "second.png"}, 2, {"only one input"}},
      {{"--plugin", "/nonexistent/PelluxQuivrant.so"}, 1, {"cannot load", "/nonexistent"}},
      {{"{dir}/missing.png"}, 1, {"cannot read", "missing.png"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    bool hasOutput = false;
    for (std::string arg : c.args) {
      // "{dir}" is five characters, so substr(5) keeps the rest with its slash: "{dir}/out.png"
      // becomes dir + "/out.png".
      if (arg.rfind("{dir}", 0) == 0) arg = dir + arg.substr(5);
      if (arg == "-o") hasOutput = true;
      args.push_back(arg);
    }
    // Cases without their own -o get one inside the test folder, so a render that should not
    // happen would leave a file that the empty-folder check below would catch.
    if (!hasOutput) args.insert(args.end(), {"-o", dir + "/out.png"});
    const RunResult run = runTool(args);
    std::string shown;
    // Joins the case's own arguments, not the rewritten ones, so failure messages name the case as
    // written in the table.
    for (const std::string& arg : c.args) shown += arg + " ";
    EXPECT_EQ(run.exitCode, c.exitCode) << shown << "\n" << run.err;
    for (const std::string& fragment : c.mentions) {
      EXPECT_NE(run.err.find(fragment), std::string::npos)
          << shown << ": the message lacks \"" << fragment << "\":\n" << run.err;
    }
    // A refusal goes to the error stream only; standard output must stay empty.
    EXPECT_EQ(run.out, "") << shown;
    // The folder must be empty: every refusal happens before any output or directory is created.
    EXPECT_EQ(entriesIn(dir), 0u) << shown << ": nothing may be written";
  }
}

// Each fragment must appear in the help text, including the exit-code section, the environment
// variable and the codec and container names.
TEST_F(RenderCliTest, HelpDocumentsEveryFlag) {
  const RunResult run = runTool({"--help"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  for (const char* flag : {"-o, --output", "-i, --input", "--size", "--frames", "--fps",
                           "--bpm", "--set", "--list", "--contact-sheet", "--plugin",
                           "-h, --help", "%04d", ".mp4", ".gif", "PELLUX_FIXED_DT",
                           "Exit codes", "--start", "--duration", "--preset", "--save-preset",
                           "--serial", "V@T", "130", "AAC", "-y, --overwrite",
                           "-n, --no-overwrite", "--codec", "--quality", "--bitrate",
                           "hap_alpha", "dnxhr", "ffv1", ".webm", "--segment I/N",
                           "--loop-crossfade T", "every audio track", "4444",
                           "--progress-lines", "--stats-period S"}) {
    EXPECT_NE(run.out.find(flag), std::string::npos) << flag;
  }
}

// The --list table must show the built-in plug-in's 21 parameters with types, ranges, groups and
// option names, and listing must create no files.
TEST_F(RenderCliTest, ListShowsTheParameterTableAsAHostSeesIt) {
  const RunResult run = runTool({"--list"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The style row: index, name, type, default by name, range, group, the options.
  EXPECT_NE(run.out.find("0  Style"), std::string::npos) << run.out;
  for (const char* text : {"Pellux Quivrant", "21 parameters", "option", "Dot Waves",
                           "9 Glitch Scan", "30 .. 500", "0.15 .. 4", "Color A_green",
                           "green", "Transparent", "Output", "Mix"}) {
    EXPECT_NE(run.out.find(text), std::string::npos) << text << "\n" << run.out;
  }
  EXPECT_EQ(entriesIn(dir), 0u);
}

// ---- renders, one per output kind ----

TEST_F(RenderCliTest, PngMatchesTheHostsRenderOfTheSameSettings) {
  host::Image picture;
  const std::string input = writeFixture(80, 45, picture);
  const std::string out = dir + "/nested/still.png";
  const RunResult run = runTool(
      {input, "-o", out, "--size", "96x54", "--fps", kFps, "--frames", "2",
       "--set", "Style=neon lines", "--set", "Wave Size=0.15", "--set", "Color A=#ff5cbf",
       "--set", "Color Mode=Mono", "--set", "Background=Transparent", "--set", "Mix=0.8"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("2 frames 96x54"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("ms per frame"), std::string::npos) << run.err;

  // The reference gives the same settings by number: options by their index, and Color A=#ff5cbf
  // split into its channels, red 0xff/255 = 1.0, green 0x5c/255 ≈ 0.361, blue 0xbf/255 ≈ 0.749.
  const auto reference = hostRender(
      picture, 96, 54,
      {{"Style", 2.0f}, {"Wave Size", 0.15f}, {"Color A", 1.0f},
       {"Color A_green", 0x5c / 255.0f}, {"Color A_blue", 0xbf / 255.0f},
       {"Color Mode", 2.0f}, {"Background", 2.0f}, {"Mix", 0.8f}},
      2);
  ASSERT_EQ(reference.size(), 2u);
  const host::Image png = loadPng(out);
  // A PNG output keeps only the last frame, so it must match reference frame 1 exactly.
  EXPECT_EQ(pngMismatches(png, reference[1], 96, 54), 0) << "the last frame is written";
  // Frame 0 must differ, otherwise matching frame 1 would not prove the last frame was chosen.
  EXPECT_GT(pngMismatches(png, reference[0], 96, 54), 0) << "frames should differ in time";
  int translucent = 0;
  // Every fourth byte starting at index 3 is an alpha; any value below 255 counts as one
  // translucent pixel.
  for (std::size_t i = 3; i < png.rgba.size(); i += 4) translucent += png.rgba[i] < 255;
  EXPECT_GT(translucent, 0) << "a transparent background keeps its alpha in the PNG";
}

// Passing the plug-in path explicitly with no input must render the built-in test card, matched
// against the host's render of that same card with default parameters.
TEST_F(RenderCliTest, TestCardWithAnExplicitPluginMatchesTheHostsRender) {
  const std::string out = dir + "/card.png";
  const RunResult run = runTool({"--plugin", PELLUX_PLUGIN_PATH, "--size", "64x36", "--fps",
                                 kFps, "-o", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto reference = hostRender(render::makeTestCard(64, 36), 64, 36, {}, 1);
  ASSERT_EQ(reference.size(), 1u);
  EXPECT_EQ(pngMismatches(loadPng(out), reference[0], 64, 36), 0);
}

TEST_F(RenderCliTest, PngSequenceWithTempoMatchesFrameByFrame) {
  host::Image picture;
  const std::string input = writeFixture(64, 36, picture);
  const RunResult run =
      runTool({"-i", input, "-o", dir + "/seq/f_%02d.png", "--frames", "3", "--fps", kFps,
               "--bpm", "128", "--set", "Style=Glitch Scan", "--set", "Lines=60", "--set",
               "Wave Speed=3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("3 frames"), std::string::npos) << run.err;
  const auto reference =
      hostRender(picture, 64, 36, {{"Style", 9.0f}, {"Lines", 60.0f}, {"Wave Speed", 3.0f}},
                 3, 128.0f);
  ASSERT_EQ(reference.size(), 3u);
  // Without motion between frames, a wrong frame written under the right name would still match.
  ASSERT_NE(reference[0], reference[1]) << "fast waves move from frame to frame";
  for (int frame = 0; frame < 3; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/seq/f_%02d.png", frame);
    ASSERT_TRUE(fileExists(dir + name)) << name;
    EXPECT_EQ(pngMismatches(loadPng(dir + name), reference[frame], 64, 36), 0) << name;
  }
  // Exactly three frames: no fourth file, and nothing else in the sequence folder.
  EXPECT_FALSE(fileExists(dir + "/seq/f_03.png"));
  EXPECT_EQ(entriesIn(dir + "/seq"), 3u);
}

// Pairs an output file name, whose extension picks the container, with the mean error the decoded
// frames may show.
struct VideoCase {
  const char* file;
  // Mean error per channel allowed by the codec: H.264 4:2:0 smears the colour of lines a
  // pixel or two wide (about 7.6 seen), a GIF palette rounds (about 5.6 seen); upside down
  // gives about 49.
  double tolerance;
};

// Names the case in test listings by its file.
void PrintTo(const VideoCase& c, std::ostream* os) { *os << c.file; }

// Fixture plus value parameter: each VideoCase renders into its own video kind.
class RenderVideoTest : public RenderCliTest,
                        public ::testing::WithParamInterface<VideoCase> {};

TEST_P(RenderVideoTest, VideoHoldsEveryFrameOverBlack) {
  host::Image picture;
  const std::string input = writeFixture(64, 36, picture);
  const std::string out = dir + "/" + GetParam().file;
  const RunResult run = runTool({input, "-o", out, "--size", "96x54", "--frames", "3", "--fps",
                                 kFps, "--set", "Background=Transparent", "--set", "Lines=40"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const auto reference =
      hostRender(picture, 96, 54, {{"Background", 2.0f}, {"Lines", 40.0f}}, 3);
  ASSERT_EQ(reference.size(), 3u);
  const auto frames = decodeVideo(out, 96, 54);
  ASSERT_EQ(frames.size(), 3u);
  for (int frame = 0; frame < 3; ++frame) {
    // Lossy codecs cannot match exactly, so each decoded frame is held to the case's mean error
    // over black instead of a pixel count.
    const double error = meanErrorOverBlack(frames[frame], reference[frame], 96, 54);
    EXPECT_LT(error, GetParam().tolerance) << "frame " << frame;
  }
  // The same comparison against the picture upside down must fail: the check can see a
  // wrong row order.
  std::vector<std::uint8_t> flipped(reference[2].size());
  // One row is 96 pixels of 4 bytes, 384 bytes; row y of the copy takes reference row 53 - y.
  const std::size_t row = 96 * 4;
  for (int y = 0; y < 54; ++y) {
    std::memcpy(&flipped[y * row], &reference[2][(53 - y) * row], row);
  }
  // The flipped reference must miss by more than twice the tolerance, 20 for mp4 and 16 for gif,
  // so a row-order mistake cannot pass.
  EXPECT_GT(meanErrorOverBlack(frames[2], flipped, 96, 54), 2.0 * GetParam().tolerance);
}

INSTANTIATE_TEST_SUITE_P(Kinds, RenderVideoTest,
                         ::testing::Values(VideoCase{"clip.mp4", 10.0}, VideoCase{"clip.gif", 8.0}),
                         [](const ::testing::TestParamInfo<VideoCase>& param) {
                           // substr(5) drops "clip.", so the cases are named "mp4" and "gif" in
                           // test listings.
                           return std::string(param.param.file).substr(5);
                         });

// Codec, quality and bitrate choices the chosen container or codec cannot take must end with exit
// code 2 before anything is written.
TEST_F(RenderCliTest, ACodecOutsideItsContainerOrAQualityItCannotTakeIsRefused) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {{"-o", "{dir}/a.mp4", "--codec", "prores"}, {"\"prores\"", ".mp4 takes h264, h265"}},
      {{"-o", "{dir}/a.webm", "--codec", "h264"}, {".webm takes vp9"}},
      {{"-o", "{dir}/a.mov", "--codec", "hap", "--quality", "50"}, {"hap has one quality"}},
      {{"-o", "{dir}/a.mov", "--bitrate", "8M"}, {"--bitrate applies to h264, h265 and vp9"}},
      {{"-o", "{dir}/a.mp4", "--quality", "101"}, {"--quality", "0 to 100"}},
      {{"-o", "{dir}/a.mp4", "--quality", "50", "--bitrate", "8M"}, {"give one"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args;
    for (std::string arg : c.args) {
      if (arg.rfind("{dir}", 0) == 0) arg = dir + arg.substr(5);
      args.push_back(arg);
    }
    const RunResult run = runTool(args);
    // Every case begins with -o and a path, so c.args[1] names the output being tried.
    EXPECT_EQ(run.exitCode, 2) << c.args[1] << "\n" << run.err;
    for (const std::string& fragment : c.mentions) {
      EXPECT_NE(run.err.find(fragment), std::string::npos) << fragment << "\n" << run.err;
    }
    EXPECT_EQ(entriesIn(dir), 0u) << c.args[1] << ": nothing may be written";
  }
}

TEST_F(RenderCliTest, ACodecThisFfmpegLacksIsRefusedBeforeAnyWork) {
  // An "ffmpeg" that lists libx264 alone and records every other call.
  const std::string bin = dir + "/bin";
  fs::create_directory(bin);
  {
    std::ofstream script(bin + "/ffmpeg");
    // The script answers an encoder query, recognised by "-encoders" as its second argument, with
    // a single libx264 line; any other call records its arguments in bin/called and exits 3.
    script << "#!/bin/sh\nif [ \"$2\" = -encoders ]; then echo ' V....D libx264  H.264'; "
              "exit 0; fi\necho \"$@\" > " << bin << "/called\nexit 3\n";
  }
  // owner_all gives the owner read, write and execute, so the script can be run as a program.
  fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // The fake directory comes first so its ffmpeg is found before any real one, while /bin and
  // /usr/bin stay reachable.
  setenv("PATH", (bin + ":/bin:/usr/bin").c_str(), 1);
  const RunResult run = runTool({"-o", dir + "/clip.mp4", "--codec", "h265", "--size", "32x18",
                                 "--frames", "2", "--fps", kFps});
  // PATH is put back right after the run, before any check, so later tests see the original search
  // path.
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_NE(run.err.find("\"" + dir + "/clip.mp4\" as h265: this machine's ffmpeg has no "
                         "libx265 encoder"),
            std::string::npos)
      << run.err;
  // No bin/called file means only the encoder query ran; the h265 request was refused on the
  // listing alone.
  EXPECT_FALSE(fileExists(bin + "/called")) << "no encoding ffmpeg was started";
  // The single entry is bin/ itself.
  EXPECT_EQ(entriesIn(dir), 1u) << "only bin/: no output and no temporary file";
}

TEST_F(RenderCliTest, FfmpegFailureIsReportedAndLeavesNoFile) {
  // An "ffmpeg" that refuses at once, first on PATH.
  const std::string bin = dir + "/bin";
  fs::create_directory(bin);
  {
    std::ofstream script(bin + "/ffmpeg");
    script << "#!/bin/sh\necho 'Unknown encoder libfake' >&2\nexit 3\n";
  }
  fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  // Only the fake directory is searched, so no real ffmpeg can be reached.
  setenv("PATH", bin.c_str(), 1);
  const RunResult run =
      runTool({"-o", dir + "/clip.mp4", "--size", "32x18", "--frames", "2", "--fps", kFps});
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  // The message must name the failing output, the exit status and the encoder's own error line
  // passed through from its stderr.
  for (const char* fragment : {"ffmpeg could not write", "clip.mp4", "exit status 3",
                               "Unknown encoder libfake"}) {
    EXPECT_NE(run.err.find(fragment), std::string::npos) << fragment << "\n" << run.err;
  }
  EXPECT_EQ(entriesIn(dir), 1u) << "only bin/: no output and no temporary file";
}

TEST_F(RenderCliTest, AFileNameCannotChangeTheFfmpegCommand) {
  // The name starts with "-y", holds spaces, a semicolon, $(...), backticks and both quote kinds,
  // and ends in .gif so the output is a video.
  const std::string name = "-y a b;touch pwned;$(touch pwned2) `touch pwned3` 'q\".gif";
  const RunResult run =
      runTool({"-o", dir + "/" + name, "--size", "32x18", "--frames", "2", "--fps", kFps});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(fileExists(dir + "/" + name));
  // One entry means the file under its exact name, and none of the files the name's touch commands
  // would create.
  EXPECT_EQ(entriesIn(dir), 1u) << "only the named file is written";
  // The file must still be a valid two-frame video.
  EXPECT_EQ(decodeVideo(dir + "/" + name, 32, 18).size(), 2u);
}

// ---- the contact sheet ----

TEST_F(RenderCliTest, ContactSheetHoldsEveryStyleUnderItsName) {
  host::Image picture;
  const std::string input = writeFixture(64, 36, picture);
  const std::string out = dir + "/sheet.png";
  const RunResult run = runTool(
      {input, "--contact-sheet", "--size", "96x54", "--fps", kFps, "--set", "Lines=50", "-o", out});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("contact sheet"), std::string::npos) << run.err;

  // Ten tiles, one per style 0 to 9, each 96x54; the layout gives the sheet size, each tile's
  // place and each label band.
  const render::SheetLayout layout = render::layoutContactSheet(10, 96, 54);
  const host::Image sheet = loadPng(out);
  ASSERT_EQ(sheet.width, layout.width);
  ASSERT_EQ(sheet.height, layout.height);
  const std::uint8_t* bg = render::kSheetBackground;
  auto pixel = [&](int x, int y) {
    return &sheet.rgba[(static_cast<std::size_t>(y) * sheet.width + x) * 4];
  };
  for (int style = 0; style < 10; ++style) {
    const auto reference =
        hostRender(picture, 96, 54, {{"Style", float(style)}, {"Lines", 50.0f}}, 1);
    ASSERT_EQ(reference.size(), 1u);
    const render::Rect& tile = layout.tiles[style];
    int mismatches = 0;
    for (int y = 0; y < 54; ++y) {
      for (int x = 0; x < 96; ++x) {
        const std::uint8_t* s = pixel(tile.x + x, tile.y + y);
        // The reference rows run bottom to top, so sheet row y is compared with reference row 53 -
        // y.
        const std::uint8_t* r = &reference[0][(static_cast<std::size_t>(53 - y) * 96 + x) * 4];
        for (int c = 0; c < 3; ++c) {
          // Premultiplied colour over the sheet's background.
          const int expected = std::min(255, r[c] + (bg[c] * (255 - r[3]) + 127) / 255);
          // Colour channels may differ by 1; the first channel beyond that marks the pixel as a
          // mismatch and skips its remaining channels.
          if (std::abs(s[c] - expected) > 1) {
            ++mismatches;
            break;
          }
        }
      }
    }
    EXPECT_EQ(mismatches, 0) << "style " << style;

    // The band under the tile holds the name: only the two colours, and some of each.
    const render::Rect& band = layout.labels[style];
    int ink = 0, other = 0;
    for (int y = band.y; y < band.y + band.height; ++y) {
      for (int x = band.x; x < band.x + band.width; ++x) {
        const std::uint8_t* s = pixel(x, y);
        // Only the first three bytes, the colour, are compared; alpha is not checked.
        if (std::memcmp(s, render::kLabelColor, 3) == 0) {
          ++ink;
        } else if (std::memcmp(s, bg, 3) != 0) {
          ++other;
        }
      }
    }
    // More than 20 label-colour pixels show some text was drawn, and no third colour may appear in
    // the band.
    EXPECT_GT(ink, 20) << "style " << style << " has a label";
    EXPECT_EQ(other, 0) << "style " << style;
  }
}

}  // namespace
