// Linux: the plug-in may run in a host that made its context with EGL or with GLX, so the
// resolver asks whichever of the two has a context current on this thread. Only libraries
// the host already loaded are consulted (RTLD_NOLOAD); the fallback is the system GL
// library that the plug-in links for its OpenGL 1.1 calls.
#include <dlfcn.h>

#include <mutex>

#include "gl/gl_functions.h"

namespace {

using ProcAddressFn = void* (*)(const char*);
using CurrentContextFn = void* (*)();

struct WindowSystem {
  CurrentContextFn currentContext = nullptr;
  ProcAddressFn procAddress = nullptr;
};

WindowSystem findLoaded(const char* const* libraries, const char* currentName,
                        const char* procName) {
  WindowSystem ws;
  for (const char* const* lib = libraries; *lib; ++lib) {
    void* handle = dlopen(*lib, RTLD_LAZY | RTLD_NOLOAD);
    if (!handle) continue;
    ws.currentContext = reinterpret_cast<CurrentContextFn>(dlsym(handle, currentName));
    ws.procAddress = reinterpret_cast<ProcAddressFn>(dlsym(handle, procName));
    if (ws.currentContext && ws.procAddress) return ws;
    dlclose(handle);
    ws = WindowSystem{};
  }
  return ws;
}

// A window system is looked up until found, then kept: the one reference its lookup took
// keeps its functions valid for the life of the process. A lookup that finds nothing
// takes no reference, so retrying it (a host may load its GL library after our first
// load attempt) costs nothing. Answers the one with a context current on this thread.
WindowSystem currentWindowSystem(void*& context) {
  static const char* const eglLibs[] = {"libEGL.so.1", "libEGL.so", nullptr};
  static const char* const glxLibs[] = {"libGLX.so.0", "libGL.so.1", nullptr};
  static std::mutex lookupMutex;
  static WindowSystem egl, glx;
  std::lock_guard<std::mutex> lock(lookupMutex);
  if (!egl.procAddress) egl = findLoaded(eglLibs, "eglGetCurrentContext", "eglGetProcAddress");
  if (!glx.procAddress) glx = findLoaded(glxLibs, "glXGetCurrentContext", "glXGetProcAddressARB");
  context = egl.currentContext ? egl.currentContext() : nullptr;
  if (context) return egl;
  context = glx.currentContext ? glx.currentContext() : nullptr;
  return context ? glx : WindowSystem{};
}

void* contextProcAddress(const char* name) {
  void* context = nullptr;
  const WindowSystem current = currentWindowSystem(context);
  return current.procAddress ? current.procAddress(name) : nullptr;
}

void* librarySymbol(const char* name) {
  static std::once_flag once;
  static void* library = nullptr;
  std::call_once(once, [] {
    library = dlopen("libOpenGL.so.0", RTLD_LAZY | RTLD_LOCAL);
    if (!library) library = dlopen("libGL.so.1", RTLD_LAZY | RTLD_LOCAL);
  });
  return library ? dlsym(library, name) : nullptr;
}

}  // namespace

void* currentGlContext() {
  void* context = nullptr;
  currentWindowSystem(context);
  return context;
}

GlResolverRoutes platformGlResolverRoutes() { return {contextProcAddress, librarySymbol}; }
