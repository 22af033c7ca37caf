// The line-space geometry snippet on the GPU: its CPU transcription, the corners and
// centres of each family, round trips, the family numbers it does not know, and the
// circle family's seam and period.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/shaders/glsl_reference.h"
#include "tests/shaders/gpu_harness.h"

namespace {

using ref::Geometry;
using ref::V2;
using ref::V4;

// GPU against the CPU transcription, in picture heights. Horizontal and vertical are
// exact. Diagonal: float rounding, measured up to 2.7e-7 (round trips). Circles: llvmpipe's
// atan, sin and cos are not the C library's; their angles differ by up to 3.7e-6 radians
// (measured), which moves u by that times uULen / 2 pi and a screen point by that times
// its radius.
constexpr float kLinearTolerance = 5e-7f;
constexpr float kAngleTolerance = 5e-6f;

// Tolerances of one family: u, v, and a screen point at distance `radius` from the centre.
struct Tolerance {
  float u, v, screenAtUnitRadius;
  float screen(float radius) const { return kLinearTolerance + screenAtUnitRadius * radius; }
};
Tolerance toleranceFor(const ref::Geometry& g) {
  if (g.geo == 3) {
    return {kAngleTolerance * g.uLen / 6.2831853f + kLinearTolerance, kLinearTolerance,
            kAngleTolerance};
  }
  if (g.geo == 2) return {kLinearTolerance, kLinearTolerance, 0.0f};
  return {0.0f, 0.0f, 0.0f};  // horizontal, vertical and unknown: exact
}

const char* const kFamilies[] = {"horizontal", "vertical", "diagonal", "circles"};

struct Output {
  int width, height;
};
// Landscape, the squarer 4:3, square and portrait outputs.
const Output kOutputs[] = {{64, 36}, {48, 36}, {36, 36}, {27, 48}};

float aspectOf(Output o) { return static_cast<float>(o.width) / static_cast<float>(o.height); }

// Every pixel centre of the output and its four corners, in picture heights; (x, y, x, y).
std::vector<V4> screenPositions(Output o) {
  const float h = static_cast<float>(o.height);
  std::vector<V4> points;
  for (int y = 0; y < o.height; ++y) {
    for (int x = 0; x < o.width; ++x) {
      const float px = (static_cast<float>(x) + 0.5f) / h, py = (static_cast<float>(y) + 0.5f) / h;
      points.push_back({px, py, px, py});
    }
  }
  const float a = aspectOf(o);
  for (const V2 corner : {V2{0, 0}, V2{a, 0}, V2{0, 1}, V2{a, 1}}) {
    points.push_back({corner.x, corner.y, corner.x, corner.y});
  }
  return points;
}

float distance(V2 a, V2 b) { return std::hypot(a.x - b.x, a.y - b.y); }

// Distance along u; on the circles' u axis uULen and 0 are the same ray.
float uDistance(const Geometry& g, float a, float b) {
  const float d = std::fabs(a - b);
  return g.geo == 3 ? std::min(d, g.uLen - d) : d;
}

// The worst error found, as a share of its tolerance (above 1 fails), and where it was.
struct Worst {
  float share = 0.0f, error = 0.0f;
  std::string where;
  void take(float err, float tolerance, const std::string& at) {
    const float s = err == 0.0f ? 0.0f : (tolerance > 0.0f ? err / tolerance : INFINITY);
    if (std::isnan(err) || s > share) {
      share = std::isnan(err) ? INFINITY : s;
      error = err;
      where = at;
    }
  }
};

void report(const std::string& what, const Worst& w) {
  std::printf("[ measured ] %-34s largest error %.3g, %.2f of its tolerance\n", what.c_str(),
              static_cast<double>(w.error), static_cast<double>(w.share));
  EXPECT_LE(w.share, 1.0f) << what << ": error " << w.error << " at " << w.where;
}

std::string at(V2 p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

class GeomGlsl : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(gpu::ensureContext(), ""); }
};

