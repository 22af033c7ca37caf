// The parts of pellux-render that need no GL: colours, output names, the render plan,
// parameter lookup, read-back conversion and the contact sheet.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "help_flags.h"
#include "host/tempo.h"
#include "input_filters.h"
#include "output_plan.h"
#include "render_core.h"

namespace {

using render::OutputKind;

::testing::AssertionResult mentionsAll(const std::string& text,
                                       const std::vector<std::string>& fragments) {
  // Checks the fragments in order and returns at the first one missing, so a failure names only
  // that fragment. An empty fragment list always succeeds. Matching is a plain substring search,
  // so letter case must agree exactly.
  for (const std::string& fragment : fragments) {
    if (text.find(fragment) == std::string::npos) {
      return ::testing::AssertionFailure() << "\"" << text << "\" lacks \"" << fragment << "\"";
    }
  }
  return ::testing::AssertionSuccess();
}

// The expected values are compared with exact equality. A hex channel must therefore come out as
// its byte divided by 255.0f, and a listed component must be the plain float reading of its text.
// Hex digits may be in either case, and spaces around the commas are allowed.
TEST(RenderColor, ParsesHexAndComponentLists) {
  struct Case {
    const char* text;
    float r, g, b;
  };
  const Case cases[] = {
      {"#ff5cbf", 1.0f, 0x5c / 255.0f, 0xbf / 255.0f},
      {"#FF5CBF", 1.0f, 0x5c / 255.0f, 0xbf / 255.0f},
      {"#000000", 0.0f, 0.0f, 0.0f},
      {"1,0.36,0.75", 1.0f, 0.36f, 0.75f},
      {" 0.2 , 0.95,1 ", 0.2f, 0.95f, 1.0f},
      {"0,0,0", 0.0f, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    render::Rgb rgb;
    std::string error;
    // ASSERT ends the whole test at the first text that fails to parse, because rgb would then
    // hold nothing worth comparing.
    ASSERT_TRUE(render::parseColor(c.text, rgb, error)) << c.text << ": " << error;
    EXPECT_EQ(rgb.r, c.r) << c.text;
    EXPECT_EQ(rgb.g, c.g) << c.text;
    EXPECT_EQ(rgb.b, c.b) << c.text;
  }
}

// Each text breaks one rule: the hex form needs '#' and exactly six hex digits, and the list form
// needs exactly three non-empty numbers, each from 0 to 1. Whatever the failure, the message must
// name both formats and the range.
TEST(RenderColor, RejectsMalformedColoursNamingTheFormats) {
  const char* bad[] = {"#ff5cb", "#ff5cbf0", "#gg0000", "ff5cbf", "", "#",
                       "1,0.5", "1,0.5,0.2,0.1", "1,2,0", "-0.1,0,0", "1,,0", "red"};
  for (const char* text : bad) {
    render::Rgb rgb;
    std::string error;
    EXPECT_FALSE(render::parseColor(text, rgb, error)) << text;
    EXPECT_TRUE(mentionsAll(error, {"#rrggbb", "r,g,b", "0 to 1"})) << text;
  }
}

// The kind comes from the extension, whatever its case, and a dot in a directory name does not
// count. A sequence takes one printf-style integer directive whose width is only a minimum, so 123
// under %02d stays "123". "%%" becomes a literal '%'. Spaces and shell characters in a video path
// are kept verbatim.
TEST(RenderOutput, KindsAndSequenceNames) {
  struct Case {
    const char* path;
    OutputKind kind;
    int index;              // frame for the sequence name
    const char* frameFile;  // expected file of that frame
  };
  const Case cases[] = {
      {"out.png", OutputKind::Png, 0, "out.png"},
      {"dir.v2/OUT.PNG", OutputKind::Png, 0, "dir.v2/OUT.PNG"},
      {"frames/frame_%04d.png", OutputKind::PngSequence, 7, "frames/frame_0007.png"},
      {"f_%d.png", OutputKind::PngSequence, 12, "f_12.png"},
      {"f_%02d.png", OutputKind::PngSequence, 123, "f_123.png"},
      {"100%%/shot_%03d.png", OutputKind::PngSequence, 5, "100%/shot_005.png"},
      {"clip.mp4", OutputKind::Video, 0, "clip.mp4"},
      {"a b;$(x)'.MP4", OutputKind::Video, 0, "a b;$(x)'.MP4"},
      {"loop.GIF", OutputKind::Gif, 0, "loop.GIF"},
  };
  for (const Case& c : cases) {
    render::OutputTarget target;
    std::string error;
    ASSERT_TRUE(render::parseOutputPath(c.path, target, error)) << c.path << ": " << error;
    EXPECT_EQ(target.kind, c.kind) << c.path;
    // Only sequences expand their pattern; for every other kind the file written is the parsed
    // path unchanged.
    const std::string file = c.kind == OutputKind::PngSequence
                                 ? render::sequenceFileName(target, c.index)
                                 : target.path;
    EXPECT_EQ(file, c.frameFile) << c.path;
  }
}

// The refusals cover an unknown or missing extension, a trailing slash, a non-integer or doubled
// directive, a directive in a video name, and a width without the zero flag. Every refusal must
// quote "%04d" as the pattern to use.
TEST(RenderOutput, RejectsUnknownKindsAndPatterns) {
  const char* bad[] = {"out.bmp", "out", "frames.png/", "f_%s.png", "f_%d_%d.png",
                       "clip_%03d.mp4", "f_%5d.png", "f_%.png", ""};
  for (const char* path : bad) {
    render::OutputTarget target;
    std::string error;
    EXPECT_FALSE(render::parseOutputPath(path, target, error)) << path;
    EXPECT_TRUE(mentionsAll(error, {"%04d"})) << path;
  }
  // An unknown extension must also list the three extensions that are accepted.
  std::string error;
  render::OutputTarget target;
  ASSERT_FALSE(render::parseOutputPath("out.bmp", target, error));
  EXPECT_TRUE(mentionsAll(error, {".png", ".mp4", ".gif"}));
}

// Sets only the kind and the video description. Any size a plan takes from a video input must
// therefore come from the clip.
render::InputFacts videoFacts(const render::MediaInfo& clip) {
  render::InputFacts facts;
  facts.kind = render::InputKind::Video;
  facts.video = clip;
  return facts;
}

// With no size given, the test card gives 1280x720, and a picture keeps its own size. Video and
// sequences run 3 s at 30 fps (90 frames), or 72 frames at 24 fps. GIFs run 3 s at 25 fps and are
// scaled down to a width of 640: 1200x800 becomes 640x426.67, rounded to 427. A 300x200 picture is
// not enlarged. Contact-sheet tiles are 480 wide. A -1 side follows the aspect: -1x100 on the 16:9
// card gives 177.78, rounded to 178.
TEST(RenderPlan, DefaultsFollowTheOutputAndThePicture) {
  struct Case {
    std::vector<std::string> args;
    int pictureWidth, pictureHeight;  // 0: the test card
    const char* path;
    OutputKind kind;
    int width, height, frames;
    double fps;
  };
  const Case cases[] = {
      {{}, 0, 0, "out.png", OutputKind::Png, 1280, 720, 1, 30.0},
      {{}, 600, 400, "out.png", OutputKind::Png, 600, 400, 1, 30.0},
      {{"-o", "c.mp4"}, 0, 0, "c.mp4", OutputKind::Video, 1280, 720, 90, 30.0},
      {{"-o", "c.gif"}, 0, 0, "c.gif", OutputKind::Gif, 640, 360, 75, 25.0},
      {{"-o", "c.gif"}, 1200, 800, "c.gif", OutputKind::Gif, 640, 427, 75, 25.0},
      {{"-o", "c.gif"}, 300, 200, "c.gif", OutputKind::Gif, 300, 200, 75, 25.0},
      {{"-o", "f%d.png", "--fps", "24"}, 0, 0, "f%d.png", OutputKind::PngSequence, 1280, 720,
       72, 24.0},
      {{"--contact-sheet"}, 0, 0, "contact-sheet.png", OutputKind::Png, 480, 270, 1, 30.0},
      {{"--contact-sheet"}, 600, 400, "contact-sheet.png", OutputKind::Png, 480, 320, 1, 30.0},
      {{"--size", "320x200", "--frames", "4", "-o", "c.gif"}, 1200, 800, "c.gif",
       OutputKind::Gif, 320, 200, 4, 25.0},
      {{"--size", "640x-1"}, 1200, 800, "out.png", OutputKind::Png, 640, 427, 1, 30.0},
      {{"--size", "-1x100"}, 0, 0, "out.png", OutputKind::Png, 178, 100, 1, 30.0},
  };
  for (const Case& c : cases) {
    render::Options options;
    render::RenderPlan plan;
    std::string error;
    ASSERT_TRUE(render::parseArguments(c.args, options, error)) << error;
    render::InputFacts picture;
    // A picture width of 0 selects the test card, whose facts carry a 0x0 size.
    picture.kind = c.pictureWidth > 0 ? render::InputKind::Picture : render::InputKind::TestCard;
    picture.width = c.pictureWidth;
    picture.height = c.pictureHeight;
    ASSERT_TRUE(render::planRender(options, picture, plan, error)) << error;
    // The last argument labels a failure; it is enough to tell the cases apart.
    const std::string label = c.args.empty() ? std::string("(none)") : c.args.back();
    EXPECT_EQ(plan.target.path, c.path) << label;
    EXPECT_EQ(plan.target.kind, c.kind) << label;
    EXPECT_EQ(plan.width, c.width) << label;
    EXPECT_EQ(plan.height, c.height) << label;
    EXPECT_EQ(plan.frames, c.frames) << label;
    EXPECT_EQ(plan.fps, c.fps) << label;
    // The step is compared exactly, so the plan must store 1.0 / fps computed in double and not a
    // rounded form.
    EXPECT_EQ(plan.step, 1.0 / c.fps) << label;
  }
}

// The rate a video is rendered at: its own (as ffmpeg takes it), doubled for one frame per
// field, raised to a whole multiple of 10 fps or more, or --fps exactly as given.
TEST(RenderPlan, VideoRatesFollowTheStreamFieldsAndTheSlowestClock) {
  // In the expected rates, 1/1 becomes 10/1 (times 10), 15/2 = 7.5 becomes 15/1 (times 2), and 4/1
  // becomes 12/1 (times 3). --fields doubles only a stream whose field order is not "progressive":
  // 4/1 "bb" gives 8 fields, then times 2 gives 16. A given --fps replaces the clip's rate, and
  // the common decimals map to their 1001 fractions.
  struct Case {
    std::vector<std::string> args;
    std::string rate, fieldOrder;
    std::string planned;
    double fps;
  };
  const Case cases[] = {
      {{}, "30000/1001", "progressive", "30000/1001", 30000.0 / 1001.0},
      {{}, "1/1", "", "10/1", 10.0},
      {{}, "15/2", "", "15/1", 15.0},  // 7.5 fps: each frame twice
      {{}, "4/1", "", "12/1", 12.0},
      {{}, "10/1", "", "10/1", 10.0},
      {{}, "25/1", "tt", "25/1", 25.0},
      {{"--fields"}, "25/1", "tt", "50/1", 50.0},
      {{"--fields"}, "25/1", "progressive", "25/1", 25.0},  // nothing to split
      {{"--fields"}, "4/1", "bb", "16/1", 16.0},  // 8 fields a second, each shown twice
      {{"--fps", "29.97"}, "25/1", "", "30000/1001", 30000.0 / 1001.0},
      {{"--fps", "23.976"}, "25/1", "", "24000/1001", 24000.0 / 1001.0},
      {{"--fps", "59.94"}, "25/1", "", "60000/1001", 60000.0 / 1001.0},
      {{"--fps", "30000/1001"}, "1/1", "", "30000/1001", 30000.0 / 1001.0},
      {{"--fps", "12.5"}, "25/1", "", "25/2", 12.5},
  };
  for (const Case& c : cases) {
    render::Options options;
    std::string error;
    ASSERT_TRUE(render::parseArguments(c.args, options, error)) << error;
    render::MediaInfo clip;
    clip.rate = c.rate;
    clip.fieldOrder = c.fieldOrder;
    render::RenderPlan plan;
    // The rate is planned on its own, without planRender, from the options and the clip's rate
    // text and field order alone.
    render::planVideoRate(options, clip, plan);
    const std::string label = c.rate + (c.args.empty() ? "" : " " + c.args.back());
    EXPECT_EQ(plan.rate, c.planned) << label;
    EXPECT_DOUBLE_EQ(plan.fps, c.fps) << label;
    EXPECT_DOUBLE_EQ(plan.step, 1.0 / c.fps) << label;
  }
  // These --fps values must be refused: ones outside the accepted range at either end (5, 1/30000,
  // -30, 241), a zero denominator, and text that is not a number or a fraction.
  for (const char* bad : {"5", "29.97.1", "30000/0", "1/30000", "abc", "241", "-30"}) {
    render::Options options;
    std::string error;
    EXPECT_FALSE(render::parseArguments({"--fps", bad}, options, error)) << bad;
  }
  render::Options options;
  std::string error;
  // Two flags that contradict each other must fail the parse, and the message must say so.
  EXPECT_FALSE(render::parseArguments({"--fit", "--fill"}, options, error));
  EXPECT_NE(error.find("contradict"), std::string::npos) << error;
  // Only one side of --size may be -1, because the other side is needed to derive it.
  EXPECT_FALSE(render::parseArguments({"--size", "-1x-1"}, options, error));
}

TEST(RenderPlan, ClockStepAndBarPhase) {
  // The plug-in reads the step with atof: the text must give back the very same double.
  for (double fps : {24.0, 25.0, 29.97, 30.0, 60.0, 240.0}) {
    // The loop runs from 24 to 240 fps, and 29.97 has no exact binary step, so the text must carry
    // enough digits to round-trip.
    const double step = 1.0 / fps;
    EXPECT_EQ(std::atof(render::fixedStepText(step).c_str()), step) << fps;
  }
  // 120 bpm at 30 fps: a bar (four beats) lasts 2 s, i.e. 60 frames; frame i ends at
  // (i + 1) / 30 s on the plug-in's clock.
  const auto endOfFrame = [](int frame) { return host::barPhase((frame + 1) / 30.0, 120.0); };
  // Frame 0 ends at 1/30 s, which is 1/60 of a 2 s bar. Frame 29 ends at 1 s, half a bar. Frame 74
  // ends at 2.5 s, which is 0.5 s into the second bar, or 0.25.
  EXPECT_FLOAT_EQ(endOfFrame(0), 1.0f / 60.0f);
  EXPECT_FLOAT_EQ(endOfFrame(29), 0.5f);
  // Frame 59 ends at exactly 2 s, the end of the first bar, where the phase wraps back to 0. The
  // tolerance allows for floating-point rounding at that point.
  EXPECT_NEAR(endOfFrame(59), 0.0f, 1e-6f);
  EXPECT_FLOAT_EQ(endOfFrame(74), 0.25f);
}

// A small list shaped like the plug-in's: an option, floats, a colour triplet, a switch.
host::ParamInfo sampleParam(std::uint32_t index, const char* name, std::uint32_t type,
                            float defaultValue, float min, float max, const char* group,
                            std::vector<std::string> options = {},
                            std::vector<float> optionValues = {}) {
  // options and optionValues pair up by position and are moved in. Parameters that are not options
  // leave both empty.
  host::ParamInfo p;
  p.index = index;
  p.name = name;
  p.type = type;
  p.defaultValue = defaultValue;
  p.min = min;
  p.max = max;
  p.group = group;
  p.options = std::move(options);
  p.optionValues = std::move(optionValues);
  return p;
}

std::vector<host::ParamInfo> sampleParams() {
  // Each entry's index field equals its position in the vector. The three "Color A" entries sit at
  // 3, 4 and 5, in red, green, blue order.
  std::vector<host::ParamInfo> params(7);
  params[0] = sampleParam(0, "Style", 11, 0.0f, 0.0f, 1.0f, "Lines",
                          {"Dot Waves", "Neon Lines", "LED Dots"}, {0.0f, 1.0f, 2.0f});
  params[1] = sampleParam(1, "Lines", 10, 150.0f, 30.0f, 500.0f, "Lines");
  params[2] = sampleParam(2, "Wave Size", 10, 1.0f, 0.15f, 4.0f, "Lines");
  params[3] = sampleParam(3, "Color A", 2, 1.0f, 0.0f, 1.0f, "Color");
  params[4] = sampleParam(4, "Color A_green", 3, 0.36f, 0.0f, 1.0f, "Color");
  params[5] = sampleParam(5, "Color A_blue", 4, 0.75f, 0.0f, 1.0f, "Color");
  params[6] = sampleParam(6, "Freeze", 0, 0.0f, 0.0f, 1.0f, "Output");
  return params;
}

// Names match without regard to case, and a range includes its ends. An option takes its label in
// any case or its own number. A colour written to the base name fills indices 3, 4 and 5 in that
// order. A single number on the base name sets only red, and a switch takes "on" as 1.
TEST(RenderParams, ResolvesNamesValuesOptionsAndColours) {
  struct Case {
    render::Setting setting;
    std::vector<render::ParamValue> expected;
  };
  const Case cases[] = {
      {{"Lines", "220"}, {{1, 220.0f}}},
      {{"lines", "30"}, {{1, 30.0f}}},                // names match without case
      {{"Wave Size", "0.15"}, {{2, 0.15f}}},          // the minimum as written is inside
      {{"Style", "Neon Lines"}, {{0, 1.0f}}},
      {{"Style", "led dots"}, {{0, 2.0f}}},
      {{"Style", "2"}, {{0, 2.0f}}},                  // an option's number
      {{"Color A", "#ff5cbf"}, {{3, 1.0f}, {4, 0x5c / 255.0f}, {5, 0xbf / 255.0f}}},
      {{"Color A", "0.1,0.2,0.3"}, {{3, 0.1f}, {4, 0.2f}, {5, 0.3f}}},
      {{"Color A", "0.5"}, {{3, 0.5f}}},              // the red component's own name
      {{"Color A_blue", "0.25"}, {{5, 0.25f}}},
      {{"Freeze", "on"}, {{6, 1.0f}}},
  };
  const std::vector<host::ParamInfo> params = sampleParams();
  for (const Case& c : cases) {
    std::vector<render::ParamValue> values;
    std::string error;
    // Settings go in one at a time, so the values vector holds exactly what this one setting
    // produced.
    ASSERT_TRUE(render::resolveSettings({c.setting}, params, values, error))
        << c.setting.name << "=" << c.setting.value << ": " << error;
    ASSERT_EQ(values.size(), c.expected.size()) << c.setting.name;
    for (std::size_t i = 0; i < values.size(); ++i) {
      EXPECT_EQ(values[i].index, c.expected[i].index) << c.setting.name << "=" << c.setting.value;
      // Exact float equality: the resolver must parse values the way the float literals in the
      // cases are converted.
      EXPECT_EQ(values[i].value, c.expected[i].value) << c.setting.name << "=" << c.setting.value;
    }
  }
}

// An unknown name must list every parameter name in quotes. A value out of range, even just below
// it (29.9), or not a number must quote the bounds as written. A partial option label ("Neon"), a
// number past the options, or a fractional number must list the labels. A value that is not a
// colour must name both colour formats and, for a single number, its 0-and-1 range. A bad switch
// value must name on and off.
TEST(RenderParams, RejectionsNameTheValidChoices) {
  struct Case {
    render::Setting setting;
    std::vector<std::string> mentions;
  };
  const Case cases[] = {
      {{"Nope", "1"}, {"unknown parameter", "\"Style\"", "\"Lines\"", "\"Color A_blue\"", "\"Freeze\""}},
      {{"Lines", "600"}, {"\"Lines\"", "30", "500"}},
      {{"Lines", "29.9"}, {"30", "500"}},
      {{"Lines", "many"}, {"30", "500"}},
      {{"Wave Size", "0.1499"}, {"0.15", "4"}},
      {{"Style", "Neon"}, {"\"Dot Waves\"", "\"Neon Lines\"", "\"LED Dots\"", "0 to 2"}},
      {{"Style", "3"}, {"\"Dot Waves\"", "\"LED Dots\""}},
      {{"Style", "1.5"}, {"\"Neon Lines\""}},
      {{"Color A", "#ff5cb"}, {"#rrggbb", "r,g,b"}},
      {{"Color A", "1,0.5"}, {"#rrggbb", "r,g,b"}},
      {{"Color A", "pink"}, {"#rrggbb", "r,g,b", "0 and 1"}},
      {{"Color A_green", "1.5"}, {"0 and 1"}},
      {{"Freeze", "maybe"}, {"on", "off"}},
  };
  const std::vector<host::ParamInfo> params = sampleParams();
  for (const Case& c : cases) {
    std::vector<render::ParamValue> values;
    std::string error;
    EXPECT_FALSE(render::resolveSettings({c.setting}, params, values, error))
        << c.setting.name << "=" << c.setting.value;
    EXPECT_TRUE(mentionsAll(error, c.mentions)) << c.setting.name << "=" << c.setting.value;
  }
}

TEST(RenderPictures, ReadbackBecomesStraightTopFirstPng) {
  // 2 x 2, bottom row first, premultiplied.
  const std::vector<std::uint8_t> readback = {
      128, 64, 0, 128,   10, 20, 30, 255,  // bottom row
      0, 0, 0, 0,        200, 10, 0, 100,  // top row: transparent, colour above alpha
  };
  // The rows are swapped and each colour is divided by its alpha. For example, 64 * 255 / 128 =
  // 127.5 rounds to 128, and 10 * 255 / 100 = 25.5 rounds to 26. Alpha 0 stays all zero, and alpha
  // 255 passes unchanged.
  const host::Image png = render::straightFromReadback(readback, 2, 2);
  const std::vector<std::uint8_t> expected = {
      0, 0, 0, 0,        255, 26, 0, 100,  // top row; 200 > 100 saturates at 255
      255, 128, 0, 128,  10, 20, 30, 255,
  };
  EXPECT_EQ(png.rgba, expected);
}

// The card must be opaque, exactly the size asked for, and varied: more than a quarter of its
// pixels must differ in colour from the pixel stored before them.
TEST(RenderPictures, TestCardIsOpaqueAndFillsItsSize) {
  const host::Image card = render::makeTestCard(64, 36);
  ASSERT_EQ(card.width, 64);
  ASSERT_EQ(card.height, 36);
  ASSERT_EQ(card.rgba.size(), 64u * 36u * 4u);
  int distinct = 0;
  for (std::size_t i = 0; i < card.rgba.size(); i += 4) {
    EXPECT_EQ(card.rgba[i + 3], 255);
    // Only RGB is compared, and the first pixel is skipped because it has no predecessor. Row ends
    // count too, since the scan follows memory order.
    if (i && std::memcmp(&card.rgba[i], &card.rgba[i - 4], 3) != 0) ++distinct;
  }
  EXPECT_GT(distinct, 64 * 36 / 4) << "the card should be a picture, not a flat colour";
}

// Ten 480x270 tiles give 5 columns and 2 rows, a 12-pixel gutter and label scale 2. The sheet is
// therefore 12 + 5 * 492 = 2472 wide and 12 + 2 * 312 = 636 high.
TEST(RenderSheet, TenTilesInFiveColumnsWithLabelsUnderneath) {
  const render::SheetLayout layout = render::layoutContactSheet(10, 480, 270);
  EXPECT_EQ(layout.columns, 5);
  EXPECT_EQ(layout.rows, 2);
  EXPECT_EQ(layout.gutter, 12);
  EXPECT_EQ(layout.labelScale, 2);
  // 5 tiles and 6 gutters across; per row a tile, a 30-pixel label band and a gutter.
  EXPECT_EQ(layout.width, 12 + 5 * (480 + 12));
  EXPECT_EQ(layout.height, 12 + 2 * (270 + 30 + 12));
  ASSERT_EQ(layout.tiles.size(), 10u);
  ASSERT_EQ(layout.labels.size(), 10u);
  EXPECT_EQ(layout.tiles[0].x, 12);
  EXPECT_EQ(layout.tiles[0].y, 12);
  // The fifth tile starts four column pitches of 492 in, at x = 1980. The sixth tile wraps to the
  // left edge of the second row.
  EXPECT_EQ(layout.tiles[4].x, 12 + 4 * 492);
  EXPECT_EQ(layout.tiles[5].x, 12);
  EXPECT_EQ(layout.tiles[5].y, 12 + 312);
  for (std::size_t i = 0; i < 10; ++i) {
    const render::Rect& tile = layout.tiles[i];
    const render::Rect& label = layout.labels[i];
    EXPECT_EQ(tile.width, 480);
    EXPECT_EQ(tile.height, 270);
    EXPECT_EQ(label.x, tile.x);
    EXPECT_EQ(label.width, tile.width);
    EXPECT_EQ(label.y, tile.y + tile.height) << "label " << i << " sits right under its tile";
    EXPECT_LE(label.y + label.height + layout.gutter, layout.height);
    EXPECT_LE(tile.x + tile.width + layout.gutter, layout.width);
    // Each cell is taken as its tile plus the label band below it. This loop's label height is
    // used for both cells, which holds because all labels are the same height.
    for (std::size_t j = 0; j < i; ++j) {  // no two cells overlap
      const render::Rect& other = layout.tiles[j];
      const bool apart = tile.x >= other.x + other.width || other.x >= tile.x + tile.width ||
                         tile.y >= other.y + other.height + label.height ||
                         other.y >= tile.y + tile.height + label.height;
      EXPECT_TRUE(apart) << i << " and " << j;
    }
  }
}

// Seven tiles still use 5 columns, so the last row is partly filled: tile 6 is the second tile of
// row 2, at x = 6 + 166. Small 160x90 tiles get label scale 1, a 6-pixel gutter and a 15-pixel
// band (12 + 3). One tile gives a 1x1 grid, and zero tiles give no rectangles.
TEST(RenderSheet, OtherCountsAndSmallTiles) {
  const render::SheetLayout seven = render::layoutContactSheet(7, 160, 90);
  EXPECT_EQ(seven.columns, 5);
  EXPECT_EQ(seven.rows, 2);
  EXPECT_EQ(seven.labelScale, 1);
  EXPECT_EQ(seven.gutter, 6);
  EXPECT_EQ(seven.width, 6 + 5 * (160 + 6));
  EXPECT_EQ(seven.height, 6 + 2 * (90 + 12 + 3 + 6));
  EXPECT_EQ(seven.tiles[6].x, 6 + 1 * 166);
  const render::SheetLayout one = render::layoutContactSheet(1, 200, 100);
  EXPECT_EQ(one.columns, 1);
  EXPECT_EQ(one.rows, 1);
  EXPECT_EQ(render::layoutContactSheet(0, 200, 100).tiles.size(), 0u);
}

struct Ink {
  int count = 0;
  // Set when any matching pixel lies outside the rectangle passed to inkIn.
  bool outsideInk = false;  // a label-coloured pixel outside the reported rectangle
};
// A pixel counts as ink when its red byte equals the label colour's red byte; the other channels
// are not checked. The count therefore works only on a background whose red byte differs from the
// label's.
Ink inkIn(const host::Image& image, const render::Rect& inked) {
  Ink ink;
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      // Pixels are stored row-major, four bytes each. The multiplication is widened to size_t
      // before it can overflow int.
      const std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * image.width + x) * 4];
      if (p[0] != render::kLabelColor[0]) continue;
      ++ink.count;
      if (x < inked.x || x >= inked.x + inked.width || y < inked.y || y >= inked.y + inked.height) {
        ink.outsideInk = true;
      }
    }
  }
  return ink;
}

