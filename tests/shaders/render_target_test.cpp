// Textures and render targets on the real context: the bindings they leave, what a new
// target holds, when ensure rebuilds, and what a failed build leaves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/draw_state.h"
#include "gl/gl_api.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "tests/shaders/gpu_harness.h"

namespace {

constexpr GLenum GL_DRAW_BUFFER0 = 0x8825;
constexpr GLenum GL_DRAW_BUFFER1 = 0x8826;
constexpr GLenum GL_RGB9_E5 = 0x8C3D;  // texture-only: not colour-renderable in GL 4.1
constexpr GLenum kNoSuchFormat = 0x1234;

// The bindings that creating storage could disturb.
struct Bindings {
  GLint activeUnit, unit0Texture, unit3Texture, unpackAlignment, drawFramebuffer,
      readFramebuffer;
  bool operator==(const Bindings& o) const {
    return activeUnit == o.activeUnit && unit0Texture == o.unit0Texture &&
           unit3Texture == o.unit3Texture && unpackAlignment == o.unpackAlignment &&
           drawFramebuffer == o.drawFramebuffer && readFramebuffer == o.readFramebuffer;
  }
};

std::ostream& operator<<(std::ostream& out, const Bindings& b) {
  return out << "{unit " << b.activeUnit - static_cast<GLint>(GL_TEXTURE0) << ", unit0 tex "
             << b.unit0Texture << ", unit3 tex " << b.unit3Texture << ", unpack "
             << b.unpackAlignment << ", draw fb " << b.drawFramebuffer << ", read fb "
             << b.readFramebuffer << "}";
}

Bindings currentBindings() {
  Bindings b{};
  glGetIntegerv(GL_ACTIVE_TEXTURE, &b.activeUnit);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.unit0Texture);
  glActiveTexture(GL_TEXTURE0 + 3);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.unit3Texture);
  glActiveTexture(static_cast<GLenum>(b.activeUnit));
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &b.unpackAlignment);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &b.drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &b.readFramebuffer);
  return b;
}

GLint texParameter(GLuint texture, GLenum name) {
  GLint saved = 0, value = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved);
  glBindTexture(GL_TEXTURE_2D, texture);
  gpu::testGl().getTexParameteriv(GL_TEXTURE_2D, name, &value);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved));
  return value;
}

bool isEmpty(const RenderTarget& t) {
  return t.fbo == 0 && t.color0.id == 0 && t.color1.id == 0 && t.color0.width == 0 &&
         t.color0.height == 0 && t.color1.width == 0 && t.color1.height == 0 &&
         t.color0.internalFormat == 0 && t.color1.internalFormat == 0;
}

// The table as loaded, for the recorder's wrappers to forward to. (Calls through it are
// written (gLoaded.name)(...) so the call macros of the same names stay out of the way.)
GlFunctions gLoaded;

// Records the calls that build a framebuffer, by wrapping slots of the library's table;
// the table is put back when the recorder goes.
struct FramebufferCalls {
  static inline std::vector<GLuint> attached;   // textures given to glFramebufferTexture2D
  static inline std::vector<GLuint> generated;  // names from glGenFramebuffers
  static inline std::vector<std::pair<GLint, GLint>> clears;  // (bound framebuffer, buffer)
  static inline std::vector<bool> clearedToZero;

  FramebufferCalls() {
    gLoaded = gGl;
    attached.clear();
    generated.clear();
    clears.clear();
    clearedToZero.clear();
    gGl.glFramebufferTexture2D = [](GLenum target, GLenum attachment, GLenum textarget,
                                    GLuint texture, GLint level) {
      attached.push_back(texture);
      (gLoaded.glFramebufferTexture2D)(target, attachment, textarget, texture, level);
    };
    gGl.glGenFramebuffers = [](GLsizei n, GLuint* names) {
      (gLoaded.glGenFramebuffers)(n, names);
      generated.insert(generated.end(), names, names + n);
    };
    gGl.glClearBufferfv = [](GLenum buffer, GLint drawBuffer, const GLfloat* value) {
      GLint bound = 0;
      glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &bound);
      clears.emplace_back(bound, drawBuffer);
      clearedToZero.push_back(value[0] == 0 && value[1] == 0 && value[2] == 0 && value[3] == 0);
      (gLoaded.glClearBufferfv)(buffer, drawBuffer, value);
    };
  }
  ~FramebufferCalls() { gGl = gLoaded; }
  FramebufferCalls(const FramebufferCalls&) = delete;
  FramebufferCalls& operator=(const FramebufferCalls&) = delete;
};

