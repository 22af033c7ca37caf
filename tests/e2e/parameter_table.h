#pragma once
// The effect's parameter list as the design's parameter table writes it, typed out here by
// hand: it is never read from the plug-in's own declaration, so a wrong constant there
// shows up as a difference.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "host/interface.h"

namespace e2e {

// Type codes as a host reads them.
namespace paramtype = host::paramtype;

struct ParameterRow {
  const char* name;
  std::uint32_t type;
  float defaultValue, min, max;  // for an option list: the default index and the index range
  const char* group;
  std::vector<std::string> options;  // option names in order; empty for other types
};

inline const std::vector<ParameterRow>& parameterTable() {
  static const std::vector<ParameterRow> table = {
      {"Style", paramtype::kOption, 0.0f, 0.0f, 9.0f, "Lines",
       {"Dot Waves", "Line Waves", "Neon Lines", "Ridge Lines", "Dash Waves", "Vertical Waves",
        "Diagonal Waves", "Circle Waves", "LED Dots", "Glitch Scan"}},
      {"Lines", paramtype::kStandard, 150.0f, 30.0f, 500.0f, "Lines", {}},
      {"Wave Amount", paramtype::kStandard, 0.9f, 0.0f, 4.0f, "Lines", {}},
      {"Wave Size", paramtype::kStandard, 1.0f, 0.15f, 4.0f, "Lines", {}},
      {"Wave Speed", paramtype::kStandard, 0.35f, 0.0f, 3.0f, "Lines", {}},
      {"Bright Push", paramtype::kStandard, 0.5f, 0.0f, 3.0f, "Lines", {}},
      {"Thickness", paramtype::kStandard, 0.9f, 0.1f, 1.6f, "Lines", {}},
      {"Dot Spacing", paramtype::kStandard, 1.0f, 0.5f, 3.0f, "Lines", {}},
      {"Threshold", paramtype::kStandard, 0.05f, 0.0f, 0.6f, "Lines", {}},
      {"Gamma", paramtype::kStandard, 1.0f, 0.4f, 2.5f, "Lines", {}},
      {"Color Mode", paramtype::kOption, 1.0f, 0.0f, 4.0f, "Color",
       {"Original", "Vivid", "Mono", "Gradient", "Rainbow"}},
      {"Color A", paramtype::kRed, 1.0f, 0.0f, 1.0f, "Color", {}},
      {"Color A_green", paramtype::kGreen, 0.36f, 0.0f, 1.0f, "Color", {}},
      {"Color A_blue", paramtype::kBlue, 0.75f, 0.0f, 1.0f, "Color", {}},
      {"Color B", paramtype::kRed, 0.2f, 0.0f, 1.0f, "Color", {}},
      {"Color B_green", paramtype::kGreen, 0.95f, 0.0f, 1.0f, "Color", {}},
      {"Color B_blue", paramtype::kBlue, 1.0f, 0.0f, 1.0f, "Color", {}},
      {"Background", paramtype::kOption, 0.0f, 0.0f, 3.0f, "Color",
       {"Black", "Dim Picture", "Transparent", "White"}},
      {"Glow", paramtype::kStandard, 0.15f, 0.0f, 1.0f, "Color", {}},
      {"Twinkle", paramtype::kStandard, 0.35f, 0.0f, 1.0f, "Color", {}},
      {"Mix", paramtype::kStandard, 1.0f, 0.0f, 1.0f, "Output", {}},
  };
  return table;
}

// What code 7 shows for a value: the nearest option's name, or the number with two decimals.
inline std::string expectedDisplay(const ParameterRow& row, float value) {
  if (row.type == paramtype::kOption) return row.options.at(static_cast<std::size_t>(value + 0.5f));
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
  return text;
}

}  // namespace e2e
