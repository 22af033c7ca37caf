// Test Fault: an effect that fills its output with one colour and has one fault, chosen when
// it is built (tests/plugins/CMakeLists.txt), for a checking host to name:
//   PELLUX_FAULT_BLEND        leaves blending on after each process call
//   PELLUX_FAULT_FRAMEBUFFER  leaves a framebuffer of its own bound
//   PELLUX_FAULT_UNIT         leaves texture unit 3 active
//   PELLUX_FAULT_VIEWPORT     leaves a 16 x 16 viewport
//   PELLUX_FAULT_LEAK         makes a 4 MiB texture in each process call and never frees it
//   PELLUX_FAULT_THROW        lets a C++ exception out of plugMain in its second process call
//   PELLUX_FAULT_SLOW_START   sleeps half a second in the first process call of an instance
// Apart from its fault it is tidy: it clears through glClearBufferfv, which sets no state,
// after the scissor test and the colour mask are put to their defaults.

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "tests/plugins/test_plugin.h"

// OpenGL 1.0, linked from the system GL library; our GL layer never enables blending.
extern "C" void PELLUX_APIENTRY glEnable(GLenum cap);

namespace {

class TestFault : public CFFGLPlugin {
 public:
  TestFault() {
    SetMinInputs(1);
    SetMaxInputs(1);
  }

  FFResult InitGL(const FFGLViewportStruct* viewport) override {
    CFFGLPlugin::InitGL(viewport);
#ifdef PELLUX_FAULT_FRAMEBUFFER
    glGenFramebuffers(1, &ownFramebuffer);
#endif
    return FF_SUCCESS;
  }

  FFResult DeInitGL() override {
#ifdef PELLUX_FAULT_FRAMEBUFFER
    glDeleteFramebuffers(1, &ownFramebuffer);
#endif
    return FF_SUCCESS;
  }

  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override {
    if (!frame) return FF_FAIL;
    ++calls;
    const GLfloat colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    // A clear obeys the scissor test and the colour mask a host may have left set; both
    // are put to the values the interface promises on the way out anyway.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearBufferfv(GL_COLOR, 0, colour);
#ifdef PELLUX_FAULT_BLEND
    glEnable(GL_BLEND);
#endif
#ifdef PELLUX_FAULT_FRAMEBUFFER
    glBindFramebuffer(GL_FRAMEBUFFER, ownFramebuffer);
#endif
#ifdef PELLUX_FAULT_UNIT
    glActiveTexture(GL_TEXTURE0 + 3);
#endif
#ifdef PELLUX_FAULT_VIEWPORT
    glViewport(0, 0, 16, 16);
#endif
#ifdef PELLUX_FAULT_LEAK
    GLuint texture = 0;
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1024, 1024, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous));
#endif
#ifdef PELLUX_FAULT_SLOW_START
    if (calls == 1) std::this_thread::sleep_for(std::chrono::milliseconds(500));
#endif
    return FF_SUCCESS;
  }

 private:
  long calls = 0;
  GLuint ownFramebuffer = 0;
};

const CFFGLPluginInfo gInfo(createTestPlugin<TestFault>, "PTFT", "Test Fault", 2, 1, 1, 0,
                            FF_EFFECT, "Fills its output with one colour, and has one fault.",
                            "Pellux test plug-in");

}  // namespace

#ifdef PELLUX_FAULT_THROW
// Our layer catches at its boundary, so for this fault its entry is built under another
// name (tests/plugins/CMakeLists.txt) and the entry exported here lets an exception out, as
// a plug-in without that catch does.
#undef plugMain
extern "C" FFMixed pelluxLayerPlugMain(FFUInt32 code, FFMixed input, FFInstanceID instance);
extern "C" __attribute__((visibility("default"))) FFMixed plugMain(FFUInt32 code, FFMixed input,
                                                                   FFInstanceID instance) {
  static std::atomic<int> processCalls{0};
  if (code == FF_PROCESS_OPENGL && ++processCalls == 2) {
    throw std::runtime_error("Test Fault gave up");
  }
  return pelluxLayerPlugMain(code, input, instance);
}
#endif
