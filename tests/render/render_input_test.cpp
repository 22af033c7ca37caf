// pellux-render reading real clips right: one table of input shapes made by ffmpeg (non-square
// pixels, a still opening, uneven frame times, 1 fps, interlaced, colour bars tagged and
// untagged, picture sequences with a gap), each rendered with Mix at 0 (the input passed
// through) and checked with ffprobe and by the decoded frames.
#include <gtest/gtest.h>

#include <array>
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

}  // namespace
