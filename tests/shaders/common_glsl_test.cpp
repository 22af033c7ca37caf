// The common GLSL library on the GPU against its CPU transcription.
//
// The hashes fract(dot(...) * big) come out slightly different on the GPU, which rounds
// inside dot() its own way: a few units in the last place of a product of up to 2^15, so up
// to 2^-7 after fract(). Hash results are compared on the circle (0.999 and 0.001 are
// 0.002 apart). The noises blend hashes, so a hash that wraps on one side and not on the
// other would move a noise value by a large amount; the noise cases are therefore drawn
// where every hash that feeds them is clear of the wrap, and there the noise tolerances
// follow from the hash tolerance. Everything without a hash is compared much more tightly.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/shaders/gpu_harness.h"
#include "tests/shaders/glsl_reference.h"

namespace {

using ref::V2;
using ref::V3;
using ref::V4;

// Largest hash difference measured on llvmpipe over 1.2 million inputs (|p| from 2 to
// 20000) is 2^-7 = 0.0078125: two units in the last place of a product near 2^15.
constexpr float kHashTolerance = 0.008f;
// Noise cases keep every feeding hash this far from 0 and 1: beyond any hash difference.
constexpr float kWrapMargin = 0.01f;
// Functions without hashes: two units in the last place near 1. Measured: luma 1.2e-7 (one
// unit, from the rounding inside dot), every other colour and alpha function exact.
constexpr float kColourTolerance = 2.5e-7f;
// matteOf measured 1.8e-7; its ramp is only 1e-4 wide when soft is 0, which multiplies a
// rounding difference in luma by up to 1.5e4, so it gets a little more room.
constexpr float kMatteTolerance = 1e-6f;

// Deterministic uniform numbers in [lo, hi).
struct Numbers {
  unsigned state;
  float next(float lo, float hi) {
    state = state * 1664525u + 1013904223u;
    return lo + (hi - lo) * static_cast<float>(state >> 8) / 16777216.0f;
  }
};

std::vector<V4> randomCases(int count, float lo, float hi, unsigned seed) {
  Numbers numbers{seed};
  std::vector<V4> cases;
  for (int i = 0; i < count; ++i) {
    cases.push_back({numbers.next(lo, hi), numbers.next(lo, hi), numbers.next(lo, hi),
                     numbers.next(lo, hi)});
  }
  return cases;
}

// Cases from `randomCases` for which `keep` holds, `count` of them.
std::vector<V4> selectedCases(int count, float lo, float hi, unsigned seed,
                              const std::function<bool(const V4&)>& keep) {
  Numbers numbers{seed};
  std::vector<V4> cases;
  for (int tries = 0; tries < count * 50 && static_cast<int>(cases.size()) < count; ++tries) {
    const V4 c = {numbers.next(lo, hi), numbers.next(lo, hi), numbers.next(lo, hi),
                  numbers.next(lo, hi)};
    if (keep(c)) cases.push_back(c);
  }
  EXPECT_EQ(static_cast<int>(cases.size()), count) << "too few cases pass the selection";
  return cases;
}

float circularDistance(float a, float b) {
  const float d = std::fabs(a - b);
  return std::min(d, 1.0f - d);
}

float component(const V4& v, int i) {
  const float c[4] = {v.x, v.y, v.z, v.w};
  return c[i];
}

// Largest difference between GPU results and reference results over the first `width`
// components; circular for hash results.
float largestDifference(const std::vector<V4>& gpu, const std::vector<V4>& cpu, int width,
                        bool circular = false) {
  EXPECT_EQ(gpu.size(), cpu.size());
  float largest = 0.0f;
  for (size_t i = 0; i < std::min(gpu.size(), cpu.size()); ++i) {
    for (int k = 0; k < width; ++k) {
      const float a = component(gpu[i], k), b = component(cpu[i], k);
      const float d = circular ? circularDistance(a, b) : std::fabs(a - b);
      largest = std::isnan(d) ? INFINITY : std::max(largest, d);
    }
  }
  return largest;
}

bool sameBits(const std::vector<V4>& a, const std::vector<V4>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(V4)) == 0;
}

