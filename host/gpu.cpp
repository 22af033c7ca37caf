// Every GL call the host makes: textures, framebuffers, the state check. On Windows the
// few functions newer than OpenGL 1.1 come from a small table of resolved entry points.
#if defined(_WIN32)
#include "host/gl_win32.h"
#else
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#endif

#include <algorithm>

#include "host/host.h"

namespace host {

namespace {

// Starts from 0 so a query the context rejects, which writes nothing, reads as 0 instead of
// garbage.
int getInt(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

// Drops errors left by earlier calls so a check after our own calls sees only ours.
void clearGlErrors() {
  // Reads at most 16 times, so the loop always ends.
  for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
  }
}

}  // namespace

namespace {
// Sized internal formats: 8 or 16 bits per channel, matching pixelType and pixelBytes.
GLenum textureFormat(bool deep) { return deep ? GL_RGBA16 : GL_RGBA8; }
}  // namespace

std::uint32_t pixelType(bool deep) { return deep ? GL_UNSIGNED_SHORT : GL_UNSIGNED_BYTE; }
// Four channels of one or two bytes each.
std::size_t pixelBytes(bool deep) { return deep ? 8 : 4; }

// Calling destroy first releases whatever this object made earlier, so an adopted context never
// sits beside one of its own. A context older than 3.0 may not answer the version queries; getInt
// then leaves 0, so it is refused as 0.0. For example, 4.0 fails the minor test and 4.6 passes.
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

// The picture goes in the lower-left corner of a texture that may be larger. The caller's texture
// binding and unpack alignment are restored on success and on failure alike.
bool Texture::create(const std::uint8_t* rgba, int pictureWidth, int pictureHeight,
                     int allocWidth, int allocHeight) {
  release();
  if (pictureWidth <= 0 || pictureHeight <= 0) return false;
  // Allocation sizes smaller than the picture, including the default 0, are raised to the
  // picture's size. So create(p, 100, 50) makes a 100 x 50 texture that is not padded.
  if (allocWidth < pictureWidth) allocWidth = pictureWidth;
  if (allocHeight < pictureHeight) allocHeight = pictureHeight;

  // Clears older errors so the single glGetError at the end reports only errors from these calls.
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
  // Rows are read as tightly packed, with no padding at row ends.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  const bool padded = allocWidth != pictureWidth || allocHeight != pictureHeight;
  // For example, a 100 x 50 picture in a 128 x 64 RGBA8 texture uploads 128*64*4 = 32768 zero
  // bytes first, then the picture at (0, 0).
  if (padded) {
    // The unused part of a larger texture is zero, as a freshly cleared host texture.
    const std::vector<std::uint8_t> zeros(
        static_cast<std::size_t>(allocWidth) * static_cast<std::size_t>(allocHeight) *
            pixelBytes(deep),
        0);
    glTexImage2D(GL_TEXTURE_2D, 0, textureFormat(deep), allocWidth, allocHeight, 0, GL_RGBA,
                 pixelType(deep), zeros.data());
    // With null rgba the padded texture stays all zero.
    if (rgba) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, pictureWidth, pictureHeight, GL_RGBA,
                      pixelType(deep), rgba);
    }
  } else {
    // With null rgba, glTexImage2D only allocates storage and leaves its contents undefined.
    glTexImage2D(GL_TEXTURE_2D, 0, textureFormat(deep), allocWidth, allocHeight, 0, GL_RGBA,
                 pixelType(deep), rgba);
  }
  glPixelStorei(GL_UNPACK_ALIGNMENT, previousAlignment);
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
  // On any error the new name is deleted and every field keeps its released, zero value.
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

// Uploads only the picture's width x height, so the padding around it is untouched. rgba must hold
// width*height*pixelBytes(deep) bytes.
bool Texture::update(const std::uint8_t* rgba) {
  if (!id || !rgba) return false;
  clearGlErrors();
  const int previous = getInt(GL_TEXTURE_BINDING_2D);
  const int previousAlignment = getInt(GL_UNPACK_ALIGNMENT);
  glBindTexture(GL_TEXTURE_2D, id);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, pixelType(deep), rgba);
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

// Each level halves both sides, rounding down and stopping at 1. An 8 x 4 texture gets levels 4 x
// 2, 2 x 1 and 1 x 1, then the loop stops. Each level is filled by repeating the four given bytes.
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

// The handles are stored before the completeness check, so release() deletes every object made on
// either path.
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
  // Without a mipmap-free minifying filter the texture, which has only level 0, could not be
  // sampled.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, textureFormat(deep), w, h, 0, GL_RGBA, pixelType(deep),
               nullptr);
  GLuint framebuffer = 0;
  glGenFramebuffers(1, &framebuffer);
  // Binding GL_FRAMEBUFFER sets both the draw and read bindings, so both are restored below.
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
    // Stored at once so release() deletes the renderbuffer if the framebuffer proves incomplete.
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

