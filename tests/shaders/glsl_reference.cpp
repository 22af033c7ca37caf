/*
 * Holds CPU versions of shader helpers that the GPU tests compare against: wrapping and blending
 * math, hashes driven by HashKeys, value and gradient noise built on those hashes and summed into
 * fbm and curl, colour and alpha conversions, matting by mode, and line-space geometry. The noise
 * functions hash the corners of the unit lattice cell around a point without passing keys, then
 * blend the corners with fade curves. geometryFor sizes a family's axis rectangle, and toLine and
 * toScreen map between screen positions in picture heights and that rectangle; they round-trip
 * only when given the same Geometry.
 */
#include "tests/shaders/glsl_reference.h"

#include <algorithm>
#include <cmath>

namespace ref {

namespace {

float clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
float dot3(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float dot2(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
V3 fract3(V3 v) { return {fract(v.x), fract(v.y), fract(v.z)}; }
V3 add3(V3 v, float s) { return {v.x + s, v.y + s, v.z + s}; }
V2 floor2(V2 v) { return {std::floor(v.x), std::floor(v.y)}; }
V2 fract2(V2 v) { return {fract(v.x), fract(v.y)}; }
V3 floor3(V3 v) { return {std::floor(v.x), std::floor(v.y), std::floor(v.z)}; }
float cubicFade(float f) { return f * f * (3.0f - 2.0f * f); }
float quinticFade(float f) { return f * f * f * (f * (f * 6.0f - 15.0f) + 10.0f); }

// (p.x, p.y, p.x) scaled per component, then wrapped: the start of hash22 and hash32.
V3 scaledXYX(V2 p, const HashKeys& k) {
  return fract3({p.x * k.scale3.x, p.y * k.scale3.y, p.x * k.scale3.z});
}

}  // namespace

// Floor rather than truncation, so negatives wrap into [0, 1): fract(-0.25) = -0.25 - (-1) = 0.75.
float fract(float x) { return x - std::floor(x); }
float mix(float x, float y, float w) { return x * (1.0f - w) + y * w; }
float smoothstep(float e0, float e1, float x) {
  // Clamping gives 0 below e0 and 1 above e1; e0 = 0, e1 = 2, x = 1 gives t = 0.5 and a result of
  // 0.5.
  const float t = clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

float hash11(float p, const HashKeys& k) {
  p = fract(p * k.scale);
  p = p * (p + k.add);
  p = p * (p + p);
  return fract(p);
}

float hash12(V2 p, const HashKeys& k) {
  // One scale for all three components, where hash22 and hash32 take per-component scale3.
  V3 q = fract3({p.x * k.scale, p.y * k.scale, p.x * k.scale});
  q = add3(q, dot3(q, add3({q.y, q.z, q.x}, k.add)));
  return fract((q.x + q.y) * q.z);
}

V2 hash22(V2 p, const HashKeys& k) {
  V3 q = scaledXYX(p, k);
  q = add3(q, dot3(q, add3({q.y, q.z, q.x}, k.add)));
  return {fract((q.x + q.y) * q.z), fract((q.x + q.z) * q.y)};
}

V3 hash32(V2 p, const HashKeys& k) {
  V3 q = scaledXYX(p, k);
  // The flag only changes which permutation of q is dotted, so the same keys give a different
  // triple.
  const V3 mixed = k.hash32SwapsXY ? V3{q.y, q.x, q.z} : V3{q.y, q.z, q.x};
  q = add3(q, dot3(q, add3(mixed, k.add)));
  return {fract((q.x + q.y) * q.z), fract((q.x + q.z) * q.y), fract((q.y + q.z) * q.x)};
}

float hash13(V3 p, const HashKeys& k) {
  V3 q = fract3({p.x * k.scale, p.y * k.scale, p.z * k.scale});
  // Uses its own add13 and the reversed (z, y, x) partner.
  q = add3(q, dot3(q, add3({q.z, q.y, q.x}, k.add13)));
  return fract((q.x + q.y) * q.z);
}

float vnoise(V2 p) {
  const V2 i = floor2(p);
  const V2 f = fract2(p);
  const V2 w = {cubicFade(f.x), cubicFade(f.y)};
  auto h = [&](float ox, float oy) { return hash12({i.x + ox, i.y + oy}); };
  // At f = 0 both weights are 0, so the result is exactly the hash of corner i.
  return mix(mix(h(0, 0), h(1, 0), w.x), mix(h(0, 1), h(1, 1), w.x), w.y);
}

float vnoise3(V3 p) {
  const V3 i = floor3(p);
  const V3 f = fract3(p);
  const V3 w = {cubicFade(f.x), cubicFade(f.y), cubicFade(f.z)};
  auto h = [&](float ox, float oy, float oz) { return hash13({i.x + ox, i.y + oy, i.z + oz}); };
  const float a = mix(mix(h(0, 0, 0), h(1, 0, 0), w.x), mix(h(0, 1, 0), h(1, 1, 0), w.x), w.y);
  const float b = mix(mix(h(0, 0, 1), h(1, 0, 1), w.x), mix(h(0, 1, 1), h(1, 1, 1), w.x), w.y);
  return mix(a, b, w.z);
}

float gnoise(V2 p) {
  const V2 i = floor2(p);
  const V2 f = fract2(p);
  const V2 w = {quinticFade(f.x), quinticFade(f.y)};
  // Corner gradient in [-1, 1)^2, dotted with the offset from that corner.
  auto corner = [&](float ox, float oy) {
    const V2 g = hash22({i.x + ox, i.y + oy});
    return dot2({g.x * 2.0f - 1.0f, g.y * 2.0f - 1.0f}, {f.x - ox, f.y - oy});
  };
  const float a = corner(0, 0), b = corner(1, 0), c = corner(0, 1), d = corner(1, 1);
  // At a lattice point f = (0, 0), corner a dots with a zero offset and both weights are 0, so the
  // noise is 0 there.
  return 1.4f * mix(mix(a, b, w.x), mix(c, d, w.x), w.y);
}

float fbm(V2 p, int octaves) {
  float sum = 0.0f;
  float amplitude = 0.5f;
  // At most eight octaves; octaves <= 0 returns 0. Weights 0.5, 0.25, ... sum to less than 1, and
  // the offsets after each scaling keep the octaves' lattices from lining up.
  for (int octave = 0; octave < 8 && octave < octaves; ++octave) {
    sum += amplitude * gnoise(p);
    p = {p.x * 2.03f + 17.1f, p.y * 2.03f + 9.2f};
    amplitude *= 0.5f;
  }
  return sum;
}

float fbm3(V3 p, int octaves) {
  float sum = 0.0f;
  float amplitude = 0.5f;
  for (int octave = 0; octave < 8 && octave < octaves; ++octave) {
    // fract keeps hashes, and so vnoise3, in [0, 1); this maps that to [-1, 1).
    sum += amplitude * (vnoise3(p) * 2.0f - 1.0f);
    p = {p.x * 2.02f + 11.3f, p.y * 2.02f + 5.7f, p.z * 2.02f + 3.1f};
    amplitude *= 0.5f;
  }
  return sum;
}

V2 curl2(V2 p, float t) {
  const float e = 0.05f;
  auto n = [t](V2 x) { return fbm({x.x + t, x.y + t}, 3); };
  // Central differences with step e give (dn/dy, -dn/dx). Adding t to both coordinates slides the
  // field diagonally over time.
  const float dy = n({p.x, p.y + e}) - n({p.x, p.y - e});
  const float dx = n({p.x + e, p.y}) - n({p.x - e, p.y});
  return {dy / (2.0f * e), -dx / (2.0f * e)};
}

float luma(V3 c) { return dot3(c, {0.2126f, 0.7152f, 0.0722f}); }

V3 rgb2hsv(V3 c) {
  const V4 p = c.y >= c.z ? V4{c.y, c.z, 0.0f, -1.0f / 3.0f} : V4{c.z, c.y, -1.0f, 2.0f / 3.0f};
  const V4 q = c.x >= p.x ? V4{c.x, p.y, p.z, p.x} : V4{p.x, p.y, p.w, c.x};
  const float d = q.x - std::min(q.w, q.y);
  // The 1e-10 terms keep grey and black from dividing by zero: for (0, 0, 0), d = 0, so saturation
  // and value are 0.
  return {std::fabs(q.z + (q.w - q.y) / (6.0f * d + 1e-10f)), d / (q.x + 1e-10f), q.x};
}

V3 hsv2rgb(V3 c) {
  auto channel = [&](float offset) {
    // Hue 0, offset 1: fract(1) = 0 and k = 3, so the channel is clamp(2) = 1 and red equals c.z
    // at any saturation.
    const float k = std::fabs(fract(c.x + offset) * 6.0f - 3.0f);
    return c.z * mix(1.0f, clamp(k - 1.0f, 0.0f, 1.0f), c.y);
  };
  return {channel(1.0f), channel(2.0f / 3.0f), channel(1.0f / 3.0f)};
}

V4 unpremul(V4 c) {
  // Below alpha 1e-5, colour is dropped and transparent black is returned instead of dividing.
  if (c.w > 1e-5f) return {c.x / c.w, c.y / c.w, c.z / c.w, c.w};
  return {0.0f, 0.0f, 0.0f, 0.0f};
}

V4 premul(V4 c) {
  const float a = clamp(c.w, 0.0f, 1.0f);
  return {clamp(c.x, 0.0f, 1.0f) * a, clamp(c.y, 0.0f, 1.0f) * a, clamp(c.z, 0.0f, 1.0f) * a, a};
}

V4 over(V4 a, V4 b) {
  // Both inputs are taken as premultiplied.
  const float keep = 1.0f - a.w;
  return {a.x + b.x * keep, a.y + b.y * keep, a.z + b.z * keep, a.w + b.w * keep};
}

float median3(V3 v) {
  // (3, 1, 2): min(3, 1) = 1, min(max(3, 1), 2) = 2, and max gives 2.
  return std::max(std::min(v.x, v.y), std::min(std::max(v.x, v.y), v.z));
}

V3 screenBlend(V3 a, V3 b) {
  return {1.0f - (1.0f - a.x) * (1.0f - b.x), 1.0f - (1.0f - a.y) * (1.0f - b.y),
          1.0f - (1.0f - a.z) * (1.0f - b.z)};
}

float matteOf(V4 pm, int mode, float thr, float soft) {
  const V4 c = unpremul(pm);
  const V3 rgb = {c.x, c.y, c.z};
  float m = 1.0f;
  switch (mode) {
    // The 1e-4 keeps the two edges apart when soft is 0. Mode 1 keeps bright pixels, mode 2 dark
    // ones, and modes 3 and 4 drop pixels where green or blue leads the other channels by more
    // than thr.
    case 1: m = smoothstep(thr - soft, thr + soft + 1e-4f, luma(rgb)); break;
    case 2: m = 1.0f - smoothstep(thr - soft, thr + soft + 1e-4f, luma(rgb)); break;
    case 3: m = 1.0f - smoothstep(thr, thr + soft + 1e-4f, c.y - std::max(c.x, c.z)); break;
    case 4: m = 1.0f - smoothstep(thr, thr + soft + 1e-4f, c.z - std::max(c.x, c.y)); break;
    default: break;
  }
  // Mode 5 ignores alpha entirely; other unlisted modes keep alpha alone.
  return mode == 5 ? 1.0f : m * c.w;
}

V3 despill(V3 c, int mode) {
  // Caps the keyed channel at the larger of the other two, as in matte modes 3 and 4.
  if (mode == 3) c.y = std::min(c.y, std::max(c.x, c.z));
  if (mode == 4) c.z = std::min(c.z, std::max(c.x, c.y));
  return c;
}

Geometry geometryFor(int geo, float aspect) {
  const float diagonal = std::sqrt(aspect * aspect + 1.0f);
  switch (geo) {
    case 1: return {geo, aspect, 1.0f, aspect};
    // Both axes are (aspect + 1) * k; at aspect 1 that is 1.414.
    case 2: return {geo, aspect, (aspect + 1.0f) * 0.70710677f, (aspect + 1.0f) * 0.70710677f};
    // vLen is half the screen diagonal, so all corners lie at radius vLen, and uLen is the length
    // of that circle. At 64x36, aspect is 1.778, the diagonal is 2.040, and vLen is 1.020.
    case 3: return {geo, aspect, 3.1415925f * diagonal, 0.5f * diagonal};
    default: return {geo, aspect, aspect, 1.0f};
  }
}

V2 toLine(const Geometry& g, V2 p) {
  const float k = 0.70710678f;
  const V2 centre = {g.aspect * 0.5f, 0.5f};
  const V2 c = {p.x - centre.x, p.y - centre.y};
  switch (g.geo) {
    case 1: return {p.y, p.x};
    // Adds half the rectangle so the centre maps to its middle and the lower-left corner to u = 0.
    case 2: return {k * (c.x + c.y) + g.uLen * 0.5f, k * (c.y - c.x) + g.vLen * 0.5f};
    case 3: {
      const float a = std::atan2(c.y, c.x);
      // atan2 lies in (-pi, pi], so the ray to the left gives u = uLen, points just below it give
      // u near 0, and the centre (atan2 of 0, 0 is 0) gives uLen / 2 at radius 0.
      return {(a / 6.2831853f + 0.5f) * g.uLen, std::sqrt(c.x * c.x + c.y * c.y)};
    }
    // Family 0 and every unknown number map as identity.
    default: return p;
  }
}

V2 toScreen(const Geometry& g, V2 l) {
  const float k = 0.70710678f;
  const V2 centre = {g.aspect * 0.5f, 0.5f};
  switch (g.geo) {
    case 1: return {l.y, l.x};
    case 2: {
      const V2 d = {l.x - g.uLen * 0.5f, l.y - g.vLen * 0.5f};
      return {k * (d.x - d.y) + centre.x, k * (d.x + d.y) + centre.y};
    }
    case 3: {
      // Since cos and sin repeat, u outside [0, uLen] wraps, and a negative l.y lands on the
      // opposite side of the centre.
      const float a = (l.x / g.uLen - 0.5f) * 6.2831853f;
      return {centre.x + l.y * std::cos(a), centre.y + l.y * std::sin(a)};
    }
    default: return l;
  }
}

}  // namespace ref