std::vector<V4> reference(const std::vector<V4>& in, const std::function<V4(const V4&)>& f) {
  std::vector<V4> out;
  for (const V4& c : in) out.push_back(f(c));
  return out;
}

void reportMeasured(const char* what, float difference, float tolerance) {
  std::printf("[ measured ] %-28s largest difference %.3g (tolerance %.3g)\n", what,
              static_cast<double>(difference), static_cast<double>(tolerance));
}

// ---- where the noises are safe to compare: no feeding hash near its wrap ----

bool clearOfWrap(float h) { return h > kWrapMargin && h < 1.0f - kWrapMargin; }
// floor() agrees on both sides unless a point computed on the GPU lies next to a whole number.
bool clearOfLattice(float x) {
  const float f = ref::fract(x);
  return f > 1e-3f && f < 1.0f - 1e-3f;
}

bool steadyVnoise(V2 p) {
  if (!clearOfLattice(p.x) || !clearOfLattice(p.y)) return false;
  const float ix = std::floor(p.x), iy = std::floor(p.y);
  for (int o = 0; o < 4; ++o) {
    if (!clearOfWrap(ref::hash12({ix + (o & 1), iy + (o >> 1)}))) return false;
  }
  return true;
}

bool steadyGnoise(V2 p) {
  if (!clearOfLattice(p.x) || !clearOfLattice(p.y)) return false;
  const float ix = std::floor(p.x), iy = std::floor(p.y);
  for (int o = 0; o < 4; ++o) {
    const V2 g = ref::hash22({ix + (o & 1), iy + (o >> 1)});
    if (!clearOfWrap(g.x) || !clearOfWrap(g.y)) return false;
  }
  return true;
}

bool steadyVnoise3(V3 p) {
  if (!clearOfLattice(p.x) || !clearOfLattice(p.y) || !clearOfLattice(p.z)) return false;
  const V3 i = {std::floor(p.x), std::floor(p.y), std::floor(p.z)};
  for (int o = 0; o < 8; ++o) {
    if (!clearOfWrap(ref::hash13({i.x + (o & 1), i.y + ((o >> 1) & 1), i.z + (o >> 2)}))) {
      return false;
    }
  }
  return true;
}

// Octave steps as the fractal sums take them.
bool steadyFbm(V2 p, int octaves) {
  for (int o = 0; o < std::min(octaves, 8); ++o) {
    if (!steadyGnoise(p)) return false;
    p = {p.x * 2.03f + 17.1f, p.y * 2.03f + 9.2f};
  }
  return true;
}

bool steadyFbm3(V3 p, int octaves) {
  for (int o = 0; o < std::min(octaves, 8); ++o) {
    if (!steadyVnoise3(p)) return false;
    p = {p.x * 2.02f + 11.3f, p.y * 2.02f + 5.7f, p.z * 2.02f + 3.1f};
  }
  return true;
}

bool steadyCurl(V2 p, float t) {
  const float e = 0.05f;
  const V2 points[4] = {{p.x, p.y + e}, {p.x, p.y - e}, {p.x + e, p.y}, {p.x - e, p.y}};
  for (const V2& x : points) {
    if (!steadyFbm({x.x + t, x.y + t}, 3)) return false;
  }
  return true;
}

class CommonGlsl : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(gpu::ensureContext(), ""); }
};

// ---- hashes ----

// All five hashes over inputs near the origin, at pixel scale and beyond.
struct HashRun {
  std::vector<V4> in, gpu12, gpu22, gpu32;  // gpu12: (hash12, hash11, hash13, 0)
};

HashRun runHashes(float range, unsigned seed) {
  HashRun run;
  run.in = randomCases(2048, -range, range, seed);
  run.gpu12 = gpu::evaluate("vec4(hash12(a.xy), hash11(a.x), hash13(a.xyz), 0.0)", run.in);
  run.gpu22 = gpu::evaluate("vec4(hash22(a.xy), 0.0, 0.0)", run.in);
  run.gpu32 = gpu::evaluate("vec4(hash32(a.xy), 0.0)", run.in);
  return run;
}

