// Every GL call the host makes: textures, framebuffers, the state check. On Windows the
// few functions newer than OpenGL 1.1 come from a small table of resolved entry points.
#if defined(_WIN32)
#include "host/gl_win32.h"
#else
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#endif

#include "host/host.h"

namespace host {

namespace {

int getInt(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// Drops errors left by earlier calls so a check after our own calls sees only ours.
void clearGlErrors() {
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace

bool GlContext::adoptCurrent(std::string& error) {
  destroy();
  if (glGetString(GL_VERSION) == nullptr) {
    error = "no OpenGL context is current on this thread";
    return false;
  }
#if defined(_WIN32)
  if (!loadHostGlFunctions(error)) return false;
#endif
  const int major = getInt(GL_MAJOR_VERSION);
  const int minor = getInt(GL_MINOR_VERSION);
  if (major < 4 || (major == 4 && minor < 1)) {
    error = "the current context is OpenGL " + std::to_string(major) + "." +
            std::to_string(minor) + "; plug-ins need 4.1 or newer";
    return false;
  }
  // No handles: makeCurrent and destroy have nothing of ours to act on.
  return true;
}

bool Texture::create(const std::uint8_t* rgba, int pictureWidth, int pictureHeight,
                     int allocWidth, int allocHeight) {
  release();
  if (pictureWidth <= 0 || pictureHeight <= 0) return false;
  if (allocWidth < pictureWidth) allocWidth = pictureWidth;
  if (allocHeight < pictureHeight) allocHeight = pictureHeight;

  clearGlErrors();
  const int previous = getInt(GL_TEXTURE_BINDING_2D);
  const int previousAlignment = getInt(GL_UNPACK_ALIGNMENT);
  GLuint name = 0;
  glGenTextures(1, &name);
  glBindTexture(GL_TEXTURE_2D, name);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const bool padded = allocWidth != pictureWidth || allocHeight != pictureHeight;
  if (padded) {
    // The unused part of a larger texture is zero, as a freshly cleared host texture.
    const std::vector<std::uint8_t> zeros(
        static_cast<std::size_t>(allocWidth) * static_cast<std::size_t>(allocHeight) * 4, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, allocWidth, allocHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, zeros.data());
    if (rgba) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pictureWidth, pictureHeight, GL_RGBA,
                      GL_UNSIGNED_BYTE, rgba);
    }
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, allocWidth, allocHeight, 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, rgba);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  if (glGetError() != GL_NO_ERROR) {
    glDeleteTextures(1, &name);
    return false;
  }
  id = name;
  width = pictureWidth;
  height = pictureHeight;
  allocatedWidth = allocWidth;
  allocatedHeight = allocHeight;
  return true;
}

bool Texture::update(const std::uint8_t* rgba) {
  if (!id || !rgba) return false;
  clearGlErrors();
  const int previous = getInt(GL_TEXTURE_BINDING_2D);
  const int previousAlignment = getInt(GL_UNPACK_ALIGNMENT);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
  glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return glGetError() == GL_NO_ERROR;
}

void Texture::release() {
  if (id) {
    const GLuint name = id;
    glDeleteTextures(1, &name);
  }
  id = 0;
  width = height = allocatedWidth = allocatedHeight = 0;
}

bool Texture::addFlatMipLevels(const std::uint8_t rgba[4]) {
  if (!id) return false;
  clearGlErrors();
  const int previous = getInt(GL_TEXTURE_BINDING_2D);
  glBindTexture(GL_TEXTURE_2D, id);
  int w = allocatedWidth, h = allocatedHeight;
  for (int level = 1; w > 1 || h > 1; ++level) {
    w = w > 1 ? w / 2 : 1;
    h = h > 1 ? h / 2 : 1;
    std::vector<std::uint8_t> flat(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    for (std::size_t i = 0; i < flat.size(); ++i) flat[i] = rgba[i % 4];
    glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 flat.data());
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  return glGetError() == GL_NO_ERROR;
}

bool Framebuffer::create(int w, int h, bool withDepthStencil) {
  release();
  if (w <= 0 || h <= 0) return false;
  clearGlErrors();
  const int previousTexture = getInt(GL_TEXTURE_BINDING_2D);
  const int previousDraw = getInt(GL_DRAW_FRAMEBUFFER_BINDING);
  const int previousRead = getInt(GL_READ_FRAMEBUFFER_BINDING);

  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
  if (withDepthStencil) {
    GLuint renderbuffer = 0;
    glGenRenderbuffers(1, &renderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, renderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    glBindRenderbuffer(GL_RENDERBUFFER, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                              renderbuffer);
    depthStencil = renderbuffer;
  }
  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;

  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  fbo = framebuffer;
  color = texture;
  width = w;
  height = h;
  if (!complete || glGetError() != GL_NO_ERROR) {
    release();
    return false;
  }
  return true;
}

void Framebuffer::bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, width, height);
}

void Framebuffer::clear(float r, float g, float b, float a) {
  const int previousDraw = getInt(GL_DRAW_FRAMEBUFFER_BINDING);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
}

std::vector<std::uint8_t> Framebuffer::read() const {
  std::vector<std::uint8_t> pixels(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4, 0);
  if (!fbo || pixels.empty()) return pixels;
  const int previousRead = getInt(GL_READ_FRAMEBUFFER_BINDING);
  const int previousAlignment = getInt(GL_PACK_ALIGNMENT);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  return pixels;
}

void Framebuffer::release() {
  if (fbo) {
    const GLuint name = fbo;
    glDeleteFramebuffers(1, &name);
  }
  if (color) {
    const GLuint name = color;
    glDeleteTextures(1, &name);
  }
  if (depthStencil) {
    const GLuint name = depthStencil;
    glDeleteRenderbuffers(1, &name);
  }
  fbo = color = depthStencil = 0;
  width = height = 0;
}

void leaveUntidyState(unsigned habits) {
  if (habits & kPendingError) glBindTexture(0x1234, 0);  // not a texture target
  if (habits & kScissorBox) {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 8, 8);
  }
  if (habits & kAdditiveBlend) {
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    glBlendFunc(GL_ONE, GL_ONE);
  }
  if (habits & kCullFrontAndBack) {
    glEnable(GL_CULL_FACE);
    glCullFace(GL_FRONT_AND_BACK);
  }
  if (habits & kDepthTestNever) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_NEVER);
  }
  if (habits & kStencilTestNever) {
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_NEVER, 0, 0xFF);
  }
  if (habits & kAlphaWriteOff) glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
  if (habits & kActiveUnit5) glActiveTexture(GL_TEXTURE0 + 5);
}