TEST_F(GeomGlsl, EveryPixelMapsIntoTheAxisRectangleAndBack) {
  for (const Output output : kOutputs) {
    for (int geo = 0; geo < 4; ++geo) {
      const Geometry g = ref::geometryFor(geo, aspectOf(output));
      const Tolerance tolerance = toleranceFor(g);
      const std::string what = std::string(kFamilies[geo]) + " " +
                               std::to_string(output.width) + "x" + std::to_string(output.height);
      SCOPED_TRACE(what);
      const std::vector<V4> in = screenPositions(output);
      const std::vector<V4> gpu =
          gpu::evaluate("vec4(toLine(a.xy), toScreen(toLine(a.xy)))", in, {}, g);
      ASSERT_EQ(gpu.size(), in.size());
      const float slack = 1e-6f;  // rounding at the rectangle's edges
      Worst mapping, roundTrip;
      for (size_t i = 0; i < in.size(); ++i) {
        const V2 p = {in[i].x, in[i].y};
        const V2 l = {gpu[i].x, gpu[i].y};
        EXPECT_TRUE(l.x >= -slack && l.x <= g.uLen + slack && l.y >= -slack &&
                    l.y <= g.vLen + slack)
            << "p = " << at(p) << " maps to " << at(l);
        const V2 cpu = ref::toLine(g, p);
        mapping.take(uDistance(g, l.x, cpu.x), tolerance.u, at(p));
        mapping.take(std::fabs(l.y - cpu.y), tolerance.v, at(p));
        const float radius = distance(p, {g.aspect * 0.5f, 0.5f});
        roundTrip.take(distance({gpu[i].z, gpu[i].w}, p), tolerance.screen(radius), at(p));
      }
      report(what + " toLine", mapping);
      report(what + " round trip", roundTrip);
    }
  }
}

TEST_F(GeomGlsl, LinePositionsMapToScreenAndBack) {
  const Output output = kOutputs[0];
  for (int geo = 0; geo < 4; ++geo) {
    const Geometry g = ref::geometryFor(geo, aspectOf(output));
    const Tolerance tolerance = toleranceFor(g);
    SCOPED_TRACE(kFamilies[geo]);
    // A grid over the axis rectangle; circles keep off the seam (u = 0 and uULen are the
    // same ray) and off the centre, where the angle is undefined.
    std::vector<V4> in;
    for (int j = 0; j <= 12; ++j) {
      for (int i = 0; i <= 20; ++i) {
        float u = g.uLen * static_cast<float>(i) / 20.0f;
        float v = g.vLen * static_cast<float>(j) / 12.0f;
        if (geo == 3) {
          u = g.uLen * (0.01f + 0.98f * static_cast<float>(i) / 20.0f);
          v = g.vLen * (0.05f + 0.95f * static_cast<float>(j) / 12.0f);
        }
        in.push_back({u, v, u, v});
      }
    }
    const std::vector<V4> gpu =
        gpu::evaluate("vec4(toScreen(a.xy), toLine(toScreen(a.xy)))", in, {}, g);
    ASSERT_EQ(gpu.size(), in.size());
    Worst mapping, roundTrip;
    for (size_t i = 0; i < in.size(); ++i) {
      const V2 l = {in[i].x, in[i].y};
      const float radius = geo == 3 ? l.y : 0.0f;
      mapping.take(distance({gpu[i].x, gpu[i].y}, ref::toScreen(g, l)), tolerance.screen(radius),
                   at(l));
      roundTrip.take(uDistance(g, gpu[i].z, l.x), tolerance.u, at(l));
      roundTrip.take(std::fabs(gpu[i].w - l.y), tolerance.v, at(l));
    }
    report(std::string(kFamilies[geo]) + " toScreen", mapping);
    report(std::string(kFamilies[geo]) + " line round trip", roundTrip);
  }
}

