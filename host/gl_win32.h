#pragma once
// The host's own GL calls on Windows. opengl32.dll links only OpenGL 1.1; the few later
// functions the host calls live in this table, filled through wglGetProcAddress once its
// context is current. Inside namespace host the slots read like the GL functions.
#include <windows.h>

#include <GL/gl.h>
#include <GL/glext.h>

#include <string>

namespace host {

#define PELLUX_HOST_GL_FUNCTIONS(X)                         \
  X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                \
  X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)            \
  X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)      \
  X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)            \
  X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)  \
  X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus) \
  X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)          \
  X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)    \
  X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)          \
  X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)    \
  X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer) \
  X(PFNGLBLENDEQUATIONPROC, glBlendEquation)               \
  X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                \
  X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                \
  X(PFNGLISPROGRAMPROC, glIsProgram)                        \
  X(PFNGLISSHADERPROC, glIsShader)                          \
  X(PFNGLGENBUFFERSPROC, glGenBuffers)                      \
  X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                \
  X(PFNGLISBUFFERPROC, glIsBuffer)                          \
  X(PFNGLISFRAMEBUFFERPROC, glIsFramebuffer)                \
  X(PFNGLISRENDERBUFFERPROC, glIsRenderbuffer)              \
  X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)            \
  X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)      \
  X(PFNGLISVERTEXARRAYPROC, glIsVertexArray)                \
  X(PFNGLGENSAMPLERSPROC, glGenSamplers)                    \
  X(PFNGLDELETESAMPLERSPROC, glDeleteSamplers)              \
  X(PFNGLISSAMPLERPROC, glIsSampler)

#define PELLUX_HOST_GL_DECLARE(type, name) extern type name;
PELLUX_HOST_GL_FUNCTIONS(PELLUX_HOST_GL_DECLARE)
#undef PELLUX_HOST_GL_DECLARE

// Fills every slot from the current context. False, naming the missing function in
// `error`, when wglGetProcAddress does not know one.
bool loadHostGlFunctions(std::string& error);

}  // namespace host
