// Pictures on the CPU: PNG/JPEG files through stb (compiled here, header-only), row order
// and premultiplication for upload.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cstring>

#include "host/host.h"

namespace host {

// Decodes through stb, always asking for four channels, so the file's own channel count (left in
// `channels`) never changes the layout: a grey PNG still comes out as width*height RGBA bytes, top
// row first.
bool loadImage(const std::string& path, Image& out, std::string& error) {
  int w = 0, h = 0, channels = 0;
  unsigned char* pixels = stbi_load(path.c_str(), &w, &h, &channels, 4);
  if (!pixels) {
    // stb keeps the reason for its last failure; when it gives none, the message says "unknown
    // error".
    const char* reason = stbi_failure_reason();
    error = "cannot read " + path + ": " + (reason ? reason : "unknown error");
    return false;
  }
  out.width = w;
  out.height = h;
  // Copies out of stb's buffer so the image owns its bytes and stb's allocation can be freed at
  // once; a 3x2 picture gives 3*2*4 = 24 bytes.
  out.rgba.assign(pixels, pixels + static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
  stbi_image_free(pixels);
  return true;
}

// Returns false for an empty image, or one whose byte count is not width*height*4, before stb
// reads anything; rows are passed tight, width*4 bytes apart.
bool writePng(const std::string& path, const Image& image) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) *
                               static_cast<std::size_t>(image.height) * 4) {
    return false;
  }
  return stbi_write_png(path.c_str(), image.width, image.height, 4, image.rgba.data(),
                        image.width * 4) != 0;
}

// Applies the same checks as writePng. An empty string means nothing was encoded, because a
// rejected image returns it untouched.
std::string encodePng(const Image& image) {
  std::string bytes;
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<std::size_t>(image.width) *
                               static_cast<std::size_t>(image.height) * 4) {
    return bytes;
  }
  stbi_write_png_to_func(
      [](void* context, void* data, int size) {
        static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                                   static_cast<std::size_t>(size));
      },
      &bytes, image.width, image.height, 4, image.rgba.data(), image.width * 4);
  return bytes;
}

// Reverses the row order, so one call turns top-first rows into bottom-first rows and the reverse.
// With zero width, or a buffer shorter than width*height*4, the result keeps the size but stays
// all zero.
Image flipRows(const Image& image) {
  Image flipped;
  flipped.width = image.width;
  flipped.height = image.height;
  flipped.rgba.resize(image.rgba.size());
  const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 4;
  if (rowBytes == 0 || image.rgba.size() < rowBytes * static_cast<std::size_t>(image.height)) {
    return flipped;
  }
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(&flipped.rgba[static_cast<std::size_t>(image.height - 1 - y) * rowBytes],
                &image.rgba[static_cast<std::size_t>(y) * rowBytes], rowBytes);
  }
  return flipped;
}

Image premultiplied(const Image& image) {
  Image out = image;
  // Scales each colour by alpha with rounding, (c*a+127)/255: c=200 and a=128 give (25600+127)/255
  // = 100. The i+3 bound skips a partial pixel at the end.
  for (std::size_t i = 0; i + 3 < out.rgba.size(); i += 4) {
    const unsigned alpha = out.rgba[i + 3];
    for (std::size_t c = 0; c < 3; ++c) {
      out.rgba[i + c] = static_cast<std::uint8_t>((out.rgba[i + c] * alpha + 127) / 255);
    }
  }
  return out;
}

// Turns a GL readback (bottom row first, premultiplied) into top-first straight RGBA. A pixel
// buffer too short for width*height*4 leaves the image all zero.
Image straightFromReadback(const std::vector<std::uint8_t>& pixels, int width, int height) {
  Image image;
  image.width = width;
  image.height = height;
  image.rgba.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  if (pixels.size() < image.rgba.size()) return image;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* in = &pixels[(static_cast<std::size_t>(height - 1 - y) * width + x) * 4];
      std::uint8_t* out = &image.rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      const unsigned alpha = in[3];
      if (alpha == 0) continue;  // fully transparent: no colour to recover
      for (int c = 0; c < 3; ++c) {
        // Divides by alpha with rounding: premultiplied 100 at alpha 128 gives (25500+64)/128 =
        // 199. A colour larger than its alpha would come out above 255, so the result is clamped.
        const unsigned straight = (in[c] * 255u + alpha / 2) / alpha;
        out[c] = static_cast<std::uint8_t>(std::min(255u, straight));
      }
      out[3] = static_cast<std::uint8_t>(alpha);
    }
  }
  return image;
}

}  // namespace host
