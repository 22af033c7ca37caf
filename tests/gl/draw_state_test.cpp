// DrawState on a real context: what endFrame puts back, which texture units it clears,
// the vertex array's life, and the full-screen triangle's coverage and vUV.

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "gl/draw_state.h"
#include "gl/shader_program.h"
#include "gl_test_support.h"
#include "host/host.h"

namespace {

constexpr GLint asInt(GLenum value) { return static_cast<GLint>(value); }

const char* const kUvFragment =
    "#version 410 core\n"
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4(vUV, 0.0, 1.0); }\n";

using DrawStateTest = GlTest;

TEST_F(DrawStateTest, EndFrameWithoutTexturesResetsEverythingElse) {
  ShaderProgram program;
  ASSERT_TRUE(program.build(kUvFragment, "uv")) << program.log;
  host::Framebuffer hostTarget, other;
  ASSERT_TRUE(hostTarget.create(8, 8));
  ASSERT_TRUE(other.create(8, 8));
  GLuint buffer = 0, vertexArray = 0, parked = 0;
  glGenBuffers(1, &buffer);
  glGenVertexArrays(1, &vertexArray);
  glGenTextures(1, &parked);

  // A state far from the defaults, so that every reset shows.
  glEnable(GL_BLEND);
  glBlendEquation(kGlFuncSubtract);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  program.use();
  glBindVertexArray(vertexArray);
  glBindBuffer(GL_ARRAY_BUFFER, buffer);
  glBindFramebuffer(GL_FRAMEBUFFER, other.fbo);
  glActiveTexture(GL_TEXTURE0 + 1);
  glBindTexture(GL_TEXTURE_2D, parked);  // bound behind the draw state's back
  glActiveTexture(GL_TEXTURE0 + 2);

  DrawState draw;
  draw.beginFrame(hostTarget.fbo);
  draw.endFrame();

  const host::GlState s = host::readGlState();
  EXPECT_FALSE(s.blend);
  EXPECT_EQ(s.blendEquationRgb, asInt(GL_FUNC_ADD));
  EXPECT_EQ(s.blendEquationAlpha, asInt(GL_FUNC_ADD));
  EXPECT_EQ(s.blendSrcRgb, asInt(GL_ONE));
  EXPECT_EQ(s.blendSrcAlpha, asInt(GL_ONE));
  EXPECT_EQ(s.blendDstRgb, asInt(GL_ZERO));
  EXPECT_EQ(s.blendDstAlpha, asInt(GL_ZERO));
  EXPECT_EQ(s.activeTextureUnit, 0);
  EXPECT_EQ(s.program, 0);
  EXPECT_EQ(s.vertexArray, 0);
  EXPECT_EQ(s.arrayBuffer, 0);
  EXPECT_EQ(s.drawFramebuffer, asInt(hostTarget.fbo));
  EXPECT_EQ(s.readFramebuffer, asInt(hostTarget.fbo));
  // No unit was bound through the draw state, so no unit is cleared.
  EXPECT_EQ(s.texture2D[1], asInt(parked));
  EXPECT_EQ(draw.highestUnit, -1);
  EXPECT_EQ(draw.arrayUnits, 0u);

  glActiveTexture(GL_TEXTURE0 + 1);
  glBindTexture(GL_TEXTURE_2D, 0);
  glActiveTexture(GL_TEXTURE0);
  glDeleteTextures(1, &parked);
  glDeleteVertexArrays(1, &vertexArray);
  glDeleteBuffers(1, &buffer);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  other.release();
  hostTarget.release();
  program.release();
}

