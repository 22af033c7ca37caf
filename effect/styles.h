#pragma once
// The ten styles and the per-frame numbers derived from them: pure arithmetic in single
// precision, no GL, so it can be checked on its own.

#include "shaders/shader_constants.h"

namespace quivrant {

// One style: its option name, what it draws, and how it reshapes the shared parameters.
struct Style {
  const char* name;
  int family;             // kHorizontal, kVertical, kDiagonal or kCircles
  int mark;               // kLines, kDots or kDashes
  float amplitudeScale;   // Wave Amount times this
  float pushScale;        // Bright Push times this
  float thicknessScale;   // Thickness times this
  float leastGlow;        // Glow at least this (0: as set)
  bool rowsJump;          // whole rows jump for a tick (glitch)
};

// The list of styles, in the order of the Style option.
constexpr Style kStyles[] = {
    {"Dot Waves", kHorizontal, kDots, 1.0f, 1.0f, 1.0f, 0.0f, false},
    {"Line Waves", kHorizontal, kLines, 1.0f, 1.0f, 1.0f, 0.0f, false},
    // thin lines with a strong glow
    {"Neon Lines", kHorizontal, kLines, 1.0f, 1.0f, 0.45f, 0.6f, false},
    // brightness lifts the lines into ridges
    {"Ridge Lines", kHorizontal, kLines, 0.4f, 3.0f, 0.35f, 0.0f, false},
    {"Dash Waves", kHorizontal, kDashes, 1.0f, 1.0f, 1.0f, 0.0f, false},
    {"Vertical Waves", kVertical, kLines, 1.0f, 1.0f, 1.0f, 0.0f, false},
    {"Diagonal Waves", kDiagonal, kDots, 1.0f, 1.0f, 1.0f, 0.0f, false},
    {"Circle Waves", kCircles, kLines, 1.0f, 1.0f, 1.0f, 0.0f, false},
    // every dot at rest
    {"LED Dots", kHorizontal, kDots, 0.0f, 0.0f, 1.0f, 0.0f, false},
    {"Glitch Scan", kHorizontal, kLines, 0.3f, 1.0f, 1.0f, 0.0f, true},
};

constexpr int kStyleCount = static_cast<int>(sizeof(kStyles) / sizeof(kStyles[0]));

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
