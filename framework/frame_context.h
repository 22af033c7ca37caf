#pragma once
#include <cstdint>

#include "framework/frame_clock.h"

namespace fx {

// What the effect sees of one processed frame: the clock's reading (FrameTiming) and the
// input and output. Filled on the stack, valid during RenderFrame only.
struct FrameContext : FrameTiming {
  std::uint32_t inputTexture = 0;  // GL name of the first input; never 0
  float maxU = 1.0f;               // input width / allocated width (1 when allocated is 0)
  float maxV = 1.0f;               // input height / allocated height
  std::int32_t inputWidth = 0;
  std::int32_t inputHeight = 0;
  std::int32_t outputWidth = 0;   // host viewport, or the input size per axis when 0
  std::int32_t outputHeight = 0;
  std::uint32_t frameIndex = 0;  // frames processed before this one
};

}  // namespace fx
