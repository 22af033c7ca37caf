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

bool Framebuffer::create(int w, int h) {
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
  fbo = color = 0;
  width = height = 0;
}

GlState readGlState() {
  GlState s;
  s.program = getInt(GL_CURRENT_PROGRAM);
  const int activeUnit = getInt(GL_ACTIVE_TEXTURE);
  s.activeTextureUnit = activeUnit - GL_TEXTURE0;
  for (int unit = 0; unit < 4; ++unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    s.texture2D[unit] = getInt(GL_TEXTURE_BINDING_2D);
  }
  glActiveTexture(static_cast<GLenum>(activeUnit));
  s.vertexArray = getInt(GL_VERTEX_ARRAY_BINDING);
  s.arrayBuffer = getInt(GL_ARRAY_BUFFER_BINDING);
  s.blend = glIsEnabled(GL_BLEND) == GL_TRUE;
  s.blendEquationRgb = getInt(GL_BLEND_EQUATION_RGB);
  s.blendEquationAlpha = getInt(GL_BLEND_EQUATION_ALPHA);
  s.blendSrcRgb = getInt(GL_BLEND_SRC_RGB);
  s.blendDstRgb = getInt(GL_BLEND_DST_RGB);
  s.blendSrcAlpha = getInt(GL_BLEND_SRC_ALPHA);
  s.blendDstAlpha = getInt(GL_BLEND_DST_ALPHA);
  s.drawFramebuffer = getInt(GL_DRAW_FRAMEBUFFER_BINDING);
  s.readFramebuffer = getInt(GL_READ_FRAMEBUFFER_BINDING);
  glGetIntegerv(GL_VIEWPORT, s.viewport);
  return s;
}

void setViewport(int x, int y, int w, int h) { glViewport(x, y, w, h); }

void finishGl() { glFinish(); }

}  // namespace host
