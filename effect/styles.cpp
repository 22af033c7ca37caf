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

}  // namespace

int styleIndex(float styleValue) {
  return clampToInt(styleValue + 0.5f, 0, kStyleCount - 1);
}

StyleSettings deriveStyle(int style, float aspect, float waveAmount, float brightPush,
                          float thickness, float glow) {
  StyleSettings s;
  s.family = kHorizontal;
  s.mark = kLines;
  s.uLength = aspect;
  s.vLength = 1.0f;
  s.amplitude = waveAmount;
  s.push = brightPush;
  s.thickness = thickness;
  s.glitch = 0.0f;
  s.glow = glow;
  switch (style) {
    case 0:  // Dot Waves
      s.mark = kDots;
      break;
    case 1:  // Line Waves
      break;
    case 2:  // Neon Lines: thin lines with a strong glow
      s.thickness = thickness * 0.45f;
      s.glow = std::fmax(glow, 0.6f);
      break;
    case 3:  // Ridge Lines: brightness lifts the lines into ridges
      s.amplitude = waveAmount * 0.4f;
      s.push = brightPush * 3.0f;
      s.thickness = thickness * 0.35f;
      break;
    case 4:  // Dash Waves
      s.mark = kDashes;
      break;
    case 5:  // Vertical Waves
      s.family = kVertical;
      s.uLength = 1.0f;
      s.vLength = aspect;
      break;
    case 6:  // Diagonal Waves, drawn as dots
      s.family = kDiagonal;
      s.mark = kDots;
      s.uLength = (aspect + 1.0f) * 0.70710677f;
      s.vLength = s.uLength;
      break;
    case 7: {  // Circle Waves: circumference and radius of the circle through the corners
      s.family = kCircles;
      const float diagonal = std::sqrt(aspect * aspect + 1.0f);
      s.uLength = 3.1415925f * diagonal;
      s.vLength = 0.5f * diagonal;
      break;
    }
    case 8:  // LED Dots: every dot at rest
      s.mark = kDots;
      s.amplitude = 0.0f;
      s.push = 0.0f;
      break;
    case 9:  // Glitch Scan
      s.amplitude = waveAmount * 0.3f;
      s.glitch = 1.0f;
      break;
    default:
      break;
  }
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
