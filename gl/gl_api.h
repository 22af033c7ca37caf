/*
 * Declares the GL types, the registry constants and the calling convention, links the OpenGL 1.x
 * functions directly, and builds the run-time table from two X-macro lists. Expanding the joined
 * list once gives the GlFunctions slots, once the slot count, and once the forwarding references
 * that let code call each entry by its GL name; gl_functions.cpp expands it again to resolve each
 * slot. So adding an entry to either list adds a slot, raises the count, adds a callable name and
 * adds a loader lookup, all with no other edit. Every slot starts null until loadGlFunctions fills
 * it.
 */
#pragma once
// The OpenGL 4.1 core-profile declarations of the plug-in and of the tests that drive GL
// through it: types, constants, the fourteen OpenGL 1.0/1.1 functions linked from the
// system GL library (the plug-in calls all but glGetError, which only tests read), and the
// process-wide table of later entry points resolved by name at run time (gl_functions.cpp),
// half of them for the plug-in and half only for tests (see the two lists below).
//
// Calls read like plain GL (`glCreateShader(type)`): each table entry has a name of its
// own that refers to its slot.

#include <cstddef>
#include <cstdint>

#if defined(_WIN32)
// The GL libraries use the stdcall convention on 32-bit Windows, so both the linked declarations
// and the slot pointer types carry it. On x64 Windows compilers ignore it, and elsewhere it
// expands to nothing.
#define PELLUX_APIENTRY __stdcall
#else
#define PELLUX_APIENTRY
#endif

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLint = int;
using GLuint = unsigned int;
using GLsizei = int;
using GLfloat = float;
using GLclampf = float;
using GLchar = char;
using GLubyte = unsigned char;
using GLintptr = std::ptrdiff_t;
using GLsizeiptr = std::ptrdiff_t;
using GLuint64 = std::uint64_t;
using GLsync = struct __GLsync*;

