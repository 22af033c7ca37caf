// Read-back frames made ready for files, and the built-in test card.
#include <algorithm>
#include <cmath>

#include "render_core.h"

namespace render {

namespace {

// Rows are tightly packed at 4 bytes per pixel. Converting to size_t before multiplying keeps
// large frames from overflowing int.
std::size_t pixelOffset(int x, int y, int width) {
  return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
          static_cast<std::size_t>(x)) * 4;
}

// Every byte is zero: transparent black.
host::Image emptyImage(int width, int height) {
  host::Image image;
  image.width = width;
  image.height = height;
  image.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  return image;
}

float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
// The curve is 0 at or below edge0 and 1 at or above edge1, with a smooth S between; the two edges
// must differ.
float smoothstep(float edge0, float edge1, float x) {
  const float t = clamp01((x - edge0) / (edge1 - edge0));
  return t * t * (3.0f - 2.0f * t);
}

struct Color {
  float r, g, b;
};
Color mix(Color a, Color b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}
Color hue(float h) {  // h in turns, full saturation and value
  auto channel = [h](float offset) {
    const float k = std::fmod(h * 6.0f + offset, 6.0f);
    return clamp01(std::min(k, 4.0f - k));
  };
  return {channel(5.0f), channel(3.0f), channel(1.0f)};
}

}  // namespace

// Output row y reads readback row height-1-y, flipping the picture vertically. Each colour channel
// is divided by alpha with rounding, for example 64 at alpha 128 gives (16320+64)/128 = 128, and
// clamped at 255. Input shorter than width*height*4 yields the all-transparent image.
host::Image straightFromReadback(const std::vector<std::uint8_t>& pixels, int width,
                                 int height) {
  host::Image image = emptyImage(width, height);
  if (pixels.size() < image.rgba.size()) return image;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* in = &pixels[pixelOffset(x, height - 1 - y, width)];
      std::uint8_t* out = &image.rgba[pixelOffset(x, y, width)];
      const unsigned alpha = in[3];
      if (alpha == 0) continue;  // fully transparent: no colour to recover
      for (int c = 0; c < 3; ++c) {
        const unsigned straight = (in[c] * 255u + alpha / 2) / alpha;
        out[c] = static_cast<std::uint8_t>(std::min(255u, straight));
      }
      out[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}

// Every pixel ends fully opaque. Positions are measured in picture heights, so the discs and wheel
// stay round at any aspect ratio.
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
        // u/aspect lies in 0..1, so the product gives bars 0 to 6. The min keeps a value at the
        // right edge from indexing past the seventh bar.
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
          // These angles are 90°, 210° and 330°, centring the discs 0.09 from a common point. The
          // sine is subtracted because v grows downwards, so the first disc sits above.
          const float angle = 1.5707964f + static_cast<float>(d) * 2.0943952f;
          const float dx = u - (cx + 0.09f * std::cos(angle));
          const float dy = v - (cy - 0.09f * std::sin(angle));
          const float dist = std::sqrt(dx * dx + dy * dy);
          // This is 1 inside the radius and 0 outside, blended over two pixels. The shade runs
          // from 1.0 at a disc's centre to 0.55 at its rim.
          const float inside = 1.0f - smoothstep(r - pixel, r + pixel, dist);
          const float shade = 0.55f + 0.45f * (1.0f - dist / r);
          sum = {sum.r + discs[d].r * inside * shade, sum.g + discs[d].g * inside * shade,
                 sum.b + discs[d].b * inside * shade};
          // Coverage takes the largest disc rather than the sum, so overlaps do not overdrive the
          // blend; only the colours add, clamped afterwards.
          cover = std::max(cover, inside);
        }
        c = mix(c, {clamp01(sum.r), clamp01(sum.g), clamp01(sum.b)}, cover);

        // Middle: a bright sun with rings, for the push of bright parts.
        {
          const float dx = u - 0.55f * aspect, dy = v - 0.52f;
          const float dist = std::sqrt(dx * dx + dy * dy);
          // The glow is 1 at the centre and falls to about 1/e at a distance of 0.077. The rings
          // repeat every 2π/70 ≈ 0.09 picture heights and fade out between 0.14 and 0.20.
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
            // atan2's range of -π..π becomes 0..1 turns around the wheel.
            const float turn = std::atan2(dy, dx) / 6.2831853f + 0.5f;
            const Color wheel = mix({1.0f, 1.0f, 1.0f}, hue(turn), clamp01(dist / wr));
            c = mix(c, wheel, inside);
          }
        }
      }

      std::uint8_t* out = &image.rgba[pixelOffset(x, y, width)];
      // The channels are clamped before scaling, so lround stays within 0..255.
      out[0] = static_cast<std::uint8_t>(std::lround(clamp01(c.r) * 255.0f));
      out[1] = static_cast<std::uint8_t>(std::lround(clamp01(c.g) * 255.0f));
      out[2] = static_cast<std::uint8_t>(std::lround(clamp01(c.b) * 255.0f));
      out[3] = 255;
    }
  }
  return image;
}

}  // namespace render
