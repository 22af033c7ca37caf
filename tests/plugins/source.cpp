// Test Source: no input; four quadrants, red at the bottom left, green at the bottom
// right, blue at the top left, white at the top right, scaled by "Brightness".
#include <algorithm>
#include <cmath>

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

class TestSource : public CFFGLPlugin {
 public:
  TestSource() {
    SetMinInputs(0);
    SetMaxInputs(0);
    SetParamInfo(0, "Brightness", FF_TYPE_STANDARD, 1.0f);
  }

  FFResult InitGL(const FFGLViewportStruct* viewport) override {
    CFFGLPlugin::InitGL(viewport);
    return draw.createVertexArray() && program.build(kQuadrants, "test source") ? FF_SUCCESS
                                                                                : FF_FAIL;
  }

  FFResult DeInitGL() override {
    program.release();
    draw.releaseVertexArray();
    return FF_SUCCESS;
  }

  FFResult SetFloatParameter(FFUInt32 index, float value) override {
    if (index != 0 || !std::isfinite(value)) return FF_FAIL;
    brightness = std::clamp(value, 0.0f, 1.0f);
    return FF_SUCCESS;
  }

  float GetFloatParameter(FFUInt32 index) override { return index == 0 ? brightness : 0.0f; }

  // Whatever inputs the host passes are not read.
  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override {
    if (!frame) return FF_FAIL;
    FrameScope scope(draw, frame->HostFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    program.use();
    program.setFloat("uBrightness", brightness);
    draw.drawFullScreenTriangle();
    return FF_SUCCESS;
  }

 private:
  DrawState draw;
  ShaderProgram program;
  float brightness = 1.0f;
};

const CFFGLPluginInfo gInfo(createTestPlugin<TestSource>, "PTSR", "Test Source", 2, 1, 1, 0,
                            FF_SOURCE, "Four coloured quadrants, no input.",
                            "Pellux test plug-in");

}  // namespace
