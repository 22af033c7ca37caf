#pragma once
// What the pellux-render suites share: running the tool, the headless host's own render of
// the same settings for comparison, fixture pictures, decoding a written video, and a
// fixture with a fresh temporary folder per test.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/tempo.h"
#include "render_core.h"
#include "shared_host.h"
#include "subprocess.h"

namespace rendertest {

namespace fs = std::filesystem;

// Every render here runs at 25 frames per second: the tool then sets PELLUX_FIXED_DT to
// 1/25, and the reference in this process uses the same step.
constexpr const char* kFps = "25";
constexpr const char* kFixedStep = "0.04";
constexpr double kStep = 0.04;

inline RunResult runTool(std::vector<std::string> args) {
  args.insert(args.begin(), PELLUX_RENDER_PATH);
  return runProgram(args);
}

// ---- the host's own render ----

// The shared context and plug-in, with the plug-in's own parameter list.
struct ReferenceHost {
  testhost::SharedHost shared;
  std::vector<host::ParamInfo> params;
};

inline ReferenceHost& referenceHost() {
  static ReferenceHost ref;
  testhost::SharedHost& shared = ref.shared;
  if (!shared.tried) {
    setenv("PELLUX_FIXED_DT", kFixedStep, 1);  // before any frame of this process
    if (testhost::open(shared, PELLUX_PLUGIN_PATH).ready) {
      shared.lib.call(host::code::kInitialise, 0);
      ref.params = host::listParameters(shared.lib);
      shared.ready = !ref.params.empty();
      if (!shared.ready) shared.error = "the plug-in lists no parameters";
    }
  }
  return ref;
}

inline std::uint32_t indexOf(const std::string& name) {
  for (const host::ParamInfo& p : referenceHost().params) {
    if (p.name == name) return p.index;
  }
  ADD_FAILURE() << "the plug-in has no parameter " << name;
  return 0;
}

struct HostSetting {
  const char* name;
  float value;
};

// Renders frames of the pictures (top row first, straight alpha; picture k for frame k, or
// the one picture for every frame) at width x height with the settings, as a host does;
// `beforeFrame` runs before each process call. Returns every frame's read-back (bottom row
// first, premultiplied).
inline std::vector<std::vector<std::uint8_t>> hostRenderFrames(
    const std::vector<host::Image>& pictures, int width, int height,
    const std::vector<HostSetting>& settings, int frames, float bpm = 0.0f,
    const std::function<void(host::Instance&, int)>& beforeFrame = {}) {
  testhost::SharedHost& ref = referenceHost().shared;
  std::vector<std::vector<std::uint8_t>> out;
  if (!ref.ready) {
    ADD_FAILURE() << ref.error;
    return out;
  }
  host::Texture input;
  host::Framebuffer target;
  host::Instance instance;
  EXPECT_TRUE(target.create(width, height));
  if (instance.instantiate(ref.lib, width, height)) {
    for (const HostSetting& s : settings) {
      EXPECT_EQ(instance.setFloat(indexOf(s.name), s.value), host::kSuccess) << s.name;
    }
    for (int frame = 0; frame < frames; ++frame) {
      if (frame == 0 || pictures.size() > 1) {
        const host::Image& picture = pictures[std::min<std::size_t>(frame, pictures.size() - 1)];
        const host::Image upload = host::flipRows(host::premultiplied(picture));
        EXPECT_TRUE(input.create(upload.rgba.data(), upload.width, upload.height));
      }
      if (bpm > 0.0f) {
        // The bar phase when the clock reads (frame + 1) steps.
        instance.setBeat(bpm, host::barPhase((frame + 1) * kStep, bpm));
      }
      if (beforeFrame) beforeFrame(instance, frame);
      EXPECT_EQ(instance.process(input, target), host::kSuccess);
      out.push_back(target.read());
    }
    instance.deinstantiate();
  } else {
    ADD_FAILURE() << "the plug-in refused to instantiate";
  }
  target.release();
  input.release();
  return out;
}

inline std::vector<std::vector<std::uint8_t>> hostRender(
    const host::Image& picture, int width, int height, const std::vector<HostSetting>& settings,
    int frames, float bpm = 0.0f) {
  return hostRenderFrames({picture}, width, height, settings, frames, bpm);
}

// ---- pictures ----

// An asymmetric picture with a transparent part: a colour gradient, a bright disc in the
// upper left, alpha falling to a quarter on the right.
inline host::Image fixturePicture(int width, int height) {
  host::Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const float u = (x + 0.5f) / width, v = (y + 0.5f) / height;
      const float dx = u - 0.25f, dy = v - 0.3f;
      const bool disc = dx * dx + dy * dy < 0.02f;
      p[0] = static_cast<std::uint8_t>(disc ? 250 : 255 * u);
      p[1] = static_cast<std::uint8_t>(disc ? 240 : 255 * v);
      p[2] = static_cast<std::uint8_t>(disc ? 220 : 255 * (1.0f - u));
      p[3] = static_cast<std::uint8_t>(u < 0.75f ? 255 : 255 - (u - 0.75f) * 4.0f * 191.0f);
    }
  }
  return image;
}