// drawLabel returns the rectangle it actually inked. Both names must centre across the band to
// within 4 pixels and start at the same top row. "Ridge Lines" must also run taller, because its g
// reaches below the line.
TEST(RenderSheet, LabelsAreCentredInTheirBandOnOneBaseline) {
  const render::Rect box{40, 100, 480, 30};
  render::Rect inked[2];
  const char* names[2] = {"Dot Waves", "Ridge Lines"};  // no descender, and a "g"
  for (int n = 0; n < 2; ++n) {
    host::Image sheet = render::filledImage(600, 160, render::kSheetBackground);
    // Scale 2 is the label scale the layout test expects for 480-wide tiles.
    inked[n] = render::drawLabel(sheet, box, names[n], 2, render::kLabelColor);
    const Ink ink = inkIn(sheet, inked[n]);
    EXPECT_GT(ink.count, 100) << names[n];
    EXPECT_FALSE(ink.outsideInk) << names[n];
    EXPECT_GE(inked[n].x, box.x);
    EXPECT_GE(inked[n].y, box.y);
    EXPECT_LE(inked[n].x + inked[n].width, box.x + box.width);
    EXPECT_LE(inked[n].y + inked[n].height, box.y + box.height);
    const int leftGap = inked[n].x - box.x;
    const int rightGap = box.x + box.width - (inked[n].x + inked[n].width);
    EXPECT_LE(std::abs(leftGap - rightGap), 4) << names[n] << " is centred across";
  }
  EXPECT_EQ(inked[0].y, inked[1].y) << "both names start at the same height";
  EXPECT_GT(inked[1].height, inked[0].height) << "the g of Ridge hangs below";
}

