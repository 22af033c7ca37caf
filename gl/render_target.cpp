#include "gl/render_target.h"

namespace {

// Transfer format and type for an allocation without pixels.
void storageTransfer(GLenum internalFormat, GLenum& format, GLenum& type) {
  switch (internalFormat) {
    case GL_R8: format = GL_RED; type = GL_UNSIGNED_BYTE; break;
    case GL_RG8: format = GL_RG; type = GL_UNSIGNED_BYTE; break;
    case GL_R16F:
    case GL_R32F: format = GL_RED; type = GL_FLOAT; break;
    case GL_RG16F:
    case GL_RG32F: format = GL_RG; type = GL_FLOAT; break;
    case GL_RGBA16F:
    case GL_RGBA32F: format = GL_RGBA; type = GL_FLOAT; break;
    default: format = GL_RGBA; type = GL_UNSIGNED_BYTE; break;
  }
}

}  // namespace

bool GlTexture::create(GLint w, GLint h, GLenum internal, GLenum filter, GLenum wrap,
                       const void* pixels, GLenum format, GLenum type, bool mipmaps) {
  GLint savedUnit = GL_TEXTURE0;
  glGetIntegerv(GL_ACTIVE_TEXTURE, &savedUnit);
  glActiveTexture(GL_TEXTURE0);
  GLint savedTexture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);

  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  if (pixels == nullptr) storageTransfer(internal, format, type);

  GLint savedAlignment = 4;
  glGetIntegerv(GL_UNPACK_ALIGNMENT, &savedAlignment);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, type, pixels);
  glPixelStorei(GL_UNPACK_ALIGNMENT, savedAlignment);

  if (mipmaps) {
    glGenerateMipmap(GL_TEXTURE_2D);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  } else {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(filter));
  }
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));

  // Judged by what GL says about this texture itself. The error queue is the host's as
  // much as ours: an error it left pending must neither fail our texture nor be taken
  // from it.
  GLint madeWidth = 0, madeHeight = 0;
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &madeWidth);
  glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &madeHeight);

  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture));
  glActiveTexture(static_cast<GLenum>(savedUnit));

  width = w;
  height = h;
  internalFormat = internal;
  return id != 0 && madeWidth == w && madeHeight == h;
}

void GlTexture::release() {
  if (id != 0) glDeleteTextures(1, &id);
  *this = GlTexture{};
}

bool RenderTarget::ensure(GLint width, GLint height, GLenum format0, GLenum format1,
                          GLenum filter, GLenum wrap) {
  if (fbo != 0 && color0.width == width && color0.height == height &&
      color0.internalFormat == format0 && color1.internalFormat == format1) {
    return false;
  }
  release();
  if (width <= 0 || height <= 0) return true;
  const bool two = format1 != 0;
  if (!color0.create(width, height, format0, filter, wrap) ||
      (two && !color1.create(width, height, format1, filter, wrap))) {
    release();
    return true;
  }

  GLint savedFramebuffer = 0;
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color0.id, 0);
  if (two) {
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, color1.id, 0);
  }
  const GLenum drawBuffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
  glDrawBuffers(two ? 2 : 1, drawBuffers);

  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    glClearBufferfv(GL_COLOR, 0, transparent);
    if (two) glClearBufferfv(GL_COLOR, 1, transparent);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
  if (!complete) release();
  return true;
}

void RenderTarget::release() {
  if (fbo != 0) glDeleteFramebuffers(1, &fbo);
  fbo = 0;
  color0.release();
  color1.release();
}
