// When the grid target cannot be built the frame shows the input unchanged. A pending GL
// error makes the texture creation report failure, which is the one way to provoke it
// from outside; the effect is linked directly so the test can set that up.
#include <gtest/gtest.h>

#include <vector>

#include "effect/quivrant.h"
#include "gl/gl_functions.h"
#include "host/host.h"

namespace {

TEST(MissingGrid, FrameShowsTheInputUnchanged) {
  std::string error;
  host::GlContext context;
  ASSERT_TRUE(context.create(error)) << error;
  ASSERT_EQ(loadGlFunctions(), 0);

  constexpr int kW = 32, kH = 18;
  std::vector<std::uint8_t> pixels(kW * kH * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  for (std::size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
  host::Texture input;
  ASSERT_TRUE(input.create(pixels.data(), kW, kH));
  host::Framebuffer target;
  ASSERT_TRUE(target.create(kW, kH));

  Quivrant effect;
  for (FFUInt32 i = 0; i < effect.GetNumParams(); ++i) {
    ASSERT_EQ(effect.SetFloatParameter(i, effect.GetParamInfo(i)->defaultValue), FF_SUCCESS);
  }
  const FFGLViewportStruct viewport{0, 0, kW, kH};
  ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);

  FFGLTextureStruct texture{kW, kH, kW, kH, input.id};
  FFGLTextureStruct* inputs[1] = {&texture};
  ProcessOpenGLStruct frame{1, inputs, target.fbo};
  glBindTexture(0x1234, 0);  // leaves GL_INVALID_ENUM pending for the grid's creation
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  ASSERT_EQ(effect.ProcessOpenGL(&frame), FF_SUCCESS);

  EXPECT_EQ(target.read(), pixels);
  effect.DeInitGL();
  target.release();
  input.release();
}

}  // namespace
