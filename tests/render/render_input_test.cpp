// pellux-render reading real clips right: one table of input shapes made by ffmpeg (non-square
// pixels, a still opening, uneven frame times, 1 fps, interlaced, colour bars tagged and
// untagged, picture sequences with a gap), each rendered with Mix at 0 (the input passed
// through) and checked with ffprobe and by the decoded frames.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

#include "render_test_support.h"
#include "required_program.h"

namespace {

using namespace rendertest;

void makeClip(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
  const RunResult made = runProgram(args);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

// ffprobe's facts of a file's first video stream, frames counted: "width", "pix_fmt",
// "r_frame_rate", "nb_read_frames", "color_space", ...
std::map<std::string, std::string> videoFacts(const std::string& path) {
  const RunResult run = runProgram(
      {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
       "stream=codec_name,pix_fmt,width,height,sample_aspect_ratio,r_frame_rate,avg_frame_rate,"
       "nb_read_frames,field_order,color_space,color_primaries,color_transfer,color_range",
       "-of", "default=noprint_wrappers=1", path});
  EXPECT_EQ(run.exitCode, 0) << path << ": " << run.err;
  std::map<std::string, std::string> facts;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals != std::string::npos) facts[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return facts;
}

using Frame = std::vector<std::uint8_t>;  // RGB, top row first

double meanDifference(const Frame& a, const Frame& b) {
  if (a.size() != b.size() || a.empty()) return 255.0;
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / double(a.size());
}

// How many frames differ from the one before: every moment of the input that was kept.
int changes(const std::vector<Frame>& frames) {
  int count = 0;
  for (std::size_t k = 1; k < frames.size(); ++k)
    count += meanDifference(frames[k], frames[k - 1]) > 1.0;
  return count;
}

// The mean colour of a w x h box centred at (x, y) of an RGB frame `width` wide.
std::array<double, 3> boxMean(const Frame& frame, int width, int x, int y, int w, int h) {
  std::array<double, 3> sum{0.0, 0.0, 0.0};
  for (int row = y - h / 2; row < y + h / 2; ++row) {
    for (int col = x - w / 2; col < x + w / 2; ++col) {
      for (int c = 0; c < 3; ++c) sum[c] += frame[(std::size_t(row) * width + col) * 3 + c];
    }
  }
  for (double& s : sum) s /= double(w / 2 * 2) * double(h / 2 * 2);
  return sum;
}

// Mean darkness of a band of rows: letterbox bars are black. NaN (failing every comparison)
// for a frame too small.
double rowsMean(const Frame& frame, int width, int firstRow, int rows) {
  if (frame.size() < std::size_t(firstRow + rows) * width * 3) return std::nan("");
  double sum = 0.0;
  for (std::size_t i = std::size_t(firstRow) * width * 3;
       i < std::size_t(firstRow + rows) * width * 3; ++i) {
    sum += frame[i];
  }
  return sum / (double(rows) * width * 3);
}

// Combing: how much each row stands out from the mean of its neighbours, as the fields of a
// moving interlaced picture do.
double combing(const Frame& frame, int width, int height) {
  if (frame.size() != std::size_t(width) * height * 3) return std::nan("");
  double sum = 0.0;
  for (int y = 1; y + 1 < height; ++y) {
    for (int i = 0; i < width * 3; ++i) {
      const int above = frame[std::size_t(y - 1) * width * 3 + i];
      const int here = frame[std::size_t(y) * width * 3 + i];
      const int below = frame[std::size_t(y + 1) * width * 3 + i];
      sum += std::max(0, (here - above) * (here - below));
    }
  }
  return sum / (double(width) * 3 * (height - 2));
}

class RenderInputTest : public RenderCliTest {
 protected:
  void SetUp() override {
    PELLUX_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
    PELLUX_REQUIRE_PROGRAM("ffprobe", "ffmpeg");
    RenderCliTest::SetUp();
  }
  // Renders `input` with Mix at 0 into `output` (in the test's folder, replaced) with more
  // arguments.
  RunResult passThrough(const std::string& input, const std::string& output,
                        std::vector<std::string> more = {}) {
    std::vector<std::string> args = {input, "-o", dir + "/" + output, "-y", "--set", "Mix=0"};
    args.insert(args.end(), more.begin(), more.end());
    return runTool(args);
  }
};

// Geometry, time and interlace: each shape of input, what the output must be, and a check
// of its frames.
TEST_F(RenderInputTest, InputShapesComeOutAtTheirTrueGeometryAndTime) {
  const std::string anamorphic = dir + "/anamorphic.mp4";  // 720x540 of 4:3 pixels: 16:9
  makeClip({"-f", "lavfi", "-i", "testsrc2=size=720x540:rate=25", "-frames:v", "2", "-vf",
            "setsar=4/3", "-c:v", "libx264", "-pix_fmt", "yuv420p", anamorphic});
  const std::string stillThen = dir + "/still-then-30.mp4";  // one frame, 2 s, then 30 fps
  makeClip({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=30", "-frames:v", "12", "-vf",
            "setpts='if(eq(N,0),0,(N+59)/30/TB)'", "-fps_mode", "vfr", "-c:v", "libx264",
            stillThen});
  const std::string uneven = dir + "/vfr.mp4";  // frames at 0, 0.045, 0.1, ...
  makeClip({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=25", "-frames:v", "8", "-vf",
            "setpts='(N+N*N/8)/25/TB'", "-fps_mode", "vfr", "-c:v", "libx264", uneven});
  const std::string slow = dir + "/1fps.mp4";
  makeClip({"-f", "lavfi", "-i", "testsrc2=size=160x90:rate=1", "-frames:v", "3", "-c:v", "libx264",
            "-pix_fmt", "yuv420p", slow});
  const std::string interlaced = dir + "/1080i.mp4";  // two frames of 1080i25, top field first
  makeClip({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=50", "-frames:v", "2", "-vf",
            "interlace=scan=tff,setfield=tff", "-c:v", "libx264", "-flags", "+ildct+ilme",
            "-x264opts", "tff=1", "-pix_fmt", "yuv420p", interlaced});

  struct Case {
    std::string input;
    std::vector<std::string> args;
    int width, height;
    std::string rate;
    int frames;
    int changes;       // frames that differ from the one before; -1: not checked
    std::string note;  // in the summary
  };
  const Case cases[] = {
      {anamorphic, {}, 960, 540, "25/1", 2, -1, "pixels are 4:3: made square at 960x540"},
      {anamorphic, {"--size", "320x-1"}, 320, 180, "25/1", 2, -1, "made square"},
      {anamorphic, {"--size", "-1x90"}, 160, 90, "25/1", 2, -1, "made square"},
      {anamorphic, {"--size", "180x180"}, 180, 180, "25/1", 2, -1, "letterboxed"},
      {anamorphic, {"--size", "180x180", "--fill"}, 180, 180, "25/1", 2, -1, "cropped"},
      {anamorphic, {"--size", "180x180", "--stretch"}, 180, 180, "25/1", 2, -1, "square"},
      {stillThen, {}, 160, 90, "30/1", 71, 11, "chosen by timestamp"},
      {uneven, {}, 160, 90, "25/1", 14, 7, "chosen by timestamp"},
      {uneven, {"--fps", "29.97"}, 160, 90, "30000/1001", 17, 7, ""},
      {slow, {}, 160, 90, "10/1", 30, 2, "each frame shown 10 times, at 10 fps"},
      {interlaced, {}, 1920, 1080, "25/1", 2, 1, "deinterlaced with bwdif, one frame per frame"},
      {interlaced, {"--fields"}, 1920, 1080, "50/1", 4, 3, "one frame per field, at 50/1 fps"},
      {interlaced, {"--no-deinterlace"}, 1920, 1080, "25/1", 2, 1, "left as it is"},
  };
  std::map<std::string, std::vector<Frame>> outputs;
  // Frame k of a case's output; empty when the case gave fewer.
  auto frameOf = [&](const std::string& label, std::size_t k) {
    const std::vector<Frame>& frames = outputs[label];
    return k < frames.size() ? frames[k] : Frame();
  };
  for (const Case& c : cases) {
    std::string label = fs::path(c.input).filename().string();
    for (const std::string& arg : c.args) label += " " + arg;
    const RunResult run = passThrough(c.input, "out.mp4", c.args);
    if (run.exitCode != 0) {
      ADD_FAILURE() << label << ": exit code " << run.exitCode << ", " << run.err;
      continue;
    }
    EXPECT_NE(run.err.find(c.note), std::string::npos) << label << ": " << run.err;
    auto facts = videoFacts(dir + "/out.mp4");
    EXPECT_EQ(facts["width"] + "x" + facts["height"],
              std::to_string(c.width) + "x" + std::to_string(c.height))
        << label;
    EXPECT_EQ(facts["r_frame_rate"], c.rate) << label;
    EXPECT_EQ(facts["avg_frame_rate"], c.rate) << label << ": evenly spaced frames";
    EXPECT_EQ(facts["nb_read_frames"], std::to_string(c.frames)) << label;
    EXPECT_EQ(facts["field_order"], "progressive") << label;
    const std::vector<Frame> frames = decodeVideo(dir + "/out.mp4", c.width, c.height);
    if (c.changes >= 0) {
      EXPECT_EQ(changes(frames), c.changes) << label << ": every input frame kept";
    }
    outputs[label] = frames;
  }

  // Square pixels: the picture at 960x540 is what ffmpeg shows of the clip at its display
  // aspect (testsrc2's circles stay circles).
  const RunResult shown =
      runProgram({"ffmpeg", "-v", "error", "-i", anamorphic, "-frames:v", "1", "-vf",
                  "scale=960:540", "-f", "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  const Frame expected(shown.out.begin(), shown.out.end());
  EXPECT_LT(meanDifference(frameOf("anamorphic.mp4", 0), expected), 3.0);
  // 16:9 into a square: black bars above and below when letterboxed, none when cropped or
  // stretched.
  const Frame boxed = frameOf("anamorphic.mp4 --size 180x180", 0);
  const Frame filled = frameOf("anamorphic.mp4 --size 180x180 --fill", 0);
  const Frame stretched = frameOf("anamorphic.mp4 --size 180x180 --stretch", 0);
  EXPECT_LT(rowsMean(boxed, 180, 0, 30), 3.0);
  EXPECT_LT(rowsMean(boxed, 180, 150, 30), 3.0);
  EXPECT_GT(rowsMean(boxed, 180, 60, 60), 30.0);
  for (const Frame* full : {&filled, &stretched}) {
    EXPECT_GT(rowsMean(*full, 180, 0, 20), 30.0);
    EXPECT_GT(rowsMean(*full, 180, 160, 20), 30.0);
  }
  EXPECT_GT(meanDifference(filled, stretched), 5.0) << "a crop is not a stretch";
  // Deinterlaced frames lose the combing the fields of a moving picture leave.
  const double combed = combing(frameOf("1080i.mp4 --no-deinterlace", 1), 1920, 1080);
  for (const char* label : {"1080i.mp4", "1080i.mp4 --fields"}) {
    for (const Frame& frame : outputs[label]) {
      EXPECT_LT(combing(frame, 1920, 1080), combed / 4) << label;
    }
  }
}

// A single picture of another aspect is letterboxed or cropped too (PNG and JPEG are read
// without ffmpeg unless they need it).
TEST_F(RenderInputTest, PicturesOfAnotherAspectAreLetterboxedOrCropped) {
  host::Image picture;
  const std::string input = writeFixture(64, 36, picture);
  for (const char* fit : {"--fit", "--fill"}) {
    const RunResult run = passThrough(input, "square.png", {"--size", "36x36", fit});
    ASSERT_EQ(run.exitCode, 0) << fit << ": " << run.err;
    const host::Image square = loadPng(dir + "/square.png");
    ASSERT_EQ(square.width, 36);
    ASSERT_EQ(square.height, 36);
    // The fixture's top left is opaque red-green gradient; a letterbox bar is opaque black.
    const std::uint8_t* corner = &square.rgba[(2 * 36 + 2) * 4];
    const bool black = corner[0] < 3 && corner[1] < 3 && corner[2] < 3 && corner[3] == 255;
    EXPECT_EQ(black, std::string(fit) == "--fit") << fit << ": a bar above the picture";
    const std::uint8_t* middle = &square.rgba[(18 * 36 + 8) * 4];
    EXPECT_GT(middle[0] + middle[1] + middle[2], 60) << fit << ": the picture in the middle";
  }
}

// Colour bars through the effect untouched come back within 2 levels, however the input
// carries its colour: SD and HD, tagged (with the other size's matrix, so a guess would be
// wrong) and untagged, limited and full range. The output carries the matrix players assume
// for its size, tagged with its family's primaries and transfer: SMPTE 170M for SD, BT.470BG
// for 576 lines, BT.709 for HD, as far as the codec's own header can name them.
TEST_F(RenderInputTest, ColourBarsComeBackWithinTwoLevels) {
  const std::uint8_t bars[8][3] = {{191, 191, 191}, {191, 191, 16}, {16, 191, 191}, {16, 191, 16},
                                   {191, 16, 191},  {191, 16, 16},  {16, 16, 191},  {40, 40, 40}};
  struct Case {
    int width, height;
    std::string matrix, range;  // how the input is encoded
    bool tagged;
    std::string output;
    std::string outputTags;  // matrix, primaries, transfer
  };
  const Case cases[] = {
      {320, 240, "bt601", "tv", false, "out.mp4", "smpte170m,smpte170m,smpte170m"},
      {320, 240, "bt709", "tv", true, "out.mp4", "smpte170m,smpte170m,smpte170m"},
      // A ProRes frame header has only the BT.709 transfer (the same curve) and 170M's matrix.
      {720, 480, "bt601", "tv", false, "out.mov", "smpte170m,smpte170m,bt709"},
      {720, 576, "bt601", "tv", false, "out.mp4", "bt470bg,bt470bg,smpte170m"},
      {720, 576, "bt601", "tv", true, "out.mov", "smpte170m,bt470bg,bt709"},
      {1280, 720, "bt709", "tv", false, "out.mp4", "bt709,bt709,bt709"},
      {1280, 720, "bt601", "tv", true, "out.mp4", "bt709,bt709,bt709"},
      {1280, 720, "bt709", "pc", true, "out.mp4", "bt709,bt709,bt709"},
      {1280, 720, "bt709", "tv", false, "out.mov", "bt709,bt709,bt709"},  // ProRes tags its frames
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.height) + " lines " + c.matrix + " " + c.range +
                              (c.tagged ? " tagged" : " untagged") + " into " + c.output;
    host::Image picture;
    picture.width = c.width;
    picture.height = c.height;
    picture.rgba.resize(std::size_t(c.width) * c.height * 4);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        std::uint8_t* p = &picture.rgba[(std::size_t(y) * c.width + x) * 4];
        const std::uint8_t* bar = bars[x * 8 / c.width];
        p[0] = bar[0], p[1] = bar[1], p[2] = bar[2], p[3] = 255;
      }
    }
    ASSERT_TRUE(host::writePng(dir + "/bars.png", picture));
    const std::string tag = c.matrix == "bt709" ? "bt709" : "smpte170m";
    std::vector<std::string> encode = {
        "-i",
        dir + "/bars.png",
        "-vf",
        "scale=out_color_matrix=" + c.matrix + ":out_range=" + c.range + ",format=yuv444p",
        "-c:v",
        "libx264",
        "-qp",
        "0",
        "-frames:v",
        "1"};
    if (c.tagged) {
      encode.insert(encode.end(), {"-colorspace", tag, "-color_primaries", "bt709", "-color_trc",
                                   "bt709", "-color_range", c.range});
    }
    encode.push_back(dir + "/bars.mp4");
    makeClip(encode);
    const RunResult run = passThrough(dir + "/bars.mp4", c.output);
    if (run.exitCode != 0) {
      ADD_FAILURE() << label << ": exit code " << run.exitCode << ", " << run.err;
      continue;
    }
    auto facts = videoFacts(dir + "/" + c.output);
    EXPECT_EQ(facts["color_space"] + "," + facts["color_primaries"] + "," +
                  facts["color_transfer"],
              c.outputTags)
        << label;
    EXPECT_EQ(facts["color_range"], "tv") << label;
    // Decoded as a careful player does: by its tags, with exact rounding.
    const RunResult decoded = runProgram(
        {"ffmpeg", "-v", "error", "-i", dir + "/" + c.output, "-vf",
         "scale=flags=accurate_rnd+full_chroma_int,format=rgb24", "-f", "rawvideo", "pipe:1"});
    const std::vector<Frame> frames = {Frame(decoded.out.begin(), decoded.out.end())};
    if (frames[0].size() != std::size_t(c.width) * c.height * 3) {
      ADD_FAILURE() << label << ": " << frames[0].size() << " bytes decoded";
      continue;
    }
    for (int k = 0; k < 8; ++k) {
      const auto mean = boxMean(frames[0], c.width, (2 * k + 1) * c.width / 16, c.height / 2,
                                c.width / 16, c.height / 2);
      for (int ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(mean[ch], bars[k][ch], 2.0) << label << ", bar " << k << ", channel " << ch;
      }
    }
  }
}

// A sequence is read by ffmpeg, so TIFF works like PNG; a gap stops before any work, naming
// the first missing file, unless --allow-gaps, which holds each picture until the next.
TEST_F(RenderInputTest, SequencesOfAnyPictureFormatAndTheirGaps) {
  fs::create_directory(dir + "/seq");
  // A bar that moves 6 pixels a frame: every picture differs.
  makeClip({"-f", "lavfi", "-i", "color=c=gray:size=64x36:rate=25", "-frames:v", "10", "-vf",
            "format=rgb24,geq=r='if(between(X,N*6,N*6+5),250,20)':g='g(X,Y)':b='b(X,Y)'",
            "-start_number", "1", dir + "/seq/f_%04d.tif"});
  const RunResult whole = passThrough(dir + "/seq/f_%04d.tif", "whole.mp4", {"--fps", "25"});
  ASSERT_EQ(whole.exitCode, 0) << whole.err;
  const std::vector<Frame> wholeFrames = decodeVideo(dir + "/whole.mp4", 64, 36);
  ASSERT_EQ(wholeFrames.size(), 10u);
  EXPECT_EQ(changes(wholeFrames), 9);

  fs::remove(dir + "/seq/f_0005.tif");
  fs::remove(dir + "/seq/f_0006.tif");
  const RunResult refused = passThrough(dir + "/seq/f_%04d.tif", "gap.mp4", {"--fps", "25"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("f_0005.tif\" is missing"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find("--allow-gaps"), std::string::npos) << refused.err;
  EXPECT_FALSE(fileExists(dir + "/gap.mp4"));

  const RunResult across =
      passThrough(dir + "/seq/f_%04d.tif", "gap.mp4", {"--fps", "25", "--allow-gaps"});
  ASSERT_EQ(across.exitCode, 0) << across.err;
  const std::vector<Frame> gapFrames = decodeVideo(dir + "/gap.mp4", 64, 36);
  ASSERT_EQ(gapFrames.size(), 10u) << "the missing numbers keep their time";
  for (int k : {0, 1, 2, 3, 6, 7, 8, 9}) {
    EXPECT_LT(meanDifference(gapFrames[k], wholeFrames[k]), 1.0) << "frame " << k;
  }
  EXPECT_LT(meanDifference(gapFrames[4], wholeFrames[3]), 1.0)
      << "the picture before the gap holds";
  EXPECT_LT(meanDifference(gapFrames[5], wholeFrames[3]), 1.0);

  // A damaged picture is named, not skipped without a word.
  fs::create_directory(dir + "/bad");
  for (const char* name : {"/bad/b_1.tif", "/bad/b_2.tif", "/bad/b_3.tif"}) {
    fs::copy_file(dir + "/seq/f_0001.tif", dir + name);
  }
  fs::resize_file(dir + "/bad/b_2.tif", 300);
  const RunResult damaged = passThrough(dir + "/bad/b_%d.tif", "damaged.mp4", {"--fps", "25"});
  EXPECT_EQ(damaged.exitCode, 1) << damaged.err;
  EXPECT_NE(damaged.err.find("is damaged or cut short"), std::string::npos) << damaged.err;

  // Numbered outputs from --start-number.
  const RunResult numbered =
      passThrough(dir + "/seq/f_%04d.tif", "out/k_%03d.png",
                  {"--fps", "25", "--allow-gaps", "--start-number", "100", "--frames", "3"});
  ASSERT_EQ(numbered.exitCode, 0) << numbered.err;
  EXPECT_EQ(entriesIn(dir + "/out"), 3u);
  for (const char* name : {"k_100.png", "k_101.png", "k_102.png"}) {
    EXPECT_TRUE(fileExists(dir + "/out/" + name)) << name;
  }
}

// A sequence starts where its files start (VFX numbers from 1001), unless
// --input-start-number says; a miss names the numbers looked for.
TEST_F(RenderInputTest, SequencesStartAtTheirLowestNumberOrTheOneGiven) {
  fs::create_directory(dir + "/vfx");
  fs::create_directory(dir + "/empty");
  // A bar that moves 6 pixels a picture: frame k of the output shows picture 1001 + k.
  makeClip({"-f", "lavfi", "-i", "color=c=gray:size=64x36:rate=25", "-frames:v", "5", "-vf",
            "format=rgb24,geq=r='if(between(X,N*6,N*6+5),250,20)':g='g(X,Y)':b='b(X,Y)'",
            "-start_number", "1001", dir + "/vfx/f_%04d.png"});
  const std::string pattern = dir + "/vfx/f_%04d.png";
  struct Case {
    std::string input;
    std::vector<std::string> args;
    int exitCode;
    int frames;        // written; first picture shown: `firstPicture`
    int firstPicture;  // its number
    std::string said;  // in the messages
  };
  const Case cases[] = {
      {pattern, {}, 0, 5, 1001, "5 frames"},
      {pattern, {"--input-start-number", "1003"}, 0, 3, 1003, "3 frames"},
      {pattern, {"--input-start-number", "7"}, 1, 0, 0, "(looked for \"" + dir +
                                                          "/vfx/f_0007.png\", from "
                                                          "--input-start-number)"},
      {dir + "/empty/f_%04d.png", {}, 1, 0, 0,
       "(looked for any number in \"" + dir + "/empty\", from \"" + dir +
           "/empty/f_0000.png\" up)"},
      {dir + "/vfx/f_1001.png", {"--input-start-number", "1"}, 2, 0, 0,
       "--input-start-number gives the first number of a numbered input sequence"},
  };
  std::vector<Frame> pictures;
  for (int n = 1001; n <= 1005; ++n) {
    const host::Image picture = loadPng(dir + "/vfx/f_" + std::to_string(n) + ".png");
    Frame rgb;
    for (std::size_t i = 0; i < picture.rgba.size(); i += 4) {
      rgb.insert(rgb.end(), picture.rgba.begin() + i, picture.rgba.begin() + i + 3);
    }
    pictures.push_back(rgb);
  }
  for (const Case& c : cases) {
    std::string label = fs::path(c.input).filename().string();
    for (const std::string& arg : c.args) label += " " + arg;
    fs::remove(dir + "/out.mkv");
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--fps", "25", "--codec", "ffv1"});
    const RunResult run = passThrough(c.input, "out.mkv", args);
    EXPECT_EQ(run.exitCode, c.exitCode) << label << ": " << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << label << ": " << run.err;
    if (c.exitCode != 0) {
      EXPECT_FALSE(fileExists(dir + "/out.mkv")) << label;
      continue;
    }
    const std::vector<Frame> frames = decodeVideo(dir + "/out.mkv", 64, 36);
    ASSERT_EQ(frames.size(), std::size_t(c.frames)) << label;
    for (int k = 0; k < c.frames; ++k) {
      EXPECT_LT(meanDifference(frames[k], pictures[c.firstPicture - 1001 + k]), 1.0)
          << label << ": frame " << k;
    }
  }
}

// Across a gap, every picture is fitted as the first one was and held until the next number
// that exists, whatever its pixel format or size: the frame count is the numbers spanned.
TEST_F(RenderInputTest, GapsHoldPicturesOfAnyFormatOrSize) {
  // Picture n: a bar at 6 * (n % 10) pixels, in the format and size asked.
  auto makePictures = [&](const std::string& folder, int from, int count,
                          const std::string& format, const std::string& size) {
    fs::create_directories(dir + "/" + folder);
    makeClip({"-f", "lavfi", "-i", "color=c=gray:size=" + size + ":rate=25", "-frames:v",
              std::to_string(count), "-vf",
              "format=rgb24,geq=r='if(between(X*64/W,mod(N+" + std::to_string(from) +
                  ",10)*6,mod(N+" + std::to_string(from) +
                  ",10)*6+5),250,20)':g='g(X,Y)':b='b(X,Y)',format=" + format,
              "-start_number", std::to_string(from), dir + "/" + folder + "/f_%04d.png"});
  };
  makePictures("alpha", 1, 5, "rgb24", "64x36");
  makePictures("alpha", 10, 2, "rgba", "64x36");
  makePictures("far", 1, 5, "rgb24", "64x36");
  makePictures("far", 1000, 1, "rgba", "64x36");
  makePictures("size", 1, 3, "rgb24", "64x36");
  makePictures("size", 6, 2, "rgb24", "128x72");
  struct Case {
    std::string folder;
    int frames;
    std::vector<int> shown;  // the picture's number in each frame (checked: the first ones)
    int last;                // in the last frame
    std::string said;
  };
  const Case cases[] = {
      {"alpha", 11, {1, 2, 3, 4, 5, 5, 5, 5, 5, 10, 11}, 11, "the sequence misses 4 numbers"},
      {"far", 1000, {1, 2, 3, 4, 5, 5, 5, 5}, 1000, "the sequence misses 994 numbers"},
      {"size", 7, {1, 2, 3, 3, 3, 6, 7}, 7, "the sequence misses 2 numbers"},
  };
  for (const Case& c : cases) {
    const RunResult run = passThrough(dir + "/" + c.folder + "/f_%04d.png", "out.mkv",
                                      {"--fps", "25", "--allow-gaps", "--codec", "ffv1"});
    if (run.exitCode != 0) {
      ADD_FAILURE() << c.folder << ": exit code " << run.exitCode << ", " << run.err;
      continue;
    }
    EXPECT_NE(run.err.find(c.said), std::string::npos) << c.folder << ": " << run.err;
    EXPECT_NE(run.err.find(std::to_string(c.frames) + " frames 64x36"), std::string::npos)
        << c.folder << ": the summary counts every frame: " << run.err;
    const std::vector<Frame> frames = decodeVideo(dir + "/out.mkv", 64, 36);
    ASSERT_EQ(frames.size(), std::size_t(c.frames)) << c.folder;
    // The bar of picture n spans columns 6 * (n % 10) to 6 * (n % 10) + 5.
    for (std::size_t k = 0; k < c.shown.size(); ++k) {
      const int column = 6 * (c.shown[k] % 10) + 3;
      EXPECT_GT(boxMean(frames[k], 64, column, 18, 2, 10)[0], 200.0)
          << c.folder << ": frame " << k << " shows picture " << c.shown[k];
      EXPECT_LT(boxMean(frames[k], 64, (column + 30) % 60, 18, 2, 10)[0], 60.0)
          << c.folder << ": frame " << k << " shows only picture " << c.shown[k];
    }
    const int lastColumn = 6 * (c.last % 10) + 3;
    EXPECT_GT(boxMean(frames.back(), 64, lastColumn, 18, 2, 10)[0], 200.0)
        << c.folder << ": the last frame shows picture " << c.last;
  }
}

// ---- EXIF orientation, written into pictures made by ffmpeg ----

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string littleEndian(std::uint32_t value, int size) {
  std::string bytes;
  for (int k = 0; k < size; ++k) bytes += static_cast<char>((value >> (8 * k)) & 0xFF);
  return bytes;
}

// One IFD entry: Orientation, a SHORT.
std::string orientationEntry(int orientation) {
  return littleEndian(0x0112, 2) + littleEndian(3, 2) + littleEndian(1, 4) +
         littleEndian(std::uint32_t(orientation), 4);
}

// A JPEG with an EXIF segment (APP1) right after its start, holding only the Orientation.
void tagJpeg(const std::string& path, int orientation) {
  const std::string jpeg = readFile(path);
  const std::string tiff = "II" + littleEndian(42, 2) + littleEndian(8, 4) + littleEndian(1, 2) +
                           orientationEntry(orientation) + littleEndian(0, 4);
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  const std::string app1 =
      std::string("\xFF\xE1", 2) + char((payload.size() + 2) >> 8) + char((payload.size() + 2) & 0xFF) +
      payload;
  writeFile(path, jpeg.substr(0, 2) + app1 + jpeg.substr(2));
}

// A little-endian TIFF (as ffmpeg writes it) with the Orientation added to its first IFD: a
// copy of the IFD with the entry, at the file's end.
void tagTiff(const std::string& path, int orientation) {
  std::string tiff = readFile(path);
  ASSERT_EQ(tiff.substr(0, 4), std::string("II*\0", 4)) << path;
  auto number = [&](std::size_t at, int size) {
    std::uint32_t value = 0;
    for (int k = size - 1; k >= 0; --k) value = (value << 8) | std::uint8_t(tiff[at + k]);
    return value;
  };
  const std::size_t directory = number(4, 4);
  const std::uint32_t count = number(directory, 2);
  std::vector<std::string> entries;
  for (std::uint32_t k = 0; k < count; ++k) entries.push_back(tiff.substr(directory + 2 + 12 * k, 12));
  entries.push_back(orientationEntry(orientation));
  std::sort(entries.begin(), entries.end(), [](const std::string& a, const std::string& b) {
    return (std::uint8_t(a[1]) << 8 | std::uint8_t(a[0])) < (std::uint8_t(b[1]) << 8 | std::uint8_t(b[0]));
  });
  const std::size_t moved = tiff.size() + tiff.size() % 2;
  tiff.resize(moved, '\0');
  tiff += littleEndian(std::uint32_t(entries.size()), 2);
  for (const std::string& entry : entries) tiff += entry;
  tiff += littleEndian(0, 4);
  tiff.replace(4, 4, littleEndian(std::uint32_t(moved), 4));
  writeFile(path, tiff);
}

// A still stands as its EXIF orientation says, JPEG and TIFF alike: a phone's portrait comes
// out portrait. The picture is stored 64x36, a red block at its top left and a green one at
// its top right; each case says where they show.
TEST_F(RenderInputTest, StillsStandAsTheirExifOrientationSays) {
  const std::string stored = dir + "/stored.png";
  makeClip({"-f", "lavfi", "-i", "color=c=blue:size=64x36", "-frames:v", "1", "-vf",
            "drawbox=x=0:y=0:w=16:h=12:color=red:t=fill,"
            "drawbox=x=48:y=0:w=16:h=12:color=lime:t=fill",
            stored});
  enum Corner { TopLeft, TopRight, BottomLeft, BottomRight };
  struct Case {
    std::string extension;
    int orientation;  // 0: no tag
    int width, height;
    Corner red, green;
    std::string note;
  };
  const Case cases[] = {
      {"jpg", 0, 64, 36, TopLeft, TopRight, ""},
      {"jpg", 1, 64, 36, TopLeft, TopRight, ""},
      {"jpg", 6, 36, 64, TopRight, BottomRight, "its EXIF orientation is 6: turned 90 degrees clockwise"},
      {"jpg", 8, 36, 64, BottomLeft, TopLeft, "turned 90 degrees counterclockwise"},
      {"jpg", 3, 64, 36, BottomRight, BottomLeft, "turned 180 degrees"},
      {"jpg", 5, 36, 64, TopLeft, BottomLeft, "transposed"},
      {"tif", 6, 36, 64, TopRight, BottomRight, "turned 90 degrees clockwise"},
      {"tif", 2, 64, 36, TopRight, TopLeft, "mirrored"},
      {"tif", 7, 36, 64, BottomRight, TopRight, "transposed across its other diagonal"},
  };
  for (const Case& c : cases) {
    const std::string label = c.extension + " orientation " + std::to_string(c.orientation);
    const std::string input = dir + "/phone." + c.extension;
    fs::remove(input);
    makeClip({"-i", stored, "-pix_fmt", c.extension == "jpg" ? "yuvj444p" : "rgb24", "-q:v", "2",
              input});
    if (c.orientation > 0) {
      if (c.extension == "jpg") tagJpeg(input, c.orientation);
      else tagTiff(input, c.orientation);
    }
    const RunResult run = passThrough(input, "out.png");
    ASSERT_EQ(run.exitCode, 0) << label << ": " << run.err;
    EXPECT_NE(run.err.find(c.note), std::string::npos) << label << ": " << run.err;
    if (c.orientation <= 1) {
      EXPECT_EQ(run.err.find("EXIF"), std::string::npos) << label << ": " << run.err;
    }
    const host::Image out = loadPng(dir + "/out.png");
    ASSERT_EQ(out.width, c.width) << label;
    ASSERT_EQ(out.height, c.height) << label;
    // The colour 4 pixels in from each corner.
    auto at = [&](Corner corner) {
      const int x = corner == TopLeft || corner == BottomLeft ? 4 : c.width - 5;
      const int y = corner == TopLeft || corner == TopRight ? 4 : c.height - 5;
      return &out.rgba[(std::size_t(y) * c.width + x) * 4];
    };
    EXPECT_GT(at(c.red)[0], 200) << label << ": red";
    EXPECT_LT(at(c.red)[1], 60) << label << ": red";
    EXPECT_GT(at(c.green)[1], 200) << label << ": green";
    EXPECT_LT(at(c.green)[0], 60) << label << ": green";
  }
}

// Luma contrast of a clip's first frame decoded to RGB by its tags (through `filters`, if
// any, which then end in RGB): the 90th percentile's BT.709 luma less the 10th's.
int lumaContrast(const std::string& path, const std::string& filters = "") {
  const RunResult decoded = runProgram(
      {"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1", "-vf",
       filters.empty() ? "scale=flags=accurate_rnd+full_chroma_int,format=rgb24" : filters, "-f",
       "rawvideo", "-pix_fmt", "rgb24", "pipe:1"});
  EXPECT_EQ(decoded.exitCode, 0) << path << ": " << decoded.err;
  std::vector<double> luma;
  for (std::size_t i = 0; i + 2 < decoded.out.size(); i += 3) {
    const auto level = [&](std::size_t k) { return double(std::uint8_t(decoded.out[i + k])); };
    luma.push_back(0.2126 * level(0) + 0.7152 * level(1) + 0.0722 * level(2));
  }
  if (luma.empty()) return -1;
  std::sort(luma.begin(), luma.end());
  return int(std::lround(luma[luma.size() * 9 / 10] - luma[luma.size() / 10]));
}

// PQ and HLG clips come out as SDR BT.709 with their contrast: tone-mapped as ffmpeg's own
// zscale and tonemap recipe does, not read as if they were SDR.
TEST_F(RenderInputTest, HdrClipsAreToneMappedToSdr) {
  struct Case {
    std::string transfer, name;
  };
  const Case cases[] = {{"smpte2084", "PQ"}, {"arib-std-b67", "HLG"}};
  for (const Case& c : cases) {
    // SDR colour bars and ramps made HDR: their white at 1000 nits, 10-bit BT.2020.
    const std::string clip = dir + "/" + c.name + ".mp4";
    makeClip({"-f", "lavfi", "-i", "testsrc2=size=128x72:rate=25", "-frames:v", "3", "-vf",
              "format=gbrpf32le,zscale=tin=bt709:pin=bt709:min=gbr:rin=pc:t=" + c.transfer +
                  ":p=bt2020:m=bt2020nc:r=tv:npl=1000,format=yuv420p10le",
              "-c:v", "libx265", "-x265-params", "log-level=error", "-color_primaries", "bt2020",
              "-color_trc", c.transfer, "-colorspace", "bt2020nc", clip});
    const RunResult run = passThrough(clip, "out.mp4");
    if (run.exitCode != 0) {
      ADD_FAILURE() << c.name << ": exit code " << run.exitCode << ", " << run.err;
      continue;
    }
    EXPECT_NE(run.err.find("HDR (" + c.name + ", bt2020) tone-mapped to SDR bt709"),
              std::string::npos)
        << c.name << ": " << run.err;
    auto facts = videoFacts(dir + "/out.mp4");
    // SDR now, and at 72 lines tagged as the SD family, as every SD output is.
    EXPECT_EQ(facts["color_transfer"], "smpte170m") << c.name;
    EXPECT_EQ(facts["color_primaries"], "smpte170m") << c.name;
    const int ours = lumaContrast(dir + "/out.mp4");
    const int reference = lumaContrast(
        clip, "zscale=t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,"
              "tonemap=tonemap=hable:desat=0,zscale=t=bt709:m=bt709:r=pc,format=rgb24");
    const int untouched = lumaContrast(clip);
    EXPECT_NEAR(ours, reference, reference / 10)
        << c.name << ": contrast " << ours << ", ffmpeg's own tone mapping " << reference
        << ", read as SDR " << untouched;
  }

  // An "ffmpeg" without zscale (built without libzimg), which records any other call.
  const std::string bin = dir + "/bin";
  fs::create_directory(bin);
  {
    std::ofstream script(bin + "/ffmpeg");
    script << "#!/bin/sh\nif [ \"$2\" = -filters ]; then echo ' .S. tonemap  V->V  x'; exit 0; "
              "fi\nif [ \"$2\" = -encoders ]; then echo ' V....D libx264  H.264'; exit 0; fi\n"
              "echo \"$@\" > " << bin << "/called\nexit 3\n";
  }
  fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
  const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
  setenv("PATH", (bin + ":/bin:/usr/bin").c_str(), 1);
  const RunResult refused = passThrough(dir + "/PQ.mp4", "refused.mp4");
  setenv("PATH", path.c_str(), 1);
  EXPECT_EQ(refused.exitCode, 1) << refused.err;
  EXPECT_NE(refused.err.find("\"" + dir + "/PQ.mp4\" is HDR (PQ), which is tone-mapped to SDR "
                             "with ffmpeg's zscale and tonemap filters; this machine's ffmpeg "
                             "has no zscale filter"),
            std::string::npos)
      << refused.err;
  EXPECT_FALSE(fileExists(bin + "/called")) << "no decoding or encoding ffmpeg was started";
  EXPECT_FALSE(fileExists(dir + "/refused.mp4"));
}

// The distinct levels of a clip's first frame as the file stores it: its luma, or its green
// for RGB. Read in the stream's own pixel format, so nothing is converted.
std::size_t storedLevels(const std::string& path, int width, int height) {
  const RunResult probed = runProgram({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                       "-show_entries", "stream=pix_fmt", "-of", "csv=p=0", path});
  const std::string format = probed.out.substr(0, probed.out.find('\n'));
  // Bytes of a sample, bytes from one pixel's sample to the next, and the sample's place.
  struct Layout {
    const char* format;
    std::size_t bytes, step, offset;
  };
  const Layout layouts[] = {{"yuv420p", 1, 1, 0}, {"yuv420p10le", 2, 2, 0}, {"yuv422p10le", 2, 2, 0},
                            {"yuv444p10le", 2, 2, 0}, {"bgr0", 1, 4, 1},
                            {"gbrp16le", 2, 2, 0}};  // planar: green first
  const Layout* layout = nullptr;
  for (const Layout& l : layouts) layout = format == l.format ? &l : layout;
  if (!layout) {
    ADD_FAILURE() << path << ": no layout for " << format;
    return 0;
  }
  const RunResult decoded = runProgram({"ffmpeg", "-v", "error", "-i", path, "-frames:v", "1",
                                        "-f", "rawvideo", "-pix_fmt", format, "pipe:1"});
  EXPECT_EQ(decoded.exitCode, 0) << path << ": " << decoded.err;
  const std::size_t pixels = std::size_t(width) * height;
  if (decoded.out.size() < pixels * layout->step) return 0;
  std::vector<unsigned> levels;
  for (std::size_t k = 0; k < pixels; ++k) {
    const std::size_t at = k * layout->step + layout->offset;
    const unsigned low = std::uint8_t(decoded.out[at]);
    levels.push_back(layout->bytes == 1 ? low : low | unsigned(std::uint8_t(decoded.out[at + 1])) << 8);
  }
  std::sort(levels.begin(), levels.end());
  return std::size_t(std::unique(levels.begin(), levels.end()) - levels.begin());
}

// A 10-bit gradient keeps its levels through the plug-in when the input or the output codec
// carries more than 8 bits (frames then travel in 16 bits); 8-bit work stays 8-bit.
TEST_F(RenderInputTest, DeepInputsAndCodecsKeepTheirLevels) {
  // A ramp over 1024 columns: some 880 levels in 10 bits, 220 in 8; 120 lines, the fewest
  // DNxHR takes (the levels are counted on the first 16).
  const std::string ramp = "nullsrc=size=1024x120:rate=25,format=gray16le,geq=lum='X*64'";
  const std::string prores = dir + "/ramp10.mov", ffv1 = dir + "/ramp10.mkv",
                    h264 = dir + "/ramp8.mp4";
  makeClip({"-f", "lavfi", "-i", ramp, "-frames:v", "2", "-vf", "format=yuv422p10le", "-c:v",
            "prores_ks", "-profile:v", "hq", prores});
  makeClip({"-f", "lavfi", "-i", ramp, "-frames:v", "2", "-vf", "format=yuv444p10le", "-c:v",
            "ffv1", ffv1});
  makeClip({"-f", "lavfi", "-i", ramp, "-frames:v", "2", "-vf", "format=yuv420p", "-c:v",
            "libx264", "-qp", "0", h264});
  struct Case {
    std::string input, output, codec;
    std::vector<std::string> args;
    std::string note;  // empty: the 8-bit path, which says nothing
    std::size_t atLeast, atMost;  // levels of the output as stored (storedLevels)
  };
  const std::string deepInput = "its pixel format, yuv4";
  const Case cases[] = {
      {prores, "out.mov", "prores", {}, deepInput + "22p10le, has more than 8", 800, 1024},
      {ffv1, "out.mov", "prores", {}, deepInput + "44p10le, has more than 8", 800, 1024},
      {prores, "out.mkv", "ffv1", {}, deepInput + "22p10le, has more than 8", 800, 65536},
      {ffv1, "out.mkv", "ffv1", {}, deepInput + "44p10le, has more than 8", 800, 65536},
      {h264, "out.mov", "prores", {}, "prores keeps more than 8", 200, 1024},
      {h264, "out.mkv", "ffv1", {}, "", 200, 256},
      {h264, "out.mp4", "h264", {}, "", 200, 256},
      {prores, "out.mkv", "ffv1", {"--depth", "8"}, "", 200, 256},
      {prores, "out.mkv", "h265", {}, deepInput + "22p10le, has more than 8", 800, 1024},
      {ffv1, "out.mov", "dnxhr", {}, deepInput + "44p10le, has more than 8", 800, 1024},
      {h264, "out.mkv", "h265", {}, "", 200, 256},
  };
  for (const Case& c : cases) {
    std::string label = fs::path(c.input).filename().string() + " into " + c.codec;
    std::vector<std::string> args = c.args;
    args.insert(args.end(), {"--codec", c.codec});
    for (const std::string& arg : c.args) label += " " + arg;
    const RunResult run = passThrough(c.input, c.output, args);
    if (run.exitCode != 0) {
      ADD_FAILURE() << label << ": exit code " << run.exitCode << ", " << run.err;
      continue;
    }
    if (c.note.empty()) {
      EXPECT_EQ(run.err.find("16 bits"), std::string::npos) << label << ": " << run.err;
    } else {
      EXPECT_NE(run.err.find("frames in 16 bits: " + c.note), std::string::npos)
          << label << ": " << run.err;
    }
    const std::size_t levels = storedLevels(dir + "/" + c.output, 1024, 16);
    EXPECT_GE(levels, c.atLeast) << label << " (the input has " << storedLevels(c.input, 1024, 16)
                                 << ")";
    EXPECT_LE(levels, c.atMost) << label;
  }
}

}  // namespace
