// What the benchmark hands the plug-in: the input picture and the process record.
#include <algorithm>
#include <cmath>

#include "bench.h"

namespace bench {

namespace {

struct Rgb {
  float r, g, b;
};

// Hue 0..1 goes once around the colour wheel. For hue 0 the red channel gets |0-3|-1 = 2, clamped
// to 1; green (offset 4) gets |4-3|-1 = 0; blue (offset 2) gets |2-3|-1 = 0: pure red.
Rgb hueColor(float hue) {
  auto channel = [hue](float offset) {
    const float t = std::fabs(std::fmod(hue * 6.0f + offset, 6.0f) - 3.0f) - 1.0f;
    return std::clamp(t, 0.0f, 1.0f);
  };
  return {channel(0.0f), channel(4.0f), channel(2.0f)};
}

Rgb mixRgb(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float smoothStep(float edge0, float edge1, float x) {
  // Needs edge0 != edge1; the clamp makes it 0 below edge0 and 1 above edge1.
  const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
  return t * t * (3.0f - 2.0f * t);
}

std::uint8_t toByte(float value) {
  // Clamps before rounding, so out-of-range values still map into 0..255; 0.5 gives lround(127.5)
  // = 128.
  return static_cast<std::uint8_t>(std::lround(std::clamp(value, 0.0f, 1.0f) * 255.0f));
}

// The scene at (x, y) in picture heights from the top-left corner; `aspect` = width / height.
Rgb scene(float x, float y, float aspect) {
  // Hue across, brightness falling from top to bottom, so a large part is dark.
  const float brightness = 0.95f - 0.9f * y;
  // x / aspect runs from 0 to 1 across the width, so the full hue wheel spans the picture.
  Rgb color = hueColor(x / aspect);
  color = {color.r * brightness, color.g * brightness, color.b * brightness};

  // A bright soft disc, a black square, a white ring and a band of fine stripes.
  const float dx = x - 0.35f * aspect, dy = y - 0.4f;
  // 1 within 0.18 of the disc centre (0.35 of the width, 0.4 down) and 0 beyond 0.22, with a
  // smooth edge between.
  const float disc = 1.0f - smoothStep(0.18f, 0.22f, std::sqrt(dx * dx + dy * dy));
  color = mixRgb(color, Rgb{1.0f, 0.95f, 0.8f}, disc);
  // Order matters: each shape overwrites what came before, so the square hides the disc and the
  // stripes drawn last cover anything below 0.88.
  if (x > 0.6f * aspect && x < 0.8f * aspect && y > 0.55f && y < 0.85f) color = {0, 0, 0};
  const float ex = x - 0.7f * aspect, ey = y - 0.3f;
  const float ring = std::fabs(std::sqrt(ex * ex + ey * ey) - 0.15f);
  // A 0.03-wide outline around radius 0.15.
  if (ring < 0.015f) color = {1, 1, 1};
  // 40 stripe periods per picture height, each half bright.
  if (y > 0.88f && std::fmod(x * 40.0f, 1.0f) < 0.5f) color = {0.8f, 0.8f, 0.8f};
  return color;
}

}  // namespace

host::Image makeTestPicture(int width, int height) {
  host::Image image;
  image.width = width;
  image.height = height;
  // The size is computed in size_t so that width * height * 4 cannot overflow int.
  image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  for (int row = 0; row < height; ++row) {
    const float y = (static_cast<float>(row) + 0.5f) / static_cast<float>(height);
    for (int column = 0; column < width; ++column) {
      // x is divided by height as well as y, so both are in picture heights; pixel centres sit at
      // +0.5, e.g. column 3 of a 4x2 picture gives x = 3.5 / 2 = 1.75.
      const float x = (static_cast<float>(column) + 0.5f) / static_cast<float>(height);
      const Rgb color = scene(x, y, aspect);
      std::uint8_t* pixel = &image.rgba[(static_cast<std::size_t>(row) * width + column) * 4];
      pixel[0] = toByte(color.r);
      pixel[1] = toByte(color.g);
      pixel[2] = toByte(color.b);
      // Every pixel is fully opaque.
      pixel[3] = 255;
    }
  }
  return image;
}

host::Image scaledTo(const host::Image& image, int width, int height) {
  host::Image out;
  out.width = width;
  out.height = height;
  out.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (int row = 0; row < height; ++row) {
    // Nearest neighbour, rounding down: halving 1920 rows to 960 maps row 5 to source row 10. The
    // product is taken in long long to avoid int overflow.
    const int sourceRow = static_cast<int>(static_cast<long long>(row) * image.height / height);
    for (int column = 0; column < width; ++column) {
      const int sourceColumn =
          static_cast<int>(static_cast<long long>(column) * image.width / width);
      const std::uint8_t* from =
          &image.rgba[(static_cast<std::size_t>(sourceRow) * image.width + sourceColumn) * 4];
      std::copy(from, from + 4, &out.rgba[(static_cast<std::size_t>(row) * width + column) * 4]);
    }
  }
  return out;
}

std::uint32_t callProcess(const host::PluginLibrary& lib, void* instance,
                          const host::Texture& input, const host::Framebuffer& target) {
  host::TextureRecord texture{static_cast<std::uint32_t>(input.width),
                              static_cast<std::uint32_t>(input.height),
                              static_cast<std::uint32_t>(input.allocatedWidth),
                              static_cast<std::uint32_t>(input.allocatedHeight), input.id};
  // The record points at the local `texture`, so both live only for this call.
  host::TextureRecord* inputs[1] = {&texture};
  const host::ProcessRecord record{1, inputs, target.fbo};
  return lib.callPtr(17, &record, instance).uintValue;
}

}  // namespace bench