// Binds for both drawing and reading, then sizes the viewport to the whole colour texture.
void Framebuffer::bind() const {
  glBindFramebuffer(GL_FRAMEBUFFER, fbo);
  glViewport(0, 0, width, height);
}

// Clears only the colour texture. The caller's draw binding is put back afterwards.
void Framebuffer::clear(float r, float g, float b, float a) {
  const int previousDraw = getInt(GL_DRAW_FRAMEBUFFER_BINDING);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
  glClearColor(r, g, b, a);
  glClear(GL_COLOR_BUFFER_BIT);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
}

// A framebuffer never created has width 0, so the vector is empty and is returned at once. A deep
// 2 x 2 read is 2*2*8 = 32 bytes.
std::vector<std::uint8_t> Framebuffer::read() const {
  std::vector<std::uint8_t> pixels(
      static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * pixelBytes(deep), 0);
  if (!fbo || pixels.empty()) return pixels;
  const int previousRead = getInt(GL_READ_FRAMEBUFFER_BINDING);
  const int previousAlignment = getInt(GL_PACK_ALIGNMENT);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  // Rows are returned tightly packed, whatever the caller's pack alignment.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, pixelType(deep), pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
  return pixels;
}

// The framebuffer is deleted before its attachments. The fields are zeroed so a second release
// deletes nothing.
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

// Each bit acts on its own. For example, kScissorBox | kAlphaWriteOff (0x42) turns on an 8 x 8
// scissor and disables alpha writes, and leaves the rest alone.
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

// The queue is emptied last, so it also takes the error queued by kPendingError and any error
// raised here.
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

namespace {

// The name after one made and deleted at once: the next the driver hands out.
template <typename Gen, typename Del>
std::uint32_t nextName(Gen gen, Del del) {
  // Relies on a driver that hands out increasing names. The deleted name plus one is then the next
  // one to come.
  GLuint name = 0;
  gen(1, &name);
  del(1, &name);
  return name + 1;
}

// Checks the half-open range from..to-1. For example, from 5 to 9 checks names 5 to 8. When to <=
// from it returns 0.
template <typename Is>
int liveNames(Is isName, std::uint32_t from, std::uint32_t to) {
  int live = 0;
  for (std::uint32_t name = from; name < to; ++name) live += isName(name) ? 1 : 0;
  return live;
}

}  // namespace

// The array is built from the same list as the enum, in the same order, so words[kGlSampler] is
// "samplers". An index outside the enum gives "objects".
const char* glNameKindWords(int kind) {
  static const char* const words[] = {
#define HOST_GL_NAME_WORDS(kind, words) words,
      HOST_GL_NAME_KINDS(HOST_GL_NAME_WORDS)
#undef HOST_GL_NAME_WORDS
  };
  return kind >= 0 && kind < kGlNameKinds ? words[kind] : "objects";
}

GlNameMarks nextGlNames() {
  GlNameMarks marks;
  marks.next[kGlTexture] = nextName(glGenTextures, glDeleteTextures);
  marks.next[kGlBuffer] = nextName(glGenBuffers, glDeleteBuffers);
  marks.next[kGlFramebuffer] = nextName(glGenFramebuffers, glDeleteFramebuffers);
  marks.next[kGlRenderbuffer] = nextName(glGenRenderbuffers, glDeleteRenderbuffers);
  marks.next[kGlVertexArray] = nextName(glGenVertexArrays, glDeleteVertexArrays);
  marks.next[kGlSampler] = nextName(glGenSamplers, glDeleteSamplers);
  // Programs and shaders share one range of names, so a single reading serves both.
  marks.next[kGlProgram] = marks.next[kGlShader] = nextProgramName();
  return marks;
}

GlNameCounts liveGlNames(const GlNameMarks& from, const GlNameMarks& to) {
  GlNameCounts counts;
  // Each kind is counted over its own range. Programs and shaders are checked over the same range,
  // and each name answers to whichever it is.
  auto count = [&](int kind, auto isName) {
    counts.live[kind] = liveNames(isName, from.next[kind], to.next[kind]);
  };
  count(kGlTexture, glIsTexture);
  count(kGlBuffer, glIsBuffer);
  count(kGlFramebuffer, glIsFramebuffer);
  count(kGlRenderbuffer, glIsRenderbuffer);
  count(kGlVertexArray, glIsVertexArray);
  count(kGlSampler, glIsSampler);
  count(kGlProgram, glIsProgram);
  count(kGlShader, glIsShader);
  return counts;
}