void tidyUp() {
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
  glDisable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glDisable(GL_DEPTH_TEST);
  glDepthFunc(GL_LESS);
  glDisable(GL_STENCIL_TEST);
  glStencilFunc(GL_ALWAYS, 0, 0xFF);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glActiveTexture(GL_TEXTURE0);
  clearGlErrors();
}

std::uint32_t nextTextureName() {
  GLuint name = 0;
  glGenTextures(1, &name);
  glDeleteTextures(1, &name);
  return name + 1;
}

std::uint32_t takeGlError() { return glGetError(); }

GlState readGlState() {
  GlState s;
  s.program = getInt(GL_CURRENT_PROGRAM);
  const int activeUnit = getInt(GL_ACTIVE_TEXTURE);
  s.activeTextureUnit = activeUnit - GL_TEXTURE0;
  for (int unit = 0; unit < kCheckedUnits; ++unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    s.texture2D[unit] = getInt(GL_TEXTURE_BINDING_2D);
    s.sampler[unit] = getInt(GL_SAMPLER_BINDING);
  }
  glActiveTexture(static_cast<GLenum>(activeUnit));
  s.vertexArray = getInt(GL_VERTEX_ARRAY_BINDING);
  s.arrayBuffer = getInt(GL_ARRAY_BUFFER_BINDING);
  s.elementArrayBuffer = getInt(GL_ELEMENT_ARRAY_BUFFER_BINDING);
  s.uniformBuffer = getInt(GL_UNIFORM_BUFFER_BINDING);
  s.pixelPackBuffer = getInt(GL_PIXEL_PACK_BUFFER_BINDING);
  s.pixelUnpackBuffer = getInt(GL_PIXEL_UNPACK_BUFFER_BINDING);
  s.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  s.blendEquationRgb = getInt(GL_BLEND_EQUATION_RGB);
  s.blendEquationAlpha = getInt(GL_BLEND_EQUATION_ALPHA);
  s.blendSrcRgb = getInt(GL_BLEND_SRC_RGB);
  s.blendDstRgb = getInt(GL_BLEND_DST_RGB);
  s.blendSrcAlpha = getInt(GL_BLEND_SRC_ALPHA);
  s.blendDstAlpha = getInt(GL_BLEND_DST_ALPHA);
  glGetFloatv(GL_BLEND_COLOR, s.blendColor);
  s.depthTest = glIsEnabled(GL_DEPTH_TEST) == GL_TRUE;
  s.stencilTest = glIsEnabled(GL_STENCIL_TEST) == GL_TRUE;
  s.scissorTest = glIsEnabled(GL_SCISSOR_TEST) == GL_TRUE;
  s.cullFace = glIsEnabled(GL_CULL_FACE) == GL_TRUE;
  s.framebufferSrgb = glIsEnabled(GL_FRAMEBUFFER_SRGB) == GL_TRUE;
  s.multisample = glIsEnabled(GL_MULTISAMPLE) == GL_TRUE;
  s.rasterizerDiscard = glIsEnabled(GL_RASTERIZER_DISCARD) == GL_TRUE;
  s.polygonOffsetFill = glIsEnabled(GL_POLYGON_OFFSET_FILL) == GL_TRUE;
  GLboolean colorMask[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
  glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
  for (int i = 0; i < 4; ++i) s.colorMask[i] = colorMask[i] == GL_TRUE;
  GLboolean depthMask = GL_FALSE;
  glGetBooleanv(GL_DEPTH_WRITEMASK, &depthMask);
  s.depthMask = depthMask == GL_TRUE;
  GLint polygonMode[2] = {0, 0};  // a core context answers one value; older ones two
  glGetIntegerv(GL_POLYGON_MODE, polygonMode);
  s.polygonMode = polygonMode[0];
  s.drawFramebuffer = getInt(GL_DRAW_FRAMEBUFFER_BINDING);
  s.readFramebuffer = getInt(GL_READ_FRAMEBUFFER_BINDING);
  s.renderbuffer = getInt(GL_RENDERBUFFER_BINDING);
  s.drawBuffer0 = getInt(GL_DRAW_BUFFER0);
  glGetIntegerv(GL_VIEWPORT, s.viewport);
  glGetIntegerv(GL_SCISSOR_BOX, s.scissorBox);
  s.packAlignment = getInt(GL_PACK_ALIGNMENT);
  s.unpackAlignment = getInt(GL_UNPACK_ALIGNMENT);
  s.packRowLength = getInt(GL_PACK_ROW_LENGTH);
  s.unpackRowLength = getInt(GL_UNPACK_ROW_LENGTH);
  glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clearColor);
  return s;
}

