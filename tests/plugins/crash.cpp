// Test Crash: an effect that calls a null function pointer in its first process call, as
// a plug-in does whose GL loader was never set up. Hosts use it to show how they survive
// a plug-in that crashes; nothing else about it is unusual. PELLUX_TEST_CRASH_AFTER=N
// lets N process calls succeed first (drawing nothing), for a crash in a later frame.

#include <cstdlib>

#include "tests/plugins/test_plugin.h"

namespace {

// Volatile, so the compiler cannot see that the call goes to address zero and drop it.
void (*volatile gNeverLoaded)() = nullptr;

class TestCrash : public CFFGLPlugin {
 public:
  TestCrash() {
    SetMinInputs(1);
    SetMaxInputs(1);
  }

  FFResult ProcessOpenGL(ProcessOpenGLStruct*) override {
    if (calls++ >= callsBeforeCrash()) gNeverLoaded();
    return FF_SUCCESS;
  }

 private:
  static long callsBeforeCrash() {
    const char* text = std::getenv("PELLUX_TEST_CRASH_AFTER");
    return text ? std::strtol(text, nullptr, 10) : 0;
  }

  long calls = 0;
};

const CFFGLPluginInfo gInfo(createTestPlugin<TestCrash>, "PTCR", "Test Crash", 2, 1, 1, 0,
                            FF_EFFECT, "Crashes in its first process call.",
                            "Pellux test plug-in");

}  // namespace