TEST_F(GeomGlsl, CornersAndCentresLandOnTheRectangle) {
  const Output output = kOutputs[0];
  const float a = aspectOf(output);
  struct Landmark {
    int geo;
    const char* what;
    V2 p;
    // Expected line position; NAN leaves a component unchecked.
    V2 expected;
  };
  const Geometry diagonal = ref::geometryFor(2, a), circles = ref::geometryFor(3, a);
  const V2 centre = {a * 0.5f, 0.5f};
  const std::vector<Landmark> landmarks = {
      {0, "horizontal upper-right corner", {a, 1}, {a, 1}},
      {0, "horizontal point", {0.3f, 0.7f}, {0.3f, 0.7f}},
      {1, "vertical upper-right corner", {a, 1}, {1, a}},
      {1, "vertical point", {0.3f, 0.7f}, {0.7f, 0.3f}},
      {2, "diagonal lower-left corner", {0, 0}, {0, NAN}},
      {2, "diagonal upper-right corner", {a, 1}, {diagonal.uLen, NAN}},
      {2, "diagonal lower-right corner", {a, 0}, {NAN, 0}},
      {2, "diagonal upper-left corner", {0, 1}, {NAN, diagonal.vLen}},
      {2, "diagonal centre", centre, {diagonal.uLen * 0.5f, diagonal.vLen * 0.5f}},
      {3, "circles lower-left corner", {0, 0}, {NAN, circles.vLen}},
      {3, "circles upper-right corner", {a, 1}, {NAN, circles.vLen}},
      {3, "circles lower-right corner", {a, 0}, {NAN, circles.vLen}},
      {3, "circles upper-left corner", {0, 1}, {NAN, circles.vLen}},
      {3, "circles right of the centre", {centre.x + 0.4f, 0.5f}, {circles.uLen * 0.5f, 0.4f}},
      {3, "circles above the centre", {centre.x, 0.9f}, {circles.uLen * 0.75f, 0.4f}},
      {3, "circles below the centre", {centre.x, 0.1f}, {circles.uLen * 0.25f, 0.4f}},
  };
  for (const Landmark& m : landmarks) {
    SCOPED_TRACE(m.what);
    const Geometry g = ref::geometryFor(m.geo, a);
    const std::vector<V4> gpu =
        gpu::evaluate("vec4(toLine(a.xy), 0.0, 0.0)", {{m.p.x, m.p.y, 0, 0}}, {}, g);
    ASSERT_EQ(gpu.size(), 1u);
    const Tolerance tolerance = toleranceFor(g);
    if (!std::isnan(m.expected.x)) {
      EXPECT_NEAR(gpu[0].x, m.expected.x, tolerance.u);
    }
    if (!std::isnan(m.expected.y)) {
      EXPECT_NEAR(gpu[0].y, m.expected.y, tolerance.v);
    }
  }
}