TEST_F(DrawStateTest, EndFrameClearsEveryUnitUpToTheHighestBound) {
  struct Bind {
    int unit;
    GLenum target;
  };
  struct Case {
    const char* name;
    std::vector<Bind> binds;
    int highest;
    int arrayUnit;  // unit that got a 2D-array bind, or -1
  };
  const Case cases[] = {
      {"units 0, 1, 2", {{0, GL_TEXTURE_2D}, {1, GL_TEXTURE_2D}, {2, GL_TEXTURE_2D}}, 2, -1},
      {"unit 2 alone", {{2, GL_TEXTURE_2D}}, 2, -1},
      {"2D array on unit 3", {{3, GL_TEXTURE_2D_ARRAY}}, 3, 3},
  };
  constexpr int kUnits = 5;  // the one above the highest shows what is left alone

  GLuint parked = 0, fresh2D = 0, freshArray = 0;
  glGenTextures(1, &parked);
  glGenTextures(1, &fresh2D);
  glGenTextures(1, &freshArray);

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Something bound on every unit beforehand, so an unbind is observable.
    for (int unit = 0; unit < kUnits; ++unit) {
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
      glBindTexture(GL_TEXTURE_2D, parked);
    }
    DrawState draw;
    draw.beginFrame(0);
    for (const Bind& b : c.binds) {
      draw.bindTexture(b.unit, b.target == GL_TEXTURE_2D ? fresh2D : freshArray, b.target);
    }
    const Bind& last = c.binds.back();
    EXPECT_EQ(glInteger(GL_ACTIVE_TEXTURE), asInt(GL_TEXTURE0) + last.unit);
    EXPECT_EQ(draw.highestUnit, c.highest);
    EXPECT_EQ(draw.arrayUnits, c.arrayUnit >= 0 ? 1u << c.arrayUnit : 0u);
    if (c.arrayUnit >= 0) {
      EXPECT_EQ(textureBoundOn(c.arrayUnit, GL_TEXTURE_BINDING_2D_ARRAY), asInt(freshArray));
    }

    draw.endFrame();

    EXPECT_EQ(glInteger(GL_ACTIVE_TEXTURE), asInt(GL_TEXTURE0));
    for (int unit = 0; unit < kUnits; ++unit) {
      const GLint expected = unit <= c.highest ? 0 : asInt(parked);
      EXPECT_EQ(textureBoundOn(unit, GL_TEXTURE_BINDING_2D), expected) << "unit " << unit;
    }
    if (c.arrayUnit >= 0) {
      EXPECT_EQ(textureBoundOn(c.arrayUnit, GL_TEXTURE_BINDING_2D_ARRAY), 0);
    }
    EXPECT_EQ(draw.arrayUnits, 0u);
    EXPECT_EQ(draw.highestUnit, -1);
  }

  for (int unit = kUnits - 1; unit >= 0; --unit) {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    glBindTexture(GL_TEXTURE_2D, 0);
  }
  const GLuint names[] = {parked, fresh2D, freshArray};
  glDeleteTextures(3, names);
}

TEST_F(DrawStateTest, VertexArrayIsMadeOnceAndReleasedOnce) {
  VertexArrayCallLog calls;
  DrawState draw;
  EXPECT_TRUE(draw.createVertexArray());
  const GLuint made = draw.vertexArray;
  EXPECT_NE(made, 0u);
  EXPECT_EQ(calls.generateCalls(), 1);

  EXPECT_TRUE(draw.createVertexArray());  // one exists: nothing generated
  EXPECT_EQ(calls.generateCalls(), 1);
  EXPECT_EQ(draw.vertexArray, made);

  draw.releaseVertexArray();
  EXPECT_EQ(draw.vertexArray, 0u);
  EXPECT_EQ(calls.deleted(), std::vector<GLuint>{made});
  draw.releaseVertexArray();
  EXPECT_EQ(calls.deleted().size(), 1u);

  calls.setGenerateYieldsZero(true);
  EXPECT_FALSE(draw.createVertexArray());
  EXPECT_EQ(calls.generateCalls(), 2);
}

TEST_F(DrawStateTest, FullScreenTriangleCoversTheViewportOnceWithPixelCentreUv) {
  constexpr int kWidth = 37, kHeight = 23;               // the target
  constexpr int kX = 3, kY = 2, kVpW = 32, kVpH = 20;    // the viewport inside it
  ShaderProgram program;
  ASSERT_TRUE(program.build(kUvFragment, "uv")) << program.log;

  GLuint texture = 0, fbo = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA32F, kWidth, kHeight, 0, GL_RGBA, GL_FLOAT, nullptr);
  glBindTexture(GL_TEXTURE_2D, 0);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  ASSERT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), GL_FRAMEBUFFER_COMPLETE);
  const GLfloat clear[4] = {0.0f, 0.0f, 0.0f, 0.0f};
  glClearBufferfv(GL_COLOR, 0, clear);

  // Additive blending: alpha counts how often each pixel was drawn.
  glEnable(GL_BLEND);
  glBlendFunc(GL_ONE, GL_ONE);
  glViewport(kX, kY, kVpW, kVpH);
  DrawState draw;
  ASSERT_TRUE(draw.createVertexArray());
  program.use();
  draw.drawFullScreenTriangle();
  EXPECT_EQ(glInteger(GL_VERTEX_ARRAY_BINDING), asInt(draw.vertexArray));

  std::vector<float> pixels(static_cast<std::size_t>(kWidth) * kHeight * 4, -1.0f);
  glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_FLOAT, pixels.data());

  // Far tighter than the half pixel the pass needs: interpolation at pixel centres is exact
  // up to float rounding.
  constexpr float kTolerance = 1e-4f;
  int wrong = 0;
  std::string firstWrong;
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const float* p = &pixels[(static_cast<std::size_t>(y) * kWidth + x) * 4];
      const bool inside = x >= kX && x < kX + kVpW && y >= kY && y < kY + kVpH;
      const float u = inside ? (static_cast<float>(x - kX) + 0.5f) / kVpW : 0.0f;
      const float v = inside ? (static_cast<float>(y - kY) + 0.5f) / kVpH : 0.0f;
      const float coverage = inside ? 1.0f : 0.0f;
      if (std::fabs(p[0] - u) > kTolerance || std::fabs(p[1] - v) > kTolerance ||
          p[2] != 0.0f || p[3] != coverage) {
        if (wrong++ == 0) {
          char text[160];
          std::snprintf(text, sizeof text,
                        "pixel (%d, %d): (%g, %g, %g, %g), expected (%g, %g, 0, %g)", x, y,
                        p[0], p[1], p[2], p[3], u, v, coverage);
          firstWrong = text;
        }
      }
    }
  }
  EXPECT_EQ(wrong, 0) << firstWrong;

  draw.beginFrame(0);
  draw.endFrame();
  draw.releaseVertexArray();
  program.release();
  glDeleteFramebuffers(1, &fbo);
  glDeleteTextures(1, &texture);
}

