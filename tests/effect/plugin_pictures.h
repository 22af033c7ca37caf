#pragma once
// Shared set-up of the picture tests: one headless GL context and the built plug-in per
// process, the sample pictures as a host uploads them, frames rendered by the plug-in
// through plugMain, and the measure of how far two frames differ.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"
#include "reference_renderer.h"

namespace effect_test {

// The fixed clock step of this test process (PELLUX_FIXED_DT).
constexpr const char* kFixedStepText = "0.05";
// Time of a fresh instance's n-th frame: the sum of n steps, as the clock adds them.
double timeAfter(int frames);

// A premultiplied picture, bottom row first, in the lower-left corner of a texture of
// allocatedWidth x allocatedHeight whose unused part is zero.
struct Picture {
  int width = 0, height = 0;
  int allocatedWidth = 0, allocatedHeight = 0;
  std::vector<std::uint8_t> rgba;  // width x height, tightly packed
  ref::InputPicture reference() const;
};
// One of the pictures in data/; `vignette` fades its alpha towards the corners.
Picture loadPicture(const std::string& name, bool vignette = false, int allocatedWidth = 0,
                    int allocatedHeight = 0);
Picture transparentPicture(int width, int height);

// How far a frame is from another, both RGBA8.
struct Difference {
  double meanAbs = 0.0;     // largest of the four per-channel mean absolute differences
  double shareOver = 0.0;   // share of pixels whose largest channel difference exceeds the bound
  int maxAbs = 0;           // largest single difference
};
Difference compareFrames(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                         int pixelBound);

// Writes an RGBA8 frame (bottom row first) as a PNG into the build's diff folder.
void dumpFrame(const std::string& name, const std::vector<std::uint8_t>& rgba, int width,
               int height);

class PluginPictureTest : public ::testing::Test {
 protected:
  void SetUp() override;

  // Renders `frames` frames with a fresh instance of the plug-in into an output of
  // width x height and returns the last one (RGBA8, bottom row first). Every parameter is
  // set from `params`, or left at the plug-in's defaults when it is null. Empty on failure,
  // which is recorded.
  std::vector<std::uint8_t> renderPlugin(const Picture& picture, const ref::Params* params,
                                         int width, int height, int frames);

  const host::PluginLibrary* lib = nullptr;
};

}  // namespace effect_test