namespace {

template <typename T>
void compareField(std::string& out, const char* name, const T* before, const T* after,
                  int count) {
  bool same = true;
  for (int i = 0; i < count; ++i) same = same && before[i] == after[i];
  if (same) return;
  auto list = [count](const T* values) {
    std::string text;
    for (int i = 0; i < count; ++i) {
      if (i) text += ",";
      text += std::to_string(values[i]);
    }
    return text;
  };
  out += std::string(name) + ": " + list(before) + " -> " + list(after) + "\n";
}

}  // namespace

std::string glStateDifferences(const GlState& a, const GlState& b) {
  std::string out;
#define PELLUX_COMPARE(field) compareField(out, #field, &a.field, &b.field, 1)
#define PELLUX_COMPARE_ARRAY(field, n) compareField(out, #field, a.field, b.field, n)
  PELLUX_COMPARE(program);
  PELLUX_COMPARE(activeTextureUnit);
  PELLUX_COMPARE_ARRAY(texture2D, kCheckedUnits);
  PELLUX_COMPARE_ARRAY(sampler, kCheckedUnits);
  PELLUX_COMPARE(vertexArray);
  PELLUX_COMPARE(arrayBuffer);
  PELLUX_COMPARE(elementArrayBuffer);
  PELLUX_COMPARE(uniformBuffer);
  PELLUX_COMPARE(pixelPackBuffer);
  PELLUX_COMPARE(pixelUnpackBuffer);
  PELLUX_COMPARE(blend);
  PELLUX_COMPARE(blendEquationRgb);
  PELLUX_COMPARE(blendEquationAlpha);
  PELLUX_COMPARE(blendSrcRgb);
  PELLUX_COMPARE(blendDstRgb);
  PELLUX_COMPARE(blendSrcAlpha);
  PELLUX_COMPARE(blendDstAlpha);
  PELLUX_COMPARE_ARRAY(blendColor, 4);
  PELLUX_COMPARE(depthTest);
  PELLUX_COMPARE(stencilTest);
  PELLUX_COMPARE(scissorTest);
  PELLUX_COMPARE(cullFace);
  PELLUX_COMPARE(framebufferSrgb);
  PELLUX_COMPARE(multisample);
  PELLUX_COMPARE(rasterizerDiscard);
  PELLUX_COMPARE(polygonOffsetFill);
  PELLUX_COMPARE_ARRAY(colorMask, 4);
  PELLUX_COMPARE(depthMask);
  PELLUX_COMPARE(polygonMode);
  PELLUX_COMPARE(drawFramebuffer);
  PELLUX_COMPARE(readFramebuffer);
  PELLUX_COMPARE(renderbuffer);
  PELLUX_COMPARE(drawBuffer0);
  PELLUX_COMPARE_ARRAY(viewport, 4);
  PELLUX_COMPARE_ARRAY(scissorBox, 4);
  PELLUX_COMPARE(packAlignment);
  PELLUX_COMPARE(unpackAlignment);
  PELLUX_COMPARE(packRowLength);
  PELLUX_COMPARE(unpackRowLength);
  PELLUX_COMPARE_ARRAY(clearColor, 4);
#undef PELLUX_COMPARE
#undef PELLUX_COMPARE_ARRAY
  return out;
}

void setViewport(int x, int y, int w, int h) { glViewport(x, y, w, h); }

void finishGl() { glFinish(); }

}  // namespace host
