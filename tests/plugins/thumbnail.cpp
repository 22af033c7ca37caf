// Test Thumbnail: an effect that passes its input through and offers a 160 x 120
// thumbnail in four quadrants: red at the top left, green at the top right, blue at the
// bottom left, white at the bottom right, all opaque.
#include <vector>

#include "tests/plugins/test_plugin.h"

namespace {

constexpr FFUInt32 kWidth = 160;
constexpr FFUInt32 kHeight = 120;

const char* const kCopy = R"(#version 410 core
//#include common
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uIn;
uniform vec2 uMaxUV;
void main() {
    fragColor = texture(uIn, usedAreaCoord(uIn, vUV, uMaxUV));
}
)";

// Rows from the top, each pixel 0xRRGGBBAA.
std::vector<FFUInt32> quadrants() {
  std::vector<FFUInt32> pixels;
  pixels.reserve(kWidth * kHeight);
  for (FFUInt32 y = 0; y < kHeight; ++y) {
    for (FFUInt32 x = 0; x < kWidth; ++x) {
      const bool left = x < kWidth / 2;
      if (y < kHeight / 2) {
        pixels.push_back(left ? 0xFF0000FFu : 0x00FF00FFu);
      } else {
        pixels.push_back(left ? 0x0000FFFFu : 0xFFFFFFFFu);
      }
    }
  }
  return pixels;
}

class TestThumbnail : public OneProgramPlugin {
 public:
  TestThumbnail() : OneProgramPlugin(kCopy, "test thumbnail") {
    SetMinInputs(1);
    SetMaxInputs(1);
    SetThumbnail(kWidth, kHeight, quadrants());
  }

  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override {
    const FFGLTextureStruct* input = inputTexture(frame, 0);
    if (!input) return FF_FAIL;
    FrameScope scope(draw, frame->HostFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    program.use();
    bindInput(draw, program, 0, "uIn", "uMaxUV", *input);
    draw.drawFullScreenTriangle();
    return FF_SUCCESS;
  }
};

const CFFGLPluginInfo gInfo(createTestPlugin<TestThumbnail>, "PTTN", "Test Thumbnail", 2, 1, 1,
                            0, FF_EFFECT, "Passes its input through; has a thumbnail.",
                            "Pellux test plug-in");

}  // namespace