class RenderTargetGl : public gpu::ContextTest {
 protected:
  // A host-like state: textures on units 0 and 3, unit 3 active, an odd unpack alignment,
  // a framebuffer of the "host" bound for drawing and none for reading.
  struct HostState {
    GLuint textures[2] = {0, 0};
    RenderTarget hostTarget;
  };
  void enterHostState(HostState& h) {
    glGenTextures(2, h.textures);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, h.textures[0]);
    glActiveTexture(GL_TEXTURE0 + 3);
    glBindTexture(GL_TEXTURE_2D, h.textures[1]);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 2);
    ASSERT_TRUE(h.hostTarget.ensure(4, 4, GL_RGBA8, GL_RGBA8, GL_NEAREST, GL_CLAMP_TO_EDGE));
    ASSERT_NE(h.hostTarget.fbo, 0u);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, h.hostTarget.fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  void leaveHostState(HostState& h) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    h.hostTarget.release();
    glActiveTexture(GL_TEXTURE0 + 3);
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, 0);
    glDeleteTextures(2, h.textures);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
  }
};

TEST_F(RenderTargetGl, CreateAndEnsureLeaveTheBindingsAsTheyWere) {
  HostState host;
  enterHostState(host);
  const Bindings before = currentBindings();

  GlTexture plain, uploaded;
  EXPECT_TRUE(plain.create(5, 3, GL_RGBA16F, GL_LINEAR, GL_CLAMP_TO_EDGE));
  EXPECT_EQ(currentBindings(), before) << "after GlTexture::create without pixels";
  const std::vector<unsigned char> pixels(5 * 3 * 4, 200);
  EXPECT_TRUE(uploaded.create(5, 3, GL_RGBA8, GL_LINEAR, GL_REPEAT, pixels.data(), GL_RGBA,
                              GL_UNSIGNED_BYTE, true));
  EXPECT_EQ(currentBindings(), before) << "after GlTexture::create with pixels and mipmaps";

  RenderTarget target;
  EXPECT_TRUE(target.ensure(6, 4, GL_RGBA16F, GL_RG16F, GL_LINEAR, GL_CLAMP_TO_EDGE));
  EXPECT_NE(target.fbo, 0u);
  // The framebuffer bound for drawing comes back bound for drawing and for reading.
  Bindings expected = before;
  expected.readFramebuffer = before.drawFramebuffer;
  EXPECT_EQ(currentBindings(), expected) << "after RenderTarget::ensure";

  target.release();
  uploaded.release();
  plain.release();
  leaveHostState(host);
}