// The text is too wide for the box and holds control and non-ASCII bytes. drawLabel must still ink
// something and must not mark any pixel outside the box.
TEST(RenderSheet, LabelsStayInsideTheirBox) {
  host::Image sheet = render::filledImage(200, 60, render::kSheetBackground);
  const render::Rect box{10, 20, 60, 16};
  // Too long for the box, and bytes outside printable ASCII.
  const render::Rect inked = render::drawLabel(
      sheet, box, "A very long style name \x01\xc3\xa9 that cannot fit", 2, render::kLabelColor);
  EXPECT_GT(inked.width, 0);
  // The whole sheet is scanned with the box as the allowed area, so any ink that spilled from
  // clipping would show up.
  EXPECT_FALSE(inkIn(sheet, render::Rect{box.x, box.y, box.width, box.height}).outsideInk);
}

// The tile is stored bottom row first, so its first row lands on the sheet's lower row (y = 2).
// The expected mix, 128 + bg * 127 / 255, shows the tile's colour is taken as premultiplied and
// laid over the background.
TEST(RenderSheet, TilesCompositeOverTheBackground) {
  host::Image sheet = render::filledImage(4, 3, render::kSheetBackground);
  // A 2 x 2 tile, bottom row first: opaque red, half-transparent green, clear, dark.
  const std::vector<std::uint8_t> tile = {
      255, 0, 0, 255,  0, 128, 0, 128,
      0, 0, 0, 0,      5, 5, 5, 255,
  };
  render::compositeTile(sheet, tile, 2, 2, render::Rect{1, 1, 2, 2});
  auto at = [&](int x, int y) {
    const std::uint8_t* p = &sheet.rgba[(static_cast<std::size_t>(y) * 4 + x) * 4];
    return std::vector<int>{p[0], p[1], p[2], p[3]};
  };
  const int bg0 = render::kSheetBackground[0], bg2 = render::kSheetBackground[2];
  EXPECT_EQ(at(1, 1), (std::vector<int>{bg0, render::kSheetBackground[1], bg2, 255}));  // clear
  EXPECT_EQ(at(2, 1), (std::vector<int>{5, 5, 5, 255}));
  EXPECT_EQ(at(1, 2), (std::vector<int>{255, 0, 0, 255}));
  // 128 green over the background keeps 127/255 of it.
  EXPECT_EQ(at(2, 2), (std::vector<int>{(bg0 * 127 + 127) / 255,
                                        128 + (render::kSheetBackground[1] * 127 + 127) / 255,
                                        (bg2 * 127 + 127) / 255, 255}));
  // Pixels outside the target rectangle keep the background untouched.
  EXPECT_EQ(at(0, 0), (std::vector<int>{bg0, render::kSheetBackground[1], bg2, 255}));
  EXPECT_EQ(at(3, 2), (std::vector<int>{bg0, render::kSheetBackground[1], bg2, 255}));
}

