// pellux-render's own words, run as a subprocess: each message names what happened, and
// the summary says what was done without being asked. One table of cases over a handful of
// small fixtures made by ffmpeg.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "render_test_support.h"
#include "required_program.h"

namespace {

using namespace rendertest;

// Adds two helpers to the shared CLI fixture: makeClip builds small ffmpeg clips in the test's
// folder `dir`, and inDir fills that folder into a case's arguments and expected words.
class RenderMessageTest : public RenderCliTest {
 protected:
  // A clip of `frames` frames at 25 fps, 64x36, with a tone in AAC; `interlaced`: coded as
  // fields, top field first.
  void makeClip(const std::string& name, int frames, bool interlaced = false) {
    // The tone lasts as long as the video so the clip's sound ends with its frames: 24 frames give
    // "0.960000" seconds, and 12 frames give "0.480000".
    const std::string seconds = std::to_string(frames / 25.0);
    std::vector<std::string> args = {
        "ffmpeg", "-v", "error", "-f", "lavfi", "-i", "testsrc=size=64x36:rate=25", "-f",
        "lavfi", "-i", "sine=frequency=440:duration=" + seconds, "-frames:v",
        std::to_string(frames), "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac"};
    // These flags are appended before the output path, so they apply to the output's encoding.
    if (interlaced) args.insert(args.end(), {"-flags", "+ildct+ilme", "-x264opts", "tff=1"});
    args.push_back(dir + "/" + name);
    const RunResult made = runProgram(args);
    // A fatal assertion here returns only from makeClip, not from the calling test, so the test
    // goes on even if a clip was not made.
    ASSERT_EQ(made.exitCode, 0) << made.err;
  }
  // `text` with {dir} standing for the test's folder.
  std::string inDir(std::string text) {
    // Only the first "{dir}" is replaced, and 5 is that marker's length. Each argument and mention
    // therefore holds at most one marker.
    const auto at = text.find("{dir}");
    if (at != std::string::npos) text.replace(at, 5, dir);
    return text;
  }
};

// Runs every case in the table as its own subprocess. It checks the exit code, then searches
// standard error for each expected phrase and for each phrase that must not appear.
TEST_F(RenderMessageTest, EachMessageSaysWhatHappened) {
  PELLUX_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
  makeClip("clipA.mp4", 24);
  makeClip("same.mp4", 24);
  // Half of clipA's 24 frames, so input B has to start again exactly once to cover A.
  makeClip("half.mp4", 12);
  makeClip("take%d.mp4", 24);  // a file with a sequence's name, and no sequence
  // The interlaced clip for the case that expects input B to be deinterlaced with bwdif.
  makeClip("fields.mp4", 24, true);
  // A zero-byte file, for the case expecting the preset to be reported as empty.
  std::ofstream(dir + "/empty.json").close();
  host::Image square;
  writeFixture(50, 50, square);  // input.png

  // `mentions` are searched in stderr after {dir} is filled in. `absent` words are searched as
  // written, so they must not hold the marker.
  struct Case {
    const char* what;
    std::vector<std::string> args;  // {dir}: the test's folder
    int exitCode;
    std::vector<std::string> mentions;
    std::vector<std::string> absent;
  };
  // Exit code 0 means a finished render. The empty preset and the misspelt flag expect 2.
  const Case cases[] = {
      {"a source sets the input aside with its sound",
       {"{dir}/clipA.mp4", "--plugin", PELLUX_TEST_PARAMS_SOURCE, "-o", "{dir}/s.png"},
       0,
       {"heard silence: the input \"{dir}/clipA.mp4\" is not used, since the source "
        "\"Test Params Src\" takes no input",
        "--audio \"{dir}/clipA.mp4\""},
       {"has no sound"}},
      {"an effect hears its input's sound",
       {"{dir}/clipA.mp4", "--plugin", PELLUX_TEST_PARAMS, "--frames", "2", "-o", "{dir}/e.png"},
       0,
       {"heard the sound of \"{dir}/clipA.mp4\""},
       {"silence"}},
      {"input B exactly as long is never started again",
       {"{dir}/clipA.mp4", "--input2", "{dir}/same.mp4", "--plugin", PELLUX_TEST_MIXER, "-o",
        "{dir}/same_%02d.png"},
       0,
       {"24 frames"},
       {"started again", "shorter"}},
      {"input B half as long starts again once",
       {"{dir}/clipA.mp4", "--input2", "{dir}/half.mp4", "--plugin", PELLUX_TEST_MIXER, "-o",
        "{dir}/half_%02d.png"},
       0,
       {"was shorter: it started again 1 time\n"},
       {"2 times"}},
      {"input B is deinterlaced and its colour read as input A's",
       {"{dir}/clipA.mp4", "--input2", "{dir}/fields.mp4", "--plugin", PELLUX_TEST_MIXER, "-o",
        "{dir}/fields_%02d.png"},
       0,
       {"input B \"{dir}/fields.mp4\": interlaced (top field first): deinterlaced with bwdif, "
        "one frame per frame; colour read as bt601"},
       {"started again"}},
      {"an empty preset",
       {"--preset", "{dir}/empty.json", "-o", "{dir}/p.png"},
       2,
       {"the preset \"{dir}/empty.json\" is empty", "--save-preset"},
       {"Invalid argument", "No such file"}},
      {"a file named like a sequence is that file",
       {"{dir}/take%d.mp4", "--plugin", PELLUX_TEST_PARAMS, "--frames", "2", "-o",
        "{dir}/t.mp4"},
       0,
       {"2 frames 64x36"},
       {"no file matches"}},
      {"a misspelt flag gets the nearest name",
       {"--sze", "64x36"},
       2,
       {"unknown option \"--sze\" (did you mean \"--size\"?)"},
       {}},
      {"H.264 pads an odd side",
       {"--plugin", PELLUX_TEST_PARAMS, "--size", "101x101", "--frames", "1", "-o",
        "{dir}/odd.mp4"},
       0,
       {"101x101 is padded with black to 102x102: h264 takes sides of a multiple of 2"},
       {}},
      {"HAP pads to a multiple of 4",
       {"--plugin", PELLUX_TEST_PARAMS, "--size", "97x9", "--frames", "1", "--codec", "hap",
        "-o", "{dir}/hap.mov"},
       0,
       {"97x9 is padded with black to 100x12: hap takes sides of a multiple of 4"},
       {}},
      {"an even size is not padded",
       {"--plugin", PELLUX_TEST_PARAMS, "--size", "64x36", "--frames", "1", "-o",
        "{dir}/even.mp4"},
       0,
       {"1 frame 64x36"},
       {"padded"}},
      {"--stretch is said",
       {"{dir}/input.png", "--plugin", PELLUX_TEST_PARAMS, "--size", "64x36", "--stretch", "-o",
        "{dir}/st.png"},
       0,
       {"stretched to the output's aspect, 64x36 (--stretch"},
       {"letterboxed to"}},
      {"keyframes past the end",
       {"--plugin", PELLUX_TEST_PARAMS, "--size", "64x36", "--fps", "25", "--frames", "5",
        "--set", "Amount=0@0s,0.5@0.1s,1@8s", "-o", "{dir}/k_%d.png"},
       0,
       {"keyframes after the last frame, at 0.16 s, are never reached: \"Amount\" at 8 s"},
       {"0.1 s"}},
      {"--duration past the input's end",
       {"{dir}/clipA.mp4", "--plugin", PELLUX_TEST_PARAMS, "--start", "0.6", "--duration", "10",
        "-o", "{dir}/d.mp4"},
       0,
       {"--duration 10 s runs past the input's end: the 0.36 s from 0.6 s to its end are "
        "rendered"},
       {}},
      {"--quality with alpha in ProRes",
       {"--size", "64x36", "--frames", "1", "--set", "Background=Transparent", "--codec",
        "prores", "--quality", "10", "-o", "{dir}/a.mov"},
       0,
       {"prores 4444", "--quality 10 does not apply: prores keeps alpha only in its 4444 profile"},
       {}},
  };
  for (const Case& c : cases) {
    // Labels every failure below with the case's description, since all cases share one test.
    SCOPED_TRACE(c.what);
    std::vector<std::string> args;
    for (const std::string& arg : c.args) args.push_back(inDir(arg));
    const RunResult run = runTool(args);
    // EXPECT rather than ASSERT, so one failing case still lets the remaining cases run.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    for (const std::string& mention : c.mentions) {
      // The expected phrase is printed with its substitution, followed by the whole stderr, so a
      // mismatch shows both texts.
      EXPECT_NE(run.err.find(inDir(mention)), std::string::npos) << inDir(mention) << "\n"
                                                                 << run.err;
    }
    for (const std::string& word : c.absent) {
      EXPECT_EQ(run.err.find(word), std::string::npos) << word << "\n" << run.err;
    }
  }
}

