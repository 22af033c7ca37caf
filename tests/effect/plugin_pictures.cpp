/*
 * Supports the plug-in picture tests. sharedHost opens one GL context and plug-in library per
 * process, after putting the fixed clock step in the environment, and SetUp gives each test a
 * pointer to that library. loadPicture reads a sample image, can fade its alpha, then flips and
 * premultiplies it the way a host uploads it. Picture::reference pads the same bytes into the
 * reference renderer's texture. renderPlugin drives a fresh instance through the given frames and
 * reads back the last one, while compareFrames and dumpFrame measure and save the results.
 */
#include "plugin_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "shared_host.h"
#include "test_env.h"

namespace effect_test {

namespace {

// One context and one loaded plug-in for the whole process, kept until it ends. The fixed
// step must be in the environment before the plug-in processes its first frame.
testhost::SharedHost& sharedHost() {
  static testhost::SharedHost shared;
  // The variable is written only before the first open attempt, so it is in place before any frame
  // is processed and is not rewritten on later calls.
  if (!shared.tried) testenv::set("PELLUX_FIXED_DT", kFixedStepText);
  return testhost::open(shared, PELLUX_PLUGIN_PATH);
}

}  // namespace

double timeAfter(int frames) {
  const double step = std::atof(kFixedStepText);
  double elapsed = 0.0;
  // The step is added once per frame rather than multiplied, which reproduces the float rounding
  // of a clock that accumulates: 0.05 + 0.05 + 0.05 can differ from 0.15 in the last bits.
  for (int i = 0; i < frames; ++i) elapsed += step;
  return elapsed;
}

ref::InputPicture Picture::reference() const {
  // Rows are copied at allocatedWidth stride and every texel outside width x height stays zero.
  // For example, a 3-wide picture in a 4-wide texture leaves the last texel of each row zero.
  std::vector<std::uint8_t> texture(std::size_t(allocatedWidth) * allocatedHeight * 4, 0);
  for (int y = 0; y < height; ++y) {
    std::copy_n(&rgba[std::size_t(y) * width * 4], std::size_t(width) * 4,
                &texture[std::size_t(y) * allocatedWidth * 4]);
  }
  ref::InputPicture input;
  input.texture = ref::textureFromRgba8(texture.data(), allocatedWidth, allocatedHeight);
  input.width = width;
  input.height = height;
  return input;
}

Picture loadPicture(const std::string& name, bool vignette, int allocatedWidth,
                    int allocatedHeight) {
  Picture picture;
  host::Image image;
  std::string error;
  if (!host::loadImage(std::string(PELLUX_EFFECT_DATA_DIR) + "/" + name, image, error)) {
    ADD_FAILURE() << error;
    return picture;
  }
  if (vignette) {
    // Straight alpha from 1 in the middle to 0 beyond the corners.
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        // dx and dy are pixel-centre offsets from the middle, measured as fractions of each side,
        // so the fade follows the picture's shape. Fade is 1 up to radius 0.25 and 0 from radius
        // 2/3 onwards, so the corners (radius about 0.707) get alpha 0.
        const double dx = (x + 0.5) / image.width - 0.5, dy = (y + 0.5) / image.height - 0.5;
        const double fade = std::clamp(1.6 - 2.4 * std::sqrt(dx * dx + dy * dy), 0.0, 1.0);
        image.rgba[(std::size_t(y) * image.width + x) * 4 + 3] =
            std::uint8_t(std::lround(fade * 255.0));
      }
    }
  }
  // The alpha is faded before premultiplying, so the colour channels are scaled by the faded alpha
  // as well.
  const host::Image upload = host::premultiplied(host::flipRows(image));
  picture.width = upload.width;
  picture.height = upload.height;
  // A requested allocation smaller than the picture, including the default 0, falls back to the
  // picture's own size.
  picture.allocatedWidth = std::max(allocatedWidth, upload.width);
  picture.allocatedHeight = std::max(allocatedHeight, upload.height);
  picture.rgba = upload.rgba;
  return picture;
}