// Accepted forms are plain seconds with an optional 's', m:ss, and h:mm:ss, with surrounding
// spaces trimmed. Refused are negatives, exponents, a field of 60 or more after the first, more
// than three fields, empty fields, "inf", and a doubled suffix.
TEST(RenderTime, SecondsAndClockTimes) {
  struct Case {
    const char* text;
    double seconds;
  };
  const Case good[] = {{"2.5", 2.5}, {"2.5s", 2.5}, {"0", 0.0}, {"1:02.5", 62.5},
                       {"01:00:01", 3601.0}, {" 4s ", 4.0}};
  for (const Case& c : good) {
    double seconds = -1.0;
    ASSERT_TRUE(render::parseSeconds(c.text, seconds)) << c.text;
    EXPECT_DOUBLE_EQ(seconds, c.seconds) << c.text;
  }
  for (const char* text : {"", "s", "-1", "1e3", "1:60", "1:2:3:4", "a", "1::2", "inf", "2ss"}) {
    double seconds = 0.0;
    EXPECT_FALSE(render::parseSeconds(text, seconds)) << text;
  }
}

TEST(RenderMedia, ProbeDescriptionsAreRead) {
  // A rotated, unevenly timed clip with cover art and a FLAC track; a music file; nothing.
  const std::string rotated = R"({"streams": [
      {"codec_type": "video", "width": 1920, "height": 1080, "avg_frame_rate": "200/11",
       "r_frame_rate": "25/1", "duration": "0.440000", "nb_frames": "8",
       "side_data_list": [{"side_data_type": "Display Matrix", "rotation": -90}]},
      {"codec_type": "video", "width": 300, "height": 300, "disposition": {"attached_pic": 1}},
      {"codec_type": "audio", "codec_name": "flac"}],
    "format": {"format_name": "mov,mp4,m4a,3gp,3g2,mj2", "duration": "0.5"}})";
  render::MediaInfo info;
  std::string error;
  // The rotation of -90 is read as 270 and swaps the size to 1080x1920. The stream's own duration
  // (0.44) is preferred to the container's (0.5), and nb_frames supplies the count.
  ASSERT_TRUE(render::parseProbe(rotated, info, error)) << error;
  EXPECT_TRUE(info.hasVideo);
  EXPECT_EQ(info.width, 1080);
  EXPECT_EQ(info.height, 1920);
  EXPECT_EQ(info.rotation, 270);
  // The average rate, 200/11 or about 18.2 fps, is not what the rate reports. The expected
  // variableRate goes with that disagreement.
  EXPECT_EQ(info.rate, "25/1") << "the rate ffmpeg gives it: its tag, not the average";
  EXPECT_NEAR(info.fps, 25.0, 1e-9);
  EXPECT_TRUE(info.variableRate);
  EXPECT_DOUBLE_EQ(info.duration, 0.44);
  EXPECT_EQ(info.frameCount, 8);
  EXPECT_TRUE(info.hasAudio);
  EXPECT_EQ(info.audioCodec, "flac");
  EXPECT_FALSE(info.stillImage);
  // The attached-picture stream is listed as "cover picture", in stream order.
  EXPECT_EQ(info.streamKinds, (std::vector<std::string>{"video", "cover picture", "audio"}));

  const std::string music = R"({"streams": [{"codec_type": "audio", "codec_name": "mp3"},
      {"codec_type": "video", "width": 500, "height": 500, "avg_frame_rate": "0/0",
       "r_frame_rate": "90000/1", "disposition": {"attached_pic": 1}}],
    "format": {"format_name": "mp3", "duration": "3.0"}})";
  // The same info object is parsed into again. The music file's only video stream is an attached
  // picture, so hasVideo must come out false.
  ASSERT_TRUE(render::parseProbe(music, info, error)) << error;
  EXPECT_FALSE(info.hasVideo) << "cover art is not a video";
  // A png_pipe container with one frameless video stream must come out as a still image.
  ASSERT_TRUE(render::parseProbe(R"({"format": {"format_name": "png_pipe"}, "streams": [
      {"codec_type": "video", "width": 8, "height": 4, "avg_frame_rate": "0/0",
       "r_frame_rate": "25/1"}]})", info, error)) << error;
  EXPECT_TRUE(info.stillImage);
  EXPECT_FALSE(render::parseProbe("{}x", info, error));
  // A video stream with neither an average nor a tagged rate is refused, and the message must
  // mention the frame rate.
  EXPECT_FALSE(render::parseProbe(R"({"streams": [{"codec_type": "video", "width": 8,
      "height": 4, "avg_frame_rate": "0/0", "r_frame_rate": "0/0"}]})", info, error));
  EXPECT_NE(error.find("frame rate"), std::string::npos) << error;
  // The mp4 entry is dereferenced without a check, so the container table must contain it.
  const ffmpeg::Container& mp4 = *ffmpeg::findContainer("mp4");
  for (const char* codec : {"aac", "mp3", "opus", "alac"}) {
    EXPECT_TRUE(ffmpeg::containerHoldsAudio(mp4, codec));
  }
  for (const char* codec : {"flac", "pcm_s16le", "vorbis", ""}) {
    EXPECT_FALSE(ffmpeg::containerHoldsAudio(mp4, codec));
  }
}

