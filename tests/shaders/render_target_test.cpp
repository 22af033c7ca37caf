// Textures and render targets on the real context: the bindings they leave, what a new
// target holds, when ensure rebuilds, and what a failed build leaves.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/draw_state.h"
#include "gl/gl_api.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "host/host.h"
#include "tests/shaders/gpu_harness.h"

namespace {

constexpr GLenum GL_DRAW_BUFFER0 = 0x8825;
constexpr GLenum GL_DRAW_BUFFER1 = 0x8826;
constexpr GLenum GL_RGB9_E5 = 0x8C3D;  // texture-only: not colour-renderable in GL 4.1
constexpr GLenum kNoSuchFormat = 0x1234;

// The bindings that creating storage could disturb.
struct Bindings {
  GLint activeUnit, unit0Texture, unit0Array, unit3Texture, unpackAlignment, drawFramebuffer,
      readFramebuffer;
  bool operator==(const Bindings& o) const {
    return activeUnit == o.activeUnit && unit0Texture == o.unit0Texture &&
           unit0Array == o.unit0Array && unit3Texture == o.unit3Texture &&
           unpackAlignment == o.unpackAlignment && drawFramebuffer == o.drawFramebuffer &&
           readFramebuffer == o.readFramebuffer;
  }
};

std::ostream& operator<<(std::ostream& out, const Bindings& b) {
  return out << "{unit " << b.activeUnit - static_cast<GLint>(GL_TEXTURE0) << ", unit0 tex "
             << b.unit0Texture << ", unit0 array " << b.unit0Array
             << ", unit3 tex " << b.unit3Texture << ", unpack "
             << b.unpackAlignment << ", draw fb " << b.drawFramebuffer << ", read fb "
             << b.readFramebuffer << "}";
}

Bindings currentBindings() {
  Bindings b{};
  glGetIntegerv(GL_ACTIVE_TEXTURE, &b.activeUnit);
  glActiveTexture(GL_TEXTURE0);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.unit0Texture);
  glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &b.unit0Array);
  glActiveTexture(GL_TEXTURE0 + 3);
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &b.unit3Texture);
  glActiveTexture(static_cast<GLenum>(b.activeUnit));
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &b.unpackAlignment);
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &b.drawFramebuffer);
  glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &b.readFramebuffer);
  return b;
}

// A parameter of a 2D texture, or of a 2D array texture with `array`.
GLint texParameter(GLuint texture, GLenum name, bool array = false) {
  const GLenum target = array ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
  GLint saved = 0, value = 0;
  glGetIntegerv(array ? GL_TEXTURE_BINDING_2D_ARRAY : GL_TEXTURE_BINDING_2D, &saved);
  glBindTexture(target, texture);
  gpu::testGl().getTexParameteriv(target, name, &value);
  glBindTexture(target, static_cast<GLuint>(saved));
  return value;
}

// Layer `layer` of a 2D array texture of `layers` layers, as RGBA floats.
std::vector<float> readLayer(GLuint texture, int width, int height, int layers, int layer) {
  std::vector<float> all(static_cast<size_t>(width * height * layers) * 4, -1.0f);
  GLint saved = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D_ARRAY, &saved);
  glBindTexture(GL_TEXTURE_2D_ARRAY, texture);
  gpu::testGl().getTexImage(GL_TEXTURE_2D_ARRAY, 0, GL_RGBA, GL_FLOAT, all.data());
  glBindTexture(GL_TEXTURE_2D_ARRAY, static_cast<GLuint>(saved));
  const size_t layerFloats = static_cast<size_t>(width * height) * 4;
  return std::vector<float>(all.begin() + static_cast<std::ptrdiff_t>(layerFloats * layer),
                            all.begin() + static_cast<std::ptrdiff_t>(layerFloats * (layer + 1)));
}

bool isEmpty(const RenderTarget& t) {
  return t.fbo == 0 && t.color.id == 0 && t.color.width == 0 && t.color.height == 0 &&
         t.color.layers == 0 && t.color.internalFormat == 0;
}

// The table as loaded, for the recorder's wrappers to forward to. (Calls through it are
// written (gLoaded.name)(...) so the call macros of the same names stay out of the way.)
GlFunctions gLoaded;

// Records the calls that build a framebuffer, by wrapping slots of the library's table;
// the table is put back when the recorder goes.
struct FramebufferCalls {
  // Textures given to glFramebufferTexture2D or glFramebufferTextureLayer, and the layers
  // (-1 for a 2D texture).
  static inline std::vector<GLuint> attached;
  static inline std::vector<GLint> attachedLayers;
  static inline std::vector<GLuint> generated;  // names from glGenFramebuffers
  static inline std::vector<std::pair<GLint, GLint>> clears;  // (bound framebuffer, buffer)
  static inline std::vector<bool> clearedToZero;
  static inline int integerClears = 0;  // glClearBufferuiv calls, all to zero

