#pragma once
// A CPU transcription of the whole Quivrant effect: style settings, grid size, uniforms,
// the sample pass into half-precision grids and the draw pass, in 32-bit float arithmetic
// as the shaders compute it. Picture tests compare the built plug-in with it.

#include <cstdint>
#include <vector>

namespace ref {

// ---- small GLSL-like vectors ----
struct vec2 {
  float x = 0.0f, y = 0.0f;
};
struct vec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};
struct vec4 {
  float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
};

// ---- parameters, by host index, in their own units ----
enum ParamIndex {
  kStyle,
  kLines,
  kWaveAmount,
  kWaveSize,
  kWaveSpeed,
  kBrightPush,
  kThickness,
  kDotSpacing,
  kThreshold,
  kGamma,
  kColorMode,
  kColorARed,
  kColorAGreen,
  kColorABlue,
  kColorBRed,
  kColorBGreen,
  kColorBBlue,
  kBackground,
  kGlow,
  kTwinkle,
  kMix,
  kParamCount
};

enum Style {
  kDotWaves,
  kLineWaves,
  kNeonLines,
  kRidgeLines,
  kDashWaves,
  kVerticalWaves,
  kDiagonalWaves,
  kCircleWaves,
  kLedDots,
  kGlitchScan,
  kStyleCount
};

// The plug-in's defaults, index by index.
struct Params {
  float value[kParamCount] = {0.0f,  150.0f, 0.9f, 1.0f, 0.35f, 0.5f, 0.9f,
                              1.0f,  0.05f,  1.0f, 1.0f, 1.0f,  0.36f, 0.75f,
                              0.2f,  0.95f,  1.0f, 0.0f, 0.15f, 0.35f, 1.0f};
  float& operator[](int index) { return value[index]; }
  float operator[](int index) const { return value[index]; }
};

// What the style and the parameters make of one frame.
struct StyleSettings {
  int family = 0;     // 0 horizontal, 1 vertical, 2 diagonal, 3 circles
  int mark = 0;       // 0 lines, 1 dots, 2 dashes
  int dotLayout = 0;  // 1 when the mark is dots
  float uLength = 1.0f, vLength = 1.0f;
  float amplitude = 0.0f, push = 0.0f, thickness = 0.0f, glitch = 0.0f, glow = 0.0f;
};
StyleSettings styleSettings(const Params& params, float aspect);

// Every uniform of both passes, plus the grid size and reach they come from.
struct Uniforms {
  StyleSettings style;
  int nx = 4, nl = 4;  // grid size
  int reach = 1;       // uK
  float aspect = 1.0f;
  float maxU = 1.0f, maxV = 1.0f;
  float lines = 150.0f;
  float dotStep = 0.0f;     // uDS, in picture heights
  float dotSpacing = 1.0f;  // uDotSpacing, in line spacings
  float time = 0.0f;
  float scale = 1.0f, speed = 0.0f, gamma = 1.0f;
  float outWidth = 1.0f, outHeight = 1.0f;
  float threshold = 0.0f;
  int colorMode = 0, background = 0;
  vec3 colorA, colorB;
  float twinkle = 0.0f, mix = 1.0f;
};
Uniforms deriveUniforms(const Params& params, int outputWidth, int outputHeight, float maxU,
                        float maxV, double time);

// ---- textures ----
// RGBA floats, bottom row first, sampled like a GL texture with LINEAR filtering and
// CLAMP_TO_EDGE wrapping: texel centres at (i + 0.5) / size, neighbours outside the
// texture repeat its edge.
struct Texture {
  int width = 0, height = 0;
  std::vector<float> rgba;
  // An RGBA8 texture (every value a whole number of 255ths). llvmpipe blends those in
  // 8-bit fixed point (measured): the position is rounded to 1/256 of a texel and each
  // blend, along x and then along y, to a whole 8-bit value. Float textures blend in float.
  bool unorm8 = false;
  vec4 texel(int x, int y) const;
  vec4 sample(vec2 coord) const;
};
// An RGBA8 texture as GL holds it: each byte becomes byte / 255; unorm8 is set.
Texture textureFromRgba8(const std::uint8_t* rgba, int width, int height);

// The host's input: a premultiplied picture in the lower-left part of a larger texture.
struct InputPicture {
  Texture texture;
  int width = 0, height = 0;  // the used part
  float maxU() const { return float(width) / float(texture.width); }
  float maxV() const { return float(height) / float(texture.height); }
};

// The two grids of the sample pass, as RGBA16F / RG16F store them (every value rounded to
// half precision, below; the displacement grid reads back as (d, L, 0, 1)).
struct Grids {
  Texture color;
  Texture displacement;
};

// How a GPU rounds a float that it stores in a half-float target. GL leaves the choice to
// the implementation: Mesa's llvmpipe cuts towards zero (measured: 1 + 0.75 / 1024 is
// stored as 1, 9.123456 as 9.1171875); many GPUs round to the nearest, ties to even.
enum class HalfRounding { NearestEven, TowardZero };
float roundToHalf(float value, HalfRounding rounding = HalfRounding::NearestEven);

// ---- the passes ----
Grids samplePass(const InputPicture& input, const Uniforms& u, HalfRounding rounding);
// One frame into an output of outWidth x outHeight: premultiplied RGBA, bottom row first.
Texture drawPass(const InputPicture& input, const Grids& grids, const Uniforms& u);
// Both passes for one frame, the grids stored as llvmpipe stores them unless said
// otherwise; `grids` receives the grids when not null.
Texture render(const InputPicture& input, const Params& params, int outputWidth,
               int outputHeight, double time, Grids* grids = nullptr,
               HalfRounding rounding = HalfRounding::TowardZero);
// As an RGBA8 framebuffer stores the output: clamped to [0, 1], rounded to nearest.
std::vector<std::uint8_t> toRgba8(const Texture& image);

// ---- the shared GLSL functions that the passes call, computed by glsl_reference.h ----
float hash12(vec2 p);
vec2 hash22(vec2 p);
float gnoise(vec2 p);
float luma(vec3 c);
vec3 hsv2rgb(vec3 c);
vec4 unpremul(vec4 c);
vec2 toLine(vec2 p, const Uniforms& u);
vec2 toScreen(vec2 l, const Uniforms& u);

}  // namespace ref
