/*
 * Creates the GL textures and framebuffers the plug-in renders into, plus a sampler-based mark for
 * recognising a context. Texture creation borrows texture unit 0 and the unpack alignment and puts
 * both back, and it judges success by reading the made size back rather than by draining
 * glGetError. RenderTarget::ensure rebuilds only when size, format or layer count change. It then
 * releases the old target, makes the color texture, attaches one color attachment per layer, and
 * clears each attachment to zero only if the framebuffer is complete.
 */
#include "gl/render_target.h"

namespace {

// Transfer format and type for an allocation without pixels.
void storageTransfer(GLenum internalFormat, GLenum& format, GLenum& type) {
  // Pixels are never read, but GL still checks format and type against the internal format; for
  // example, GL_RG16F yields GL_RG with GL_FLOAT.
  switch (internalFormat) {
    case GL_R8: format = GL_RED; type = GL_UNSIGNED_BYTE; break;
    case GL_RG8: format = GL_RG; type = GL_UNSIGNED_BYTE; break;
    case GL_R16F:
    case GL_R32F: format = GL_RED; type = GL_FLOAT; break;
    case GL_RG16F:
    case GL_RG32F: format = GL_RG; type = GL_FLOAT; break;
    case GL_RGBA16F:
    case GL_RGBA32F: format = GL_RGBA; type = GL_FLOAT; break;
    case GL_RGBA16UI: format = GL_RGBA_INTEGER; type = GL_UNSIGNED_SHORT; break;
    // Any unlisted format, GL_RGBA8 among them, is taken as four unsigned-byte channels.
    default: format = GL_RGBA; type = GL_UNSIGNED_BYTE; break;
  }
}

// Sampling of the texture bound to `target` on the active unit.
void setSampling(GLenum target, GLenum minFilter, GLenum magFilter, GLenum wrap) {
  glTexParameteri(target, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(minFilter));
  glTexParameteri(target, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(magFilter));
  glTexParameteri(target, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrap));
  glTexParameteri(target, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrap));
}

// Judged by what GL says about the texture bound to `target` itself. The error queue is
// the host's as much as ours: an error it left pending must neither fail our texture nor
// be taken from it.
bool madeAsAsked(GLenum target, GLint width, GLint height) {
  GLint madeWidth = 0, madeHeight = 0;
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_WIDTH, &madeWidth);
  glGetTexLevelParameteriv(target, 0, GL_TEXTURE_HEIGHT, &madeHeight);
  return madeWidth == width && madeHeight == height;
}

// Makes unit 0 active for a texture's creation, and puts back the active unit and unit
// 0's binding of `target` when it goes.
class UnitZeroScope {
 public:
  // The active unit is saved before switching, and unit 0's binding is saved after, because the
  // binding query answers for whichever unit is active.
  UnitZeroScope(GLenum textureTarget, GLenum bindingQuery) : target(textureTarget) {
    glGetIntegerv(GL_ACTIVE_TEXTURE, &savedUnit);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(bindingQuery, &savedTexture);
  }
  ~UnitZeroScope() {
    // Rebinds while unit 0 is still active, then restores the unit; the reverse order would put
    // the saved texture on the wrong unit.
    glBindTexture(target, static_cast<GLuint>(savedTexture));
    glActiveTexture(static_cast<GLenum>(savedUnit));
  }
  UnitZeroScope(const UnitZeroScope&) = delete;
  UnitZeroScope& operator=(const UnitZeroScope&) = delete;

 private:
  GLenum target;
  GLint savedUnit = GL_TEXTURE0;
  GLint savedTexture = 0;
};

}  // namespace

bool GlTexture::create(GLint w, GLint h, GLenum internal, GLenum filter, GLenum wrap,
                       const void* pixels, GLenum format, GLenum type, bool mipmaps) {
  bool made = false;
  {
    UnitZeroScope scope(GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D);
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D, id);
    // When pixels are given, the caller's format and type describe them and are kept; without
    // pixels, a pair matching `internal` is chosen.
    if (pixels == nullptr) storageTransfer(internal, format, type);
    GLint savedAlignment = 4;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &savedAlignment);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internal), w, h, 0, format, type, pixels);
    glPixelStorei(GL_UNPACK_ALIGNMENT, savedAlignment);
    if (mipmaps) glGenerateMipmap(GL_TEXTURE_2D);
    setSampling(GL_TEXTURE_2D, mipmaps ? GL_LINEAR_MIPMAP_LINEAR : filter, filter, wrap);
    // Read while the new texture is still bound, before the scope restores the previous binding.
    made = madeAsAsked(GL_TEXTURE_2D, w, h);
  }
  width = w;
  height = h;
  layers = 0;
  internalFormat = internal;
  // The id is kept even when the size check fails, so a later release still deletes the generated
  // texture.
  return id != 0 && made;
}

