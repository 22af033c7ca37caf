#pragma once
#include <cstdint>

namespace fx {

// What the effect sees of one processed frame; filled on the stack, valid during
// RenderFrame only.
struct FrameContext {
  std::uint32_t inputTexture = 0;  // GL name of the first input; never 0
  float maxU = 1.0f;               // input width / allocated width (1 when allocated is 0)
  float maxV = 1.0f;               // input height / allocated height
  std::int32_t inputWidth = 0;
  std::int32_t inputHeight = 0;
  std::int32_t outputWidth = 0;   // host viewport, or the input size per axis when 0
  std::int32_t outputHeight = 0;
  double time = 0.0;        // seconds: the sum of all steps, this frame's included
  float deltaTime = 0.0f;   // this frame's step, 0 to 0.1 s
  float bpm = 120.0f;
  float barPhase = 0.0f;    // fraction of beats / 4, in [0, 1)
  double beats = 0.0;       // running beat position, four to the bar
  bool newBeat = false;
  bool newBar = false;
  std::uint32_t frameIndex = 0;  // frames processed before this one
};

// Seconds on the system's monotonic clock since its first call in the process.
double MonotonicSeconds();

}  // namespace fx