// The frames written and rendered, a segment's lead-in and a loop's fade, a sequence's
// numbers, and what the summary hears of a --duration the input cannot give, for each kind
// of input: the plan alone decides them.
TEST(RenderPlan, OneFunctionCountsTheFramesOfEveryInput) {
  render::MediaInfo fourSeconds;  // 100 frames at 25 fps
  fourSeconds.width = 160;
  fourSeconds.height = 90;
  fourSeconds.rate = "25/1";
  fourSeconds.fps = 25.0;
  fourSeconds.duration = 4.0;
  fourSeconds.frameCount = 100;
  render::MediaInfo threeSeconds = fourSeconds;
  threeSeconds.duration = 3.0;
  threeSeconds.frameCount = 75;
  render::MediaInfo unknownLength = fourSeconds;
  unknownLength.duration = 0.0;
  unknownLength.frameCount = 0;
  using K = render::InputKind;
  struct Case {
    std::vector<std::string> args;
    K kind;
    const render::MediaInfo* video;  // a video's description
    long long sequence;              // a sequence's length
    int frames;
    long long frameLimit, leadIn, loopFade, skip, count;
    const char* note;  // a part of the summary's notes; empty: none
  };
  // Expectations that follow from the inputs: 2 s at 25 fps gives 50 frames. Segment 2/4 of 100
  // frames starts with a 25-frame lead-in and ends at frame 50, while the last segment has no
  // limit. A 1 s crossfade holds 25 frames and writes 75. The sequence started at 1 s skips 25
  // frames and keeps 15, which is 0.6 s. Starting at 2.5 s in a 3 s clip leaves 0.5 s, or 12.5
  // frames, expected as 13. A clip of unknown length plans 0 frames.
  const Case cases[] = {
      {{"-o", "c.mp4"}, K::Picture, nullptr, 0, 90, 90, 0, 0, 0, 0, ""},
      {{"-o", "c.mp4", "--fps", "25", "--duration", "2"}, K::Picture, nullptr, 0, 50, 50, 0, 0,
       0, 0, ""},
      {{"-o", "c.mp4"}, K::TestCard, nullptr, 0, 90, 90, 0, 0, 0, 0, ""},
      {{"-o", "o.mp4"}, K::Video, &fourSeconds, 0, 100, 0, 0, 0, 0, 0, ""},
      {{"-o", "o.mp4", "--frames", "10"}, K::Video, &fourSeconds, 0, 10, 10, 0, 0, 0, 0, ""},
      {{"-o", "o.png"}, K::Video, &fourSeconds, 0, 1, 1, 0, 0, 0, 0, ""},
      {{"-o", "o.mp4", "--start", "2.5", "--duration", "10"}, K::Video, &threeSeconds, 0, 13,
       0, 0, 0, 0, 0, "--duration 10 s runs past the input's end: the 0.5 s from 2.5 s"},
      {{"-o", "o.mp4", "--start", "1", "--duration", "1"}, K::Video, &threeSeconds, 0, 25, 0,
       0, 0, 0, 0, ""},
      {{"-o", "o.mp4"}, K::Video, &unknownLength, 0, 0, 0, 0, 0, 0, 0, ""},
      {{"-o", "o.mp4", "--segment", "2/4"}, K::Video, &fourSeconds, 0, 25, 50, 25, 0, 0, 0, ""},
      {{"-o", "o.mp4", "--segment", "4/4"}, K::Video, &fourSeconds, 0, 25, 0, 75, 0, 0, 0, ""},
      {{"-o", "o.mp4", "--loop-crossfade", "1"}, K::Video, &fourSeconds, 0, 75, 100, 0, 25, 0,
       0, ""},
      {{"-o", "f%d.png", "--fps", "25"}, K::PictureSequence, nullptr, 40, 40, 40, 0, 0, 0, 40,
       ""},
      {{"-o", "f%d.png", "--fps", "25", "--start", "1", "--duration", "2"}, K::PictureSequence,
       nullptr, 40, 15, 15, 0, 0, 25, 15, "the 0.6 s from 1 s"},
      {{"-o", "o.png", "--fps", "25"}, K::PictureSequence, nullptr, 40, 1, 1, 0, 0, 0, 40, ""},
      {{"-o", "o.mp4", "--fps", "25", "--frames", "5"}, K::PictureSequence, nullptr, 40, 5, 5,
       0, 0, 0, 40, ""},
      {{"-o", "o.mp4", "--fps", "25", "--segment", "1/2"}, K::PictureSequence, nullptr, 40, 20,
       20, 0, 0, 0, 40, ""},
  };
  for (const Case& c : cases) {
    render::Options options;
    std::string error;
    ASSERT_TRUE(render::parseArguments(c.args, options, error)) << error;
    render::InputFacts facts;
    facts.kind = c.kind;
    // The test card gets 0x0, as the card's facts do in the defaults test. Every other input is
    // given 160x90.
    facts.width = c.kind == K::TestCard ? 0 : 160;
    facts.height = c.kind == K::TestCard ? 0 : 90;
    if (c.video) facts.video = *c.video;
    facts.sequenceLength = c.sequence;
    render::RenderPlan plan;
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    ASSERT_TRUE(render::planRender(options, facts, plan, error)) << label << error;
    EXPECT_EQ(plan.frames, c.frames) << label;
    EXPECT_EQ(plan.frameLimit, c.frameLimit) << label;
    EXPECT_EQ(plan.shape.leadIn, c.leadIn) << label;
    EXPECT_EQ(plan.shape.loopFade, c.loopFade) << label;
    EXPECT_EQ(plan.sequenceSkip, c.skip) << label;
    EXPECT_EQ(plan.sequenceCount, c.count) << label;
    std::string notes;
    for (const std::string& note : plan.inputNotes) notes += note + "; ";
    // With no expected note, no note may mention --duration at all.
    if (*c.note) {
      EXPECT_NE(notes.find(c.note), std::string::npos) << label << notes;
    } else {
      EXPECT_EQ(notes.find("--duration"), std::string::npos) << label << notes;
    }
  }
  struct Refusal {
    std::vector<std::string> args;
    K kind;
    const render::MediaInfo* video;
    long long sequence;
    const char* says;
  };
  // The refusals: a segment needs a known length, and a 3 s fade is more than half of a 4 s clip.
  // Starting at 3 s in a 3 s clip lies past its end, and ten frames at 25 fps last only 0.4 s. A
  // PNG cannot hold a segment.
  const Refusal refusals[] = {
      {{"-o", "o.mp4", "--segment", "1/2"}, K::Video, &unknownLength, 0, "the input's length"},
      {{"-o", "o.mp4", "--loop-crossfade", "3"}, K::Video, &fourSeconds, 0, "more than half"},
      {{"-o", "o.mp4", "--start", "3"}, K::Video, &threeSeconds, 0, "past the end of the video"},
      {{"-o", "o.mp4", "--fps", "25", "--start", "1"}, K::PictureSequence, nullptr, 10,
       "past the end of the sequence"},
      {{"-o", "o.png", "--segment", "1/2"}, K::Picture, nullptr, 0, "a PNG holds one frame"},
  };
  for (const Refusal& r : refusals) {
    render::Options options;
    std::string error;
    ASSERT_TRUE(render::parseArguments(r.args, options, error)) << error;
    render::InputFacts facts;
    facts.kind = r.kind;
    facts.width = 160;
    facts.height = 90;
    if (r.video) facts.video = *r.video;
    facts.sequenceLength = r.sequence;
    render::RenderPlan plan;
    EXPECT_FALSE(render::planRender(options, facts, plan, error)) << r.args.back();
    EXPECT_NE(error.find(r.says), std::string::npos) << error;
  }
}

