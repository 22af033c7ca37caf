// The test card and the benchmark's scene, drawn per pixel on the CPU.
#include "tools/common/test_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace testpictures {

namespace {

std::size_t pixelOffset(int x, int y, int width) {
  return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
          static_cast<std::size_t>(x)) * 4;
}

host::Image emptyImage(int width, int height) {
  host::Image image;
  image.width = width;
  image.height = height;
  image.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  return image;
}

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
float smoothstep(float edge0, float edge1, float x) {
  const float t = clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3.0f - 2.0f * t);
}

std::uint8_t toByte(float value) {
  return static_cast<std::uint8_t>(std::lround(clamp01(value) * 255.0f));
}

struct Color {
  float r, g, b;
};

void setOpaque(host::Image& image, int x, int y, Color c) {
  std::uint8_t* out = &image.rgba[pixelOffset(x, y, image.width)];
  out[0] = toByte(c.r);
  out[1] = toByte(c.g);
  out[2] = toByte(c.b);
  out[3] = 255;
}
Color mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

// The card's wheel: h in turns, full saturation and value.
Color wheelHue(float h) {
  auto channel = [h](float offset) {
    const float k = std::fmod(h * 6.0f + offset, 6.0f);
    return clamp01(std::min(k, 4.0f - k));
  };
  return {channel(5.0f), channel(3.0f), channel(1.0f)};
}

// The scene's band of hues: red at 0, h in turns.
Color hueColor(float hue) {
  auto channel = [hue](float offset) {
    return clamp01(std::fabs(std::fmod(hue * 6.0f + offset, 6.0f) - 3.0f) - 1.0f);
  };
  return {channel(0.0f), channel(4.0f), channel(2.0f)};
}

// The scene at (x, y) in picture heights from the top-left corner; `aspect` = width / height.
Color scene(float x, float y, float aspect) {
  // Hue across, brightness falling from top to bottom, so a large part is dark.
  const float brightness = 0.95f - 0.9f * y;
  Color color = hueColor(x / aspect);
  color = {color.r * brightness, color.g * brightness, color.b * brightness};

  // A bright soft disc, a black square, a white ring and a band of fine stripes.
  const float dx = x - 0.35f * aspect, dy = y - 0.4f;
  const float disc = 1.0f - smoothstep(0.18f, 0.22f, std::sqrt(dx * dx + dy * dy));
  color = mix(color, Color{1.0f, 0.95f, 0.8f}, disc);
  if (x > 0.6f * aspect && x < 0.8f * aspect && y > 0.55f && y < 0.85f) color = {0, 0, 0};
  const float ex = x - 0.7f * aspect, ey = y - 0.3f;
  const float ring = std::fabs(std::sqrt(ex * ex + ey * ey) - 0.15f);
  if (ring < 0.015f) color = {1, 1, 1};
  if (y > 0.88f && std::fmod(x * 40.0f, 1.0f) < 0.5f) color = {0.8f, 0.8f, 0.8f};
  return color;
}

}  // namespace

host::Image makeTestCard(int width, int height) {
  host::Image image = emptyImage(width, height);
  const float h = static_cast<float>(height);
  const float aspect = static_cast<float>(width) / h;
  const Color bars[7] = {{0.9f, 0.9f, 0.9f}, {0.95f, 0.85f, 0.1f}, {0.1f, 0.85f, 0.95f},
                         {0.15f, 0.85f, 0.2f}, {0.9f, 0.15f, 0.85f}, {0.95f, 0.15f, 0.1f},
                         {0.15f, 0.25f, 0.95f}};
  const Color discs[3] = {{1.0f, 0.2f, 0.3f}, {0.2f, 1.0f, 0.35f}, {0.25f, 0.4f, 1.0f}};
  const float pixel = 1.0f / h;  // one pixel in picture heights, for soft edges

  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // Picture-height units: u across (0 .. aspect), v down (0 .. 1).
      const float u = (static_cast<float>(x) + 0.5f) / h;
      const float v = (static_cast<float>(y) + 0.5f) / h;

      // A dusky diagonal gradient behind everything.
      Color c = mix({0.10f, 0.06f, 0.22f}, {0.02f, 0.28f, 0.32f},
                    clamp01(0.5f * (u / aspect + v)));

      // Colour bars along the top, a grey ramp along the bottom.
      if (v < 0.16f) {
        const int bar = std::min(6, static_cast<int>(u / aspect * 7.0f));
        c = bars[bar];
      } else if (v > 0.88f) {
        const float t = clamp01(u / aspect);
        c = {t, t, t};
      } else {
        // Left: three overlapping soft discs that add up to white in the middle.
        const float cx = 0.30f * aspect, cy = 0.52f, r = 0.17f;
        Color sum{0.0f, 0.0f, 0.0f};
        float cover = 0.0f;
        for (int d = 0; d < 3; ++d) {
          const float angle = 1.5707964f + static_cast<float>(d) * 2.0943952f;
          const float dx = u - (cx + 0.09f * std::cos(angle));
          const float dy = v - (cy - 0.09f * std::sin(angle));
          const float dist = std::sqrt(dx * dx + dy * dy);
          const float inside = 1.0f - smoothstep(r - pixel, r + pixel, dist);
          const float shade = 0.55f + 0.45f * (1.0f - dist / r);
          sum = {sum.r + discs[d].r * inside * shade, sum.g + discs[d].g * inside * shade,
                 sum.b + discs[d].b * inside * shade};
          cover = std::max(cover, inside);
        }
        c = mix(c, {clamp01(sum.r), clamp01(sum.g), clamp01(sum.b)}, cover);

        // Middle: a bright sun with rings, for the push of bright parts.
        {
          const float dx = u - 0.55f * aspect, dy = v - 0.52f;
          const float dist = std::sqrt(dx * dx + dy * dy);
          const float glow = std::exp(-dist * dist / 0.006f);
          const float ring = 0.5f + 0.5f * std::cos(dist * 70.0f);
          const float rings = (1.0f - smoothstep(0.14f, 0.20f, dist)) * ring * 0.35f;
          const float light = clamp01(glow + rings);
          c = mix(c, {1.0f, 0.93f, 0.75f}, light);
        }

        // Right: a hue wheel fading to white at its centre.
        {
          const float wx = 0.80f * aspect, wy = 0.52f, wr = 0.20f;
          const float dx = u - wx, dy = v - wy;
          const float dist = std::sqrt(dx * dx + dy * dy);
          const float inside = 1.0f - smoothstep(wr - pixel, wr + pixel, dist);
          if (inside > 0.0f) {
            const float turn = std::atan2(dy, dx) / 6.2831853f + 0.5f;
            const Color wheel = mix({1.0f, 1.0f, 1.0f}, wheelHue(turn), clamp01(dist / wr));
            c = mix(c, wheel, inside);
          }
        }
      }

      setOpaque(image, x, y, c);
    }
  }
  return image;
}

host::Image makeBenchScene(int width, int height) {
  host::Image image = emptyImage(width, height);
  const float aspect = static_cast<float>(width) / static_cast<float>(height);
  for (int row = 0; row < height; ++row) {
    const float y = (static_cast<float>(row) + 0.5f) / static_cast<float>(height);
    for (int column = 0; column < width; ++column) {
      const float x = (static_cast<float>(column) + 0.5f) / static_cast<float>(height);
      setOpaque(image, column, row, scene(x, y, aspect));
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

}  // namespace testpictures
