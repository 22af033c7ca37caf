// Windows: wglGetProcAddress answers for the current context; OpenGL 1.1 names and
// anything it refuses come from the system opengl32.dll. That module is taken from the
// ones already loaded, else loaded from the system folder only, never from the
// application folder or the current directory (a planted opengl32.dll there must not run).
#include <windows.h>

#include <mutex>

#include "gl/gl_functions.h"

namespace {

void* contextProcAddress(const char* name) {
  return reinterpret_cast<void*>(wglGetProcAddress(name));
}

void* librarySymbol(const char* name) {
  static std::once_flag once;
  static HMODULE library = nullptr;
  std::call_once(once, [] {
    library = GetModuleHandleA("opengl32.dll");
    if (!library) library = LoadLibraryExA("opengl32.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  });
  return library ? reinterpret_cast<void*>(GetProcAddress(library, name)) : nullptr;
}

}  // namespace

void* currentGlContext() { return reinterpret_cast<void*>(wglGetCurrentContext()); }

GlResolverRoutes platformGlResolverRoutes() { return {contextProcAddress, librarySymbol}; }