// The clip is 5 frames at 25 fps, 0.2 s long. Starting at 0.08 s skips 2 frames and leaves 3. A
// duration of 0.08 s keeps 2, and 9 s is capped at the clip's 5. Rendering at 50 fps covers the
// same 0.2 s with 10 frames.
TEST(RenderPlan, VideoLengthFollowsStartDurationAndFrames) {
  render::MediaInfo clip;
  clip.hasVideo = true;
  clip.width = 160;
  clip.height = 90;
  clip.rate = "25/1";
  clip.fps = 25.0;
  clip.duration = 0.2;
  clip.frameCount = 5;
  struct Case {
    std::vector<std::string> args;
    int frames;
    double fps;
  };
  const Case cases[] = {
      {{"-o", "o.mp4"}, 5, 25.0},
      {{"-o", "o.mp4", "--start", "0.08"}, 3, 25.0},
      {{"-o", "o.mp4", "--duration", "0.08"}, 2, 25.0},
      {{"-o", "o.mp4", "--duration", "9"}, 5, 25.0},
      {{"-o", "o.mp4", "--frames", "4"}, 4, 25.0},
      {{"-o", "o.png"}, 1, 25.0},
      {{"-o", "o.mp4", "--fps", "50"}, 10, 50.0},
  };
  for (const Case& c : cases) {
    render::Options options;
    render::RenderPlan plan;
    std::string error;
    ASSERT_TRUE(render::parseArguments(c.args, options, error)) << error;
    ASSERT_TRUE(render::planRender(options, videoFacts(clip), plan, error)) << error;
    EXPECT_EQ(plan.frames, c.frames) << c.args.back();
    EXPECT_EQ(plan.fps, c.fps) << c.args.back();
    EXPECT_EQ(plan.width, 160);
  }
  render::Options late;
  render::RenderPlan plan;
  std::string error;
  // A start exactly at the clip's end is refused even for a one-frame PNG. The message must give
  // the flag, the reason and the length.
  ASSERT_TRUE(render::parseArguments({"-o", "o.png", "--start", "0.2"}, late, error));
  EXPECT_FALSE(render::planRender(late, videoFacts(clip), plan, error));
  EXPECT_TRUE(mentionsAll(error, {"--start", "past the end", "0.2 s"}));
}

