// The contact sheet: a grid of tiles with a label under each, drawn on the CPU.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <stb/stb_easy_font.h>

#include "render_core.h"

namespace render {

namespace {

// Caps the grid's width. Fewer tiles than this make a single row as wide as the tile count.
constexpr int kMaxColumns = 5;

// Byte offset of pixel (x, y) in a packed 4-byte-per-pixel buffer with rows `width` pixels wide.
// It is computed in size_t so that large sheets do not overflow int.
std::size_t pixelOffset(int x, int y, int width) {
  return (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
          static_cast<std::size_t>(x)) * 4;
}

}  // namespace

// A non-positive count or size returns a default SheetLayout with no tiles or labels. Example: 7
// tiles of 960x540 give 5 columns and 2 rows, labelScale lround(4.0)=4, gutter clamp(24,6,24)=24,
// label height 12*4+12=60, cells of 984x624, and a sheet of 4944x1272.
SheetLayout layoutContactSheet(int tileCount, int tileWidth, int tileHeight) {
  SheetLayout layout;
  if (tileCount <= 0 || tileWidth <= 0 || tileHeight <= 0) return layout;
  layout.columns = std::min(tileCount, kMaxColumns);
  // Ceiling division, so 7 tiles over 5 columns make 2 rows.
  layout.rows = (tileCount + layout.columns - 1) / layout.columns;
  layout.labelScale = std::clamp(static_cast<int>(std::lround(tileWidth / 240.0)), 1, 4);
  layout.gutter = std::clamp(tileWidth / 40, 6, 24);
  // stb_easy_font lines are 12 units high; a little air above and below the name.
  const int labelHeight = 12 * layout.labelScale + layout.gutter / 2;
  const int cellWidth = tileWidth + layout.gutter;
  const int cellHeight = tileHeight + labelHeight + layout.gutter;
  layout.width = layout.gutter + layout.columns * cellWidth;
  layout.height = layout.gutter + layout.rows * cellHeight;
  for (int i = 0; i < tileCount; ++i) {
    // Tiles fill rows left to right. In the example, tile 6 lands in column 1, row 1, at (24+984,
    // 24+624) = (1008, 648).
    const int x = layout.gutter + (i % layout.columns) * cellWidth;
    const int y = layout.gutter + (i / layout.columns) * cellHeight;
    layout.tiles.push_back({x, y, tileWidth, tileHeight});
    // Each label box sits directly under its tile with the same width, so drawLabel can centre the
    // name inside it.
    layout.labels.push_back({x, y + tileHeight, tileWidth, labelHeight});
  }
  return layout;
}

// An opaque background of one colour: alpha is 255 whatever rgb holds.
host::Image filledImage(int width, int height, const std::uint8_t rgb[3]) {
  host::Image image;
  image.width = width;
  image.height = height;
  image.rgba.resize(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
    image.rgba[i] = rgb[0];
    image.rgba[i + 1] = rgb[1];
    image.rgba[i + 2] = rgb[2];
    image.rgba[i + 3] = 255;
  }
  return image;
}

// If `pixels` holds fewer than width*height*4 bytes, the call does nothing. Source row height-1-y
// lands on sheet row at.y+y, so a bottom-row-first read-back appears upright. Pixels that fall
// outside the sheet are skipped one by one.
void compositeTile(host::Image& sheet, const std::vector<std::uint8_t>& pixels, int width,
                   int height, const Rect& at) {
  if (pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4) {
    return;
  }
  for (int y = 0; y < height; ++y) {
    const int sy = at.y + y;
    if (sy < 0 || sy >= sheet.height) continue;
    for (int x = 0; x < width; ++x) {
      const int sx = at.x + x;
      if (sx < 0 || sx >= sheet.width) continue;
      const std::uint8_t* in = &pixels[pixelOffset(x, height - 1 - y, width)];
      std::uint8_t* out = &sheet.rgba[pixelOffset(sx, sy, sheet.width)];
      // Treats source colour as premultiplied: out = in + out*(255-alpha)/255, rounded. The min
      // keeps colour above alpha from wrapping, and the sheet stays opaque.
      const unsigned keep = 255u - in[3];  // premultiplied "over"
      for (int c = 0; c < 3; ++c) {
        out[c] = static_cast<std::uint8_t>(std::min(255u, in[c] + (out[c] * keep + 127u) / 255u));
      }
      out[3] = 255;
    }
  }
}

namespace {

// Axis-aligned rectangle in font units, with x0/y0 as the smaller corner once fontQuads builds it.
struct Quad {
  float x0, y0, x1, y1;
};

// The rectangles stb_easy_font makes of `text` at the origin, in font units, and their
// bounds.
std::vector<Quad> fontQuads(std::string text, Quad& bounds) {
  // stb_easy_font indexes its tables by character - 32: printable ASCII only.
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) c = '?';
  }
  std::vector<char> vertices(text.size() * 1024 + 64);  // no character needs 16 quads
  const int quads = stb_easy_font_print(0.0f, 0.0f, text.data(), nullptr, vertices.data(),
                                        static_cast<int>(vertices.size()));
  std::vector<Quad> shapes;
  // The bounds start inverted so that the first quad sets them. If there are no quads they stay
  // inverted, and drawLabel catches that through the empty result.
  bounds = {1e9f, 1e9f, -1e9f, -1e9f};
  for (int q = 0; q < quads; ++q) {
    // Four vertices of 16 bytes (x, y, z, colour); corners 0 and 2 are opposite.
    float a[2], b[2];
    // Bytes 0 and 32 of a quad's 64 are the x, y floats of corners 0 and 2.
    std::memcpy(a, &vertices[static_cast<std::size_t>(q) * 64], sizeof a);
    std::memcpy(b, &vertices[static_cast<std::size_t>(q) * 64 + 32], sizeof b);
    const Quad shape{std::min(a[0], b[0]), std::min(a[1], b[1]), std::max(a[0], b[0]),
                     std::max(a[1], b[1])};
    bounds = {std::min(bounds.x0, shape.x0), std::min(bounds.y0, shape.y0),
              std::max(bounds.x1, shape.x1), std::max(bounds.y1, shape.y1)};
    shapes.push_back(shape);
  }
  return shapes;
}

}  // namespace

