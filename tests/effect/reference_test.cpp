// Checks of the CPU reference renderer against facts of the effect's design, without GL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "reference_renderer.h"

namespace {

// One expected grid per style: columns (nx), rows (nl) and sample reach, all at 1920 x 1080 with
// every other parameter at its default.
struct GridCase {
  int style;
  int nx, nl, reach;
};

// The expected figures agree with the aspect 1920 / 1080 times the 150 default lines: 266.7 rounds
// up to 267 dot columns, and line styles take three times that, 800.
TEST(ReferenceUniforms, GridSizeAndReachOfEveryStyleAt1080p) {
  const GridCase cases[] = {
      {ref::kDotWaves, 267, 150, 2},      {ref::kLineWaves, 800, 150, 2},
      {ref::kNeonLines, 800, 150, 2},     {ref::kRidgeLines, 800, 150, 3},
      {ref::kDashWaves, 800, 150, 2},     {ref::kVerticalWaves, 450, 267, 2},
      {ref::kDiagonalWaves, 295, 295, 2}, {ref::kCircleWaves, 2048, 153, 2},
      {ref::kLedDots, 267, 150, 1},       {ref::kGlitchScan, 800, 150, 5},
  };
  for (const GridCase& c : cases) {
    ref::Params p;
    p[ref::kStyle] = float(c.style);
    // The input fills its texture (maxU = maxV = 1) and time is zero, so only the style varies
    // between cases.
    const ref::Uniforms u = ref::deriveUniforms(p, 1920, 1080, 1.0f, 1.0f, 0.0);
    EXPECT_EQ(u.nx, c.nx) << "style " << c.style;
    EXPECT_EQ(u.nl, c.nl) << "style " << c.style;
    EXPECT_EQ(u.reach, c.reach) << "style " << c.style;
  }
}

TEST(ReferenceUniforms, TracedDefaultFrame) {
  const ref::Params p;
  const ref::Uniforms u = ref::deriveUniforms(p, 1920, 1080, 1.0f, 1.0f, 1.0 / 60.0);
  EXPECT_FLOAT_EQ(u.aspect, 1.7777778f);
  EXPECT_EQ(u.style.family, 0);
  EXPECT_EQ(u.style.mark, 1);
  EXPECT_EQ(u.style.dotLayout, 1);
  EXPECT_FLOAT_EQ(u.style.amplitude, 0.9f);
  EXPECT_FLOAT_EQ(u.style.push, 0.5f);
  EXPECT_FLOAT_EQ(u.style.thickness, 0.9f);
  EXPECT_FLOAT_EQ(u.style.glow, 0.15f);
  // With the default 150 lines the dot step is one line spacing, 1 / 150 of the picture height.
  EXPECT_FLOAT_EQ(u.dotStep, 0.0066666668f);
  EXPECT_EQ(u.colorMode, 1);  // Vivid
  EXPECT_EQ(u.background, 0);  // Black
  EXPECT_EQ(u.mix, 1.0f);
  // The time arrives as a double and is compared after narrowing to float, as a uniform holds it.
  EXPECT_EQ(u.time, float(1.0 / 60.0));
}

TEST(ReferenceUniforms, GridLimitsAndRounding) {
  ref::Params p;
  // Half the dot spacing doubles the columns: 500 × 1.7778 / 0.5 = 1777.8, expected as 1778.
  p[ref::kLines] = 500.0f;
  p[ref::kDotSpacing] = 0.5f;
  ref::Uniforms u = ref::deriveUniforms(p, 1920, 1080, 1, 1, 0);
  EXPECT_EQ(u.nx, 1778);
  EXPECT_EQ(u.nl, 500);

  // A very wide output: the caps of 2048 (lines) and 4096 (dots) columns.
  u = ref::deriveUniforms(p, 2000, 1, 1, 1, 0);
  EXPECT_EQ(u.nx, 4096);
  EXPECT_EQ(u.nl, 500);
  // Changing only the style to lines shows the lower cap of the two.
  p[ref::kStyle] = ref::kLineWaves;
  u = ref::deriveUniforms(p, 2000, 1, 1, 1, 0);
  EXPECT_EQ(u.nx, 2048);

  ref::Params square;
  square[ref::kStyle] = ref::kLineWaves;
  square[ref::kLines] = 30.0f;
  // A square output at 30 lines gives three line-style columns per line spacing, 90.
  u = ref::deriveUniforms(square, 720, 720, 1, 1, 0);
  EXPECT_EQ(u.nx, 90);
  EXPECT_EQ(u.nl, 30);

  // The reach is capped at 6.
  ref::Params far;
  far[ref::kBrightPush] = 3.0f;
  far[ref::kWaveAmount] = 4.0f;
  // Both parameters at large values push the reach past the cap, so 6 comes from the cap alone.
  EXPECT_EQ(ref::deriveUniforms(far, 1920, 1080, 1, 1, 0).reach, 6);

  // Options are rounded to the nearest whole number, halves up.
  ref::Params options;
  // Style 0.49 rounds to 0 (dot waves, whose mark is dots) and 0.5 rounds to 1 (line waves, whose
  // mark is lines); 8.6 rounds to 9, the glitch style.
  options[ref::kStyle] = 0.49f;
  EXPECT_EQ(ref::deriveUniforms(options, 64, 64, 1, 1, 0).style.mark, 1);
  options[ref::kStyle] = 0.5f;
  EXPECT_EQ(ref::deriveUniforms(options, 64, 64, 1, 1, 0).style.mark, 0);
  options[ref::kStyle] = 8.6f;
  EXPECT_EQ(ref::deriveUniforms(options, 64, 64, 1, 1, 0).style.glitch, 1.0f);
  // 2.5 lands on 3 for both options, which shows halves rounding up rather than to even.
  options[ref::kColorMode] = 2.5f;
  options[ref::kBackground] = 2.5f;
  u = ref::deriveUniforms(options, 64, 64, 1, 1, 0);
  EXPECT_EQ(u.colorMode, 3);
  EXPECT_EQ(u.background, 3);
}

TEST(ReferenceUniforms, AxisLengthsOfTheFamilies) {
  const float aspect = 1920.0f / 1080.0f;
  ref::Params p;
  p[ref::kStyle] = ref::kVerticalWaves;
  ref::StyleSettings s = ref::styleSettings(p, aspect);
  EXPECT_EQ(s.uLength, 1.0f);
  // Vertical lines swap the axes: u spans the height (1) and v the width (the aspect).
  EXPECT_FLOAT_EQ(s.vLength, 1.7777778f);

  p[ref::kStyle] = ref::kDiagonalWaves;
  s = ref::styleSettings(p, aspect);
  // 1.9641854 equals (1.7777778 + 1) / √2, and both diagonal axes share it.
  EXPECT_FLOAT_EQ(s.uLength, 1.9641854f);
  EXPECT_EQ(s.vLength, s.uLength);
  EXPECT_EQ(s.mark, 1);

  p[ref::kStyle] = ref::kCircleWaves;
  s = ref::styleSettings(p, aspect);
  // For circles v reaches from the centre to a corner, √((a/2)² + 0.5²) = 1.0198644, and u is 2π
  // times that, 6.4079971.
  EXPECT_FLOAT_EQ(s.vLength, 1.0198644f);
  EXPECT_FLOAT_EQ(s.uLength, 6.4079971f);

  // Style factors.
  p[ref::kGlow] = 0.2f;
  p[ref::kStyle] = ref::kNeonLines;
  s = ref::styleSettings(p, aspect);
  // A low glow of 0.2 is raised to 0.6 for neon lines, while 0.8 below passes unchanged.
  EXPECT_FLOAT_EQ(s.glow, 0.6f);
  EXPECT_FLOAT_EQ(s.thickness, 0.9f * 0.45f);
  p[ref::kGlow] = 0.8f;
  EXPECT_FLOAT_EQ(ref::styleSettings(p, aspect).glow, 0.8f);
  p[ref::kStyle] = ref::kRidgeLines;
  p[ref::kBrightPush] = 1.0f;
  s = ref::styleSettings(p, aspect);
  // Ridge lines triple the bright push and scale the wave amount by 0.4.
  EXPECT_FLOAT_EQ(s.push, 3.0f);
  EXPECT_FLOAT_EQ(s.amplitude, 0.9f * 0.4f);
}

TEST(ReferenceGeometry, MappingsMeetTheirLandmarks) {
  ref::Params p;
  p[ref::kStyle] = ref::kDiagonalWaves;
  ref::Uniforms u = ref::deriveUniforms(p, 1920, 1080, 1, 1, 0);
  const float a = u.aspect;
  // Diagonal u runs from 0 at the lower-left corner to uLength at the upper-right one, and v from
  // 0 at the lower right to vLength at the upper left.
  EXPECT_NEAR(ref::toLine({0, 0}, u).x, 0.0f, 1e-6f);  // lower-left corner
  EXPECT_NEAR(ref::toLine({a, 1}, u).x, u.style.uLength, 1e-6f);
  EXPECT_NEAR(ref::toLine({a, 0}, u).y, 0.0f, 1e-6f);  // lower-right corner
  EXPECT_NEAR(ref::toLine({0, 1}, u).y, u.style.vLength, 1e-6f);

  p[ref::kStyle] = ref::kCircleWaves;
  u = ref::deriveUniforms(p, 1920, 1080, 1, 1, 0);
  // A point a quarter picture height right of the centre sits half way round the circle, and a
  // corner lies at the full radius.
  EXPECT_NEAR(ref::toLine({a * 0.5f + 0.25f, 0.5f}, u).x, u.style.uLength * 0.5f, 1e-6f);
  EXPECT_NEAR(ref::toLine({0, 0}, u).y, u.style.vLength, 1e-6f);
  // Just above and below the ray leftwards from the centre, u jumps from near uLength to near 0,
  // so the angle wraps there.
  EXPECT_GT(ref::toLine({0.1f, 0.5001f}, u).x, u.style.uLength * 0.99f);  // above the left ray
  EXPECT_LT(ref::toLine({0.1f, 0.4999f}, u).x, u.style.uLength * 0.01f);  // below it

  // toScreen undoes toLine in every family.
  for (int style : {ref::kLineWaves, ref::kVerticalWaves, ref::kDiagonalWaves, ref::kCircleWaves}) {
    p[ref::kStyle] = float(style);
    u = ref::deriveUniforms(p, 1920, 1080, 1, 1, 0);
    // Three points inside the 1.78 x 1 picture, round-tripped through line space and back.
    for (ref::vec2 point : {ref::vec2{0.1f, 0.2f}, ref::vec2{1.7f, 0.9f}, ref::vec2{0.6f, 0.95f}}) {
      const ref::vec2 back = ref::toScreen(ref::toLine(point, u), u);
      EXPECT_NEAR(back.x, point.x, 1e-5f) << "style " << style;
      EXPECT_NEAR(back.y, point.y, 1e-5f) << "style " << style;
    }
  }
}

TEST(ReferenceFunctions, NoiseColourAndHalfRounding) {
  // Gradient noise vanishes on the lattice; hashes stay in [0, 1).
  for (float x = -3.0f; x <= 3.0f; x += 1.0f) {
    // Both coordinates are whole numbers at every step, so each point is a lattice point.
    EXPECT_EQ(ref::gnoise({x, 7.0f - x}), 0.0f);
    const float h = ref::hash12({x * 13.0f, x + 0.5f});
    EXPECT_GE(h, 0.0f);
    EXPECT_LT(h, 1.0f);
  }
  EXPECT_NE(ref::gnoise({0.3f, 0.7f}), 0.0f);
  EXPECT_FLOAT_EQ(ref::luma({1, 1, 1}), 1.0f);
  const ref::vec3 grey = ref::hsv2rgb({0.37f, 0.0f, 0.6f});
  EXPECT_FLOAT_EQ(grey.x, 0.6f);
  EXPECT_FLOAT_EQ(grey.z, 0.6f);
  const ref::vec3 green = ref::hsv2rgb({1.0f / 3.0f, 1.0f, 1.0f});
  EXPECT_NEAR(green.x, 0.0f, 1e-5f);
  EXPECT_NEAR(green.y, 1.0f, 1e-5f);
  // Alpha 1e-5 counts as transparent: unpremultiplying gives alpha 0.
  EXPECT_EQ(ref::unpremul({0.5f, 0.5f, 0.5f, 1e-5f}).w, 0.0f);

  // Half precision: 10 stored significand bits, subnormals, overflow; to the nearest with
  // ties to even, or cut towards zero.
  const float step = std::ldexp(1.0f, -10);
  const ref::HalfRounding nearest = ref::HalfRounding::NearestEven;
  const ref::HalfRounding cut = ref::HalfRounding::TowardZero;
  // With 10 stored bits, 1 + step / 2 lies half way between 1 and 1 + step and goes to the even
  // one, 1; 1 + 3·step / 2 goes to the even 1 + 2·step.
  EXPECT_EQ(ref::roundToHalf(1.0f + step / 2, nearest), 1.0f);                 // tie, to even
  EXPECT_EQ(ref::roundToHalf(1.0f + 3 * step / 2, nearest), 1.0f + 2 * step);  // tie, to even
  EXPECT_EQ(ref::roundToHalf(1.0f + step * 0.75f, nearest), 1.0f + step);
  EXPECT_EQ(ref::roundToHalf(1.0f + step * 0.75f, cut), 1.0f);
  EXPECT_EQ(ref::roundToHalf(-0.1f, nearest), -0.0999755859375f);
  EXPECT_EQ(ref::roundToHalf(9.123456f, nearest), 9.125f);
  EXPECT_EQ(ref::roundToHalf(9.123456f, cut), 9.1171875f);
  EXPECT_EQ(ref::roundToHalf(-3.14159f, cut), -3.140625f);
  // 65504 is the largest finite half; 65520 is half way to the next step, which overflows, so
  // rounding to nearest gives infinity, while cutting clamps even 1e6 to 65504.
  EXPECT_EQ(ref::roundToHalf(65504.0f, nearest), 65504.0f);
  EXPECT_TRUE(std::isinf(ref::roundToHalf(65520.0f, nearest)));
  EXPECT_EQ(ref::roundToHalf(1e6f, cut), 65504.0f);
  // 2^-24 is the smallest half subnormal: 1.6 of it rounds to two of them to the nearest, and cuts
  // to one.
  EXPECT_EQ(ref::roundToHalf(std::ldexp(1.0f, -24) * 1.6f, nearest), std::ldexp(1.0f, -23));
  EXPECT_EQ(ref::roundToHalf(std::ldexp(1.0f, -24) * 1.6f, cut), std::ldexp(1.0f, -24));
}

TEST(ReferenceTexture, BilinearLikeGl) {
  // Two texels per row; the second row is the top, and its second texel has alpha 0.
  const std::uint8_t texels[] = {0, 10, 200, 255, 255, 200, 7, 255,  // bottom row
                                 90, 3, 50, 255, 17, 250, 133, 0};
  ref::Texture t = ref::textureFromRgba8(texels, 2, 2);
  // With width 2, texel centres are at 0.25 and 0.75.
  const ref::vec4 centre = t.sample({0.75f, 0.25f});  // texel (1, 0) exactly
  EXPECT_EQ(centre.x, 1.0f);
  EXPECT_EQ(centre.z, 7.0f / 255.0f);
  // Far left of the texture clamps to texel (0, 0): green 10, alpha 255.
  const ref::vec4 edge = t.sample({-3.0f, 0.25f});  // clamp to edge
  EXPECT_EQ(edge.y, 10.0f / 255.0f);
  EXPECT_EQ(edge.w, 1.0f);

  // 8-bit blends: weights in 256ths, each blend rounded to a whole value (as measured on
  // the GPU: 255 at weight 8/256 gives 8, not 7.97; 190 at 72/256 gives 53).
  EXPECT_EQ(t.sample({0.25f + 8.0f / 512.0f, 0.25f}).x, 8.0f / 255.0f);
  // 0.25 + 72 / 512 is 72 / 256 of the way from texel 0 to texel 1: green 10 + round(190 × 72 /
  // 256) = 10 + 53 = 63.
  EXPECT_EQ(t.sample({0.25f + 72.0f / 512.0f, 0.25f}).y, 63.0f / 255.0f);
  EXPECT_EQ(t.sample({0.5f, 0.25f}).x, 128.0f / 255.0f);  // half way: 127.5 rounds up
  // Blending down rounds to nearest too: 200 -> 7 at weight 128/256 gives 104 (103.5 up).
  EXPECT_EQ(t.sample({0.5f, 0.25f}).z, 104.0f / 255.0f);
  // Two dimensions: along x first, then across.
  const ref::vec4 middle = t.sample({0.5f, 0.5f});
  // The top row blends 90 towards 17 to 53.5, rounded up to 54; across, (128 + 54) / 2 = 91 after
  // the half rounds up.
  EXPECT_EQ(middle.x, float((128 + 54 + 1) / 2) / 255.0f);  // bottom 128, top 54 (53.5 up)

  // A float texture blends in float.
  t.unorm8 = false;
  // In float the same points give exact halves: red (0 + 1) / 2, and alpha (1 + 1 + 1 + 0) / 4.
  EXPECT_FLOAT_EQ(t.sample({0.5f, 0.25f}).x, 0.5f);
  EXPECT_FLOAT_EQ(t.sample({0.5f, 0.5f}).w, 0.75f);
}

// A premultiplied test picture with colour and alpha ramps, in the lower-left corner of a
// larger texture whose unused part is left transparent.
ref::InputPicture rampPicture(int width, int height, int allocatedWidth, int allocatedHeight) {
  // All bytes start at zero, so the texture beyond width x height stays transparent.
  std::vector<std::uint8_t> bytes(std::size_t(allocatedWidth) * allocatedHeight * 4, 0);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* t = &bytes[(std::size_t(y) * allocatedWidth + x) * 4];
      // Alpha falls from 255 at the left edge towards 55; each colour byte is scaled by alpha /
      // 255 to keep the picture premultiplied.
      const int alpha = 255 - (x * 200) / width;
      t[0] = std::uint8_t((x * 255 / width) * alpha / 255);
      t[1] = std::uint8_t((y * 255 / height) * alpha / 255);
      t[2] = std::uint8_t(((x + y) % 7) * 36 * alpha / 255);
      t[3] = std::uint8_t(alpha);
    }
  }
  ref::InputPicture picture;
  // The texture is the allocated size while width and height mark the used part, so maxU and maxV
  // fall below 1 when they differ.
  picture.texture = ref::textureFromRgba8(bytes.data(), allocatedWidth, allocatedHeight);
  picture.width = width;
  picture.height = height;
  return picture;
}