TEST(RenderParams, KeyframesBecomeTracksAndALaterSettingReplaces) {
  const std::vector<host::ParamInfo> params = sampleParams();
  std::vector<presets::Track> tracks;
  std::string error;
  // Keys are VALUE@TIME, separated by commas with optional spaces. Times use any form parseSeconds
  // takes, including a bare 0 and 0:02. One colour may mix the list and hex forms from key to key.
  ASSERT_TRUE(render::resolveTracks({{"Lines", "40"},
                                     {"Wave Size", "0.2@0s, 2@1.5s,1@0:02"},
                                     {"Color A", "1,0,0@0s,#0000ff@1s"},
                                     {"Lines", "100@0,200@1s"}},
                                    params, tracks, error))
      << error;
  ASSERT_EQ(tracks.size(), 5u);
  auto keysOf = [&](std::uint32_t index) {
    std::vector<std::pair<double, float>> keys;
    for (const presets::Track& t : tracks) {
      if (t.index != index) continue;
      for (const presets::Keyframe& k : t.keys) keys.push_back({k.seconds, k.value});
    }
    return keys;
  };
  using Keys = std::vector<std::pair<double, float>>;
  EXPECT_EQ(keysOf(1), (Keys{{0.0, 100.0f}, {1.0, 200.0f}})) << "the later Lines wins";
  EXPECT_EQ(keysOf(2), (Keys{{0.0, 0.2f}, {1.5, 2.0f}, {2.0, 1.0f}}));
  // Red runs from 1 to 0 and blue from 0 to 1, because the second key is #0000ff.
  EXPECT_EQ(keysOf(3), (Keys{{0.0, 1.0f}, {1.0, 0.0f}}));
  EXPECT_EQ(keysOf(5), (Keys{{0.0, 0.0f}, {1.0, 1.0f}}));

  struct Bad {
    render::Setting setting;
    std::vector<std::string> mentions;
  };
  // Key times must rise strictly, so an equal time is refused. Every key needs an @ and a readable
  // time. Values obey the parameter's range, and one setting cannot mix colour keys with plain
  // numbers.
  const Bad bad[] = {
      {{"Lines", "40@1s,50@1s"}, {"\"Lines\"", "rise", "VALUE@TIME"}},
      {{"Lines", "40@0s,50"}, {"VALUE@TIME"}},
      {{"Lines", "40@soon"}, {"VALUE@TIME"}},
      {{"Lines", "40@0s,900@1s"}, {"\"Lines\"", "30", "500"}},
      {{"Color A", "#ff0000@0s,0.5@1s"}, {"same kind of value"}},
      {{"Nope", "1@0s"}, {"unknown parameter"}},
  };
  for (const Bad& b : bad) {
    // tracks and error are reused across cases without being cleared; only the result and the
    // error text are checked.
    EXPECT_FALSE(render::resolveTracks({b.setting}, params, tracks, error)) << b.setting.value;
    EXPECT_TRUE(mentionsAll(error, b.mentions)) << b.setting.value;
  }
}

