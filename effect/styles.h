#pragma once
// The ten styles and the per-frame numbers derived from them: pure arithmetic in single
// precision, no GL, so it can be checked on its own.

namespace quivrant {

enum Family { kHorizontal = 0, kVertical = 1, kDiagonal = 2, kCircles = 3 };
enum Mark { kLines = 0, kDots = 1, kDashes = 2 };

constexpr int kStyleCount = 10;

struct StyleSettings {
  int family = kHorizontal;
  int mark = kDots;
  int dotsMode = 1;  // 1 exactly when the mark is dots
  float uLength = 1.0f;
  float vLength = 1.0f;
  float amplitude = 0.0f;
  float push = 0.0f;
  float thickness = 0.0f;
  float glitch = 0.0f;
  float glow = 0.0f;
};

// Style index from the option value: rounded to the nearest option, halves up, clamped.
int styleIndex(float styleValue);

StyleSettings deriveStyle(int style, float aspect, float waveAmount, float brightPush,
                          float thickness, float glow);

struct GridSize {
  int columns = 4;  // NX: samples along each line
  int rows = 4;     // NL: lines
};

GridSize gridSize(const StyleSettings& style, float lines, float dotSpacing);

// How many neighbouring lines on each side the draw pass examines.
int reach(const StyleSettings& style);

}  // namespace quivrant
