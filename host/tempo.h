#pragma once
// Where a tempo's bar stands, as a host sends it with the tempo before each frame. Every
// tool that drives a plug-in takes it from here.
#include <cmath>

namespace host {

// The phase in a four-beat bar of a clock reading `seconds` at `bpm`: 0 <= phase < 1; 0
// without a tempo or before the clock starts.
inline float barPhase(double seconds, double bpm) {
  if (bpm <= 0.0 || seconds < 0.0) return 0.0f;
  const double bars = seconds * bpm / 240.0;
  return static_cast<float>(bars - std::floor(bars));
}

}  // namespace host