// The N parts of any length meet without a gap or an overlap, in order, and differ in
// length by at most one frame.
TEST(RenderSegments, PartsTileTheWholeInOrder) {
  // The totals and counts include more parts than frames (1000 parts of 1 frame). Most parts are
  // then empty, yet the spans must stay contiguous and differ by at most one frame.
  for (const long long total : {1LL, 2LL, 10LL, 91LL, 100000LL}) {
    for (const int count : {1, 2, 3, 7, 1000}) {
      long long next = 0, shortest = total, longest = 0;
      for (int index = 1; index <= count; ++index) {
        const render::FrameSpan span = render::segmentFrames({index, count}, total);
        EXPECT_EQ(span.first, next) << index << "/" << count << " of " << total;
        next = span.first + span.count;
        shortest = std::min(shortest, span.count);
        longest = std::max(longest, span.count);
      }
      EXPECT_EQ(next, total) << count << " parts of " << total;
      EXPECT_LE(longest - shortest, 1) << count << " parts of " << total;
    }
  }
}

// Six one-byte frames with a fade of two: the two first are held back, the middle pass, the
// last two go out eased towards the held ones (a quarter, then three quarters), and a
// seventh frame is refused.
TEST(RenderLoop, HoldsTheFirstFramesAndBlendsTheLastIntoThem) {
  // The frames hold 0, 40, 80, 120, 160 and 200. Index 6 lies past the declared six frames, so
  // take refuses it.
  render::LoopCrossfade loop(6, 2);
  std::vector<int> written;
  for (int index = 0; index < 7; ++index) {
    const bool taken = loop.take({static_cast<std::uint8_t>(index * 40)}, index);
    EXPECT_EQ(taken, index < 6) << index;
    // ready() is checked after each take, so the held frames 0 and 1 add nothing until the blended
    // tail lets them out.
    if (loop.ready()) written.push_back(loop.ready()->at(0));
  }
  EXPECT_EQ(loop.outputFrames(), 4);
  // 160 * 3/4 + 0 * 1/4 and 200 * 1/4 + 40 * 3/4.
  EXPECT_EQ(written, (std::vector<int>{80, 120, 120, 80}));
}

}  // namespace

// Every flag --help shows reaches a destination: a table entry whose destination is empty
// fails its parse by name, whatever the value.
TEST(RenderCommandLine, EveryFlagInTheHelpHasADestination) {
  // The help must show more than 30 flags, so a help text that yields no flags cannot pass the
  // check trivially.
  const std::string help = render::usageText();
  EXPECT_GT(flagsShownIn(help).size(), 30u);
  const auto parse = [](const std::vector<std::string>& args, std::string& error) {
    render::Options options;
    return render::parseArguments(args, options, error);
  };
  // Each help flag is parsed with a throwaway Options. The expected result is an empty list of
  // flags with no destination.
  EXPECT_EQ(flagsWithoutDestination(help, parse), std::vector<std::string>());
}

namespace {

// Timecodes moved on by a number of frames: plain counts carry into seconds, minutes, hours
// and past midnight; drop-frame (';') skips frame numbers 0 and 1 (0 to 3 at 59.94) at each
// minute but every tenth, and lands on the numbers a 29.97 clock shows.
TEST(RenderTimecode, ShiftsCountFramesAsTheClockShowsThem) {
  // Expectations: 23:59:59:24 plus 2 frames wraps to 00:00:00:01. At 23.976 the count is 24 a
  // second, so 48 frames add 2 s. 17982 frames equal ten drop-frame minutes, which is 18000 less 9
  // skipped pairs. 1800 frames from zero pass 00:00:59;29 and land on ;02. A negative shift moves
  // backwards. Three fields, a frame number as large as the rate, or plain text give "".
  struct Case {
    const char* timecode;
    double fps;
    long long frames;
    const char* shifted;  // "" when it is not a timecode
  };
  const Case cases[] = {
      {"01:00:00:00", 25.0, 0, "01:00:00:00"},
      {"01:00:00:00", 25.0, 10, "01:00:00:10"},
      {"01:00:00:24", 25.0, 1, "01:00:01:00"},
      {"00:59:59:29", 30.0, 1, "01:00:00:00"},
      {"23:59:59:24", 25.0, 2, "00:00:00:01"},
      {"10:00:00:00", 24000.0 / 1001.0, 48, "10:00:02:00"},
      {"00:00:59;29", 30000.0 / 1001.0, 1, "00:01:00;02"},
      {"00:09:59;29", 30000.0 / 1001.0, 1, "00:10:00;00"},
      {"00:00:00;00", 30000.0 / 1001.0, 17982, "00:10:00;00"},
      {"00:00:00;00", 30000.0 / 1001.0, 1800, "00:01:00;02"},
      {"00:00:59;59", 60000.0 / 1001.0, 1, "00:01:00;04"},
      {"01:00:00:00", 25.0, -25, "00:59:59:00"},
      {"01:00:00", 25.0, 0, ""},
      {"01:00:00:25", 25.0, 0, ""},
      {"clip one", 25.0, 0, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(render::shiftTimecode(c.timecode, c.fps, c.frames), c.shifted)
        << c.timecode << " + " << c.frames << " at " << c.fps;
  }
}

}  // namespace
