// Test Mixer: two inputs, A and B in the order the host gives them, blended by "Mix"
// (0 shows A, 1 shows B).
#include <algorithm>
#include <cmath>

#include "tests/plugins/test_plugin.h"

namespace {

const char* const kBlend = R"(#version 410 core
//#include common
in vec2 vUV;
out vec4 fragColor;
uniform sampler2D uA;
uniform sampler2D uB;
uniform vec2 uMaxA;
uniform vec2 uMaxB;
uniform float uMix;
void main() {
    vec4 a = texture(uA, usedAreaCoord(uA, vUV, uMaxA));
    vec4 b = texture(uB, usedAreaCoord(uB, vUV, uMaxB));
    fragColor = mix(a, b, uMix);
}
)";

class TestMixer : public CFFGLPlugin {
 public:
  TestMixer() {
    SetMinInputs(2);
    SetMaxInputs(2);
    SetParamInfo(0, "Mix", FF_TYPE_STANDARD, 0.5f);
  }

  FFResult InitGL(const FFGLViewportStruct* viewport) override {
    CFFGLPlugin::InitGL(viewport);
    return draw.createVertexArray() && program.build(kBlend, "test mixer") ? FF_SUCCESS
                                                                           : FF_FAIL;
  }

  FFResult DeInitGL() override {
    program.release();
    draw.releaseVertexArray();
    return FF_SUCCESS;
  }

  FFResult SetFloatParameter(FFUInt32 index, float value) override {
    if (index != 0 || !std::isfinite(value)) return FF_FAIL;
    mix = std::clamp(value, 0.0f, 1.0f);
    return FF_SUCCESS;
  }

  float GetFloatParameter(FFUInt32 index) override { return index == 0 ? mix : 0.0f; }

  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override {
    const FFGLTextureStruct* a = inputTexture(frame, 0);
    const FFGLTextureStruct* b = inputTexture(frame, 1);
    if (!a || !b) return FF_FAIL;
    FrameScope scope(draw, frame->HostFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    program.use();
    bindInput(draw, program, 0, "uA", "uMaxA", *a);
    bindInput(draw, program, 1, "uB", "uMaxB", *b);
    program.setFloat("uMix", mix);
    draw.drawFullScreenTriangle();
    return FF_SUCCESS;
  }

 private:
  DrawState draw;
  ShaderProgram program;
  float mix = 0.5f;
};

const CFFGLPluginInfo gInfo(createTestPlugin<TestMixer>, "PTMX", "Test Mixer", 2, 1, 1, 0,
                            FF_MIXER, "Blends input A with input B by Mix.",
                            "Pellux test plug-in");

}  // namespace
