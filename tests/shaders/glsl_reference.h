#pragma once
// A CPU transcription of the common GLSL library and of the line-space geometry, in
// 32-bit float arithmetic, written from the formulas rather than from the GLSL text.
// The GPU tests compare the shaders against it; the effect's reference renderer
// (tests/effect) computes its shared functions with it.

namespace ref {

struct V2 {
  float x, y;
};
struct V3 {
  float x, y, z;
};
struct V4 {
  float x, y, z, w;
};

// The constants of the sine-free hashes. Tests build altered sets to prove that a wrong
// constant or component order would not pass as rounding noise.
struct HashKeys {
  float scale = 0.1031f;                    // hash11, hash12, hash13
  V3 scale3 = {0.1031f, 0.1030f, 0.0973f};  // hash22, hash32
  float add = 33.33f;                       // hash12, hash22, hash32
  float add13 = 31.32f;                     // hash13
  bool hash32SwapsXY = true;                // hash32 mixes (y, x, z), not (y, z, x)
};
inline const HashKeys kHashKeys{};

float fract(float x);
float mix(float x, float y, float w);
float smoothstep(float e0, float e1, float x);

float hash11(float p, const HashKeys& k = kHashKeys);
float hash12(V2 p, const HashKeys& k = kHashKeys);
V2 hash22(V2 p, const HashKeys& k = kHashKeys);
V3 hash32(V2 p, const HashKeys& k = kHashKeys);
float hash13(V3 p, const HashKeys& k = kHashKeys);

float vnoise(V2 p);
float vnoise3(V3 p);
float gnoise(V2 p);
float fbm(V2 p, int octaves);
float fbm3(V3 p, int octaves);
V2 curl2(V2 p, float t);

float luma(V3 c);
V3 rgb2hsv(V3 c);
V3 hsv2rgb(V3 c);
V4 unpremul(V4 c);
V4 premul(V4 c);
V4 over(V4 a, V4 b);
float median3(V3 v);
V3 screenBlend(V3 a, V3 b);
float matteOf(V4 pm, int mode, float thr, float soft);
V3 despill(V3 c, int mode);

// Line-space geometry: the family and the axis lengths the effect sets as uniforms.
struct Geometry {
  int geo = 0;
  float aspect = 1.0f;  // uAspect.x; uAspect.y is 1
  float uLen = 1.0f;
  float vLen = 1.0f;
};
// The axis lengths the effect supplies for a family at an output aspect.
Geometry geometryFor(int geo, float aspect);
V2 toLine(const Geometry& g, V2 p);
V2 toScreen(const Geometry& g, V2 l);

}  // namespace ref
