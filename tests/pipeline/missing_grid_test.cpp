// When the grid target cannot be built the frame shows the input unchanged. A framebuffer
// with nothing attached is incomplete, so a table slot that attaches nothing provokes the
// failure; the effect is linked directly so the test can set that up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "effect/quivrant.h"
#include "gl/gl_functions.h"
#include "host/host.h"

namespace {

void attachNothing(GLenum, GLenum, GLenum, GLuint, GLint) {}

std::vector<std::string> gHostLog;  // what the plug-in wrote into the host's log

TEST(MissingGrid, FrameShowsTheInputUnchanged) {
  std::string error;
  host::GlContext context;
  ASSERT_TRUE(context.create(error)) << error;
  ASSERT_EQ(loadGlFunctions(), GlLoadStatus::Complete);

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
  SetLogCallback([](const char* message) { gHostLog.emplace_back(message); });
  const auto realAttach = gGl.glFramebufferTexture2D;
  gGl.glFramebufferTexture2D = attachNothing;
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  const FFResult result = effect.ProcessOpenGL(&frame);
  // A second frame with the same failure adds nothing to the host's log.
  const FFResult again = effect.ProcessOpenGL(&frame);
  gGl.glFramebufferTexture2D = realAttach;
  SetLogCallback(nullptr);
  ASSERT_EQ(result, FF_SUCCESS);
  ASSERT_EQ(again, FF_SUCCESS);

  EXPECT_EQ(target.read(), pixels);
  ASSERT_EQ(gHostLog.size(), 1u);
  EXPECT_EQ(gHostLog[0].rfind("Pellux Quivrant: cannot build the ", 0), 0u) << gHostLog[0];
  effect.DeInitGL();
  target.release();
  input.release();
}

}  // namespace