TEST_F(RenderTargetGl, CreateStoresTightRowsAndItsSampling) {
  // Three one-byte texels per row: rows are not 4-byte aligned in memory.
  const unsigned char rows[3 * 2] = {10, 20, 30, 40, 50, 60};
  GlTexture red;
  ASSERT_TRUE(red.create(3, 2, GL_R8, GL_NEAREST, GL_REPEAT, rows, GL_RED, GL_UNSIGNED_BYTE));
  EXPECT_EQ(red.width, 3);
  EXPECT_EQ(red.height, 2);
  EXPECT_EQ(red.internalFormat, GL_R8);
  const std::vector<float> texels = gpu::readTexture(red.id, 3, 2);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(texels[i * 4], rows[i] / 255.0f) << "texel " << i;
  EXPECT_EQ(texParameter(red.id, GL_TEXTURE_MIN_FILTER), static_cast<GLint>(GL_NEAREST));
  EXPECT_EQ(texParameter(red.id, GL_TEXTURE_MAG_FILTER), static_cast<GLint>(GL_NEAREST));
  EXPECT_EQ(texParameter(red.id, GL_TEXTURE_WRAP_S), static_cast<GLint>(GL_REPEAT));
  EXPECT_EQ(texParameter(red.id, GL_TEXTURE_WRAP_T), static_cast<GLint>(GL_REPEAT));

  GlTexture mipmapped;
  const std::vector<unsigned char> pixels(8 * 8 * 4, 90);
  ASSERT_TRUE(mipmapped.create(8, 8, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE, pixels.data(),
                               GL_RGBA, GL_UNSIGNED_BYTE, true));
  EXPECT_EQ(texParameter(mipmapped.id, GL_TEXTURE_MIN_FILTER),
            static_cast<GLint>(GL_LINEAR_MIPMAP_LINEAR));
  EXPECT_EQ(texParameter(mipmapped.id, GL_TEXTURE_MAG_FILTER), static_cast<GLint>(GL_LINEAR));

  // Every internal format the storage table knows allocates without pixels.
  for (const GLenum format : {GL_R8, GL_RG8, GL_R16F, GL_R32F, GL_RG16F, GL_RG32F, GL_RGBA16F,
                              GL_RGBA32F, GL_RGBA8}) {
    GlTexture t;
    EXPECT_TRUE(t.create(4, 4, format, GL_LINEAR, GL_CLAMP_TO_EDGE)) << "format 0x" << std::hex
                                                                       << format;
    t.release();
    EXPECT_EQ(t.id, 0u);
  }
  red.release();
  mipmapped.release();
}

TEST_F(RenderTargetGl, NewTargetIsTransparentBlackAndTakesTwoOutputs) {
  RenderTarget target;
  ASSERT_TRUE(target.ensure(8, 4, GL_RGBA16F, GL_RG16F, GL_LINEAR, GL_CLAMP_TO_EDGE));
  ASSERT_NE(target.fbo, 0u);
  // Dirty it, then rebuild at another size: the new storage must be cleared, not inherited.
  const GLfloat ones[4] = {1, 1, 1, 1};
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glClearBufferfv(GL_COLOR, 0, ones);
  glClearBufferfv(GL_COLOR, 1, ones);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  {
    FramebufferCalls calls;
    ASSERT_TRUE(target.ensure(6, 5, GL_RGBA16F, GL_RG16F, GL_LINEAR, GL_CLAMP_TO_EDGE));
    ASSERT_NE(target.fbo, 0u);
    // Both draw buffers cleared to (0, 0, 0, 0) with the new framebuffer bound.
    ASSERT_EQ(calls.clears.size(), 2u);
    EXPECT_EQ(calls.clears[0], std::make_pair(static_cast<GLint>(target.fbo), 0));
    EXPECT_EQ(calls.clears[1], std::make_pair(static_cast<GLint>(target.fbo), 1));
    EXPECT_TRUE(calls.clearedToZero[0] && calls.clearedToZero[1]);
  }
  EXPECT_EQ(target.color0.width, 6);
  EXPECT_EQ(target.color1.height, 5);
  const std::vector<float> colour = gpu::readTexture(target.color0.id, 6, 5);
  const std::vector<float> displacement = gpu::readTexture(target.color1.id, 6, 5);
  for (size_t i = 0; i < 6 * 5; ++i) {
    EXPECT_EQ(colour[i * 4 + 0], 0.0f);
    EXPECT_EQ(colour[i * 4 + 1], 0.0f);
    EXPECT_EQ(colour[i * 4 + 2], 0.0f);
    EXPECT_EQ(colour[i * 4 + 3], 0.0f);
    EXPECT_EQ(displacement[i * 4 + 0], 0.0f);  // RG: only two channels are stored
    EXPECT_EQ(displacement[i * 4 + 1], 0.0f);
  }

  // Draw buffers in attachment order: output 0 lands in color0, output 1 in color1.
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  GLint buffer0 = 0, buffer1 = 0;
  glGetIntegerv(GL_DRAW_BUFFER0, &buffer0);
  glGetIntegerv(GL_DRAW_BUFFER1, &buffer1);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  EXPECT_EQ(buffer0, static_cast<GLint>(GL_COLOR_ATTACHMENT0));
  EXPECT_EQ(buffer1, static_cast<GLint>(GL_COLOR_ATTACHMENT1));
  ShaderProgram program;
  ASSERT_TRUE(program.build("#version 410 core\n"
                            "out vec4 fragColor;\n"
                            "layout(location = 1) out vec4 second;\n"
                            "void main() { fragColor = vec4(0.25, 0.5, 0.75, 1.0);"
                            " second = vec4(-2.0, 3.0, 0.0, 1.0); }\n",
                            "two_outputs"));
  DrawState draw;
  ASSERT_TRUE(draw.createVertexArray());
  draw.beginFrame(0);
  draw.bindTarget(target);
  program.use();
  draw.drawFullScreenTriangle();
  draw.endFrame();
  const std::vector<float> first = gpu::readTexture(target.color0.id, 6, 5);
  const std::vector<float> second = gpu::readTexture(target.color1.id, 6, 5);
  for (size_t i = 0; i < 6 * 5; ++i) {
    EXPECT_EQ(first[i * 4 + 1], 0.5f);
    EXPECT_EQ(first[i * 4 + 3], 1.0f);
    EXPECT_EQ(second[i * 4 + 0], -2.0f);
    EXPECT_EQ(second[i * 4 + 1], 3.0f);
  }
  draw.releaseVertexArray();
  program.release();
  target.release();
}

