// Test Source: no input; four quadrants, red at the bottom left, green at the bottom
// right, blue at the top left, white at the top right, scaled by "Brightness".

#include "tests/plugins/test_plugin.h"

namespace {

const char* const kQuadrants = R"(#version 410 core
in vec2 vUV;
out vec4 fragColor;
uniform float uBrightness;
void main() {
    vec3 bottom = vUV.x < 0.5 ? vec3(1.0, 0.0, 0.0) : vec3(0.0, 1.0, 0.0);
    vec3 top = vUV.x < 0.5 ? vec3(0.0, 0.0, 1.0) : vec3(1.0);
    fragColor = vec4((vUV.y < 0.5 ? bottom : top) * uBrightness, 1.0);
}
)";

class TestSource : public OneParameterPlugin {
 public:
  TestSource() : OneParameterPlugin(kQuadrants, "test source", "Brightness", 1.0f) {
    SetMinInputs(0);
    SetMaxInputs(0);
  }

  // Whatever inputs the host passes are not read.
  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override {
    if (!frame) return FF_FAIL;
    FrameScope scope(draw, frame->HostFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    program.use();
    program.setFloat("uBrightness", value);
    draw.drawFullScreenTriangle();
    return FF_SUCCESS;
  }
};

const CFFGLPluginInfo gInfo(createTestPlugin<TestSource>, "PTSR", "Test Source", 2, 1, 1, 0,
                            FF_SOURCE, "Four coloured quadrants, no input.",
                            "Pellux test plug-in");

}  // namespace