  FramebufferCalls() {
    gLoaded = gGl;
    attached.clear();
    attachedLayers.clear();
    generated.clear();
    clears.clear();
    clearedToZero.clear();
    integerClears = 0;
    gGl.glFramebufferTexture2D = [](GLenum target, GLenum attachment, GLenum textarget,
                                    GLuint texture, GLint level) {
      attached.push_back(texture);
      attachedLayers.push_back(-1);
      (gLoaded.glFramebufferTexture2D)(target, attachment, textarget, texture, level);
    };
    gGl.glFramebufferTextureLayer = [](GLenum target, GLenum attachment, GLuint texture,
                                       GLint level, GLint layer) {
      attached.push_back(texture);
      attachedLayers.push_back(layer);
      (gLoaded.glFramebufferTextureLayer)(target, attachment, texture, level, layer);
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
    gGl.glClearBufferuiv = [](GLenum buffer, GLint drawBuffer, const GLuint* value) {
      if (value[0] == 0 && value[1] == 0 && value[2] == 0 && value[3] == 0) ++integerClears;
      (gLoaded.glClearBufferuiv)(buffer, drawBuffer, value);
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
    ASSERT_TRUE(h.hostTarget.ensure(4, 4, GL_RGBA8, 1, GL_NEAREST, GL_CLAMP_TO_EDGE));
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
  GlTexture layered;
  EXPECT_TRUE(layered.createLayers(5, 3, 2, GL_RGBA16F, GL_NEAREST, GL_CLAMP_TO_EDGE));
  EXPECT_EQ(currentBindings(), before) << "after GlTexture::createLayers";

  // The framebuffer bound for drawing comes back bound for drawing and for reading.
  Bindings expected = before;
  expected.readFramebuffer = before.drawFramebuffer;
  for (const GLint layers : {1, 2}) {
    RenderTarget target;
    EXPECT_TRUE(target.ensure(6, 4, GL_RGBA16F, layers, GL_LINEAR, GL_CLAMP_TO_EDGE));
    EXPECT_NE(target.fbo, 0u);
    EXPECT_EQ(currentBindings(), expected) << "after RenderTarget::ensure of " << layers;
    target.release();
  }

  layered.release();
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
                              GL_RGBA32F, GL_RGBA16UI, GL_RGBA8}) {
    GlTexture t;
    EXPECT_TRUE(t.create(4, 4, format, GL_LINEAR, GL_CLAMP_TO_EDGE)) << "format 0x" << std::hex
                                                                       << format;
    t.release();
    EXPECT_EQ(t.id, 0u);
  }
  red.release();
  mipmapped.release();
}

TEST_F(RenderTargetGl, NewTargetIsTransparentBlackAndTakesAnOutputPerLayer) {
  RenderTarget target;
  ASSERT_TRUE(target.ensure(8, 4, GL_RGBA16F, 2, GL_LINEAR, GL_CLAMP_TO_EDGE));
  ASSERT_NE(target.fbo, 0u);
  // Dirty it, then rebuild at another size: the new storage must be cleared, not inherited.
  const GLfloat ones[4] = {1, 1, 1, 1};
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  glClearBufferfv(GL_COLOR, 0, ones);
  glClearBufferfv(GL_COLOR, 1, ones);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);

  {
    FramebufferCalls calls;
    ASSERT_TRUE(target.ensure(6, 5, GL_RGBA16F, 2, GL_LINEAR, GL_CLAMP_TO_EDGE));
    ASSERT_NE(target.fbo, 0u);
    // Layer n of the one texture on attachment n.
    EXPECT_EQ(calls.attached, std::vector<GLuint>(2, target.color.id));
    EXPECT_EQ(calls.attachedLayers, (std::vector<GLint>{0, 1}));
    // Both draw buffers cleared to (0, 0, 0, 0) with the new framebuffer bound.
    ASSERT_EQ(calls.clears.size(), 2u);
    EXPECT_EQ(calls.clears[0], std::make_pair(static_cast<GLint>(target.fbo), 0));
    EXPECT_EQ(calls.clears[1], std::make_pair(static_cast<GLint>(target.fbo), 1));
    EXPECT_TRUE(calls.clearedToZero[0] && calls.clearedToZero[1]);
  }
  EXPECT_EQ(target.color.width, 6);
  EXPECT_EQ(target.color.height, 5);
  EXPECT_EQ(target.color.layers, 2);
  for (const int layer : {0, 1}) {
    const std::vector<float> texels = readLayer(target.color.id, 6, 5, 2, layer);
    for (const float texel : texels) EXPECT_EQ(texel, 0.0f) << "layer " << layer;
  }