Picture transparentPicture(int width, int height) {
  Picture picture;
  picture.width = picture.allocatedWidth = width;
  picture.height = picture.allocatedHeight = height;
  picture.rgba.assign(std::size_t(width) * height * 4, 0);
  return picture;
}

Difference compareFrames(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b,
                         int pixelBound) {
  Difference d;
  // Frames that differ in size, or are both empty, get a difference no bound accepts, so a failed
  // render never passes as a match.
  if (a.size() != b.size() || a.empty()) {
    d.meanAbs = d.shareOver = 1e9;
    d.maxAbs = 255;
    return d;
  }
  double channelSum[4] = {0, 0, 0, 0};
  std::size_t over = 0;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    int pixelMax = 0;
    for (int c = 0; c < 4; ++c) {
      const int diff = std::abs(int(a[i + c]) - int(b[i + c]));
      channelSum[c] += diff;
      pixelMax = std::max(pixelMax, diff);
    }
    d.maxAbs = std::max(d.maxAbs, pixelMax);
    // A pixel counts as over when any of its channels differs by more than pixelBound. For
    // example, channel differences {3,0,7,1} with a bound of 5 count as over. meanAbs below keeps
    // the worst channel's mean, not the average over channels.
    over += pixelMax > pixelBound;
  }
  const double pixels = double(a.size() / 4);
  for (double sum : channelSum) d.meanAbs = std::max(d.meanAbs, sum / pixels);
  d.shareOver = double(over) / pixels;
  return d;
}

void dumpFrame(const std::string& name, const std::vector<std::uint8_t>& rgba, int width,
               int height) {
  std::filesystem::create_directories(PELLUX_EFFECT_DIFF_DIR);
  host::Image image;
  image.width = width;
  image.height = height;
  image.rgba = rgba;
  host::writePng(std::string(PELLUX_EFFECT_DIFF_DIR) + "/" + name + ".png",
                 host::flipRows(image));
}

void PluginPictureTest::SetUp() {
  testhost::SharedHost& shared = sharedHost();
  // A missing context or plug-in fails every test; it is never a skip.
  ASSERT_TRUE(shared.ready) << shared.error;
  lib = &shared.lib;
}

std::vector<std::uint8_t> PluginPictureTest::renderPlugin(const Picture& picture,
                                                          const ref::Params* params, int width,
                                                          int height, int frames) {
  std::vector<std::uint8_t> result;
  host::Texture input;
  host::Framebuffer target;
  host::Instance instance;
  if (!input.create(picture.rgba.data(), picture.width, picture.height, picture.allocatedWidth,
                    picture.allocatedHeight) ||
      !target.create(width, height)) {
    ADD_FAILURE() << "cannot make the input texture or the target framebuffer";
  } else if (!instance.instantiate(*lib, width, height)) {
    ADD_FAILURE() << "the plug-in refused a " << width << "x" << height << " instance";
  } else {
    bool ok = true;
    // A null params skips this loop and keeps the plug-in's defaults. A refused parameter still
    // lets the others be tried, but it stops any rendering.
    for (int i = 0; params && i < ref::kParamCount; ++i) {
      if (instance.setFloat(std::uint32_t(i), (*params)[i]) != host::kSuccess) {
        ADD_FAILURE() << "set float refused parameter " << i;
        ok = false;
      }
    }
    for (int f = 0; ok && f < frames; ++f) {
      if (instance.process(input, target) != host::kSuccess) {
        ADD_FAILURE() << "process refused frame " << f;
        ok = false;
      }
    }
    // The frame is read back only if every parameter call and every process call succeeded;
    // otherwise the result stays empty.
    if (ok) {
      host::finishGl();
      result = target.read();
    }
  }
  // Clean-up runs on every path, including partial failures. The instance is deinstantiated only
  // if it obtained a handle.
  if (instance.handle) instance.deinstantiate();
  target.release();
  input.release();
  return result;
}

}  // namespace effect_test