struct HashDifferences {
  float h11 = 0, h12 = 0, h22 = 0, h32 = 0, h13 = 0;
  float largest() const { return std::max({h11, h12, h22, h32, h13}); }
};

HashDifferences compareHashes(const HashRun& run, const ref::HashKeys& keys) {
  HashDifferences d;
  d.h12 = largestDifference(run.gpu12, reference(run.in, [&](const V4& c) {
    return V4{ref::hash12({c.x, c.y}, keys), 0, 0, 0};
  }), 1, true);
  const std::vector<V4> h11 = reference(run.in, [&](const V4& c) {
    return V4{0, ref::hash11(c.x, keys), 0, 0};
  });
  const std::vector<V4> h13 = reference(run.in, [&](const V4& c) {
    return V4{0, 0, ref::hash13({c.x, c.y, c.z}, keys), 0};
  });
  for (size_t i = 0; i < run.in.size() && i < run.gpu12.size(); ++i) {
    d.h11 = std::max(d.h11, circularDistance(run.gpu12[i].y, h11[i].y));
    d.h13 = std::max(d.h13, circularDistance(run.gpu12[i].z, h13[i].z));
  }
  d.h22 = largestDifference(run.gpu22, reference(run.in, [&](const V4& c) {
    const V2 h = ref::hash22({c.x, c.y}, keys);
    return V4{h.x, h.y, 0, 0};
  }), 2, true);
  d.h32 = largestDifference(run.gpu32, reference(run.in, [&](const V4& c) {
    const V3 h = ref::hash32({c.x, c.y}, keys);
    return V4{h.x, h.y, h.z, 0};
  }), 3, true);
  return d;
}

TEST_F(CommonGlsl, HashesMatchTheReferenceWithinRounding) {
  for (const float range : {10.0f, 300.0f, 4000.0f}) {
    SCOPED_TRACE("inputs within +-" + std::to_string(range));
    const HashRun run = runHashes(range, 7u + static_cast<unsigned>(range));
    ASSERT_EQ(run.gpu12.size(), run.in.size());
    ASSERT_EQ(run.gpu22.size(), run.in.size());
    ASSERT_EQ(run.gpu32.size(), run.in.size());
    const HashDifferences d = compareHashes(run, ref::kHashKeys);
    reportMeasured("hash11", d.h11, kHashTolerance);
    reportMeasured("hash12", d.h12, kHashTolerance);
    reportMeasured("hash22", d.h22, kHashTolerance);
    reportMeasured("hash32", d.h32, kHashTolerance);
    reportMeasured("hash13", d.h13, kHashTolerance);
    EXPECT_LE(d.largest(), kHashTolerance);
    // Every result lies in [0, 1).
    for (const auto* results : {&run.gpu12, &run.gpu22, &run.gpu32}) {
      for (const V4& r : *results) {
        for (int k = 0; k < 4; ++k) {
          ASSERT_GE(component(r, k), 0.0f);
          ASSERT_LT(component(r, k), 1.0f);
        }
      }
    }
  }
}

