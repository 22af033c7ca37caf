#pragma once
// The effect's parameter list as the design's parameter table writes it, typed out here by
// hand: it is never read from the plug-in's own declaration, so a wrong constant there
// shows up as a difference.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {

// Host type codes.
constexpr std::uint32_t kTypeStandard = 10, kTypeOption = 11;
constexpr std::uint32_t kTypeRed = 2, kTypeGreen = 3, kTypeBlue = 4;

struct ParameterRow {
  const char* name;
  std::uint32_t type;
  float defaultValue, min, max;  // for an option list: the default index and the index range
  const char* group;
  std::vector<std::string> options;  // option names in order; empty for other types
};

inline const std::vector<ParameterRow>& parameterTable() {
  static const std::vector<ParameterRow> table = {
      {"Style", kTypeOption, 0.0f, 0.0f, 9.0f, "Lines",
       {"Dot Waves", "Line Waves", "Neon Lines", "Ridge Lines", "Dash Waves", "Vertical Waves",
        "Diagonal Waves", "Circle Waves", "LED Dots", "Glitch Scan"}},
      {"Lines", kTypeStandard, 150.0f, 30.0f, 500.0f, "Lines", {}},
      {"Wave Amount", kTypeStandard, 0.9f, 0.0f, 4.0f, "Lines", {}},
      {"Wave Size", kTypeStandard, 1.0f, 0.15f, 4.0f, "Lines", {}},
      {"Wave Speed", kTypeStandard, 0.35f, 0.0f, 3.0f, "Lines", {}},
      {"Bright Push", kTypeStandard, 0.5f, 0.0f, 3.0f, "Lines", {}},
      {"Thickness", kTypeStandard, 0.9f, 0.1f, 1.6f, "Lines", {}},
      {"Dot Spacing", kTypeStandard, 1.0f, 0.5f, 3.0f, "Lines", {}},
      {"Threshold", kTypeStandard, 0.05f, 0.0f, 0.6f, "Lines", {}},
      {"Gamma", kTypeStandard, 1.0f, 0.4f, 2.5f, "Lines", {}},
      {"Color Mode", kTypeOption, 1.0f, 0.0f, 4.0f, "Color",
       {"Original", "Vivid", "Mono", "Gradient", "Rainbow"}},
      {"Color A", kTypeRed, 1.0f, 0.0f, 1.0f, "Color", {}},
      {"Color A_green", kTypeGreen, 0.36f, 0.0f, 1.0f, "Color", {}},
      {"Color A_blue", kTypeBlue, 0.75f, 0.0f, 1.0f, "Color", {}},
      {"Color B", kTypeRed, 0.2f, 0.0f, 1.0f, "Color", {}},
      {"Color B_green", kTypeGreen, 0.95f, 0.0f, 1.0f, "Color", {}},
      {"Color B_blue", kTypeBlue, 1.0f, 0.0f, 1.0f, "Color", {}},
      {"Background", kTypeOption, 0.0f, 0.0f, 3.0f, "Color",
       {"Black", "Dim Picture", "Transparent", "White"}},
      {"Glow", kTypeStandard, 0.15f, 0.0f, 1.0f, "Color", {}},
      {"Twinkle", kTypeStandard, 0.35f, 0.0f, 1.0f, "Color", {}},
      {"Mix", kTypeStandard, 1.0f, 0.0f, 1.0f, "Output", {}},
  };
  return table;
}

// What code 7 shows for a value: the nearest option's name, or the number with two decimals.
inline std::string expectedDisplay(const ParameterRow& row, float value) {
  if (row.type == kTypeOption) return row.options.at(static_cast<std::size_t>(value + 0.5f));
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

}  // namespace e2e
