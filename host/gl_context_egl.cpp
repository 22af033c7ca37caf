// The host's OpenGL context on Linux: EGL on Mesa's surfaceless platform, so no display
// server is needed. The context draws only into framebuffer objects.
#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdio>

#include "host/host.h"

namespace host {

namespace {

// eglGetError is read here, so this must run right after the failing EGL call, before another EGL
// call replaces the error.
std::string eglFailure(const char* what) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(eglGetError()));
  return std::string(what) + " failed (EGL error " + code + ")";
}

}  // namespace

bool GlContext::create(std::string& error) {
  // An earlier context is torn down first; destroy does nothing when nothing was made.
  destroy();
  // The function is fetched at run time, and a null answer is reported as an error rather than
  // called.
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) {
    error = "eglGetPlatformDisplayEXT is not available";
    return false;
  }
  EGLDisplay dpy = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                                      reinterpret_cast<void*>(EGL_DEFAULT_DISPLAY), nullptr);
  if (dpy == EGL_NO_DISPLAY) {
    error = eglFailure("eglGetPlatformDisplayEXT(surfaceless)");
    return false;
  }
  if (!eglInitialize(dpy, nullptr, nullptr)) {
    error = eglFailure("eglInitialize");
    return false;
  }
  // The display is kept only after eglInitialize succeeds, so the earlier failures return with
  // nothing to tear down.
  display = dpy;
  // EGL's default API is OpenGL ES; binding desktop OpenGL makes the eglCreateContext below create
  // a GL context.
  if (!eglBindAPI(EGL_OPENGL_API)) {
    error = eglFailure("eglBindAPI(EGL_OPENGL_API)");
    destroy();
    return false;
  }
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE,
                                  EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint numConfigs = 0;
  // A successful call can still match no config, so numConfigs is checked too.
  if (!eglChooseConfig(dpy, configAttribs, &config, 1, &numConfigs) || numConfigs < 1) {
    error = eglFailure("eglChooseConfig(OpenGL)");
    destroy();
    return false;
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4,
                                   EGL_CONTEXT_MINOR_VERSION, 1,
                                   EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                   EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                   EGL_NONE};
  EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, contextAttribs);
  if (ctx == EGL_NO_CONTEXT) {
    error = eglFailure("eglCreateContext(OpenGL 4.1 core)");
    destroy();
    return false;
  }
  // Stored before eglMakeCurrent, so destroy deletes it if that call fails.
  context = ctx;
  if (!eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx)) {
    error = eglFailure("eglMakeCurrent(no surface)");
    destroy();
    return false;
  }
  return true;
}

void GlContext::makeCurrent() {
  // Does nothing before a successful create or after destroy.
  if (display && context) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
}

void GlContext::destroy() {
  // The display stays initialised: EGL hands every caller in the process the same
  // surfaceless display, and terminating it would end other contexts made on it.
  if (display) {
    // Unbinding the context from this thread comes before deleting it.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context) eglDestroyContext(display, context);
  }
  display = nullptr;
  context = nullptr;
  // No code in this file sets extra; it is cleared with the other handles.
  extra = nullptr;
}

}  // namespace host