// The way out skips putting the viewport back only when the last pass set the host's own
// (glViewport goes straight to the system library, so the skip itself shows only in
// pellux-bench's call count): every other frame must end on the host's viewport.
TEST_F(DrawStateTest, FrameScopeEndsOnTheHostViewport) {
  host::Framebuffer hostTarget;
  ASSERT_TRUE(hostTarget.create(64, 32));
  RenderTarget grid;
  ASSERT_TRUE(grid.ensure(8, 4, GL_RGBA16F, 1, GL_NEAREST, GL_CLAMP_TO_EDGE));
  struct Case {
    const char* name;
    GLint hostViewport[4];
    bool endsOnHost;  // the last pass draws into the host's framebuffer at 64 x 32
  };
  const Case cases[] = {
      {"last pass on the host's viewport", {0, 0, 64, 32}, true},
      {"last pass on a grid", {0, 0, 64, 32}, false},
      {"host viewport away from the origin", {3, 4, 64, 32}, true},
      {"host viewport of another size", {0, 0, 50, 32}, true},
      {"host viewport of another height", {0, 0, 64, 31}, true},
  };
  DrawState draw;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    glViewport(c.hostViewport[0], c.hostViewport[1], c.hostViewport[2], c.hostViewport[3]);
    {
      FrameScope scope(draw, hostTarget.fbo);
      draw.bindHost(64, 32);
      if (!c.endsOnHost) draw.bindTarget(grid, grid.color.width, grid.color.height);
    }
    GLint viewport[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(viewport[i], c.hostViewport[i]) << "element " << i;
  }
  grid.release();
  hostTarget.release();
}

// A pass placed by gl_FragCoord into a target narrower than the viewport the frame set:
// every texel of the target is drawn, with its own coordinates, and the viewport stays.
TEST_F(DrawStateTest, TargetInTheViewportIsDrawnWholeByFragCoord) {
  ShaderProgram program;
  ASSERT_TRUE(program.build("#version 410 core\n"
                            "out vec4 fragColor;\n"
                            "void main() { fragColor = vec4(gl_FragCoord.xy, 0.0, 1.0); }\n",
                            "frag_coord"))
      << program.log;
  RenderTarget wide, narrow;
  ASSERT_TRUE(wide.ensure(9, 4, GL_RGBA32F, 1, GL_NEAREST, GL_CLAMP_TO_EDGE));
  ASSERT_TRUE(narrow.ensure(3, 4, GL_RGBA32F, 1, GL_NEAREST, GL_CLAMP_TO_EDGE));
  DrawState draw;
  ASSERT_TRUE(draw.createVertexArray());
  draw.beginFrame(0);
  draw.bindTarget(wide, wide.color.width, wide.color.height);
  draw.bindTargetInViewport(narrow);
  program.use();
  draw.drawFullScreenTriangle();
  GLint viewport[4] = {-1, -1, -1, -1};
  glGetIntegerv(GL_VIEWPORT, viewport);
  EXPECT_EQ(viewport[2], 9);
  EXPECT_EQ(viewport[3], 4);
  std::vector<float> texels(3 * 4 * 4, -1.0f);
  glReadPixels(0, 0, 3, 4, GL_RGBA, GL_FLOAT, texels.data());
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 3; ++x) {
      const float* t = &texels[static_cast<std::size_t>(y * 3 + x) * 4];
      EXPECT_EQ(t[0], x + 0.5f) << "texel " << x << ", " << y;
      EXPECT_EQ(t[1], y + 0.5f) << "texel " << x << ", " << y;
    }
  }
  // The wide target, bound before, was not drawn into.
  glBindFramebuffer(GL_FRAMEBUFFER, wide.fbo);
  std::vector<float> wideTexels(9 * 4 * 4, -1.0f);
  glReadPixels(0, 0, 9, 4, GL_RGBA, GL_FLOAT, wideTexels.data());
  for (const float value : wideTexels) EXPECT_EQ(value, 0.0f);
  draw.endFrame();
  draw.releaseVertexArray();
  narrow.release();
  wide.release();
  program.release();
}

}  // namespace