// Constants (values from the OpenGL registry).
constexpr GLenum GL_NO_ERROR = 0;
// GL_FALSE and GL_TRUE are typed GLenum here, not GLboolean. A comparison such as glIsSampler(...)
// == GL_FALSE promotes the unsigned char result, so 0 still matches.
constexpr GLenum GL_FALSE = 0;
constexpr GLenum GL_TRUE = 1;
// The only primitive mode declared; glDrawArrays is linked directly and takes it.
constexpr GLenum GL_TRIANGLES = 0x0004;
// Blend factors for glBlendFunc. GL_ZERO and GL_ONE share the values 0 and 1 with GL_FALSE,
// GL_TRUE and GL_NO_ERROR; this is harmless, because each is passed only where GL expects its own
// kind of value.
constexpr GLenum GL_ZERO = 0;
constexpr GLenum GL_ONE = 1;
constexpr GLenum GL_SRC_ALPHA = 0x0302;
constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
// Capability switches for glDisable. GL_VIEWPORT among them is instead a glGetIntegerv query that
// answers four integers (x, y, width, height), so its buffer needs room for four.
constexpr GLenum GL_CULL_FACE = 0x0B44;
constexpr GLenum GL_DEPTH_TEST = 0x0B71;
constexpr GLenum GL_STENCIL_TEST = 0x0B90;
constexpr GLenum GL_VIEWPORT = 0x0BA2;
constexpr GLenum GL_BLEND = 0x0BE2;
constexpr GLenum GL_SCISSOR_TEST = 0x0C11;
// GlTexture::create sets unpack alignment to 1 around its upload and then restores the saved
// value, so tightly packed rows load as given. For example, a 3-pixel GL_R8 row is 3 bytes, which
// the default alignment of 4 would read as 4.
constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
// Level-0 queries. madeAsAsked reads width and height back, and createLayers also reads
// GL_TEXTURE_DEPTH, which for a 2D array texture is its layer count.
constexpr GLenum GL_TEXTURE_2D = 0x0DE1;
constexpr GLenum GL_TEXTURE_WIDTH = 0x1000;
constexpr GLenum GL_TEXTURE_HEIGHT = 0x1001;
constexpr GLenum GL_TEXTURE_DEPTH = 0x8071;
// Component types for pixel transfers; storageTransfer picks one of these for each internal
// format.
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_FLOAT = 0x1406;
constexpr GLenum GL_HALF_FLOAT = 0x140B;
// The buffer argument of glClearBufferfv and glClearBufferuiv; the drawbuffer index then picks an
// entry of the draw-buffer list.
constexpr GLenum GL_COLOR = 0x1800;
// Transfer formats. GL_RED, GL_RG, GL_RGBA and GL_RGBA_INTEGER match the one, two or four channels
// of the sized internal formats below.
constexpr GLenum GL_RED = 0x1903;
constexpr GLenum GL_RGBA = 0x1908;
// Filters. GlTexture::create swaps the minification filter for GL_LINEAR_MIPMAP_LINEAR when
// mipmaps are asked for, since only mip-filtering modes read the generated levels.
constexpr GLenum GL_NEAREST = 0x2600;
constexpr GLenum GL_LINEAR = 0x2601;
constexpr GLenum GL_LINEAR_MIPMAP_LINEAR = 0x2703;
// Parameter names that setSampling passes to glTexParameteri; one wrap mode goes to both S and T.
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;
// ContextMark uses a sampler's maximum level of detail as storage for its float stamp.
constexpr GLenum GL_TEXTURE_MAX_LOD = 0x813B;
constexpr GLenum GL_REPEAT = 0x2901;
// Sized internal formats. RGBA8 falls to the default case of storageTransfer (four unsigned
// bytes), and the 16F and 32F formats are paired with GL_FLOAT.
constexpr GLenum GL_RGBA8 = 0x8058;
// The binding query that UnitZeroScope saves before GlTexture::create rebinds unit 0's 2D texture.
constexpr GLenum GL_TEXTURE_BINDING_2D = 0x8069;
// A wrap mode for setSampling: coordinates outside [0, 1] take the edge texel.
constexpr GLenum GL_CLAMP_TO_EDGE = 0x812F;
// Blend-state query names for glGetIntegerv; GL_FUNC_ADD is the default equation that
// glBlendEquation can be given.
constexpr GLenum GL_BLEND_EQUATION_RGB = 0x8009;
constexpr GLenum GL_FUNC_ADD = 0x8006;
constexpr GLenum GL_BLEND_DST_RGB = 0x80C8;
constexpr GLenum GL_BLEND_SRC_RGB = 0x80C9;
constexpr GLenum GL_BLEND_DST_ALPHA = 0x80CA;
constexpr GLenum GL_BLEND_SRC_ALPHA = 0x80CB;
constexpr GLenum GL_R8 = 0x8229;
constexpr GLenum GL_RG8 = 0x822B;
constexpr GLenum GL_R16F = 0x822D;
constexpr GLenum GL_R32F = 0x822E;
constexpr GLenum GL_RG16F = 0x822F;
constexpr GLenum GL_RG32F = 0x8230;
constexpr GLenum GL_RG = 0x8227;
// Texture unit n is GL_TEXTURE0 + n. UnitZeroScope activates unit 0 and later restores the unit it
// read through GL_ACTIVE_TEXTURE.
constexpr GLenum GL_TEXTURE0 = 0x84C0;
constexpr GLenum GL_ACTIVE_TEXTURE = 0x84E0;
constexpr GLenum GL_RGBA32F = 0x8814;
// The one integer internal format declared. storageTransfer maps it to GL_RGBA_INTEGER with
// GL_UNSIGNED_SHORT, one 16-bit value per channel.
constexpr GLenum GL_RGBA16UI = 0x8D76;
constexpr GLenum GL_RGBA_INTEGER = 0x8D99;
constexpr GLenum GL_UNSIGNED_SHORT = 0x1403;
constexpr GLenum GL_RGBA16F = 0x881A;
constexpr GLenum GL_BLEND_EQUATION_ALPHA = 0x883D;
// A buffer target and its binding query.
constexpr GLenum GL_ARRAY_BUFFER = 0x8892;
constexpr GLenum GL_ARRAY_BUFFER_BINDING = 0x8894;
// Shader stages for glCreateShader, plus the status and log-length queries for glGetShaderiv and
// glGetProgramiv; GL_INFO_LOG_LENGTH counts the terminating null.
constexpr GLenum GL_FRAGMENT_SHADER = 0x8B30;
constexpr GLenum GL_VERTEX_SHADER = 0x8B31;
constexpr GLenum GL_COMPILE_STATUS = 0x8B81;
constexpr GLenum GL_LINK_STATUS = 0x8B82;
constexpr GLenum GL_INFO_LOG_LENGTH = 0x8B84;
// glGetIntegerv query for the program currently in use.
constexpr GLenum GL_CURRENT_PROGRAM = 0x8B8D;
// The target and binding query for layered textures; createLayers makes its texture under this
// target, with UnitZeroScope guarding the binding.
constexpr GLenum GL_TEXTURE_2D_ARRAY = 0x8C1A;
constexpr GLenum GL_TEXTURE_BINDING_2D_ARRAY = 0x8C1D;
// GL_FRAMEBUFFER_BINDING and GL_DRAW_FRAMEBUFFER_BINDING share one value: the older name reports
// the draw-framebuffer binding.
constexpr GLenum GL_FRAMEBUFFER_BINDING = 0x8CA6;
constexpr GLenum GL_DRAW_FRAMEBUFFER_BINDING = 0x8CA6;
// Separate read and draw targets; GL_FRAMEBUFFER binds both at once.
constexpr GLenum GL_READ_FRAMEBUFFER = 0x8CA8;
constexpr GLenum GL_DRAW_FRAMEBUFFER = 0x8CA9;
constexpr GLenum GL_READ_FRAMEBUFFER_BINDING = 0x8CAA;
// glCheckFramebufferStatus answers this only for a complete framebuffer; RenderTarget::ensure
// releases the target on any other answer.
constexpr GLenum GL_FRAMEBUFFER_COMPLETE = 0x8CD5;
// Color attachment n is GL_COLOR_ATTACHMENT0 + n, which is the sum RenderTarget::ensure computes
// for each layer.
constexpr GLenum GL_COLOR_ATTACHMENT0 = 0x8CE0;
constexpr GLenum GL_COLOR_ATTACHMENT1 = 0x8CE1;
constexpr GLenum GL_FRAMEBUFFER = 0x8D40;
// Query for the bound vertex array object.
constexpr GLenum GL_VERTEX_ARRAY_BINDING = 0x85B5;