  // Draw buffers in attachment order: output 0 lands in layer 0, output 1 in layer 1.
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
  draw.bindTarget(target, target.color.width, target.color.height);
  program.use();
  draw.drawFullScreenTriangle();
  draw.endFrame();
  const std::vector<float> first = readLayer(target.color.id, 6, 5, 2, 0);
  const std::vector<float> second = readLayer(target.color.id, 6, 5, 2, 1);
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

// An unsigned-integer target (the mask's) is cleared with integers too: a float clear of
// an integer buffer leaves its contents undefined.
TEST_F(RenderTargetGl, NewUnsignedIntegerTargetIsZero) {
  constexpr GLenum kUnsignedInt = 0x1405;
  RenderTarget target;
  ASSERT_TRUE(target.ensure(5, 3, GL_RGBA16UI, 1, GL_NEAREST, GL_CLAMP_TO_EDGE));
  ASSERT_NE(target.fbo, 0u);
  const GLuint ones[4] = {1, 1, 1, 1};
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  gGl.glClearBufferuiv(GL_COLOR, 0, ones);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  {
    FramebufferCalls calls;
    ASSERT_TRUE(target.ensure(4, 3, GL_RGBA16UI, 1, GL_NEAREST, GL_CLAMP_TO_EDGE));
    ASSERT_NE(target.fbo, 0u);
    EXPECT_EQ(calls.integerClears, 1);
    EXPECT_TRUE(calls.clears.empty());  // no float clear of an integer buffer
  }
  std::vector<GLuint> texels(4 * 3 * 4, 7u);
  GLint saved = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &saved);
  glBindTexture(GL_TEXTURE_2D, target.color.id);
  gpu::testGl().getTexImage(GL_TEXTURE_2D, 0, GL_RGBA_INTEGER, kUnsignedInt, texels.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(saved));
  for (const GLuint texel : texels) EXPECT_EQ(texel, 0u);
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  target.release();
}

TEST_F(RenderTargetGl, EnsureRebuildsOnlyForSizeFormatOrLayers) {
  RenderTarget target;
  ASSERT_TRUE(target.ensure(8, 4, GL_RGBA16F, 2, GL_LINEAR, GL_CLAMP_TO_EDGE));
  const RenderTarget built = target;
  // Same size, format and layers, other sampling: nothing is done and the old sampling
  // stays.
  EXPECT_FALSE(target.ensure(8, 4, GL_RGBA16F, 2, GL_NEAREST, GL_REPEAT));
  EXPECT_EQ(target.fbo, built.fbo);
  EXPECT_EQ(target.color.id, built.color.id);
  EXPECT_EQ(texParameter(target.color.id, GL_TEXTURE_MIN_FILTER, true),
            static_cast<GLint>(GL_LINEAR));
  EXPECT_EQ(texParameter(target.color.id, GL_TEXTURE_MAG_FILTER, true),
            static_cast<GLint>(GL_LINEAR));
  EXPECT_EQ(texParameter(target.color.id, GL_TEXTURE_WRAP_S, true),
            static_cast<GLint>(GL_CLAMP_TO_EDGE));
  EXPECT_EQ(texParameter(target.color.id, GL_TEXTURE_WRAP_T, true),
            static_cast<GLint>(GL_CLAMP_TO_EDGE));

  // Another width, height, format or layer count rebuilds everything; one layer is a 2D
  // texture.
  struct Change {
    GLint width, height;
    GLenum format;
    GLint layers;
  };
  for (const Change c : {Change{9, 4, GL_RGBA16F, 2}, Change{9, 3, GL_RGBA16F, 2},
                         Change{9, 3, GL_RGBA32F, 2}, Change{9, 3, GL_RGBA32F, 3},
                         Change{9, 3, GL_RGBA32F, 1}}) {
    EXPECT_TRUE(target.ensure(c.width, c.height, c.format, c.layers, GL_LINEAR,
                              GL_CLAMP_TO_EDGE));
    ASSERT_NE(target.fbo, 0u);
    EXPECT_EQ(target.color.width, c.width);
    EXPECT_EQ(target.color.height, c.height);
    EXPECT_EQ(target.color.internalFormat, c.format);
    EXPECT_EQ(target.color.layers, c.layers > 1 ? c.layers : 0);
    EXPECT_EQ(gpu::testGl().isTexture(target.color.id), GL_TRUE);
    EXPECT_EQ(texParameter(target.color.id, GL_TEXTURE_WRAP_S, c.layers > 1),
              static_cast<GLint>(GL_CLAMP_TO_EDGE));
    EXPECT_FALSE(target.ensure(c.width, c.height, c.format, c.layers, GL_LINEAR,
                               GL_CLAMP_TO_EDGE));
  }
  EXPECT_FALSE(gpu::testGl().isFramebuffer(built.fbo));
  EXPECT_FALSE(gpu::testGl().isTexture(built.color.id));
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
    ASSERT_TRUE(target.ensure(4, 4, GL_RGBA16F, 2, GL_LINEAR, GL_CLAMP_TO_EDGE));
    const RenderTarget built = target;
    EXPECT_TRUE(target.ensure(s.width, s.height, GL_RGBA16F, 2, GL_LINEAR, GL_CLAMP_TO_EDGE));
    EXPECT_TRUE(isEmpty(target));
    EXPECT_FALSE(gpu::testGl().isFramebuffer(built.fbo));
    EXPECT_FALSE(gpu::testGl().isTexture(built.color.id));
    EXPECT_TRUE(target.ensure(s.width, s.height, GL_RGBA16F, 2, GL_LINEAR, GL_CLAMP_TO_EDGE));
    EXPECT_TRUE(isEmpty(target));
  }
}