TEST(ReferenceRender, MixZeroGivesTheInputExactly) {
  const int w = 48, h = 27;
  const ref::InputPicture picture = rampPicture(w, h, 64, 32);
  std::vector<std::uint8_t> expected;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      // The expected bytes are the input texels of the used part, turned back to bytes by rounding
      // v × 255.
      const ref::vec4 t = picture.texture.texel(x, y);
      for (float v : {t.x, t.y, t.z, t.w}) expected.push_back(std::uint8_t(std::lround(v * 255)));
    }
  }
  for (int style : {ref::kDotWaves, ref::kCircleWaves}) {
    ref::Params p;
    p[ref::kStyle] = float(style);
    p[ref::kLines] = 30.0f;
    p[ref::kMix] = 0.0f;
    // The output is the size of the used part, and mix 0 must reproduce the input byte for byte in
    // a dot style and in the circle family alike.
    EXPECT_EQ(ref::toRgba8(ref::render(picture, p, w, h, 1.5)), expected) << "style " << style;
  }
}

TEST(ReferenceRender, BackgroundsOfATransparentInput) {
  ref::InputPicture transparent = rampPicture(4, 4, 4, 4);
  // The picture fills its texture, and zeroing every value makes it fully transparent.
  std::fill(transparent.texture.rgba.begin(), transparent.texture.rgba.end(), 0.0f);

  ref::Params p;
  p[ref::kStyle] = ref::kLineWaves;
  p[ref::kLines] = 30.0f;
  p[ref::kTwinkle] = 0.0f;
  p[ref::kBackground] = 0;  // black: opaque black everywhere
  const std::vector<std::uint8_t> black = ref::toRgba8(ref::render(transparent, p, 40, 30, 2.0));
  // Opaque black: every alpha byte 255 and every colour byte 0.
  for (std::size_t i = 0; i < black.size(); ++i) ASSERT_EQ(black[i], i % 4 == 3 ? 255 : 0);

  p[ref::kBackground] = 2;  // transparent: nothing at all
  for (float v : ref::render(transparent, p, 40, 30, 2.0).rgba) ASSERT_EQ(v, 0.0f);

  p[ref::kBackground] = 3;  // white
  for (float v : ref::render(transparent, p, 40, 30, 2.0).rgba) ASSERT_EQ(v, 1.0f);

  // With specks: some pixels light up on the transparent background, and only as white.
  p[ref::kBackground] = 2;
  p[ref::kTwinkle] = 1.0f;
  p[ref::kLines] = 60.0f;
  // Red and green equal to alpha mean white in premultiplied terms; fewer than a tenth of the
  // pixels may be lit.
  const ref::Texture specks = ref::render(transparent, p, 160, 90, 2.0);
  int lit = 0;
  for (std::size_t i = 0; i < specks.rgba.size(); i += 4) {
    const float a = specks.rgba[i + 3];
    EXPECT_EQ(specks.rgba[i], a);
    EXPECT_EQ(specks.rgba[i + 1], a);
    lit += a > 0.0f;
  }
  EXPECT_GT(lit, 0);
  EXPECT_LT(lit, int(specks.rgba.size() / 4 / 10));
}

TEST(ReferenceRender, LedDotsIgnoreTheWaveSettings) {
  const ref::InputPicture picture = rampPicture(64, 36, 64, 64);
  ref::Params p;
  p[ref::kStyle] = ref::kLedDots;
  p[ref::kLines] = 30.0f;
  // Every wave setting below is raised far from its default; the LED dot picture must not change.
  const ref::Texture base = ref::render(picture, p, 64, 36, 3.0);
  p[ref::kWaveAmount] = 4.0f;
  p[ref::kWaveSpeed] = 3.0f;
  p[ref::kWaveSize] = 0.15f;
  p[ref::kBrightPush] = 3.0f;
  EXPECT_EQ(ref::render(picture, p, 64, 36, 3.0).rgba, base.rgba);
  p[ref::kStyle] = ref::kDotWaves;  // the same settings do move the dots of another style
  // Dot waves with the same settings move their dots, so the equality above is not a failure to
  // apply them.
  EXPECT_NE(ref::render(picture, p, 64, 36, 3.0).rgba, base.rgba);
}

}  // namespace