// OpenGL 1.0/1.1, linked from the system GL library.
extern "C" {
// C linkage keeps these names unmangled, so they bind to the system GL library's exports at link
// time. Unlike the table entries, they need no loading and can be called whenever a context is
// current.
void PELLUX_APIENTRY glBindTexture(GLenum target, GLuint texture);
void PELLUX_APIENTRY glBlendFunc(GLenum sfactor, GLenum dfactor);
void PELLUX_APIENTRY glColorMask(GLboolean red, GLboolean green, GLboolean blue,
                                 GLboolean alpha);
void PELLUX_APIENTRY glDeleteTextures(GLsizei n, const GLuint* textures);
void PELLUX_APIENTRY glDisable(GLenum cap);
void PELLUX_APIENTRY glDrawArrays(GLenum mode, GLint first, GLsizei count);
void PELLUX_APIENTRY glGenTextures(GLsizei n, GLuint* textures);
GLenum PELLUX_APIENTRY glGetError(void);
// Used to save state before changing it: the active unit, texture bindings, unpack alignment and
// framebuffer binding are each read here and written back afterwards.
void PELLUX_APIENTRY glGetIntegerv(GLenum pname, GLint* data);
// madeAsAsked and createLayers check the result by reading level 0's size through this rather than
// through glGetError, so errors pending from other code are left in place.
void PELLUX_APIENTRY glGetTexLevelParameteriv(GLenum target, GLint level, GLenum pname,
                                              GLint* params);
void PELLUX_APIENTRY glPixelStorei(GLenum pname, GLint param);
// With null pixels this only allocates storage, but format and type must still form a legal pair
// for the internal format; storageTransfer supplies that pair.
void PELLUX_APIENTRY glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width,
                                  GLsizei height, GLint border, GLenum format, GLenum type,
                                  const void* pixels);
void PELLUX_APIENTRY glTexParameteri(GLenum target, GLenum pname, GLint param);
void PELLUX_APIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
}

