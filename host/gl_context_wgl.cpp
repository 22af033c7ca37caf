// The host's OpenGL context on Windows: a hidden window, a legacy context just long enough
// to fetch wglCreateContextAttribsARB, then an OpenGL 4.1 core-profile context. Only
// framebuffer objects are drawn into; the window is never shown.
#include <windows.h>

#include <GL/gl.h>
#include <GL/wglext.h>

#include <cstdint>

#include "host/gl_win32.h"
#include "host/host.h"

namespace host {

// Each slot declared extern in gl/win32.h is defined here as null, until loadHostGlFunctions fills
// it.
#define PELLUX_HOST_GL_DEFINE(type, name) type name = nullptr;
PELLUX_HOST_GL_FUNCTIONS(PELLUX_HOST_GL_DEFINE)
#undef PELLUX_HOST_GL_DEFINE

namespace {

constexpr wchar_t kWindowClass[] = L"PelluxHeadlessHost";

// GetLastError is read here, so this must run right after the failing Win32 call.
std::string failure(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// wglGetProcAddress answers 0, 1, 2, 3 or -1 on some drivers for names it does not know.
void* contextProcAddress(const char* name) {
  void* p = reinterpret_cast<void*>(wglGetProcAddress(name));
  const auto v = reinterpret_cast<std::uintptr_t>(p);
  // Answers of 0 to 3 and all ones count as unknown, so callers test only for null.
  return v > 3 && v != ~std::uintptr_t{0} ? p : nullptr;
}

bool registerWindowClass() {
  WNDCLASSW windowClass{};
  // CS_OWNDC gives the window a device context of its own, which keeps the pixel format the GL
  // context depends on.
  windowClass.style = CS_OWNDC;
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = kWindowClass;
  // A class that is already registered counts as success, so create can run again in the same
  // process.
  return RegisterClassW(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

}  // namespace

bool loadHostGlFunctions(std::string& error) {
#define PELLUX_HOST_GL_LOAD(type, name)                         \
  name = reinterpret_cast<type>(contextProcAddress(#name));     \
  if (!name) {                                                  \
    error = "wglGetProcAddress does not know " #name;           \
    return false;                                               \
  }
  // Stops at the first unknown name. Slots filled before it stay set; later ones keep their
  // earlier value.
  PELLUX_HOST_GL_FUNCTIONS(PELLUX_HOST_GL_LOAD)
#undef PELLUX_HOST_GL_LOAD
  return true;
}

bool GlContext::create(std::string& error) {
  destroy();
  if (!registerWindowClass()) {
    error = failure("RegisterClassW");
    return false;
  }
  // WS_VISIBLE is not among the styles, so the window stays hidden; its size matters only to the
  // pixel format.
  HWND window = CreateWindowExW(0, kWindowClass, L"Pellux host", WS_OVERLAPPEDWINDOW, 0, 0, 64,
                                64, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window) {
    error = failure("CreateWindowExW");
    return false;
  }
  // Each handle is stored as soon as it exists, so destroy releases it on any later failure; extra
  // is set before the null check, and destroy guards ReleaseDC on it.
  display = window;
  HDC dc = GetDC(window);
  extra = dc;
  if (!dc) {
    error = failure("GetDC");
    destroy();
    return false;
  }

  PIXELFORMATDESCRIPTOR format{};
  format.nSize = sizeof format;
  format.nVersion = 1;
  format.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  format.iPixelType = PFD_TYPE_RGBA;
  format.cColorBits = 32;
  format.iLayerType = PFD_MAIN_PLANE;
  const int formatIndex = ChoosePixelFormat(dc, &format);
  // A pixel format must be set on the device context before any wgl context can be made on it.
  if (formatIndex == 0 || !SetPixelFormat(dc, formatIndex, &format)) {
    error = failure("ChoosePixelFormat/SetPixelFormat");
    destroy();
    return false;
  }

  // A core context can only be asked for through an extension function, and extension
  // functions can only be fetched with some context current.
  HGLRC legacy = wglCreateContext(dc);
  if (!legacy || !wglMakeCurrent(dc, legacy)) {
    error = failure("wglCreateContext (legacy)");
    if (legacy) wglDeleteContext(legacy);
    destroy();
    return false;
  }
  auto createContextAttribs = reinterpret_cast<PFNWGLCREATECONTEXTATTRIBSARBPROC>(
      contextProcAddress("wglCreateContextAttribsARB"));
  const int attributes[] = {WGL_CONTEXT_MAJOR_VERSION_ARB, 4,
                            WGL_CONTEXT_MINOR_VERSION_ARB, 1,
                            WGL_CONTEXT_PROFILE_MASK_ARB, WGL_CONTEXT_CORE_PROFILE_BIT_ARB,
                            0};
  HGLRC core = createContextAttribs ? createContextAttribs(dc, nullptr, attributes) : nullptr;
  // Captured before wglMakeCurrent and wglDeleteContext can overwrite the error.
  const DWORD coreError = GetLastError();
  // The legacy context is unbound and deleted whether or not the core context was made; it served
  // only to fetch the function.
  wglMakeCurrent(nullptr, nullptr);
  wglDeleteContext(legacy);
  if (!core) {
    error = createContextAttribs
                ? "wglCreateContextAttribsARB(OpenGL 4.1 core) failed (error " +
                      std::to_string(coreError) + ")"
                : "wglCreateContextAttribsARB is not available";
    destroy();
    return false;
  }
  context = core;
  if (!wglMakeCurrent(dc, core)) {
    error = failure("wglMakeCurrent(OpenGL 4.1 core)");
    destroy();
    return false;
  }
  // Loaded only once the core context is current, because wglGetProcAddress answers for the
  // context current on this thread.
  if (!loadHostGlFunctions(error)) {
    destroy();
    return false;
  }
  return true;
}

void GlContext::makeCurrent() {
  // extra holds the device context and display holds the window, so the device context is what is
  // passed here.
  if (extra && context) wglMakeCurrent(static_cast<HDC>(extra), static_cast<HGLRC>(context));
}

void GlContext::destroy() {
  if (context) {
    // Unbinds only when this context is current on the calling thread; wglGetCurrentContext
    // answers per thread.
    if (wglGetCurrentContext() == static_cast<HGLRC>(context)) wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(static_cast<HGLRC>(context));
  }
  // The device context is released before its window is destroyed.
  if (extra) ReleaseDC(static_cast<HWND>(display), static_cast<HDC>(extra));
  if (display) DestroyWindow(static_cast<HWND>(display));
  display = nullptr;
  context = nullptr;
  extra = nullptr;
}

}  // namespace host