TEST_F(RenderTargetGl, FailedBuildLeavesTheTargetEmpty) {
  struct Failure {
    const char* what;
    GLenum format;
    GLint layers;
    bool reachesFramebuffer;  // the texture made, the framebuffer incomplete
  };
  const Failure failures[] = {
      {"unknown format, one layer", kNoSuchFormat, 1, false},
      {"unknown format, two layers", kNoSuchFormat, 2, false},
      {"format that cannot be drawn into, one layer", GL_RGB9_E5, 1, true},
      {"format that cannot be drawn into, two layers", GL_RGB9_E5, 2, true},
  };
  HostState host;
  enterHostState(host);
  for (const Failure& f : failures) {
    SCOPED_TRACE(f.what);
    RenderTarget target;
    const Bindings before = currentBindings();
    {
      FramebufferCalls calls;
      EXPECT_TRUE(target.ensure(8, 4, f.format, f.layers, GL_LINEAR, GL_CLAMP_TO_EDGE));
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
        ASSERT_EQ(calls.attached.size(), static_cast<size_t>(f.layers));
        EXPECT_FALSE(gpu::testGl().isFramebuffer(calls.generated[0]));
        EXPECT_FALSE(gpu::testGl().isTexture(calls.attached[0]));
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
    draw.bindTarget(target, target.color.width, target.color.height);
    GLint framebuffer = -1, viewport[4] = {-1, -1, -1, -1};
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(framebuffer, 0);
    EXPECT_EQ(viewport[2], 0);
    EXPECT_EQ(viewport[3], 0);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, host.hostTarget.fbo);

    // The next ensure, even with the same size, builds afresh.
    EXPECT_TRUE(target.ensure(8, 4, GL_RGBA16F, f.layers, GL_LINEAR, GL_CLAMP_TO_EDGE));
    EXPECT_NE(target.fbo, 0u);
    target.release();
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  leaveHostState(host);
}

// A context handle may come back for a new context, whose own samplers may carry the mark's
// name: only the context the mark was made on holds it.
TEST_F(RenderTargetGl, ContextMarkIsFoundOnlyOnTheContextThatMadeIt) {
  ContextMark mark;
  ASSERT_TRUE(mark.make(65536.5f));
  EXPECT_TRUE(mark.presentInCurrentContext());

  host::GlContext other;
  std::string error;
  ASSERT_TRUE(other.create(error)) << error;
  EXPECT_FALSE(mark.presentInCurrentContext()) << "no sampler of that name yet";
  std::vector<GLuint> samplers;
  GLuint name = 0;
  while (name < mark.sampler) {
    glGenSamplers(1, &name);
    samplers.push_back(name);
  }
  ASSERT_EQ(name, mark.sampler);
  EXPECT_FALSE(mark.presentInCurrentContext()) << "a sampler of the same name";
  glDeleteSamplers(static_cast<GLsizei>(samplers.size()), samplers.data());
  other.destroy();
  gpu::makeHarnessContextCurrent();

  EXPECT_TRUE(mark.presentInCurrentContext());
  mark.release();
  EXPECT_FALSE(mark.presentInCurrentContext());
}

}  // namespace
