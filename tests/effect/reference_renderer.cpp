/*
 * A CPU reference for the effect, computing in float what the plug-in's two GPU passes produce.
 * deriveUniforms turns the parameter array and output size into Uniforms, using styleSettings for
 * the per-style geometry. samplePass then fills two nl x nx grids, one with the blurred input
 * colour and one with displacement and brightness, rounding each value as a half float would store
 * it. drawPass evaluates every output pixel from those grids and the input picture. render runs
 * the steps in that order and can hand back the grids, and Texture::sample imitates GL bilinear
 * filtering, using 8-bit fixed-point steps for textures built from bytes.
 */
#include "reference_renderer.h"

#include <algorithm>
#include <cmath>

#include "tests/shaders/glsl_reference.h"

namespace ref {
namespace {

// ---- vector arithmetic, component by component, in float ----
vec2 operator+(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
vec2 operator-(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
vec2 operator*(vec2 a, vec2 b) { return {a.x * b.x, a.y * b.y}; }
vec2 operator/(vec2 a, vec2 b) { return {a.x / b.x, a.y / b.y}; }
vec2 operator+(vec2 a, float b) { return {a.x + b, a.y + b}; }
vec2 operator/(vec2 a, float b) { return {a.x / b, a.y / b}; }

vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator+(vec3 a, float b) { return {a.x + b, a.y + b, a.z + b}; }
vec3 operator-(vec3 a, float b) { return {a.x - b, a.y - b, a.z - b}; }
vec3 operator*(vec3 a, float b) { return {a.x * b, a.y * b, a.z * b}; }

vec4 operator+(vec4 a, vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
vec4 operator-(vec4 a, vec4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
vec4 operator*(vec4 a, float b) { return {a.x * b, a.y * b, a.z * b, a.w * b}; }
vec4 operator/(vec4 a, float b) { return {a.x / b, a.y / b, a.z / b, a.w / b}; }

vec3 rgbOf(vec4 c) { return {c.x, c.y, c.z}; }
vec4 withAlpha(vec3 c, float a) { return {c.x, c.y, c.z, a}; }

// ---- GLSL built-ins (fract and smoothstep come from glsl_reference.h) ----
vec2 floor2(vec2 v) { return {std::floor(v.x), std::floor(v.y)}; }
float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
vec3 clamp3(vec3 v, float lo, float hi) {
  return {clampf(v.x, lo, hi), clampf(v.y, lo, hi), clampf(v.z, lo, hi)};
}
vec3 mix3(vec3 x, vec3 y, float a) { return x * (1.0f - a) + y * a; }
vec4 mix4(vec4 x, vec4 y, float a) { return x * (1.0f - a) + y * a; }
float dot2(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
float length2(vec2 v) { return std::sqrt(dot2(v, v)); }

// A GL linear interpolation between two texels.
vec4 lerp4(vec4 a, vec4 b, float w) { return a + (b - a) * w; }

}  // namespace

// ---- shared GLSL functions ----
// The formulas live once, in the GLSL tests' transcription (glsl_reference.h), which the
// GPU tests hold against the shaders; these only convert between the two vector types.
namespace {
V2 toV2(vec2 v) { return {v.x, v.y}; }
V3 toV3(vec3 v) { return {v.x, v.y, v.z}; }
vec2 fromV2(V2 v) { return {v.x, v.y}; }
Geometry geometryOf(const Uniforms& u) {
  return {u.style.family, u.aspect, u.style.uLength, u.style.vLength};
}
}  // namespace

float hash12(vec2 p) { return hash12(toV2(p)); }
vec2 hash22(vec2 p) { return fromV2(hash22(toV2(p))); }
float gnoise(vec2 p) { return gnoise(toV2(p)); }
float luma(vec3 c) { return luma(toV3(c)); }
vec3 hsv2rgb(vec3 c) {
  const V3 rgb = hsv2rgb(toV3(c));
  return {rgb.x, rgb.y, rgb.z};
}
vec4 unpremul(vec4 c) {
  const V4 straight = unpremul(V4{c.x, c.y, c.z, c.w});
  return {straight.x, straight.y, straight.z, straight.w};
}
vec2 toLine(vec2 p, const Uniforms& u) { return fromV2(toLine(geometryOf(u), toV2(p))); }
vec2 toScreen(vec2 l, const Uniforms& u) { return fromV2(toScreen(geometryOf(u), toV2(l))); }

// ---- style settings, grid, uniforms ----
StyleSettings styleSettings(const Params& params, float aspect) {
  const float waveAmount = params[kWaveAmount], brightPush = params[kBrightPush];
  const float thickness = params[kThickness], glow = params[kGlow];
  StyleSettings s;
  s.uLength = aspect;
  s.vLength = 1.0f;
  s.amplitude = waveAmount;
  s.push = brightPush;
  s.thickness = thickness;
  s.glow = glow;
  // The style float is rounded to the nearest index, so 2.6 selects style 3. An unknown index
  // keeps the same settings as line waves.
  switch (int(params[kStyle] + 0.5f)) {
    case kDotWaves:
      s.mark = 1;
      break;
    case kLineWaves:
      break;
    case kNeonLines:
      s.thickness = thickness * 0.45f;
      s.glow = std::max(glow, 0.6f);
      break;
    case kRidgeLines:
      s.amplitude = waveAmount * 0.4f;
      s.push = brightPush * 3.0f;
      s.thickness = thickness * 0.35f;
      break;
    case kDashWaves:
      s.mark = 2;
      break;
    case kVerticalWaves:
      s.family = 1;
      s.uLength = 1.0f;
      s.vLength = aspect;
      break;
    case kDiagonalWaves:
      s.family = 2;
      s.mark = 1;
      // uLength and vLength are the extents of line space. For diagonals both are
      // (aspect+1)/sqrt(2), which is 1.414 at aspect 1. For circles, u spans the circumference of
      // the half-diagonal radius and v spans that radius.
      s.uLength = (aspect + 1.0f) * 0.70710677f;
      s.vLength = s.uLength;
      break;
    case kCircleWaves: {
      const float diagonal = std::sqrt(aspect * aspect + 1.0f);
      s.family = 3;
      s.uLength = 3.1415925f * diagonal;
      s.vLength = 0.5f * diagonal;
      break;
    }
    case kLedDots:
      s.mark = 1;
      s.amplitude = 0.0f;
      s.push = 0.0f;
      break;
    case kGlitchScan:
      s.amplitude = waveAmount * 0.3f;
      s.glitch = 1.0f;
      break;
    default:
      break;
  }
  // Only dot marks use the per-dot column layout; dashes still sample evenly along u.
  s.dotLayout = s.mark == 1 ? 1 : 0;
  return s;
}

Uniforms deriveUniforms(const Params& params, int outputWidth, int outputHeight, float maxU,
                        float maxV, double time) {
  Uniforms u;
  // A zero or negative height is treated as 1, so the aspect never divides by zero.
  u.aspect = float(outputWidth) / float(std::max(outputHeight, 1));
  u.style = styleSettings(params, u.aspect);
  u.lines = params[kLines];
  const float spacing = 1.0f / u.lines;
  u.dotSpacing = params[kDotSpacing];
  u.dotStep = u.dotSpacing * spacing;

  // One grid row per line across vLength, so 40 lines at vLength 1 give 40 rows. Dot styles get
  // one column per dot; other styles get three columns per line pitch, so aspect 1.5 with 40 lines
  // gives 180. Both counts are clamped.
  u.nl = std::clamp(int(std::ceil(u.style.vLength * u.lines)), 4, 4096);
  if (u.style.mark == 1)
    u.nx = std::clamp(int(std::ceil(u.style.uLength / u.dotStep)), 4, 4096);
  else
    u.nx = std::clamp(int(std::ceil(u.style.uLength / spacing * 3.0f)), 4, 2048);

  const float glitchReach = u.style.glitch > 0.0f ? 3.0f : 0.0f;
  const float reach =
      std::fabs(u.style.push) + std::fabs(u.style.amplitude) + glitchReach + 0.6f;
  // reach is how many neighbouring lines each pixel checks on either side. It is kept in 1..6
  // because drawPixel's loop only spans -6..6. For example, push 1 and amplitude 0.5 without
  // glitch give ceil(2.1) = 3.
  u.reach = std::max(1, std::min(int(std::ceil(reach)), 6));

  u.maxU = maxU;
  u.maxV = maxV;
  u.time = float(time);
  u.scale = params[kWaveSize];
  u.speed = params[kWaveSpeed];
  u.gamma = params[kGamma];
  u.outWidth = float(outputWidth);
  u.outHeight = float(outputHeight);
  u.threshold = params[kThreshold];
  // Mode floats are rounded to the nearest integer, in the same way as the style.
  u.colorMode = int(params[kColorMode] + 0.5f);
  u.background = int(params[kBackground] + 0.5f);
  u.colorA = {params[kColorARed], params[kColorAGreen], params[kColorABlue]};
  u.colorB = {params[kColorBRed], params[kColorBGreen], params[kColorBBlue]};
  u.twinkle = params[kTwinkle];
  u.mix = params[kMix];
  return u;
}

// ---- textures ----
vec4 Texture::texel(int x, int y) const {
  // Coordinates outside the texture clamp to the edge texel.
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  const float* t = &rgba[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * 4];
  return {t[0], t[1], t[2], t[3]};
}

namespace {
// Divides by 256 rounding towards negative infinity, so -1 gives -1 rather than the truncated 0,
// and -257 gives -2.
int floorDiv256(int value) { return value >= 0 ? value / 256 : -((255 - value) / 256); }

// One 8-bit blend with a weight in 256ths, rounded to the nearest whole value.
int blend8(int a, int b, int weight) { return a + floorDiv256((b - a) * weight + 128); }

int byteOf(const vec4& t, int channel) {
  const float v = channel == 0 ? t.x : channel == 1 ? t.y : channel == 2 ? t.z : t.w;
  return int(std::lround(v * 255.0f));
}
}  // namespace

vec4 Texture::sample(vec2 coord) const {
  // Subtracting half a texel puts texel centres on whole coordinates, so a coordinate exactly at a
  // centre returns that texel unblended.
  const float x = coord.x * float(width) - 0.5f;
  const float y = coord.y * float(height) - 0.5f;
  if (unorm8) {
    // Positions are quantised to 1/256 of a texel and split into an index and a weight, so x=1.25
    // gives fx 320, i 1, wx 64. The two horizontal blends and the vertical blend are each rounded
    // to a whole byte.
    const int fx = int(std::nearbyint(x * 256.0f)), fy = int(std::nearbyint(y * 256.0f));
    const int i = floorDiv256(fx), j = floorDiv256(fy);
    const int wx = fx - i * 256, wy = fy - j * 256;
    const vec4 t00 = texel(i, j), t10 = texel(i + 1, j);
    const vec4 t01 = texel(i, j + 1), t11 = texel(i + 1, j + 1);
    float out[4];
    for (int c = 0; c < 4; ++c) {
      const int bottom = blend8(byteOf(t00, c), byteOf(t10, c), wx);
      const int top = blend8(byteOf(t01, c), byteOf(t11, c), wx);
      out[c] = float(blend8(bottom, top, wy)) / 255.0f;
    }
    return {out[0], out[1], out[2], out[3]};
  }
  // Float textures blend with exact fractional weights and no intermediate rounding.
  const float x0 = std::floor(x), y0 = std::floor(y);
  const float wx = x - x0, wy = y - y0;
  const int i = int(x0), j = int(y0);
  const vec4 bottom = lerp4(texel(i, j), texel(i + 1, j), wx);
  const vec4 top = lerp4(texel(i, j + 1), texel(i + 1, j + 1), wx);
  return lerp4(bottom, top, wy);
}

Texture textureFromRgba8(const std::uint8_t* rgba, int width, int height) {
  Texture t;
  t.width = width;
  t.height = height;
  t.unorm8 = true;
  t.rgba.resize(std::size_t(width) * std::size_t(height) * 4);
  for (std::size_t i = 0; i < t.rgba.size(); ++i) t.rgba[i] = float(rgba[i]) / 255.0f;
  return t;
}

float roundToHalf(float value, HalfRounding rounding) {
  // NaN and infinities are returned unchanged.
  if (!std::isfinite(value)) return value;
  const bool nearest = rounding == HalfRounding::NearestEven;
  // nearbyint rounds to nearest, ties to even, in the default rounding mode.
  auto toWhole = [nearest](float x) { return nearest ? std::nearbyint(x) : std::trunc(x); };
  const float magnitude = std::fabs(value);
  float rounded;
  if (magnitude >= 65520.0f) {
    // Half a step past the largest half (65504) rounds up to infinity; cutting stays there.
    rounded = nearest ? INFINITY : 65504.0f;
  } else if (magnitude < 6.103515625e-05f) {
    rounded = toWhole(magnitude * 16777216.0f) / 16777216.0f;  // subnormal step 2^-24
  } else {
    int exponent = 0;
    std::frexp(magnitude, &exponent);
    // frexp gives magnitude = m·2^exponent with m in [0.5,1), so a half's step at that size is
    // 2^(exponent-11). For example, 3.0 has exponent 2 and step 2^-9.
    const float step = std::ldexp(1.0f, exponent - 11);  // 10 stored significand bits
    rounded = std::min(toWhole(magnitude / step) * step, 65504.0f);
  }
  return std::copysign(rounded, value);
}

// ---- sample pass ----
namespace {
vec4 tap(const InputPicture& input, vec2 p, const Uniforms& u) {
  // Screen x runs from 0 to aspect, so dividing by (aspect,1) gives a unit square. Taps outside it
  // are transparent black, and taps inside are scaled by maxU and maxV before sampling.
  const vec2 uv = p / vec2{u.aspect, 1.0f};
  if (uv.x < 0.0f || uv.y < 0.0f || uv.x > 1.0f || uv.y > 1.0f) return {};
  return input.texture.sample(uv * vec2{u.maxU, u.maxV});
}
}  // namespace

Grids samplePass(const InputPicture& input, const Uniforms& u, HalfRounding rounding) {
  Grids grids;
  for (Texture* t : {&grids.color, &grids.displacement}) {
    t->width = u.nx;
    t->height = u.nl;
    t->rgba.assign(std::size_t(u.nx) * std::size_t(u.nl) * 4, 0.0f);
  }
  const float s = 1.0f / u.lines;
  const float t = u.time * u.speed;
  for (int row = 0; row < u.nl; ++row) {
    for (int column = 0; column < u.nx; ++column) {
      const vec2 cell{float(column), float(row)};
      // Dot layouts space columns one dot step apart; other styles spread nx columns evenly over
      // uLength. Either way, each column samples at its cell centre.
      const float along = u.style.dotLayout == 1
                              ? (cell.x + 0.5f) * u.dotStep
                              : (cell.x + 0.5f) / float(u.nx) * u.style.uLength;
      const vec2 l{along, (cell.y + 0.5f) * s};
      const vec2 p = toScreen(l, u);

      const float r = s * 0.35f;
      // A five-tap cross of radius 0.35 line pitch, with the centre tap counted twice and the
      // total divided by the weight 6.
      const vec4 c = (tap(input, p, u) * 2.0f + tap(input, p + vec2{r, 0.0f}, u) +
                      tap(input, p - vec2{r, 0.0f}, u) + tap(input, p + vec2{0.0f, r}, u) +
                      tap(input, p - vec2{0.0f, r}, u)) /
                     6.0f;
      const vec4 uc = unpremul(c);
      // L is luma raised to gamma and then weighted by alpha. For example, luma 0.25, gamma 2 and
      // alpha 0.5 give 0.03125, and a transparent input gives no brightness.
      const float L = std::pow(clampf(luma(rgbOf(uc)), 0.0f, 1.0f), u.gamma) * uc.w;

      const float n =
          0.7f * gnoise(vec2{l.x * 2.2f / u.scale + t * 0.6f, l.y * 3.0f / u.scale - t * 0.25f}) +
          0.3f * gnoise(vec2{l.x * 5.1f / u.scale - t * 0.9f, l.y * 7.0f / u.scale + t * 0.4f});
      // The displacement mixes two octaves of moving noise scaled by amplitude with a
      // brightness-driven push.
      float d = n * u.style.amplitude + L * u.style.push;
      if (u.style.glitch > 0.001f) {
        // Glitch rows are re-chosen twelve times per second. A row whose hash is at least 0.92
        // gets an extra offset scaled by 6·glitch.
        const float tg = std::floor(u.time * 12.0f);
        const float h = hash12(vec2{cell.y, tg});
        if (h >= 0.92f) d += (hash12(vec2{cell.y * 7.0f, tg}) - 0.5f) * 6.0f * u.style.glitch;
      }

      const std::size_t at = (std::size_t(row) * std::size_t(u.nx) + std::size_t(column)) * 4;
      const float colour[4] = {c.x, c.y, c.z, c.w};
      // The displacement grid stores d in red and L in green; blue and alpha are constants.
      const float disp[4] = {d, L, 0.0f, 1.0f};
      for (int k = 0; k < 4; ++k) {
        // Every stored value is rounded with the chosen half rounding, so the grids only hold
        // values a 16-bit float can represent.
        grids.color.rgba[at + k] = roundToHalf(colour[k], rounding);
        grids.displacement.rgba[at + k] = roundToHalf(disp[k], rounding);
      }
    }
  }
  return grids;
}

// ---- draw pass ----
namespace {
vec3 shade(vec4 c, float L, float li, float along, const Uniforms& u) {
  vec3 rgb = rgbOf(unpremul(c));
  switch (u.colorMode) {
    case 1: {
      const float m = luma(rgb);
      // Mode 1 pushes colours 1.7 times further from their luma and then brightens them by 1.25.
      return clamp3(((rgb - m) * 1.7f + m) * 1.25f, 0.0f, 1.0f);
    }
    case 2:
      return u.colorA * (0.35f + 0.65f * L);
    case 3:
      return mix3(u.colorA, u.colorB, smoothstep(0.0f, 1.0f, L));
    case 4:
      return hsv2rgb(vec3{fract(li * 0.011f + along * 0.08f - u.time * 0.05f), 0.85f,
                      0.55f + 0.45f * L});
    default:
      return rgb;
  }
}

// Modes: 0 is opaque black, 1 is the input darkened to 22% with its alpha kept, 2 is transparent,
// and anything else is opaque white.
vec4 background(vec4 orig, int mode) {
  switch (mode) {
    case 0:
      return {0.0f, 0.0f, 0.0f, 1.0f};
    case 1:
      return withAlpha(rgbOf(orig) * 0.22f, orig.w);
    case 2:
      return {};
    default:
      return {1.0f, 1.0f, 1.0f, 1.0f};
  }
}

vec4 drawPixel(const InputPicture& input, const Grids& grids, const Uniforms& u, int x, int y) {
  const vec2 fragCoord{float(x) + 0.5f, float(y) + 0.5f};
  const float height = u.outHeight;
  // The pixel centre is divided by the output height, so y runs 0..1 and x runs 0..aspect,
  // matching the screen space of samplePass.
  const vec2 l = toLine(fragCoord / height, u);
  const float s = 1.0f / u.lines;
  const float px = 1.0f / height;
  const float ds = s * u.dotSpacing;
  const float i0 = std::floor(l.y / s);
  const float nx = float(u.nx), nl = float(u.nl);
  const float uLength = u.style.uLength;

  vec4 acc;
  vec3 glowC;
  for (int k = -6; k <= 6; ++k) {
    if (k < -u.reach || k > u.reach) continue;
    const float li = i0 + float(k);
    if (li < 0.0f || li >= nl) continue;

    float along = l.x;
    // tc.y addresses the centre of grid row li, and tc.x is the position along u as a fraction of
    // uLength.
    vec2 tc{along / uLength, (li + 0.5f) / nl};
    if (u.style.mark == 1) {
      // Dot styles snap to the centre of their dot cell. For example, l.x 0.13 with ds 0.05 gives
      // n 2 and along 0.125.
      const float n = std::floor(l.x / ds);
      along = (n + 0.5f) * ds;
      tc.x = (n + 0.5f) / nx;
    }
    const vec4 c = grids.color.sample(tc);
    const vec4 dl = grids.displacement.sample(tc);
    const float dx = dl.x, L = dl.y;
    // Lines darker than the threshold draw nothing and add no glow.
    if (L < u.threshold) continue;

    // vc is the centre of line li, shifted by its displacement in line pitches.
    const float vc = (li + 0.5f + dx) * s;
    // q rescales the brightness above the threshold to 0..1, so a line just at the threshold has
    // zero width.
    const float q = clampf((L - u.threshold) / (1.0f - u.threshold), 0.0f, 1.0f);
    float r, d;
    if (u.style.mark == 1) {
      // A dot's radius grows with the square root of q, so its area grows in proportion to q.
      r = 0.5f * std::min(s, ds) * u.style.thickness * std::sqrt(q);
      d = length2({l.x - along, l.y - vc});
    } else {
      r = 0.5f * s * u.style.thickness * q;
      const float e = s * 0.5f;
      const float dx2 = grids.displacement.sample({(along + e) / uLength, tc.y}).x;
      // The slope is estimated from the displacement half a pitch further along. Dividing the
      // vertical distance by sqrt(1+slope²) approximates the perpendicular distance, so steep
      // waves keep an even width.
      const float slope = (dx2 - dx) * s / e;
      d = std::fabs(l.y - vc) / std::sqrt(1.0f + slope * slope);
      // In each 2·ds period, everything past 60% is a gap; a distance of 1e3 pushes the coverage
      // to zero there.
      if (u.style.mark == 2 && fract(l.x / (2.0f * ds)) > 0.6f) d = 1e3f;
    }

    const float aa = px * 0.75f;
    // The edge is smoothed over 0.75 pixel on each side of the radius.
    const float cov = 1.0f - smoothstep(r - aa, r + aa, d);
    const vec3 rgb = shade(c, L, li, along, u);
    const float sampleAlpha = unpremul(c).w;
    const float a = cov * sampleAlpha;
    // Front-to-back over: each later line only fills what the earlier lines left uncovered, so
    // lower k values lie in front.
    acc = acc + withAlpha(rgb * a, a) * (1.0f - acc.w);

    if (u.style.glow > 0.001f) {
      // The glow falls to 1/e at three radii. The 1e-9 floor keeps a zero radius from dividing by
      // zero, and the glow is added in, not composited.
      const float g = std::exp(-(d * d) / std::max(9.0f * r * r, 1e-9f));
      glowC = glowC + rgb * g * u.style.glow * 0.35f * sampleAlpha;
    }
  }

  // Twinkling specks in the dark parts, in cells fixed to line space.
  if (u.twinkle > 0.001f) {
    const vec2 cellSize{ds, s};
    const vec2 g = floor2(l / cellSize);
    const float hb = hash12(g + 17.0f);
    // A cell holds a speck when its hash exceeds 1 - 0.012·twinkle, so a larger twinkle lights
    // more cells.
    if (hb > 1.0f - 0.012f * u.twinkle) {
      const vec2 cc = (g + 0.5f) * cellSize;
      const float blink = 0.5f + 0.5f * std::sin(u.time * (2.0f + 5.0f * hash12(g)) + hb * 40.0f);
      const float cov = (1.0f - smoothstep(s * 0.12f, s * 0.12f + px, length2(l - cc))) * blink;
      acc = acc + vec4{cov, cov, cov, cov} * (1.0f - acc.w);
    }
  }

  const vec2 vUV = fragCoord / vec2{u.outWidth, u.outHeight};
  const vec4 orig = input.texture.sample(vUV * vec2{u.maxU, u.maxV});
  // The strokes are composited over the chosen background, and the glow is then added to the
  // colour only.
  vec4 o = acc + background(orig, u.background) * (1.0f - acc.w);
  o = withAlpha(rgbOf(o) + glowC, o.w);
  // Over a transparent background, alpha is raised to the glow's luma, so the glow stays visible.
  if (u.background == 2) o.w = std::max(o.w, clampf(luma(glowC), 0.0f, 1.0f));
  // Capping each colour channel at alpha keeps the result a valid premultiplied colour after the
  // glow is added.
  o = {std::min(o.x, o.w), std::min(o.y, o.w), std::min(o.z, o.w), o.w};
  // mix 0 returns the input picture unchanged and mix 1 returns the full effect.
  return mix4(orig, o, u.mix);
}
}  // namespace

Texture drawPass(const InputPicture& input, const Grids& grids, const Uniforms& u) {
  Texture out;
  out.width = int(u.outWidth);
  out.height = int(u.outHeight);
  out.rgba.resize(std::size_t(out.width) * std::size_t(out.height) * 4);
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const vec4 v = drawPixel(input, grids, u, x, y);
      float* o = &out.rgba[(std::size_t(y) * std::size_t(out.width) + std::size_t(x)) * 4];
      o[0] = v.x;
      o[1] = v.y;
      o[2] = v.z;
      o[3] = v.w;
    }
  }
  return out;
}

Texture render(const InputPicture& input, const Params& params, int outputWidth,
               int outputHeight, double time, Grids* grids, HalfRounding rounding) {
  const Uniforms u =
      deriveUniforms(params, outputWidth, outputHeight, input.maxU(), input.maxV(), time);
  Grids made = samplePass(input, u, rounding);
  Texture out = drawPass(input, made, u);
  // The grids are moved out only after drawPass has finished using them.
  if (grids) *grids = std::move(made);
  return out;
}

std::vector<std::uint8_t> toRgba8(const Texture& image) {
  std::vector<std::uint8_t> bytes(image.rgba.size());
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const float v = clampf(image.rgba[i], 0.0f, 1.0f);
    // Values are clamped and then rounded half up, so 0.5 gives floor(128.0) = 128.
    bytes[i] = std::uint8_t(std::floor(v * 255.0f + 0.5f));
  }
  return bytes;
}

}  // namespace ref