// The entry points resolved at run time: X(return type, name, parameter list), in the
// order the loader resolves them (the plug-in's first).
//
// The plug-in calls every entry of this first list.
#define PELLUX_GL_PLUGIN_FUNCTIONS(X)                                                             \
  /* texture units and blending */                                                                \
  X(void, glActiveTexture, (GLenum texture))                                                      \
  X(void, glBlendEquation, (GLenum mode))                                                         \
  /* buffers */                                                                                   \
  X(void, glBindBuffer, (GLenum target, GLuint buffer))                                           \
  /* shaders */                                                                                   \
  X(GLuint, glCreateShader, (GLenum type))                                                        \
  X(void, glShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string,             \
                           const GLint* length))                                                  \
  X(void, glCompileShader, (GLuint shader))                                                       \
  X(void, glGetShaderiv, (GLuint shader, GLenum pname, GLint* params))                            \
  X(void, glGetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog)) \
  X(void, glDeleteShader, (GLuint shader))                                                        \
  /* programs */                                                                                  \
  X(GLuint, glCreateProgram, (void))                                                              \
  X(void, glAttachShader, (GLuint program, GLuint shader))                                        \
  X(void, glDetachShader, (GLuint program, GLuint shader))                                        \
  X(void, glLinkProgram, (GLuint program))                                                        \
  X(void, glGetProgramiv, (GLuint program, GLenum pname, GLint* params))                          \
  X(void, glGetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length,                 \
                                GLchar* infoLog))                                                 \
  X(void, glDeleteProgram, (GLuint program))                                                      \
  X(void, glUseProgram, (GLuint program))                                                         \
  X(GLint, glGetUniformLocation, (GLuint program, const GLchar* name))                            \
  X(void, glBindFragDataLocation, (GLuint program, GLuint color, const GLchar* name))             \
  /* uniforms */                                                                                  \
  X(void, glUniform1f, (GLint location, GLfloat v0))                                              \
  X(void, glUniform2f, (GLint location, GLfloat v0, GLfloat v1))                                  \
  X(void, glUniform3f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2))                      \
  X(void, glUniform1i, (GLint location, GLint v0))                                                \
  /* vertex arrays */                                                                             \
  X(void, glGenVertexArrays, (GLsizei n, GLuint* arrays))                                         \
  X(void, glDeleteVertexArrays, (GLsizei n, const GLuint* arrays))                                \
  X(void, glBindVertexArray, (GLuint array))                                                      \
  /* framebuffers */                                                                              \
  X(void, glGenFramebuffers, (GLsizei n, GLuint* framebuffers))                                   \
  X(void, glDeleteFramebuffers, (GLsizei n, const GLuint* framebuffers))                          \
  X(void, glBindFramebuffer, (GLenum target, GLuint framebuffer))                                 \
  X(void, glFramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget,            \
                                   GLuint texture, GLint level))                                  \
  X(GLenum, glCheckFramebufferStatus, (GLenum target))                                            \
  X(void, glDrawBuffers, (GLsizei n, const GLenum* bufs))                                         \
  X(void, glGenerateMipmap, (GLenum target))                                                      \
  X(void, glClearBufferfv, (GLenum buffer, GLint drawbuffer, const GLfloat* value))         \
  X(void, glClearBufferuiv, (GLenum buffer, GLint drawbuffer, const GLuint* value))         \
  /* the context mark (gl/render_target.h) */                                                     \
  X(void, glGenSamplers, (GLsizei count, GLuint* samplers))                                       \
  X(void, glDeleteSamplers, (GLsizei count, const GLuint* samplers))                              \
  X(GLboolean, glIsSampler, (GLuint sampler))                                                     \
  X(void, glSamplerParameterf, (GLuint sampler, GLenum pname, GLfloat param))                     \
  X(void, glGetSamplerParameterfv, (GLuint sampler, GLenum pname, GLfloat* params))