std::uint32_t nextTextureName() { return nextName(glGenTextures, glDeleteTextures); }

int liveTextureNames(std::uint32_t from, std::uint32_t to) {
  return liveNames(glIsTexture, from, to);
}

// glCreateProgram returns the name directly instead of filling an array, so nextName does not fit
// here.
std::uint32_t nextProgramName() {
  const GLuint name = glCreateProgram();
  glDeleteProgram(name);
  return name + 1;
}

int liveProgramNames(std::uint32_t from, std::uint32_t to) {
  return liveNames(glIsProgram, from, to);
}

// Each call takes a single error; GL_NO_ERROR is 0.
std::uint32_t takeGlError() { return glGetError(); }

namespace {

// The readings the field list names; each fills `count` values from `name`.
void readInt(int* out, int, GLenum name) { *out = getInt(name); }
// Writes as many values as the GL name has, so the field's array must hold them all (4 for the
// viewport).
void readInts(int* out, int, GLenum name) { glGetIntegerv(name, out); }
void readFloats(float* out, int, GLenum name) { glGetFloatv(name, out); }
void readEnabled(bool* out, int, GLenum name) { *out = glIsEnabled(name) == GL_TRUE; }

void readBools(bool* out, int count, GLenum name) {
  // Four slots cover the largest boolean reading, the colour mask. For the depth mask, count is 1
  // and only the first slot is copied.
  GLboolean values[4] = {GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE};
  glGetBooleanv(name, values);
  for (int i = 0; i < count; ++i) out[i] = values[i] == GL_TRUE;
}

// For example, GL_TEXTURE0 + 3 becomes 3.
void readUnitIndex(int* out, int, GLenum name) { *out = getInt(name) - GL_TEXTURE0; }

// A core context answers one value; older ones two.
void readFirstOfTwo(int* out, int, GLenum name) {
  GLint values[2] = {0, 0};
  glGetIntegerv(name, values);
  *out = values[0];
}

// A binding on each of the first `count` units; the active unit is put back.
void readPerUnit(int* out, int count, GLenum name) {
  // Reading each unit changes the active unit, so it is saved here and put back after the loop.
  const int activeUnit = getInt(GL_ACTIVE_TEXTURE);
  for (int unit = 0; unit < count; ++unit) {
    glActiveTexture(static_cast<GLenum>(GL_TEXTURE0 + unit));
    out[unit] = getInt(name);
  }
  glActiveTexture(static_cast<GLenum>(activeUnit));
}

// Prints both full lists when any element differs, for example "viewport: 0,0,64,64 -> 0,0,8,8".
// Bools print as 1 or 0 and floats with six decimals.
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

GlState readGlState() {
  GlState s;
// read##how pastes the reader's name, so PerUnit becomes readPerUnit. A single field passes its
// address with a count of 1.
#define HOST_READ_ONE(type, field, how, name) read##how(&s.field, 1, name);
#define HOST_READ_MANY(type, field, count, how, name) read##how(s.field, count, name);
  // Fields are read in list order. The per-unit readings restore the active unit, so
  // activeTextureUnit stays true afterwards.
  HOST_GL_STATE_FIELDS(HOST_READ_ONE, HOST_READ_MANY)
#undef HOST_READ_ONE
#undef HOST_READ_MANY
  return s;
}

// initial is taken by value, so the caller's copy is unchanged.
GlState stateForCall(GlState initial, const Framebuffer& target) {
  initial.drawFramebuffer = initial.readFramebuffer = static_cast<int>(target.fbo);
  // The draw buffer belongs to the framebuffer bound: a host's has its one colour texture.
  initial.drawBuffer0 = GL_COLOR_ATTACHMENT0;
  const int viewport[4] = {0, 0, target.width, target.height};
  std::copy(viewport, viewport + 4, initial.viewport);
  return initial;
}

std::string glStateDifferences(const GlState& a, const GlState& b) {
  std::string out;
// #field makes each line start with the field's name. Lines come out in the order of the field
// list.
#define HOST_COMPARE_ONE(type, field, how, name) compareField(out, #field, &a.field, &b.field, 1);
#define HOST_COMPARE_MANY(type, field, count, how, name) \
  compareField(out, #field, a.field, b.field, count);
  HOST_GL_STATE_FIELDS(HOST_COMPARE_ONE, HOST_COMPARE_MANY)
#undef HOST_COMPARE_ONE
#undef HOST_COMPARE_MANY
  return out;
}

void setViewport(int x, int y, int w, int h) { glViewport(x, y, w, h); }

void finishGl() { glFinish(); }

}  // namespace host