TEST_F(GeomGlsl, CircleSeamCentreAndPeriod) {
  const float a = aspectOf(kOutputs[0]);
  const Geometry g = ref::geometryFor(3, a);
  const Tolerance tolerance = toleranceFor(g);
  const V2 centre = {a * 0.5f, 0.5f};
  // Just above and just below the ray to the left, and the centre itself.
  const std::vector<V4> points = {{centre.x - 0.4f, 0.5f + 1e-4f, 0, 0},
                                  {centre.x - 0.4f, 0.5f - 1e-4f, 0, 0},
                                  {centre.x, centre.y, 0, 0}};
  const std::vector<V4> seam = gpu::evaluate("vec4(toLine(a.xy), 0.0, 0.0)", points, {}, g);
  ASSERT_EQ(seam.size(), points.size());
  EXPECT_GT(seam[0].x, g.uLen * 0.999f);
  EXPECT_LE(seam[0].x, g.uLen);
  EXPECT_GE(seam[1].x, 0.0f);
  EXPECT_LT(seam[1].x, g.uLen * 0.001f);
  EXPECT_NEAR(seam[0].y, 0.4f, tolerance.v);
  EXPECT_NEAR(seam[1].y, 0.4f, tolerance.v);
  // The centre: radius 0 and some angle on the axis, never NaN.
  EXPECT_EQ(seam[2].y, 0.0f);
  EXPECT_GE(seam[2].x, 0.0f);
  EXPECT_LE(seam[2].x, g.uLen);

  // toScreen repeats every uULen; u = uULen + 0.1 is the point of u = 0.1.
  std::vector<V4> turns = {{0.1f, 0.3f, 0, 0}};
  for (int i = 0; i < 40; ++i) {
    turns.push_back({g.uLen * static_cast<float>(i) / 40.0f, g.vLen * 0.8f, 0, 0});
  }
  std::vector<V4> nextTurn;
  for (const V4& t : turns) nextTurn.push_back({t.x + g.uLen, t.y, 0, 0});
  const std::vector<V4> here =
      gpu::evaluate("vec4(toScreen(a.xy), toScreen(b.xy))", turns, nextTurn, g);
  ASSERT_EQ(here.size(), turns.size());
  Worst period;
  for (size_t i = 0; i < turns.size(); ++i) {
    // Both points carry their own rounding, and u + uULen has fewer bits left for u.
    period.take(distance({here[i].x, here[i].y}, {here[i].z, here[i].w}),
                2.0f * tolerance.screen(turns[i].y), "u = " + std::to_string(turns[i].x));
  }
  report("circles one turn further", period);

  // A negative v lands on the other side of the centre: toLine answers (u +- uULen/2, -v).
  // (u = uULen / 2 would land on the seam and is left out.)
  std::vector<V4> negative;
  for (int i = 1; i < 20; ++i) {
    if (i != 10) negative.push_back({g.uLen * static_cast<float>(i) / 20.0f, -0.3f, 0, 0});
  }
  const std::vector<V4> opposite =
      gpu::evaluate("vec4(toLine(toScreen(a.xy)), 0.0, 0.0)", negative, {}, g);
  ASSERT_EQ(opposite.size(), negative.size());
  for (size_t i = 0; i < negative.size(); ++i) {
    const float u = negative[i].x;
    const float expectedU = u < g.uLen * 0.5f ? u + g.uLen * 0.5f : u - g.uLen * 0.5f;
    EXPECT_NEAR(opposite[i].x, expectedU, tolerance.u) << "u = " << u;
    EXPECT_NEAR(opposite[i].y, 0.3f, tolerance.v) << "u = " << u;
  }
}

TEST_F(GeomGlsl, UnknownFamilyNumbersMapAsHorizontal) {
  const float a = aspectOf(kOutputs[0]);
  std::vector<V4> in;
  for (int i = 0; i < 128; ++i) {
    const float s = static_cast<float>(i) / 127.0f;
    in.push_back({s * a, 1.0f - s * s, s * 2.5f - 0.3f, s * 0.7f + 0.1f});
  }
  auto run = [&](int geo) {
    Geometry g = ref::geometryFor(0, a);
    g.geo = geo;
    return gpu::evaluate("vec4(toLine(a.xy), toScreen(a.zw))", in, {}, g);
  };
  const std::vector<V4> horizontal = run(0);
  ASSERT_EQ(horizontal.size(), in.size());
  EXPECT_EQ(std::memcmp(horizontal.data(), in.data(), in.size() * sizeof(V4)), 0);
  for (const int geo : {4, -1, 100}) {
    SCOPED_TRACE("uGeo " + std::to_string(geo));
    const std::vector<V4> other = run(geo);
    ASSERT_EQ(other.size(), in.size());
    EXPECT_EQ(std::memcmp(other.data(), horizontal.data(), in.size() * sizeof(V4)), 0);
  }
  // The other families do move points, so the equality above is not vacuous.
  const Geometry circles = ref::geometryFor(3, a);
  const std::vector<V4> moved =
      gpu::evaluate("vec4(toLine(a.xy), toScreen(a.zw))", in, {}, circles);
  ASSERT_EQ(moved.size(), in.size());
  EXPECT_NE(std::memcmp(moved.data(), horizontal.data(), in.size() * sizeof(V4)), 0);
}

}  // namespace