// These serve only tests: the GL tests call glGenBuffers and glDeleteBuffers through the
// table, and nothing calls the others; they fill the table that the loader tests check.
// The loader resolves them all the same, so a context that lacks one fails instantiation.
#define PELLUX_GL_TEST_FUNCTIONS(X)                                                               \
  /* blending */                                                                                  \
  X(void, glBlendEquationSeparate, (GLenum modeRGB, GLenum modeAlpha))                            \
  X(void, glBlendFuncSeparate, (GLenum sRGB, GLenum dRGB, GLenum sAlpha, GLenum dAlpha))          \
  X(void, glBlendColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a))                             \
  /* three-dimensional textures */                                                                \
  X(void, glTexImage3D, (GLenum target, GLint level, GLint internalformat, GLsizei width,         \
                         GLsizei height, GLsizei depth, GLint border, GLenum format,              \
                         GLenum type, const void* pixels))                                        \
  X(void, glTexSubImage3D, (GLenum target, GLint level, GLint xoffset, GLint yoffset,             \
                            GLint zoffset, GLsizei width, GLsizei height, GLsizei depth,          \
                            GLenum format, GLenum type, const void* pixels))                      \
  /* buffers */                                                                                   \
  X(void, glGenBuffers, (GLsizei n, GLuint* buffers))                                             \
  X(void, glDeleteBuffers, (GLsizei n, const GLuint* buffers))                                    \
  X(void, glBufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage))         \
  X(void, glBufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data))   \
  X(void*, glMapBufferRange, (GLenum target, GLintptr offset, GLsizeiptr length,                  \
                              GLbitfield access))                                                 \
  X(GLboolean, glUnmapBuffer, (GLenum target))                                                    \
  /* attributes */                                                                                \
  X(GLint, glGetAttribLocation, (GLuint program, const GLchar* name))                             \
  X(void, glBindAttribLocation, (GLuint program, GLuint index, const GLchar* name))               \
  /* uniforms */                                                                                  \
  X(void, glUniform4f, (GLint location, GLfloat v0, GLfloat v1, GLfloat v2, GLfloat v3))          \
  X(void, glUniform2i, (GLint location, GLint v0, GLint v1))                                      \
  X(void, glUniform1fv, (GLint location, GLsizei count, const GLfloat* value))                    \
  X(void, glUniform2fv, (GLint location, GLsizei count, const GLfloat* value))                    \
  X(void, glUniform3fv, (GLint location, GLsizei count, const GLfloat* value))                    \
  X(void, glUniform4fv, (GLint location, GLsizei count, const GLfloat* value))                    \
  X(void, glUniform1iv, (GLint location, GLsizei count, const GLint* value))                      \
  X(void, glUniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose,                \
                               const GLfloat* value))                                             \
  X(void, glUniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose,                \
                               const GLfloat* value))                                             \
  /* vertex attributes and instanced drawing */                                                   \
  X(void, glEnableVertexAttribArray, (GLuint index))                                              \
  X(void, glDisableVertexAttribArray, (GLuint index))                                             \
  X(void, glVertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized,    \
                                  GLsizei stride, const void* pointer))                           \
  X(void, glVertexAttribDivisor, (GLuint index, GLuint divisor))                                  \
  X(void, glDrawArraysInstanced, (GLenum mode, GLint first, GLsizei count, GLsizei instances))    \
  X(void, glDrawElementsInstanced, (GLenum mode, GLsizei count, GLenum type,                      \
                                    const void* indices, GLsizei instances))                      \
  /* framebuffers */                                                                              \
  X(void, glFramebufferTextureLayer, (GLenum target, GLenum attachment, GLuint texture,           \
                                      GLint level, GLint layer))                                  \
  X(void, glBlitFramebuffer, (GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1, GLint dstX0,    \
                              GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask,             \
                              GLenum filter))                                                     \
  /* sync objects and string queries */                                                           \
  X(GLsync, glFenceSync, (GLenum condition, GLbitfield flags))                                    \
  X(GLenum, glClientWaitSync, (GLsync sync, GLbitfield flags, GLuint64 timeout))                  \
  X(void, glDeleteSync, (GLsync sync))                                                            \
  X(const GLubyte*, glGetStringi, (GLenum name, GLuint index))

// Both lists joined, plug-in entries first. This is the order of the slots in GlFunctions as well
// as the order of the loader's lookups.
#define PELLUX_GL_FUNCTIONS(X) PELLUX_GL_PLUGIN_FUNCTIONS(X) PELLUX_GL_TEST_FUNCTIONS(X)

// One slot per entry point, named after the function and typed with its signature.
struct GlFunctions {
// Each X expands to a member: X(GLuint, glCreateProgram, (void)) becomes GLuint (PELLUX_APIENTRY*
// glCreateProgram)(void) = nullptr; so a slot reads null until a load fills it, or after a load
// that found no address for it.
#define PELLUX_GL_SLOT(ret, name, params) ret(PELLUX_APIENTRY* name) params = nullptr;
  PELLUX_GL_FUNCTIONS(PELLUX_GL_SLOT)
#undef PELLUX_GL_SLOT
};

// Each entry expands to +1, so the initializer reads 0 +1 +1 ... with one term per entry. With the
// lists as they stand, that is 40 plug-in and 34 test entries, 74 in all.
#define PELLUX_GL_COUNT(ret, name, params) +1
constexpr int kGlFunctionCount = 0 PELLUX_GL_FUNCTIONS(PELLUX_GL_COUNT);
#undef PELLUX_GL_COUNT

// The process-wide table; every instance and context of the process shares it.
extern GlFunctions gGl;

// Calls through the table read like ordinary GL calls: each name refers to its slot, so
// a call goes to whatever the slot holds at that moment (the loader writes the slots,
// tests wrap them through gGl.name).
#define PELLUX_GL_FORWARD(ret, name, params) inline constexpr auto& name = gGl.name;
// Each name is a reference, not a copy: it is bound to gGl's slot, which has static storage, so
// the binding is a constant expression and every call reads the slot's current pointer.
// loadGlFunctions must have filled a slot before its name is called.
PELLUX_GL_FUNCTIONS(PELLUX_GL_FORWARD)
#undef PELLUX_GL_FORWARD
