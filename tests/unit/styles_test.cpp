// The style arithmetic at the edges of float: an absurd aspect (a host's viewport of
// thousands of pixels by one), an absurd line count, a dot spacing near zero, NaN. Every
// count must still land inside its bounds, and no float may be converted to int out of
// int's range (the asan preset traps that conversion).

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "effect/styles.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kMax = std::numeric_limits<float>::max();

constexpr bool sameName(const char* a, const char* b) {
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// A style's index in the table, by its option name; -1 when no style has it.
constexpr int styleNamed(const char* name) {
  for (int i = 0; i < quivrant::kStyleCount; ++i) {
    if (sameName(quivrant::kStyles[i].name, name)) return i;
  }
  return -1;
}

constexpr int kLineWaves = styleNamed("Line Waves"), kDotWaves = styleNamed("Dot Waves"),
              kVerticalWaves = styleNamed("Vertical Waves"),
              kCircleWaves = styleNamed("Circle Waves");
static_assert(kLineWaves >= 0 && kDotWaves >= 0 && kVerticalWaves >= 0 && kCircleWaves >= 0,
              "the styles these tests name are in the table");

TEST(Styles, EachStyleReshapesTheSharedParameters) {
  using namespace quivrant;
  struct Case {
    const char* name;
    int family, mark;
    float uLength, vLength, amplitude, push, thickness, glitch, glow;
  };
  // 16:9, Wave Amount 0.9, Bright Push 0.5, Thickness 0.9, Glow 0.15.
  const Case cases[] = {
      {"Dot Waves", kHorizontal, kDots, 1.7777778f, 1.0f, 0.9f, 0.5f, 0.9f, 0.0f, 0.15f},
      {"Line Waves", kHorizontal, kLines, 1.7777778f, 1.0f, 0.9f, 0.5f, 0.9f, 0.0f, 0.15f},
      {"Neon Lines", kHorizontal, kLines, 1.7777778f, 1.0f, 0.9f, 0.5f, 0.405f, 0.0f, 0.6f},
      {"Ridge Lines", kHorizontal, kLines, 1.7777778f, 1.0f, 0.36f, 1.5f, 0.315f, 0.0f, 0.15f},
      {"Dash Waves", kHorizontal, kDashes, 1.7777778f, 1.0f, 0.9f, 0.5f, 0.9f, 0.0f, 0.15f},
      {"Vertical Waves", kVertical, kLines, 1.0f, 1.7777778f, 0.9f, 0.5f, 0.9f, 0.0f, 0.15f},
      {"Diagonal Waves", kDiagonal, kDots, 1.9641854f, 1.9641854f, 0.9f, 0.5f, 0.9f, 0.0f, 0.15f},
      {"Circle Waves", kCircles, kLines, 6.407997f, 1.0198644f, 0.9f, 0.5f, 0.9f, 0.0f, 0.15f},
      {"LED Dots", kHorizontal, kDots, 1.7777778f, 1.0f, 0.0f, 0.0f, 0.9f, 0.0f, 0.15f},
      {"Glitch Scan", kHorizontal, kLines, 1.7777778f, 1.0f, 0.27f, 0.5f, 0.9f, 1.0f, 0.15f},
  };
  ASSERT_EQ(static_cast<int>(sizeof(cases) / sizeof(cases[0])), kStyleCount);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_GE(styleNamed(c.name), 0);
    const StyleSettings s = deriveStyle(styleNamed(c.name), 16.0f / 9.0f, 0.9f, 0.5f, 0.9f, 0.15f);
    EXPECT_EQ(s.family, c.family);
    EXPECT_EQ(s.mark, c.mark);
    EXPECT_EQ(s.dotsMode, c.mark == kDots ? 1 : 0);
    EXPECT_FLOAT_EQ(s.uLength, c.uLength);
    EXPECT_FLOAT_EQ(s.vLength, c.vLength);
    EXPECT_FLOAT_EQ(s.amplitude, c.amplitude);
    EXPECT_FLOAT_EQ(s.push, c.push);
    EXPECT_FLOAT_EQ(s.thickness, c.thickness);
    EXPECT_EQ(s.glitch, c.glitch);
    EXPECT_FLOAT_EQ(s.glow, c.glow);
  }
  // Neon Lines keeps a stronger glow than its least; an index off the list draws plainly.
  EXPECT_EQ(deriveStyle(styleNamed("Neon Lines"), 1.0f, 0.9f, 0.5f, 0.9f, 0.8f).glow, 0.8f);
  const StyleSettings off = deriveStyle(kStyleCount, 1.0f, 0.9f, 0.5f, 0.9f, 0.15f);
  EXPECT_EQ(off.mark, kLines);
  EXPECT_EQ(off.family, kHorizontal);
  EXPECT_EQ(off.amplitude, 0.9f);
}

TEST(StyleIndex, AbsurdValuesPickTheNearestEnd) {
  struct Case {
    float value;
    int index;
  };
  const Case cases[] = {
      {1e30f, 9}, {kMax, 9}, {kInf, 9}, {-1e30f, 0}, {-kMax, 0}, {-kInf, 0}, {kNaN, 0},
      // The ordinary rounding stays as it was.
      {0.49f, 0}, {0.5f, 1}, {8.6f, 9}, {-0.7f, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(quivrant::styleIndex(c.value), c.index) << c.value;
}

TEST(GridSize, AbsurdAspectsAndLineCountsStayInsideTheBounds) {
  struct Case {
    const char* what;
    int style;
    float aspect, lines, dotSpacing;
    int rows, columns;
  };
  const Case cases[] = {
      {"huge aspect along the lines", kLineWaves, 1e30f, 150.0f, 1.0f, 150, 2048},
      {"huge aspect across the lines", kVerticalWaves, 1e30f, 30.0f, 1.0f, 4096, 90},
      {"largest aspect, circles", kCircleWaves, kMax, 150.0f, 1.0f, 4096, 2048},
      {"negative huge aspect", kVerticalWaves, -1e30f, 150.0f, 1.0f, 4, 450},
      {"NaN aspect", kLineWaves, kNaN, 150.0f, 1.0f, 150, 4},
      {"huge line count, dots", kDotWaves, 1.0f, 1e30f, 1.0f, 4096, 4096},
      {"dot spacing near zero", kDotWaves, 1.0f, 150.0f, 1e-38f, 150, 4096},
      // An ordinary frame for comparison: 16:9, 150 dots lines.
      {"16:9 dots", kDotWaves, 16.0f / 9.0f, 150.0f, 1.0f, 150, 267},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const quivrant::StyleSettings style =
        quivrant::deriveStyle(c.style, c.aspect, 0.9f, 0.5f, 0.9f, 0.15f);
    const quivrant::GridSize size = quivrant::gridSize(style, c.lines, c.dotSpacing);
    EXPECT_EQ(size.rows, c.rows);
    EXPECT_EQ(size.columns, c.columns);
  }
}

TEST(Reach, AbsurdDisplacementsStayInsideTheBounds) {
  struct Case {
    float push, amplitude;
    int reach;
  };
  const Case cases[] = {{1e30f, 0.0f, 6}, {0.0f, -1e30f, 6}, {kInf, 0.0f, 6},
                        {kNaN, 0.0f, 1},  {0.5f, 0.9f, 2}};
  for (const Case& c : cases) {
    quivrant::StyleSettings style;
    style.push = c.push;
    style.amplitude = c.amplitude;
    EXPECT_EQ(quivrant::reach(style), c.reach) << c.push << " " << c.amplitude;
  }
}

}  // namespace
