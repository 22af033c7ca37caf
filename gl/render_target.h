#pragma once
// Owning records of GPU storage: one 2D texture, and a framebuffer with two colour
// textures so one draw writes two pictures. Released only by release(), never by a
// destructor: GL objects die only while the host's context is current.

#include "gl/gl_api.h"

struct GlTexture {
  GLuint id = 0;
  GLint width = 0;
  GLint height = 0;
  GLenum internalFormat = 0;

  // Precondition: the record is empty. Leaves the active unit, unit 0's 2D binding and the
  // unpack alignment as it found them. True when GL reports no error afterwards; on false
  // the record still holds the name and size, for the caller to release.
  bool create(GLint w, GLint h, GLenum internal, GLenum filter, GLenum wrap,
              const void* pixels = nullptr, GLenum format = GL_RGBA,
              GLenum type = GL_UNSIGNED_BYTE, bool mipmaps = false);
  void release();
};

struct RenderTarget {
  GLuint fbo = 0;
  GlTexture color0;  // GL_COLOR_ATTACHMENT0, fragment output 0
  GlTexture color1;  // GL_COLOR_ATTACHMENT1, fragment output 1; empty when format1 is 0

  // False when already built with this size and these formats (no GL call). Otherwise tears
  // down, rebuilds (cleared to transparent black) and answers true, even when the build
  // failed and left the target empty. The framebuffer bound for drawing before the call is
  // bound for drawing and reading afterwards. A format1 of 0 makes a target of one colour
  // texture, as a host's framebuffer usually is.
  bool ensure(GLint width, GLint height, GLenum format0, GLenum format1, GLenum filter,
              GLenum wrap);
  void release();
};
