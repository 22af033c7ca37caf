// Test Crash: an effect that calls a null function pointer in its first process call, as
// a plug-in does whose GL loader was never set up. Hosts use it to show how they survive
// a plug-in that crashes; nothing else about it is unusual. PELLUX_TEST_CRASH_AFTER=N
// lets N process calls succeed first (drawing nothing), for a crash in a later frame.
//
// Built with PELLUX_TEST_SLOW_CALL it is Test Slow instead: that process call does not
// crash but sleeps for two minutes, as a plug-in stuck in a long call does, after saying so
// on standard error ("Test Slow: process call 3 sleeps").

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tests/plugins/test_plugin.h"

#ifndef PELLUX_TEST_SLOW_CALL
namespace {

// Volatile, so the compiler cannot see that the call goes to address zero and drop it.
void (*volatile gNeverLoaded)() = nullptr;
float* volatile gNoTable = nullptr;

[[maybe_unused]] bool crashesInFunction() {
  const char* text = std::getenv("PELLUX_TEST_CRASH_IN");
  return text && std::strcmp(text, "function") == 0;
}

}  // namespace

// Out of line and outside the unnamed namespace, so that its name is plain. Left out of the
// undefined-behaviour sanitizer's checks, which would end the process at the null store in
// a sanitizer build, so that it faults as a plug-in built for a host does.
__attribute__((noinline, no_sanitize("undefined"))) void FillNoiseTable(float* table,
                                                                        int count) {
  for (int i = 0; i < count; ++i) table[i] = static_cast<float>(i * 7919 % 101) / 101.0f;
}
#endif

namespace {

class TestCrash : public CFFGLPlugin {
 public:
  TestCrash() {
    SetMinInputs(1);
    SetMaxInputs(1);
#ifdef PELLUX_TEST_CRASH_ON_CHANGE
    SetParamInfo(0, "Amount", FF_TYPE_STANDARD, 0.5f);
    SetParamInfo(1, "Crash", FF_TYPE_BOOLEAN, 0.0f);
#endif
  }

#ifdef PELLUX_TEST_CRASH_ON_CHANGE
  FFResult SetFloatParameter(FFUInt32 index, float value) override {
    if (index > 1) return FF_FAIL;
    if (index == 1 && value > 0.5f) FillNoiseTable(gNoTable, 64);
    if (index == 0) amount = value;
    return FF_SUCCESS;
  }

  float GetFloatParameter(FFUInt32 index) override { return index == 0 ? amount : 0.0f; }

  FFResult ProcessOpenGL(ProcessOpenGLStruct*) override { return FF_SUCCESS; }
#else
  FFResult ProcessOpenGL(ProcessOpenGLStruct*) override {
    if (calls++ < callsBeforeCrash()) return FF_SUCCESS;
#ifdef PELLUX_TEST_SLOW_CALL
    std::fprintf(stderr, "Test Slow: process call %ld sleeps\n", calls - 1);
    std::fflush(stderr);
    for (int second = 0; second < 120; ++second) sleep(1);  // a signal does not cut it short
#else
    if (crashesInFunction()) {
      FillNoiseTable(gNoTable, 64);
    } else {
      gNeverLoaded();
    }
#endif
    return FF_SUCCESS;
  }
#endif

 private:
#ifdef PELLUX_TEST_CRASH_ON_CHANGE
  float amount = 0.5f;
#endif
  static long callsBeforeCrash() {
    const char* text = std::getenv("PELLUX_TEST_CRASH_AFTER");
    return text ? std::strtol(text, nullptr, 10) : 0;
  }

  long calls = 0;
};

#if defined(PELLUX_TEST_CRASH_ON_CHANGE)
const CFFGLPluginInfo gInfo(createTestPlugin<TestCrash>, "PTCC", "Test Crash Set", 2, 1, 1, 0,
                            FF_EFFECT, "Crashes when its Crash checkbox is turned on.",
                            "Pellux test plug-in");
#elif defined(PELLUX_TEST_SLOW_CALL)
const CFFGLPluginInfo gInfo(createTestPlugin<TestCrash>, "PTSL", "Test Slow", 2, 1, 1, 0,
                            FF_EFFECT, "Sleeps in its first process call.",
                            "Pellux test plug-in");
#else
const CFFGLPluginInfo gInfo(createTestPlugin<TestCrash>, "PTCR", "Test Crash", 2, 1, 1, 0,
                            FF_EFFECT, "Crashes in its first process call.",
                            "Pellux test plug-in");
#endif

}  // namespace
