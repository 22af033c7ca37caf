// Test Own Loader: a source that resolves its GL functions itself, as plug-ins built on a
// GLEW-like loader do, instead of through our layer. PELLUX_TEST_GL_ROUTE picks the route:
//   libOpenGL  dlopen("libOpenGL.so.0") and dlsym of each function (the default)
//   libGL      dlopen("libGL.so.1") and dlsym of each function
//   glx        glXGetProcAddressARB, itself found with dlsym in libGL.so.1
//   egl        eglGetProcAddress, itself found with dlsym in libEGL.so.1
// Each frame makes exactly 16 GL calls through those pointers, and no other: bind the host's
// framebuffer, the viewport, scissor test on, four times (box, colour, clear), off. It
// draws four coloured quadrants. Instantiation fails when a function is not found.

#include <dlfcn.h>

#include <cstdlib>
#include <string>
#include <type_traits>

#include "tests/plugins/test_plugin.h"

namespace {

// Its own pointer types, as a loader declares them; only the constants are our layer's.
constexpr GLbitfield kColorBufferBit = 0x00004000;  // GL_COLOR_BUFFER_BIT
struct OwnGl {
  void (*viewport)(GLint, GLint, GLsizei, GLsizei) = nullptr;
  void (*enable)(GLenum) = nullptr;
  void (*disable)(GLenum) = nullptr;
  void (*scissor)(GLint, GLint, GLsizei, GLsizei) = nullptr;
  void (*clearColor)(GLfloat, GLfloat, GLfloat, GLfloat) = nullptr;
  void (*clear)(GLbitfield) = nullptr;
  void (*bindFramebuffer)(GLenum, GLuint) = nullptr;
};

using ProcAddress = void* (*)(const char*);

// A loader keeps its library's handle for the life of the process: never closed here.
void* openOnce(const char* library) { return dlopen(library, RTLD_LAZY | RTLD_LOCAL); }

bool resolve(OwnGl& gl) {
  const char* chosen = std::getenv("PELLUX_TEST_GL_ROUTE");
  const std::string route = chosen && *chosen ? chosen : "libOpenGL";
  void* library = nullptr;
  ProcAddress procAddress = nullptr;
  if (route == "libOpenGL" || route == "libGL") {
    library = openOnce(route == "libGL" ? "libGL.so.1" : "libOpenGL.so.0");
  } else if (route == "glx") {
    if (void* glx = openOnce("libGL.so.1")) {
      procAddress = reinterpret_cast<ProcAddress>(dlsym(glx, "glXGetProcAddressARB"));
    }
  } else if (route == "egl") {
    if (void* egl = openOnce("libEGL.so.1")) {
      procAddress = reinterpret_cast<ProcAddress>(dlsym(egl, "eglGetProcAddress"));
    }
  }
  if (!library && !procAddress) return false;
  const auto find = [&](auto& pointer, const char* name) {
    void* found = procAddress ? procAddress(name) : dlsym(library, name);
    pointer = reinterpret_cast<std::remove_reference_t<decltype(pointer)>>(found);
    return found != nullptr;
  };
  return find(gl.viewport, "glViewport") && find(gl.enable, "glEnable") &&
         find(gl.disable, "glDisable") && find(gl.scissor, "glScissor") &&
         find(gl.clearColor, "glClearColor") && find(gl.clear, "glClear") &&
         find(gl.bindFramebuffer, "glBindFramebuffer");
}

class TestOwnLoader : public CFFGLPlugin {
 public:
  TestOwnLoader() {
    SetMinInputs(0);
    SetMaxInputs(0);
  }

  FFResult InitGL(const FFGLViewportStruct* viewport) override {
    CFFGLPlugin::InitGL(viewport);
    return resolve(gl) ? FF_SUCCESS : FF_FAIL;
  }

  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override {
    const GLint width = static_cast<GLint>(currentViewport.width);
    const GLint height = static_cast<GLint>(currentViewport.height);
    gl.bindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    gl.viewport(0, 0, width, height);
    gl.enable(GL_SCISSOR_TEST);
    const float colours[4][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
    for (int q = 0; q < 4; ++q) {
      gl.scissor((q % 2) * width / 2, (q / 2) * height / 2, width / 2 + 1, height / 2 + 1);
      gl.clearColor(colours[q][0], colours[q][1], colours[q][2], 1.0f);
      gl.clear(kColorBufferBit);
    }
    gl.disable(GL_SCISSOR_TEST);
    return FF_SUCCESS;
  }

 private:
  OwnGl gl;
};

const CFFGLPluginInfo gInfo(createTestPlugin<TestOwnLoader>, "PTOL", "Test Own Loader", 2, 1,
                            1, 0, FF_SOURCE, "Resolves its GL functions itself.",
                            "Pellux test plug-in");

}  // namespace
