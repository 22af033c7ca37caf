// The built plug-in's frames against the CPU reference renderer, case by case: every
// style, colour mode and background, glow on and off, three mixes, a picture in part of a
// larger texture, and the shipped defaults.
#include <cstdio>
#include <ostream>
#include <utility>
#include <vector>

#include "plugin_pictures.h"

namespace effect_test {
namespace {

constexpr int kWidth = 192;  // small: llvmpipe is slow and CI has two cores
constexpr int kHeight = 108;

// Tolerances in 8-bit units: (a) the mean absolute difference per channel, the largest of
// the four channels, and (b) the share of pixels whose largest channel difference exceeds
// kPixelBound. The reference filters the 8-bit input and stores the half-float grids as
// the GPU does, so what remains is the GPU's rounding inside the hashes (about one input
// in five): it moves the blink of the odd twinkling speck, and with glitch rows it moves
// whole rows by a few hundredths of a line spacing. Measured on llvmpipe: means up to 0.064
// and shares up to 0.0006; glitch rows 0.28 and 0.017; without specks and glitch rows no
// pixel differs by more than 2.
constexpr int kPixelBound = 8;
struct Tolerance {
  double mean;
  double share;
};
constexpr Tolerance kUsual{0.15, 0.0015};
constexpr Tolerance kQuiet{0.1, 0.0002};       // no specks, no glitch rows
constexpr Tolerance kGlitchRows{0.5, 0.03};    // rows jump by a hashed offset
constexpr Tolerance kSpecks{0.1, 0.001};       // many specks, few lines

enum Source { kChelsea, kCoffeeVignette, kChelseaPadded };

struct PictureCase {
  const char* name;
  std::vector<std::pair<int, float>> settings;  // on top of the defaults with 30 lines
  Source source = kChelsea;
  int frames = 23;
  Tolerance tolerance = kUsual;
  // The output at the picture's own size (240 x 160) instead of 192 x 108: the draw pass
  // then reads the input texel under each pixel rather than filtering it.
  bool atPictureSize = false;
  int width = kWidth;  // another output size, where the picture's own is not asked for
  int height = kHeight;
};

const PictureCase kCases[] = {
    {"DotWaves", {{ref::kStyle, ref::kDotWaves}}},
    {"LineWaves", {{ref::kStyle, ref::kLineWaves}}},
    {"NeonLines", {{ref::kStyle, ref::kNeonLines}}},
    {"RidgeLines", {{ref::kStyle, ref::kRidgeLines}}},
    {"DashWaves", {{ref::kStyle, ref::kDashWaves}}},
    {"VerticalWaves", {{ref::kStyle, ref::kVerticalWaves}}},
    {"DiagonalWaves", {{ref::kStyle, ref::kDiagonalWaves}}},
    {"CircleWaves", {{ref::kStyle, ref::kCircleWaves}}},
    {"LedDots", {{ref::kStyle, ref::kLedDots}}},
    {"GlitchScan", {{ref::kStyle, ref::kGlitchScan}}, kChelsea, 31, kGlitchRows},

    {"ColorOriginal", {{ref::kStyle, ref::kLineWaves}, {ref::kColorMode, 0}}, kCoffeeVignette},
    {"ColorVivid", {{ref::kStyle, ref::kLineWaves}, {ref::kColorMode, 1}}, kCoffeeVignette},
    {"ColorMono", {{ref::kStyle, ref::kLineWaves}, {ref::kColorMode, 2}}, kCoffeeVignette},
    {"ColorGradient",
     {{ref::kStyle, ref::kLineWaves}, {ref::kColorMode, 3}, {ref::kColorBRed, 0.9f}},
     kCoffeeVignette},
    {"ColorRainbow", {{ref::kStyle, ref::kDotWaves}, {ref::kColorMode, 4}}, kCoffeeVignette, 57},

    {"BackgroundBlack", {{ref::kStyle, ref::kDashWaves}, {ref::kBackground, 0}}, kCoffeeVignette},
    {"BackgroundDim", {{ref::kStyle, ref::kDashWaves}, {ref::kBackground, 1}}, kCoffeeVignette},
    {"BackgroundTransparent",
     {{ref::kStyle, ref::kDashWaves}, {ref::kBackground, 2}},
     kCoffeeVignette},
    {"BackgroundWhite", {{ref::kStyle, ref::kDashWaves}, {ref::kBackground, 3}}, kCoffeeVignette},

    {"GlowOff", {{ref::kStyle, ref::kCircleWaves}, {ref::kGlow, 0}}},
    {"GlowFull", {{ref::kStyle, ref::kCircleWaves}, {ref::kGlow, 1}}},
    {"GlowOnTransparent",
     {{ref::kStyle, ref::kNeonLines}, {ref::kGlow, 1}, {ref::kBackground, 2}},
     kCoffeeVignette},

    {"MixNone", {{ref::kStyle, ref::kVerticalWaves}, {ref::kMix, 0}}},
    {"MixHalf", {{ref::kStyle, ref::kVerticalWaves}, {ref::kMix, 0.5f}}},
    {"MixFull", {{ref::kStyle, ref::kVerticalWaves}, {ref::kMix, 1}}},

    {"PaddedTexture",
     {{ref::kStyle, ref::kDiagonalWaves}, {ref::kBackground, 1}, {ref::kMix, 0.8f}},
     kChelseaPadded},
    {"PaddedTextureLines", {{ref::kStyle, ref::kRidgeLines}, {ref::kLines, 45}}, kChelseaPadded},

    // Far corners of the ranges: no threshold, strong gamma, long dash period, thick
    // marks, small fast waves, strong push.
    {"ExtremeDashes",
     {{ref::kStyle, ref::kDashWaves}, {ref::kThreshold, 0}, {ref::kGamma, 0.4f},
      {ref::kDotSpacing, 2.2f}, {ref::kThickness, 1.6f}, {ref::kWaveSize, 0.3f},
      {ref::kWaveSpeed, 2}, {ref::kBrightPush, 2}}},
    {"DenseDots",
     {{ref::kStyle, ref::kDotWaves}, {ref::kThreshold, 0.3f}, {ref::kGamma, 1.6f},
      {ref::kDotSpacing, 0.6f}, {ref::kWaveAmount, 4}, {ref::kLines, 40}}},
    // Pushed further than the reach: lines are cut off where they leave it.
    {"RidgeFarPush", {{ref::kStyle, ref::kRidgeLines}, {ref::kBrightPush, 3}}},
    // Many specks, few lines.
    {"Specks",
     {{ref::kStyle, ref::kLineWaves}, {ref::kTwinkle, 1}, {ref::kThreshold, 0.6f},
      {ref::kBackground, 2}},
     kChelsea, 29, kSpecks},

    // Specks and glitch rows off: only the noise can differ.
    {"QuietLines",
     {{ref::kStyle, ref::kLineWaves}, {ref::kTwinkle, 0}, {ref::kColorMode, 0}},
     kCoffeeVignette, 23, kQuiet},
    {"QuietCircles",
     {{ref::kStyle, ref::kCircleWaves}, {ref::kTwinkle, 0}, {ref::kGlow, 0.6f}},
     kChelsea, 23, kQuiet},
    // The draw pass examines only the lines the mask pass found able to reach a pixel; the
    // reference examines every line within the reach. Steep, thick, glowing lines and big
    // glowing dots are where a bound that is too tight would cut marks and glow short.
    {"SteepGlowingLines",
     {{ref::kStyle, ref::kLineWaves}, {ref::kTwinkle, 0}, {ref::kWaveAmount, 4},
      {ref::kWaveSize, 0.2f}, {ref::kThickness, 1.6f}, {ref::kGlow, 1}},
     kCoffeeVignette},
    {"GlowingDots",
     {{ref::kStyle, ref::kDotWaves}, {ref::kTwinkle, 0}, {ref::kThickness, 1.6f},
      {ref::kGlow, 1}, {ref::kDotSpacing, 3}, {ref::kBrightPush, 3}},
     kChelsea, 23, kQuiet},
    // The same with fewer lines, so that the frame has enough pixels per mask texel for
    // the mask pass to run: a bound that is too tight shows here.
    {"SteepGlowingLinesMasked",
     {{ref::kStyle, ref::kLineWaves}, {ref::kTwinkle, 0}, {ref::kWaveAmount, 4},
      {ref::kWaveSize, 0.2f}, {ref::kThickness, 1.6f}, {ref::kGlow, 1}, {ref::kLines, 40}},
     kCoffeeVignette},
    {"GlowingDotsMasked",
     {{ref::kStyle, ref::kDotWaves}, {ref::kTwinkle, 0}, {ref::kThickness, 1.6f},
      {ref::kGlow, 1}, {ref::kDotSpacing, 3}, {ref::kBrightPush, 3}, {ref::kLines, 40}},
     kChelsea, 23, kQuiet},
    {"QuietDiagonalMono",
     {{ref::kStyle, ref::kDiagonalWaves}, {ref::kTwinkle, 0}, {ref::kColorMode, 2},
      {ref::kBackground, 3}},
     kChelseaPadded, 23, kQuiet},

    // Grids with sides that are powers of two (64 x 32 dots, 32 lines) are stored a texel
    // larger, and their masks with them: the passes draw and read the grid's own size.
    {"DotsOnAPowerOfTwoGrid",
     {{ref::kStyle, ref::kDotWaves}, {ref::kLines, 32}, {ref::kDotSpacing, 0.9f}}},
    {"LinesOnAPowerOfTwoGrid", {{ref::kStyle, ref::kLineWaves}, {ref::kLines, 32}}},

    // A strip so narrow that each line, with the fewest samples a grid takes, spans less
    // than a line spacing: the slope probe lies beyond its third sample. The picture is
    // squeezed 36 times across, which the reference filters a little apart (mean 0.13, a
    // few pixels 7 levels off); probes read a sample off give 0.26 and more.
    {"LinesShorterThanTheirSpacing",
     {{ref::kStyle, ref::kLineWaves}, {ref::kTwinkle, 0}, {ref::kWaveAmount, 4},
      {ref::kGlow, 0}},
     kChelsea, 23, kUsual, false, 6, 216},

    // The input's used area at the output's size, in a texture of that size and in a
    // larger one; the picture shows through the mix and the dimmed background.
    {"DotWavesAtPictureSize", {{ref::kStyle, ref::kDotWaves}}, kChelsea, 23, kUsual, true},
    {"MixHalfAtPictureSize", {{ref::kStyle, ref::kVerticalWaves}, {ref::kMix, 0.5f}},
     kCoffeeVignette, 23, kUsual, true},
    {"PaddedAtPictureSize",
     {{ref::kStyle, ref::kCircleWaves}, {ref::kBackground, 1}, {ref::kMix, 0.8f}},
     kChelseaPadded, 23, kUsual, true},
};

// Names the case in gtest's messages instead of dumping its bytes.
void PrintTo(const PictureCase& c, std::ostream* out) { *out << c.name; }

Picture pictureOf(Source source) {
  switch (source) {
    case kCoffeeVignette:
      return loadPicture("coffee.png", true);
    case kChelseaPadded:
      return loadPicture("chelsea.png", false, 320, 256);
    default:
      return loadPicture("chelsea.png");
  }
}

class PictureCompare : public PluginPictureTest,
                       public ::testing::WithParamInterface<PictureCase> {};

TEST_P(PictureCompare, PluginMatchesReference) {
  const PictureCase& c = GetParam();
  const Picture picture = pictureOf(c.source);
  ASSERT_FALSE(picture.rgba.empty());
  ref::Params params;
  params[ref::kLines] = 30.0f;
  for (const auto& [index, value] : c.settings) params[index] = value;

  const int width = c.atPictureSize ? picture.width : c.width;
  const int height = c.atPictureSize ? picture.height : c.height;
  const std::vector<std::uint8_t> gpu = renderPlugin(picture, &params, width, height, c.frames);
  ASSERT_FALSE(gpu.empty());
  const std::vector<std::uint8_t> expected = ref::toRgba8(
      ref::render(picture.reference(), params, width, height, timeAfter(c.frames)));

  const Difference d = compareFrames(gpu, expected, kPixelBound);
  std::printf("[ picture  ] %-22s mean %.3f  share>%d %.4f  max %d\n", c.name, d.meanAbs,
              kPixelBound, d.shareOver, d.maxAbs);
  EXPECT_LE(d.meanAbs, c.tolerance.mean);
  EXPECT_LE(d.shareOver, c.tolerance.share);
  if (d.meanAbs > c.tolerance.mean || d.shareOver > c.tolerance.share) {
    dumpFrame(std::string(c.name) + "_plugin", gpu, width, height);
    dumpFrame(std::string(c.name) + "_reference", expected, width, height);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PictureCompare, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PictureCase>& caseInfo) {
                           return std::string(caseInfo.param.name);
                         });

// The look a fresh instance ships with: every parameter at the plug-in's own default,
// 150 lines (thinner than a pixel at this size).
TEST_F(PluginPictureTest, ShippedDefaultsMatchReference) {
  const Picture picture = loadPicture("chelsea.png");
  ASSERT_FALSE(picture.rgba.empty());
  const int frames = 12;
  const std::vector<std::uint8_t> gpu = renderPlugin(picture, nullptr, kWidth, kHeight, frames);
  ASSERT_FALSE(gpu.empty());
  const std::vector<std::uint8_t> expected = ref::toRgba8(
      ref::render(picture.reference(), ref::Params{}, kWidth, kHeight, timeAfter(frames)));
  const Difference d = compareFrames(gpu, expected, kPixelBound);
  std::printf("[ picture  ] %-22s mean %.3f  share>%d %.4f  max %d\n", "ShippedDefaults",
              d.meanAbs, kPixelBound, d.shareOver, d.maxAbs);
  EXPECT_LE(d.meanAbs, kUsual.mean);
  EXPECT_LE(d.shareOver, kUsual.share);
}

// The specks alone, on a transparent input: as many lit pixels as the reference, mostly the
// same ones. The GPU's hash rounding moves about one speck in ten across the threshold
// that decides whether a cell holds one (as many appear as vanish), and changes the blink
// of others.
TEST_F(PluginPictureTest, SpecksLightTheSamePixelsAsReference) {
  const int width = 384, height = 216;
  const Picture transparent = transparentPicture(width, height);
  ref::Params params;
  params[ref::kLines] = 30.0f;
  params[ref::kDotSpacing] = 0.5f;
  params[ref::kTwinkle] = 1.0f;
  params[ref::kBackground] = 2.0f;
  const int frames = 17;
  const std::vector<std::uint8_t> gpu = renderPlugin(transparent, &params, width, height, frames);
  ASSERT_FALSE(gpu.empty());
  const std::vector<std::uint8_t> expected = ref::toRgba8(
      ref::render(transparent.reference(), params, width, height, timeAfter(frames)));
  int litGpu = 0, litReference = 0, mismatched = 0;
  for (std::size_t i = 3; i < gpu.size(); i += 4) {
    litGpu += gpu[i] > 0;
    litReference += expected[i] > 0;
    mismatched += (gpu[i] > 0) != (expected[i] > 0);
  }
  std::printf("[ specks   ] lit %d (reference %d), lit in one only %d\n", litGpu, litReference,
              mismatched);
  EXPECT_GT(litReference, 200);
  EXPECT_NEAR(litGpu, litReference, litReference * 0.05);
  EXPECT_LE(mismatched, litReference / 5);
}

}  // namespace
}  // namespace effect_test