// Draws `text` in solid colour, centred in `box`, and returns the rectangle actually inked after
// clipping to the box and the sheet. Text that yields no quads returns a zero-size rect at the
// box's corner.
Rect drawLabel(host::Image& sheet, const Rect& box, const std::string& text, int scale,
               const std::uint8_t rgb[3]) {
  Quad bounds{}, capitals{};
  const std::vector<Quad> shapes = fontQuads(text, bounds);
  // Vertical placement uses the extent of "H", not the text's own bounds. Names with descenders,
  // or with no capitals, therefore share one baseline across the sheet.
  fontQuads("H", capitals);  // every name sits on the same baseline, centred by its capitals
  const float minX = bounds.x0, maxX = bounds.x1;
  const float minY = capitals.y0, maxY = capitals.y1;
  Rect inked{box.x, box.y, 0, 0};
  if (shapes.empty()) return inked;

  // Shrink a name that does not fit, down to one pixel per unit; clip beyond that.
  while (scale > 1 && (maxX - minX) * static_cast<float>(scale) > static_cast<float>(box.width)) {
    --scale;
  }
  const float s = static_cast<float>(scale);
  // floor keeps edges on whole pixels. Subtracting minX*s centres the ink itself rather than the
  // font origin.
  const float left = std::floor(static_cast<float>(box.x) +
                                (static_cast<float>(box.width) - (maxX - minX) * s) * 0.5f -
                                minX * s);
  const float top = std::floor(static_cast<float>(box.y) +
                               (static_cast<float>(box.height) - (maxY - minY) * s) * 0.5f -
                               minY * s);
  const int clipX0 = std::max(0, box.x), clipY0 = std::max(0, box.y);
  const int clipX1 = std::min(sheet.width, box.x + box.width);
  const int clipY1 = std::min(sheet.height, box.y + box.height);
  // The ink box starts inverted so the first drawn quad defines it. It stays inverted when every
  // quad clips away, and then the zero-size rect is returned.
  int inkX0 = clipX1, inkY0 = clipY1, inkX1 = clipX0, inkY1 = clipY0;
  for (const Quad& shape : shapes) {
    // Clamped to the clip box after truncation. A quad wholly outside gets x0>=x1 or y0>=y1, draws
    // nothing and is left out of the ink box.
    const int x0 = std::max(clipX0, static_cast<int>(left + shape.x0 * s));
    const int y0 = std::max(clipY0, static_cast<int>(top + shape.y0 * s));
    const int x1 = std::min(clipX1, static_cast<int>(left + shape.x1 * s));
    const int y1 = std::min(clipY1, static_cast<int>(top + shape.y1 * s));
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) {
        std::uint8_t* out = &sheet.rgba[pixelOffset(x, y, sheet.width)];
        out[0] = rgb[0];
        out[1] = rgb[1];
        out[2] = rgb[2];
        out[3] = 255;
      }
    }
    if (x0 < x1 && y0 < y1) {
      inkX0 = std::min(inkX0, x0);
      inkY0 = std::min(inkY0, y0);
      inkX1 = std::max(inkX1, x1);
      inkY1 = std::max(inkY1, y1);
    }
  }
  if (inkX0 < inkX1 && inkY0 < inkY1) inked = {inkX0, inkY0, inkX1 - inkX0, inkY1 - inkY0};
  return inked;
}

}  // namespace render