TEST_F(RenderTargetGl, EnsureRebuildsOnlyForSizeOrFormat) {
  RenderTarget target;
  ASSERT_TRUE(target.ensure(8, 4, GL_RGBA16F, GL_RG16F, GL_LINEAR, GL_CLAMP_TO_EDGE));
  const RenderTarget built = target;
  // Same size and formats, other sampling: nothing is done and the old sampling stays.
  EXPECT_FALSE(target.ensure(8, 4, GL_RGBA16F, GL_RG16F, GL_NEAREST, GL_REPEAT));
  EXPECT_EQ(target.fbo, built.fbo);
  EXPECT_EQ(target.color0.id, built.color0.id);
  EXPECT_EQ(target.color1.id, built.color1.id);
  for (const GLuint texture : {target.color0.id, target.color1.id}) {
    EXPECT_EQ(texParameter(texture, GL_TEXTURE_MIN_FILTER), static_cast<GLint>(GL_LINEAR));
    EXPECT_EQ(texParameter(texture, GL_TEXTURE_MAG_FILTER), static_cast<GLint>(GL_LINEAR));
    EXPECT_EQ(texParameter(texture, GL_TEXTURE_WRAP_S), static_cast<GLint>(GL_CLAMP_TO_EDGE));
    EXPECT_EQ(texParameter(texture, GL_TEXTURE_WRAP_T), static_cast<GLint>(GL_CLAMP_TO_EDGE));
  }

  // Another width, height or either format rebuilds everything.
  struct Change {
    GLint width, height;
    GLenum format0, format1;
  };
  for (const Change c : {Change{9, 4, GL_RGBA16F, GL_RG16F}, Change{9, 3, GL_RGBA16F, GL_RG16F},
                         Change{9, 3, GL_RGBA32F, GL_RG16F}, Change{9, 3, GL_RGBA32F, GL_RG32F}}) {
    EXPECT_TRUE(target.ensure(c.width, c.height, c.format0, c.format1, GL_LINEAR,
                              GL_CLAMP_TO_EDGE));
    ASSERT_NE(target.fbo, 0u);
    EXPECT_EQ(target.color0.width, c.width);
    EXPECT_EQ(target.color1.width, c.width);
    EXPECT_EQ(target.color0.height, c.height);
    EXPECT_EQ(target.color1.height, c.height);
    EXPECT_EQ(target.color0.internalFormat, c.format0);
    EXPECT_EQ(target.color1.internalFormat, c.format1);
    EXPECT_FALSE(target.ensure(c.width, c.height, c.format0, c.format1, GL_LINEAR,
                               GL_CLAMP_TO_EDGE));
  }
  EXPECT_FALSE(gpu::testGl().isFramebuffer(built.fbo));
  EXPECT_FALSE(gpu::testGl().isTexture(built.color0.id));
  target.release();
  EXPECT_TRUE(isEmpty(target));
}