// The tolerance is tight enough that one wrong digit in a constant, or hash22's component
// order in hash32, shows.
TEST_F(CommonGlsl, HashToleranceRejectsAWrongConstantOrOrder) {
  const HashRun run = runHashes(300.0f, 99u);
  ASSERT_EQ(run.gpu32.size(), run.in.size());
  struct Mutant {
    const char* what;
    ref::HashKeys keys;
    float HashDifferences::*affected;
  };
  std::vector<Mutant> mutants;
  auto add = [&](const char* what, float HashDifferences::*affected, auto change) {
    ref::HashKeys keys;
    change(keys);
    mutants.push_back({what, keys, affected});
  };
  using Keys = ref::HashKeys;
  using D = HashDifferences;
  add("0.1031 -> 0.1032 (hash11)", &D::h11, [](Keys& k) { k.scale = 0.1032f; });
  add("0.1031 -> 0.1032 (hash12)", &D::h12, [](Keys& k) { k.scale = 0.1032f; });
  add("0.1031 -> 0.1032 (hash13)", &D::h13, [](Keys& k) { k.scale = 0.1032f; });
  add("33.33 -> 33.34 (hash11)", &D::h11, [](Keys& k) { k.add = 33.34f; });
  add("33.33 -> 33.34 (hash12)", &D::h12, [](Keys& k) { k.add = 33.34f; });
  add("33.33 -> 33.34 (hash22)", &D::h22, [](Keys& k) { k.add = 33.34f; });
  add("33.33 -> 33.34 (hash32)", &D::h32, [](Keys& k) { k.add = 33.34f; });
  add("31.32 -> 31.33 (hash13)", &D::h13, [](Keys& k) { k.add13 = 31.33f; });
  add("0.1031 -> 0.1032 (hash22 x)", &D::h22, [](Keys& k) { k.scale3.x = 0.1032f; });
  add("0.1030 -> 0.1031 (hash22 y)", &D::h22, [](Keys& k) { k.scale3.y = 0.1031f; });
  add("0.0973 -> 0.0974 (hash32 z)", &D::h32, [](Keys& k) { k.scale3.z = 0.0974f; });
  add("hash32 mixing y, z, x", &D::h32, [](Keys& k) { k.hash32SwapsXY = false; });
  for (const Mutant& m : mutants) {
    const HashDifferences d = compareHashes(run, m.keys);
    EXPECT_GT(d.*m.affected, 10.0f * kHashTolerance) << m.what;
  }
}

TEST_F(CommonGlsl, HashesAreStateless) {
  // The same input twice in one draw, and the same table in two draws: identical bits.
  const std::vector<V4> once = randomCases(256, -500.0f, 500.0f, 5u);
  std::vector<V4> in = once;
  in.insert(in.end(), once.begin(), once.end());
  const std::string all =
      "vec4(hash12(a.xy), hash11(a.x) + hash13(a.xyz), hash22(a.xy).y + hash32(a.xy).z, "
      "hash32(a.xy).x)";
  const std::vector<V4> first = gpu::evaluate(all, in);
  const std::vector<V4> second = gpu::evaluate(all, in);
  ASSERT_EQ(first.size(), in.size());
  EXPECT_TRUE(sameBits(first, second));
  const std::vector<V4> firstHalf(first.begin(), first.begin() + 256);
  const std::vector<V4> secondHalf(first.begin() + 256, first.end());
  EXPECT_TRUE(sameBits(firstHalf, secondHalf));
}

// ---- noises ----