// Input B goes through the first input's chain and is fitted to its frames: a square B
// under a 16:9 A is letterboxed (black at the sides, B in the middle), where it was once
// stretched over the whole frame.
TEST_F(RenderMessageTest, InputBIsFittedToInputA) {
  // Builds a 16:9 input A and a square input B, mixes them, and checks both the reported fitting
  // and the pixels of the result.
  PELLUX_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
  host::Image a, b;
  a.width = 64;
  a.height = 36;
  // Every byte is 255, so A is opaque white and has red and green at full.
  a.rgba.assign(64 * 36 * 4, 255);  // white
  // B is square against A's 16:9. Fitted to A's height of 36, B stays 36 wide and is centred,
  // covering x 14 to 49 and leaving bars at x 0 to 13 and x 50 to 63.
  b.width = b.height = 36;
  b.rgba.assign(36 * 36 * 4, 0);
  // Each pixel takes green 255 and alpha 255, while red and blue stay at 0.
  for (std::size_t i = 0; i < b.rgba.size(); i += 4) {
    b.rgba[i + 1] = 255;  // green
    b.rgba[i + 3] = 255;
  }
  ASSERT_TRUE(host::writePng(dir + "/a.png", a));
  ASSERT_TRUE(host::writePng(dir + "/b.png", b));
  const RunResult run = runTool({dir + "/a.png", "--input2", dir + "/b.png", "--plugin",
                                 PELLUX_TEST_MIXER, "--set", "Mix=1", "-o", dir + "/m.png"});
  // The summary line is only meaningful if the render itself succeeded.
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("input B \"" + dir + "/b.png\": letterboxed to the output's aspect"),
            std::string::npos)
      << run.err;
  const host::Image out = loadPng(dir + "/m.png");
  // The output keeps A's width of 64, which the pixel indexing below assumes.
  ASSERT_EQ(out.width, 64);
  // Returns a pointer to pixel (x, y) in the 64-wide row-major RGBA buffer, so index 1 is green
  // and index 0 is red.
  const auto at = [&](int x, int y) { return &out.rgba[(std::size_t(y) * 64 + x) * 4]; };
  // Low green rules out both white A and green B at that spot, leaving only a black bar. Columns 2
  // and 61 fall inside the bars on row 18, the middle row.
  EXPECT_LE(at(2, 18)[1], 8) << "the left bar is black";
  EXPECT_LE(at(61, 18)[1], 8) << "the right bar is black";
  EXPECT_GE(at(32, 18)[1], 247) << "B is in the middle";
  // Low red at the centre means white A does not show through B there.
  EXPECT_LE(at(32, 18)[0], 8);
}

}  // namespace
