#pragma once
// Owning records of GPU storage: one 2D texture (or 2D array texture), and a framebuffer
// over one texture, whose layers let one draw write several pictures. Released only by
// release(), never by a destructor: GL objects die only while the host's context is
// current.

#include "gl/gl_api.h"

struct GlTexture {
  GLuint id = 0;
  GLint width = 0;
  GLint height = 0;
  GLint layers = 0;  // 0 for a 2D texture, else the layers of a 2D array texture
  GLenum internalFormat = 0;

  // Precondition: the record is empty. Leaves the active unit, unit 0's 2D binding and the
  // unpack alignment as it found them. True when GL reports no error afterwards; on false
  // the record still holds the name and size, for the caller to release.
  bool create(GLint w, GLint h, GLenum internal, GLenum filter, GLenum wrap,
              const void* pixels = nullptr, GLenum format = GL_RGBA,
              GLenum type = GL_UNSIGNED_BYTE, bool mipmaps = false);
  // The same for a 2D array texture of `count` layers, allocated without pixels.
  bool createLayers(GLint w, GLint h, GLint count, GLenum internal, GLenum filter, GLenum wrap);
  void release();
};

// GL 4.1 guarantees eight draw buffers; no pass here writes more than this.
constexpr GLint kMostTargetLayers = 4;

struct RenderTarget {
  GLuint fbo = 0;
  // One layer: a 2D texture, fragment output 0, as a host's framebuffer usually is. More:
  // a 2D array texture whose layer n is GL_COLOR_ATTACHMENTn, fragment output n, so that a
  // pass reading them all binds one texture unit.
  GlTexture color;

  // False when already built with this size, format and layer count (no GL call).
  // Otherwise tears down, rebuilds (cleared to transparent black) and answers true, even
  // when the build failed and left the target empty. The framebuffer bound for drawing
  // before the call is bound for drawing and reading afterwards.
  bool ensure(GLint width, GLint height, GLenum format, GLint layers, GLenum filter,
              GLenum wrap);
  void release();
};

// A sampler object that carries a number of its own, in its GL_TEXTURE_MAX_LOD; it is
// never bound. A host may destroy a context and get the same handle back for a new one,
// whose own objects may have the names of the old one's: the mark tells whether the
// context current now is the one it was made on. Samplers are read by name, so the check
// binds nothing and raises no error.
struct ContextMark {
  GLuint sampler = 0;
  float stamp = 0.0f;

  bool make(float number);
  // Whether the current context holds this mark (reads GL state: not for a frame).
  bool presentInCurrentContext() const;
  void release();
};