TEST_F(RenderTargetGl, SizesOfZeroOrLessEmptyTheTargetEveryTime) {
  struct Size {
    GLint width, height;
  };
  for (const Size s : {Size{0, 4}, Size{4, 0}, Size{-3, 4}, Size{4, -1}, Size{0, 0}}) {
    SCOPED_TRACE(std::to_string(s.width) + " x " + std::to_string(s.height));
    RenderTarget target;
    ASSERT_TRUE(target.ensure(4, 4, GL_RGBA16F, GL_RG16F, GL_LINEAR, GL_CLAMP_TO_EDGE));
    const RenderTarget built = target;
    EXPECT_TRUE(target.ensure(s.width, s.height, GL_RGBA16F, GL_RG16F, GL_LINEAR,
                              GL_CLAMP_TO_EDGE));
    EXPECT_TRUE(isEmpty(target));
    EXPECT_FALSE(gpu::testGl().isFramebuffer(built.fbo));
    EXPECT_FALSE(gpu::testGl().isTexture(built.color0.id));
    EXPECT_FALSE(gpu::testGl().isTexture(built.color1.id));
    EXPECT_TRUE(target.ensure(s.width, s.height, GL_RGBA16F, GL_RG16F, GL_LINEAR,
                              GL_CLAMP_TO_EDGE));
    EXPECT_TRUE(isEmpty(target));
  }
}

TEST_F(RenderTargetGl, FailedBuildLeavesTheTargetEmpty) {
  struct Failure {
    const char* what;
    GLenum format0, format1;
    bool reachesFramebuffer;  // both textures made, the framebuffer incomplete
  };
  const Failure failures[] = {
      {"unknown colour format", kNoSuchFormat, GL_RG16F, false},
      {"unknown displacement format", GL_RGBA16F, kNoSuchFormat, false},
      {"format that cannot be drawn into", GL_RGBA16F, GL_RGB9_E5, true},
  };
  HostState host;
  enterHostState(host);
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    RenderTarget target;
    const Bindings before = currentBindings();
    {
      FramebufferCalls calls;
      EXPECT_TRUE(target.ensure(8, 4, f.format0, f.format1, GL_LINEAR, GL_CLAMP_TO_EDGE));
      EXPECT_TRUE(isEmpty(target));
      // GL's own error for a format it does not know stays queued for the caller: a build
      // is judged by the objects it made, never by taking errors from a queue that may
      // hold the host's. A framebuffer that is merely incomplete raises none.
      if (!f.reachesFramebuffer) {
        EXPECT_NE(glGetError(), GL_NO_ERROR);
      }
      EXPECT_EQ(glGetError(), GL_NO_ERROR);
      if (f.reachesFramebuffer) {
        // What was made for the failed build is gone again.
        ASSERT_EQ(calls.generated.size(), 1u);
        ASSERT_EQ(calls.attached.size(), 2u);
        EXPECT_FALSE(gpu::testGl().isFramebuffer(calls.generated[0]));
        EXPECT_FALSE(gpu::testGl().isTexture(calls.attached[0]));
        EXPECT_FALSE(gpu::testGl().isTexture(calls.attached[1]));
        EXPECT_TRUE(calls.clears.empty());
      } else {
        EXPECT_TRUE(calls.generated.empty());
      }
    }
    Bindings expected = before;
    if (f.reachesFramebuffer) expected.readFramebuffer = before.drawFramebuffer;
    EXPECT_EQ(currentBindings(), expected);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);

    // Drawing into the empty target draws nowhere.
    DrawState draw;
    draw.bindTarget(target);
    GLint framebuffer = -1, viewport[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(viewport[2], 0);
    EXPECT_EQ(viewport[3], 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host.hostTarget.fbo);

    // The next ensure, even with the same size, builds afresh.
    EXPECT_TRUE(target.ensure(8, 4, GL_RGBA16F, GL_RG16F, GL_LINEAR, GL_CLAMP_TO_EDGE));
    EXPECT_NE(target.fbo, 0u);
    target.release();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  leaveHostState(host);
}

}  // namespace