bool GlTexture::createLayers(GLint w, GLint h, GLint count, GLenum internal, GLenum filter,
                             GLenum wrap) {
  bool made = false;
  {
    UnitZeroScope scope(GL_TEXTURE_2D_ARRAY, GL_TEXTURE_BINDING_2D_ARRAY);
    glGenTextures(1, &id);
    glBindTexture(GL_TEXTURE_2D_ARRAY, id);
    GLenum format = GL_RGBA, type = GL_UNSIGNED_BYTE;
    storageTransfer(internal, format, type);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, static_cast<GLint>(internal), w, h, count, 0, format,
                 type, nullptr);
    setSampling(GL_TEXTURE_2D_ARRAY, filter, filter, wrap);
    GLint madeLayers = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D_ARRAY, 0, GL_TEXTURE_DEPTH, &madeLayers);
    // Layers count too: asking for 4 layers and getting a depth of 0 fails the texture.
    made = madeAsAsked(GL_TEXTURE_2D_ARRAY, w, h) && madeLayers == count;
  }
  width = w;
  height = h;
  layers = count;
  internalFormat = internal;
  return id != 0 && made;
}

// The number lives in the sampler's max-LOD parameter. presentInCurrentContext later finds it only
// if this sampler name, queried in the current context, holds the same value.
bool ContextMark::make(float number) {
  glGenSamplers(1, &sampler);
  if (sampler == 0) return false;
  glSamplerParameterf(sampler, GL_TEXTURE_MAX_LOD, number);
  stamp = number;
  return true;
}

bool ContextMark::presentInCurrentContext() const {
  // Checking glIsSampler first keeps the parameter query off names that are not samplers in this
  // context.
  if (sampler == 0 || glIsSampler(sampler) == GL_FALSE) return false;
  GLfloat found = 0.0f;
  glGetSamplerParameterfv(sampler, GL_TEXTURE_MAX_LOD, &found);
  return found == stamp;
}

void ContextMark::release() {
  if (sampler != 0) glDeleteSamplers(1, &sampler);
  *this = ContextMark{};
}

void GlTexture::release() {
  if (id != 0) glDeleteTextures(1, &id);
  *this = GlTexture{};
}

bool RenderTarget::ensure(GLint width, GLint height, GLenum format, GLint layers,
                          GLenum filter, GLenum wrap) {
  // A single layer counts as a plain 2D texture: layers 0 or 1 give arrayLayers 0, while layers 4
  // gives 4.
  const GLint arrayLayers = layers > 1 ? layers : 0;
  if (fbo != 0 && color.width == width && color.height == height &&
      color.internalFormat == format && color.layers == arrayLayers) {
    // False means nothing changed. Every other path returns true, including when the target ends
    // up released and empty.
    return false;
  }
  release();
  // Zero or negative sizes, or more than kMostTargetLayers layers, leave the target released with
  // fbo 0; the layer limit also bounds drawBuffers below.
  if (width <= 0 || height <= 0 || layers > kMostTargetLayers) return true;
  const bool made = arrayLayers > 0
                        ? color.createLayers(width, height, arrayLayers, format, filter, wrap)
                        : color.create(width, height, format, filter, wrap);
  if (!made) {
    release();
    return true;
  }

  GLint savedFramebuffer = 0;
  // The binding found here is put back on every later path, whether or not the framebuffer is
  // complete.
  glGetIntegerv(GL_FRAMEBUFFER_BINDING, &savedFramebuffer);
  glGenFramebuffers(1, &fbo);
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  GLenum drawBuffers[kMostTargetLayers] = {};
  const GLint attachments = arrayLayers > 0 ? arrayLayers : 1;
  for (GLint n = 0; n < attachments; ++n) {
    drawBuffers[n] = GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(n);
    if (arrayLayers > 0) {
      glFramebufferTextureLayer(GL_FRAMEBUFFER, drawBuffers[n], color.id, 0, n);
    } else {
      glFramebufferTexture2D(GL_FRAMEBUFFER, drawBuffers[n], GL_TEXTURE_2D, color.id, 0);
    }
  }
  // Routes fragment output n to attachment n; for example, 3 layers give attachments 0, 1 and 2,
  // each on its own layer.
  glDrawBuffers(attachments, drawBuffers);

  const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
  if (complete) {
    // An integer texture takes integer clear values; float ones are undefined there.
    GLenum transferFormat = GL_RGBA, transferType = GL_UNSIGNED_BYTE;
    storageTransfer(format, transferFormat, transferType);
    const GLfloat transparent[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const GLuint zeros[4] = {0, 0, 0, 0};
    for (GLint n = 0; n < attachments; ++n) {
      if (transferFormat == GL_RGBA_INTEGER) {
        glClearBufferuiv(GL_COLOR, n, zeros);
      } else {
        glClearBufferfv(GL_COLOR, n, transparent);
      }
    }
  }
  glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(savedFramebuffer));
  // Released only after the saved framebuffer is bound again, so the framebuffer being deleted is
  // not the bound one.
  if (!complete) release();
  return true;
}

void RenderTarget::release() {
  if (fbo != 0) glDeleteFramebuffers(1, &fbo);
  fbo = 0;
  color.release();
}
