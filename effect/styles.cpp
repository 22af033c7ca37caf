#include "effect/styles.h"

#include <cmath>

namespace quivrant {

namespace {

// Clamps in float, then converts: converting a float outside int's range, or NaN, is
// undefined, and an absurd aspect or line count must still give a usable count. NaN gives lo.
int clampToInt(float v, int lo, int hi) {
  if (!(v > static_cast<float>(lo))) return lo;
  if (v >= static_cast<float>(hi)) return hi;
  return static_cast<int>(v);
}

// Lengths of line space's two axes for a family, in picture heights: along the lines (u)
// and across them (v).
void lineSpaceLengths(int family, float aspect, StyleSettings& s) {
  s.uLength = aspect;
  s.vLength = 1.0f;
  if (family == kVertical) {
    s.uLength = 1.0f;
    s.vLength = aspect;
  } else if (family == kDiagonal) {
    s.uLength = (aspect + 1.0f) * 0.70710677f;
    s.vLength = s.uLength;
  } else if (family == kCircles) {  // circumference and radius of the circle through the corners
    const float diagonal = std::sqrt(aspect * aspect + 1.0f);
    s.uLength = 3.1415925f * diagonal;
    s.vLength = 0.5f * diagonal;
  }
}

}  // namespace

int styleIndex(float styleValue) {
  return clampToInt(styleValue + 0.5f, 0, kStyleCount - 1);
}

StyleSettings deriveStyle(int style, float aspect, float waveAmount, float brightPush,
                          float thickness, float glow) {
  // An index outside the list gets the plain settings, those of Line Waves.
  const Style& entry = kStyles[style < 0 || style >= kStyleCount ? 1 : style];
  StyleSettings s;
  s.family = entry.family;
  s.mark = entry.mark;
  lineSpaceLengths(entry.family, aspect, s);
  s.amplitude = waveAmount * entry.amplitudeScale;
  s.push = brightPush * entry.pushScale;
  s.thickness = thickness * entry.thicknessScale;
  s.glitch = entry.rowsJump ? 1.0f : 0.0f;
  s.glow = entry.leastGlow > 0.0f ? std::fmax(glow, entry.leastGlow) : glow;
  s.dotsMode = s.mark == kDots ? 1 : 0;
  return s;
}

GridSize gridSize(const StyleSettings& style, float lines, float dotSpacing) {
  const float r = 1.0f / lines;
  GridSize g;
  g.rows = clampToInt(std::ceil(style.vLength * lines), 4, 4096);
  if (style.mark == kDots) {
    const float ds = dotSpacing * r;
    g.columns = clampToInt(std::ceil(style.uLength / ds), 4, 4096);
  } else {
    g.columns = clampToInt(std::ceil(style.uLength / r * 3.0f), 4, 2048);
  }
  return g;
}

int reach(const StyleSettings& style) {
  const float glitchReach = style.glitch > 0.0f ? 3.0f : 0.0f;
  const float sum = std::fabs(style.push) + std::fabs(style.amplitude) + glitchReach + 0.6f;
  return clampToInt(std::ceil(sum), 1, 6);
}

}  // namespace quivrant