TEST_F(CommonGlsl, NoisesMatchTheReference) {
  struct Case {
    const char* what;
    std::string expression;
    std::function<bool(const V4&)> steady;
    std::function<float(const V4&)> cpu;
    float tolerance;
  };
  // Largest differences measured over 16384 steady cases at |p| up to 5, 60 and 1000:
  // vnoise 0.0076, vnoise3 0.0047, gnoise 0.0057, fbm 0.0031, fbm3 0.0049, curl2 0.0117.
  // vnoise and vnoise3 blend hashes with weights summing to 1, so the hash tolerance bounds
  // them; fbm halves its noise's difference; curl2 divides differences by 0.1.
  const std::vector<Case> cases = {
      {"vnoise", "vec4(vnoise(a.xy))", [](const V4& c) { return steadyVnoise({c.x, c.y}); },
       [](const V4& c) { return ref::vnoise({c.x, c.y}); }, kHashTolerance},
      {"vnoise3", "vec4(vnoise3(a.xyz))",
       [](const V4& c) { return steadyVnoise3({c.x, c.y, c.z}); },
       [](const V4& c) { return ref::vnoise3({c.x, c.y, c.z}); }, kHashTolerance},
      {"gnoise", "vec4(gnoise(a.xy))", [](const V4& c) { return steadyGnoise({c.x, c.y}); },
       [](const V4& c) { return ref::gnoise({c.x, c.y}); }, kHashTolerance},
      {"fbm 1 octave", "vec4(fbm(a.xy, 1))",
       [](const V4& c) { return steadyFbm({c.x, c.y}, 1); },
       [](const V4& c) { return ref::fbm({c.x, c.y}, 1); }, kHashTolerance / 2},
      {"fbm 5 octaves", "vec4(fbm(a.xy, 5))",
       [](const V4& c) { return steadyFbm({c.x, c.y}, 5); },
       [](const V4& c) { return ref::fbm({c.x, c.y}, 5); }, kHashTolerance / 2},
      {"fbm 8 octaves", "vec4(fbm(a.xy, 8))",
       [](const V4& c) { return steadyFbm({c.x, c.y}, 8); },
       [](const V4& c) { return ref::fbm({c.x, c.y}, 8); }, kHashTolerance / 2},
      {"fbm3 4 octaves", "vec4(fbm3(a.xyz, 4))",
       [](const V4& c) { return steadyFbm3({c.x, c.y, c.z}, 4); },
       [](const V4& c) { return ref::fbm3({c.x, c.y, c.z}, 4); }, kHashTolerance},
      {"curl2 x", "vec4(curl2(a.xy, a.w).x)",
       [](const V4& c) { return steadyCurl({c.x, c.y}, c.w); },
       [](const V4& c) { return ref::curl2({c.x, c.y}, c.w).x; }, 2 * kHashTolerance},
      {"curl2 y", "vec4(curl2(a.xy, a.w).y)",
       [](const V4& c) { return steadyCurl({c.x, c.y}, c.w); },
       [](const V4& c) { return ref::curl2({c.x, c.y}, c.w).y; }, 2 * kHashTolerance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<V4> in = selectedCases(512, -60.0f, 60.0f, 3u, c.steady);
    const std::vector<V4> gpu = gpu::evaluate(c.expression, in);
    ASSERT_EQ(gpu.size(), in.size());
    const float d = largestDifference(gpu, reference(in, [&](const V4& x) {
      return V4{c.cpu(x), 0, 0, 0};
    }), 1);
    reportMeasured(c.what, d, c.tolerance);
    EXPECT_LE(d, c.tolerance);
  }
}

TEST_F(CommonGlsl, NoiseLatticeAndOctaveLimits) {
  std::vector<V4> lattice;
  for (int y = -6; y <= 6; ++y) {
    for (int x = -20; x <= 20; x += 3) {
      lattice.push_back({static_cast<float>(x), static_cast<float>(y), 0, 0});
    }
  }
  lattice.push_back({1000.0f, -777.0f, 0, 0});
  const std::vector<V4> onLattice =
      gpu::evaluate("vec4(gnoise(a.xy), vnoise(a.xy), hash12(a.xy), 0.0)", lattice);
  ASSERT_EQ(onLattice.size(), lattice.size());
  for (size_t i = 0; i < lattice.size(); ++i) {
    EXPECT_EQ(onLattice[i].x, 0.0f) << "gnoise at (" << lattice[i].x << ", " << lattice[i].y << ")";
    EXPECT_EQ(onLattice[i].y, onLattice[i].z) << "vnoise vs hash12 at (" << lattice[i].x << ", "
                                              << lattice[i].y << ")";
  }

  const std::vector<V4> in = randomCases(256, -40.0f, 40.0f, 21u);
  const std::vector<V4> none =
      gpu::evaluate("vec4(fbm(a.xy, 0), fbm(a.xy, -3), fbm3(a.xyz, 0), fbm3(a.xyz, -1))", in);
  ASSERT_EQ(none.size(), in.size());
  for (const V4& r : none) {
    EXPECT_EQ(r.x, 0.0f);
    EXPECT_EQ(r.y, 0.0f);
    EXPECT_EQ(r.z, 0.0f);
    EXPECT_EQ(r.w, 0.0f);
  }
  // Twelve octaves ask for more than there are: exactly the eight-octave sum.
  const std::vector<V4> capped =
      gpu::evaluate("vec4(fbm(a.xy, 12), fbm(a.xy, 8), fbm3(a.xyz, 12), fbm3(a.xyz, 8))", in);
  ASSERT_EQ(capped.size(), in.size());
  for (const V4& r : capped) {
    EXPECT_EQ(r.x, r.y);
    EXPECT_EQ(r.z, r.w);
  }
  // And fewer octaves are a different sum, so the comparison above means something.
  const std::vector<V4> seven = gpu::evaluate("vec4(fbm(a.xy, 7), fbm3(a.xyz, 7), 0.0, 0.0)", in);
  ASSERT_EQ(seven.size(), in.size());
  int differing = 0;
  for (size_t i = 0; i < in.size(); ++i) differing += seven[i].x != capped[i].y;
  EXPECT_GT(differing, 200);
}

// ---- colour ----

TEST_F(CommonGlsl, ColourFunctionsMatchTheReference) {
  std::vector<V4> colours = randomCases(1024, 0.0f, 1.0f, 31u);
  // Greys, primaries, secondaries and ties between channels take the other branches.
  for (const V4 c : {V4{0, 0, 0, 0}, V4{1, 1, 1, 0}, V4{0.5f, 0.5f, 0.5f, 0}, V4{1, 0, 0, 0},
                     V4{0, 1, 0, 0}, V4{0, 0, 1, 0}, V4{1, 1, 0, 0}, V4{0, 1, 1, 0},
                     V4{1, 0, 1, 0}, V4{0.3f, 0.7f, 0.7f, 0}, V4{0.7f, 0.7f, 0.3f, 0},
                     V4{0.7f, 0.3f, 0.7f, 0}}) {
    colours.push_back(c);
  }
  // b: the second colour of screenBlend; b.x * 6 gives hues of up to six turns (a single
  // product, rounded alike on both sides).
  std::vector<V4> other = randomCases(static_cast<int>(colours.size()), 0.0f, 1.0f, 37u);

  struct Case {
    const char* what;
    std::string expression;
    int width;
    std::function<V4(const V4&, const V4&)> cpu;
  };
  const std::vector<Case> cases = {
      {"luma", "vec4(luma(a.rgb))", 1,
       [](const V4& a, const V4&) { return V4{ref::luma({a.x, a.y, a.z}), 0, 0, 0}; }},
      {"rgb2hsv", "vec4(rgb2hsv(a.rgb), 0.0)", 3,
       [](const V4& a, const V4&) {
         const V3 h = ref::rgb2hsv({a.x, a.y, a.z});
         return V4{h.x, h.y, h.z, 0};
       }},
      {"hsv2rgb", "vec4(hsv2rgb(a.xyz), 0.0)", 3,
       [](const V4& a, const V4&) {
         const V3 c = ref::hsv2rgb({a.x, a.y, a.z});
         return V4{c.x, c.y, c.z, 0};
       }},
      {"hsv2rgb of hues beyond a turn", "vec4(hsv2rgb(vec3(b.x * 6.0, a.yz)), 0.0)", 3,
       [](const V4& a, const V4& b) {
         const V3 c = ref::hsv2rgb({b.x * 6.0f, a.y, a.z});
         return V4{c.x, c.y, c.z, 0};
       }},
      {"median3", "vec4(median3(a.xyz))", 1,
       [](const V4& a, const V4&) { return V4{ref::median3({a.x, a.y, a.z}), 0, 0, 0}; }},
      {"screenBlend", "vec4(screenBlend(a.rgb, b.rgb), 0.0)", 3,
       [](const V4& a, const V4& b) {
         const V3 c = ref::screenBlend({a.x, a.y, a.z}, {b.x, b.y, b.z});
         return V4{c.x, c.y, c.z, 0};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<V4> gpu = gpu::evaluate(c.expression, colours, other);
    ASSERT_EQ(gpu.size(), colours.size());
    std::vector<V4> cpu;
    for (size_t i = 0; i < colours.size(); ++i) cpu.push_back(c.cpu(colours[i], other[i]));
    const float d = largestDifference(gpu, cpu, c.width);
    reportMeasured(c.what, d, kColourTolerance);
    EXPECT_LE(d, kColourTolerance);
  }
}

TEST_F(CommonGlsl, ColourFixedPoints) {
  const std::vector<V4> in = {{1, 1, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0},
                              {0, 0, 0, 0}, {0.25f, 0.25f, 0.25f, 0}};
  const std::vector<V4> luma = gpu::evaluate("vec4(luma(a.rgb))", in);
  const std::vector<V4> hsv = gpu::evaluate("vec4(rgb2hsv(a.rgb), 0.0)", in);
  ASSERT_EQ(luma.size(), in.size());
  ASSERT_EQ(hsv.size(), in.size());
  // The weights sum to 1 up to float rounding of the three constants.
  EXPECT_NEAR(luma[0].x, 1.0f, 1.2e-7f);
  const V4 expected[] = {{0, 0, 1, 0},
                         {0, 1, 1, 0},
                         {1.0f / 3.0f, 1, 1, 0},
                         {2.0f / 3.0f, 1, 1, 0},
                         {0, 0, 0, 0},
                         {0, 0, 0.25f, 0}};
  for (size_t i = 0; i < in.size(); ++i) {
    SCOPED_TRACE("rgb2hsv case " + std::to_string(i));
    EXPECT_EQ(hsv[i].x, expected[i].x);
    EXPECT_EQ(hsv[i].y, expected[i].y);
    EXPECT_EQ(hsv[i].z, expected[i].z);
  }

  // Saturation 0 is grey of the value, whatever the hue; a hue and that hue plus a turn
  // give the same colour.
  const std::vector<V4> hues = randomCases(256, 0.0f, 1.0f, 41u);
  const std::vector<V4> grey =
      gpu::evaluate("vec4(hsv2rgb(vec3(a.x * 9.0 - 4.0, 0.0, a.z)), a.z)", hues);
  const std::vector<V4> wrapped = gpu::evaluate(
      "vec4(hsv2rgb(vec3(a.x, a.yz)) - hsv2rgb(vec3(a.x + 1.0, a.yz)), 0.0)", hues);
  ASSERT_EQ(grey.size(), hues.size());
  ASSERT_EQ(wrapped.size(), hues.size());
  for (size_t i = 0; i < hues.size(); ++i) {
    EXPECT_EQ(grey[i].x, grey[i].w);
    EXPECT_EQ(grey[i].y, grey[i].w);
    EXPECT_EQ(grey[i].z, grey[i].w);
    // Hue + 1 loses the low bits of the hue: a few units of 2^-23 after the factor 6.
    EXPECT_LE(std::fabs(wrapped[i].x) + std::fabs(wrapped[i].y) + std::fabs(wrapped[i].z), 3e-6f);
  }
}

// ---- alpha ----

TEST_F(CommonGlsl, AlphaFunctionsMatchTheReference) {
  std::vector<V4> a = randomCases(1024, -0.5f, 2.0f, 51u);
  std::vector<V4> b = randomCases(1024, 0.0f, 1.0f, 53u);
  // Alpha at, just above and below the unpremultiply threshold, at 0 and at 1.
  const float threshold = 1e-5f;
  for (const float alpha : {threshold, std::nextafter(threshold, 1.0f),
                            std::nextafter(threshold, 0.0f), 0.0f, 1.0f, -0.25f}) {
    a.push_back({3e-6f, 5e-6f, 7e-6f, alpha});
    b.push_back({0.2f, 0.4f, 0.6f, 0.8f});
  }
  a.push_back({2.0f, -1.0f, 0.5f, 1.5f});
  b.push_back({0.0f, 0.0f, 0.0f, 0.0f});
  const size_t n = a.size();

  const std::vector<V4> unpremul = gpu::evaluate("unpremul(a)", a, b);
  const std::vector<V4> premul = gpu::evaluate("premul(a)", a, b);
  const std::vector<V4> over = gpu::evaluate("over(premul(a), b)", a, b);
  ASSERT_EQ(unpremul.size(), n);
  ASSERT_EQ(premul.size(), n);
  ASSERT_EQ(over.size(), n);
  const float dUnpremul = largestDifference(unpremul, reference(a, ref::unpremul), 4);
  const float dPremul = largestDifference(premul, reference(a, ref::premul), 4);
  std::vector<V4> overCpu;
  for (size_t i = 0; i < n; ++i) overCpu.push_back(ref::over(ref::premul(a[i]), b[i]));
  const float dOver = largestDifference(over, overCpu, 4);
  reportMeasured("unpremul", dUnpremul, kColourTolerance);
  reportMeasured("premul", dPremul, kColourTolerance);
  reportMeasured("over", dOver, kColourTolerance);
  // unpremul divides; relative to the result's size (up to 2 / 1e-5 for tiny alphas).
  for (size_t i = 0; i < n; ++i) {
    const V4 cpu = ref::unpremul(a[i]);
    for (int k = 0; k < 4; ++k) {
      EXPECT_NEAR(component(unpremul[i], k), component(cpu, k),
                  kColourTolerance * std::max(1.0f, std::fabs(component(cpu, k))))
          << "case " << i;
    }
  }
  EXPECT_LE(dPremul, kColourTolerance);
  EXPECT_LE(dOver, kColourTolerance);

  // Exactly at the threshold is still "no alpha"; one step above divides.
  const size_t at = n - 7;
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(component(unpremul[at], k), 0.0f);
    EXPECT_EQ(component(unpremul[at + 2], k), 0.0f);
  }
  EXPECT_GT(unpremul[at + 1].x, 0.29f);
  const V4 clamped = premul.back();
  EXPECT_EQ(clamped.x, 1.0f);
  EXPECT_EQ(clamped.y, 0.0f);
  EXPECT_EQ(clamped.z, 0.5f);
  EXPECT_EQ(clamped.w, 1.0f);
}

TEST_F(CommonGlsl, MatteAndDespillModes) {
  // Every mode from -1 to 6 against premultiplied pixels, thresholds and softness values.
  std::vector<V4> pixels, settings;  // settings: (mode, thr, soft, 0)
  Numbers numbers{61u};
  for (int mode = -1; mode <= 6; ++mode) {
    for (int i = 0; i < 160; ++i) {
      const float alpha = i % 10 == 0 ? 0.0f : numbers.next(0.0f, 1.0f);
      V4 straight = {numbers.next(0, 1), numbers.next(0, 1), numbers.next(0, 1), alpha};
      if (i % 4 == 1) straight.y = std::max(straight.y, 0.9f);  // greenish
      if (i % 4 == 2) straight.z = std::max(straight.z, 0.9f);  // bluish
      pixels.push_back({straight.x * alpha, straight.y * alpha, straight.z * alpha, alpha});
      const float soft = i % 8 == 3 ? 0.0f : numbers.next(0.0f, 0.3f);
      settings.push_back({static_cast<float>(mode), numbers.next(-0.1f, 0.8f), soft, 0});
    }
  }
  const std::vector<V4> gpu = gpu::evaluate(
      "vec4(matteOf(a, int(b.x), b.y, b.z), despill(a.rgb, int(b.x)))", pixels, settings);
  ASSERT_EQ(gpu.size(), pixels.size());

  float largest = 0.0f;
  for (size_t i = 0; i < pixels.size(); ++i) {
    const int mode = static_cast<int>(settings[i].x);
    const V4& pm = pixels[i];
    SCOPED_TRACE("mode " + std::to_string(mode) + ", case " + std::to_string(i));
    const float matte = ref::matteOf(pm, mode, settings[i].y, settings[i].z);
    largest = std::max(largest, std::fabs(gpu[i].x - matte));
    // Exact cases: the whole picture is 1; alpha only for 0 and unknown modes; nothing of
    // a transparent pixel is subject.
    if (mode == 5) {
      EXPECT_EQ(gpu[i].x, 1.0f);
    } else if (mode >= 1 && mode <= 4) {
      if (pm.w == 0.0f) {
        EXPECT_EQ(gpu[i].x, 0.0f);
      }
    } else {
      EXPECT_EQ(gpu[i].x, pm.w);
    }
    // despill only takes minima and maxima: exact, and the identity outside modes 3 and 4.
    const V3 despilled = ref::despill({pm.x, pm.y, pm.z}, mode);
    EXPECT_EQ(gpu[i].y, despilled.x);
    EXPECT_EQ(gpu[i].z, despilled.y);
    EXPECT_EQ(gpu[i].w, despilled.z);
    if (mode != 3 && mode != 4) {
      EXPECT_EQ(gpu[i].z, pm.y);
      EXPECT_EQ(gpu[i].w, pm.z);
    }
  }
  reportMeasured("matteOf", largest, kMatteTolerance);
  EXPECT_LE(largest, kMatteTolerance);
}

}  // namespace
