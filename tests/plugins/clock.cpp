// Test Clock: a source whose picture is the host's time, and a plug-in that misbehaves in
// small ways hosts must survive. Its red is the fractional part of the time the host sent
// (code 20) before the frame, green 0.5, blue 0.25; a frame that comes without a later time
// than the one before it (or without any) fails, so a host that never sends the time, or
// sends the same one twice, is caught. It writes "made an instance at WxH" to the host's log
// when an instance is made; in its first frame it sets its option "Mode" to 16, none of its
// three options, and says so through a value event; its event "Nudge" is momentary: it reads
// back 0 even while pressed.
//
// The same file is built several ways (tests/plugins/CMakeLists.txt):
//   PELLUX_CLOCK_DISPLAY_FAILS  code 7 (a parameter's display text) answers FAIL, the
//                               pointer value 0xFFFFFFFF, as the kit does without an instance
//   PELLUX_CLOCK_NO_INFO        no plug-in is registered: code 0 answers a null record
//   PELLUX_CLOCK_TYPE=N         the info record's plug-in type
//   PELLUX_CLOCK_API_MAJOR=N, PELLUX_CLOCK_API_MINOR=N   the interface version it claims
//   PELLUX_CLOCK_NAME="..."     the name in its info record (16 bytes fill it, without a nul)
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "tests/plugins/test_plugin.h"

#ifndef PELLUX_CLOCK_TYPE
#define PELLUX_CLOCK_TYPE FF_SOURCE
#endif
#ifndef PELLUX_CLOCK_API_MAJOR
#define PELLUX_CLOCK_API_MAJOR 2
#endif
#ifndef PELLUX_CLOCK_API_MINOR
#define PELLUX_CLOCK_API_MINOR 1
#endif
#ifndef PELLUX_CLOCK_NAME
#define PELLUX_CLOCK_NAME "Test Clock"
#endif

namespace {

enum Param : FFUInt32 { kSpeed, kMode, kNudge, kParamCount };

constexpr float kOutOfList = 16.0f;

class TestClock : public CFFGLPlugin {
 public:
  TestClock() {
    SetMinInputs(0);
    SetMaxInputs(0);
    SetParamInfo(kSpeed, "Speed", FF_TYPE_STANDARD, 0.5f);
    SetOptionParamInfo(kMode, "Mode", 3, 0.0f);
    SetParamElementInfo(kMode, 0, "Calm", 0.0f);
    SetParamElementInfo(kMode, 1, "Brisk", 1.0f);
    SetParamElementInfo(kMode, 2, "Wild", 2.0f);
    SetParamInfo(kNudge, "Nudge", FF_TYPE_EVENT, 0.0f);
  }

  FFResult InitGL(const FFGLViewportStruct* viewport) override {
    CFFGLPlugin::InitGL(viewport);
    if (const FFLogCallback log = HostLogCallback()) {
      char line[64];
      std::snprintf(line, sizeof line, "made an instance at %ux%u",
                    static_cast<unsigned>(viewport->width), static_cast<unsigned>(viewport->height));
      log(line);
    }
    return FF_SUCCESS;
  }

  FFResult SetTime(double seconds) override {
    time = seconds;
    timeArrived = true;
    return FF_SUCCESS;
  }

  FFResult SetFloatParameter(FFUInt32 index, float value) override {
    if (!std::isfinite(value)) return FF_FAIL;
    if (index == kSpeed) speed = value;
    if (index == kMode) mode = value;
    return index < kParamCount ? FF_SUCCESS : FF_FAIL;
  }

  float GetFloatParameter(FFUInt32 index) override {
    return index == kSpeed ? speed : index == kMode ? mode : 0.0f;
  }

  const char* GetParameterDisplay(FFUInt32 index) override {
#ifdef PELLUX_CLOCK_DISPLAY_FAILS
    (void)index;
    return reinterpret_cast<const char*>(static_cast<std::uintptr_t>(FF_FAIL));
#else
    std::snprintf(display, sizeof display, "%g", GetFloatParameter(index));
    return display;
#endif
  }

  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override {
    if (!frame || !timeArrived || (frames > 0 && time <= lastTime)) return FF_FAIL;
    timeArrived = false;
    lastTime = time;
    if (frames++ == 0) {
      mode = kOutOfList;
      RaiseParamEvent(kMode, FF_EVENT_FLAG_VALUE);
    }
    FrameScope scope(draw, frame->HostFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    const float colour[4] = {static_cast<float>(time - std::floor(time)), 0.5f, 0.25f, 1.0f};
    glClearBufferfv(GL_COLOR, 0, colour);
    return FF_SUCCESS;
  }

 private:
  DrawState draw;
  double time = 0.0, lastTime = 0.0;
  bool timeArrived = false;
  long frames = 0;
  float speed = 0.5f, mode = 0.0f;
  char display[32] = {};
};

#ifndef PELLUX_CLOCK_NO_INFO
const CFFGLPluginInfo gInfo(createTestPlugin<TestClock>, "PTCK", PELLUX_CLOCK_NAME,
                            PELLUX_CLOCK_API_MAJOR, PELLUX_CLOCK_API_MINOR, 1, 0,
                            PELLUX_CLOCK_TYPE, "The host's time as a colour.",
                            "Pellux test plug-in");
#endif

}  // namespace
