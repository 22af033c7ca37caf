// Test Crash: an effect that calls a null function pointer in its first process call, as
// a plug-in does whose GL loader was never set up. Hosts use it to show how they survive
// a plug-in that crashes; nothing else about it is unusual.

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
    gNeverLoaded();
    return FF_SUCCESS;
  }
};

const CFFGLPluginInfo gInfo(createTestPlugin<TestCrash>, "PTCR", "Test Crash", 2, 1, 1, 0,
                            FF_EFFECT, "Crashes in its first process call.",
                            "Pellux test plug-in");

}  // namespace