inline host::Image loadPng(const std::string& path) {
  host::Image image;
  std::string error;
  EXPECT_TRUE(host::loadImage(path, image, error)) << error;
  return image;
}

// Pixels of a written PNG (top row first, straight alpha) that differ from a read-back
// (bottom row first, premultiplied) by more than rounding. PNG cannot hold a colour above
// its alpha, so such a colour is expected at the alpha.
inline int pngMismatches(const host::Image& png, const std::vector<std::uint8_t>& readback, int width,
                  int height) {
  if (png.width != width || png.height != height) return width * height;
  int mismatches = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* t = &png.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const std::uint8_t* r =
          &readback[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
      bool same = t[3] == r[3];
      for (int c = 0; c < 3 && same; ++c) {
        const int premultiplied = (t[c] * t[3] + 127) / 255;
        same = std::abs(premultiplied - std::min(r[c], r[3])) <= 1;
      }
      if (!same) ++mismatches;
    }
  }
  return mismatches;
}

// Decodes a video with ffmpeg into top-first RGB frames of width x height.
inline std::vector<std::vector<std::uint8_t>> decodeVideo(const std::string& path, int width,
                                                   int height) {
  const RunResult decoded = runProgram(
      {"ffmpeg", "-v", "error", "-i", path, "-vsync", "passthrough", "-f", "rawvideo",
       "-pix_fmt", "rgb24", "pipe:1"});
  EXPECT_EQ(decoded.exitCode, 0) << decoded.err;
  const std::size_t frameBytes = static_cast<std::size_t>(width) * height * 3;
  std::vector<std::vector<std::uint8_t>> frames;
  EXPECT_EQ(decoded.out.size() % frameBytes, 0u);
  for (std::size_t at = 0; at + frameBytes <= decoded.out.size(); at += frameBytes) {
    frames.emplace_back(decoded.out.begin() + static_cast<std::ptrdiff_t>(at),
                        decoded.out.begin() + static_cast<std::ptrdiff_t>(at + frameBytes));
  }
  return frames;
}

// Mean absolute difference per channel between a decoded frame and a read-back composited
// over black.
inline double meanErrorOverBlack(const std::vector<std::uint8_t>& rgb,
                          const std::vector<std::uint8_t>& readback, int width, int height) {
  double sum = 0.0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* d = &rgb[(static_cast<std::size_t>(y) * width + x) * 3];
      const std::uint8_t* r =
          &readback[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
      for (int c = 0; c < 3; ++c) sum += std::abs(int(d[c]) - int(r[c]));
    }
  }
  return sum / (3.0 * width * height);
}

inline bool fileExists(const std::string& path) { return fs::exists(fs::path(path)); }

class RenderCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/pellux-render-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
  // Writes the fixture picture as a PNG and returns its path and pixels.
  std::string writeFixture(int width, int height, host::Image& picture) {
    picture = fixturePicture(width, height);
    const std::string path = dir + "/input.png";
    EXPECT_TRUE(host::writePng(path, picture));
    return path;
  }
  std::size_t entriesIn(const std::string& folder) {
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator(folder)) {
      (void)entry;
      ++count;
    }
    return count;
  }
  std::string dir;
};

}  // namespace rendertest
