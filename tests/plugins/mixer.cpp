// Test Mixer: two inputs, A and B in the order the host gives them, blended by "Mix"
// (0 shows A, 1 shows B).

#include "tests/plugins/test_plugin.h"

namespace {

// Each input is sampled through usedAreaCoord with its own uMax uniform, then the two are blended
// linearly. For example, uMix 0.25 gives 0.75 of A plus 0.25 of B for each channel.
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

class TestMixer : public OneParameterPlugin {
 public:
  // Exactly two inputs, neither optional, and the single parameter is named Mix with a default of
  // 0.5.
  TestMixer() : OneParameterPlugin(kBlend, "test mixer", "Mix", 0.5f) {
    SetMinInputs(2);
    SetMaxInputs(2);
  }

  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override {
    const FFGLTextureStruct* a = inputTexture(frame, 0);
    const FFGLTextureStruct* b = inputTexture(frame, 1);
    // Either input missing fails before the scope is made or any GL call is issued, so the host's
    // target keeps what it held.
    if (!a || !b) return FF_FAIL;
    FrameScope scope(draw, frame->HostFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    program.use();
    // A is always the record's first texture, on unit 0, and B its second, on unit 1: the order
    // the host gives decides which one mix 0 shows.
    bindInput(draw, program, 0, "uA", "uMaxA", *a);
    bindInput(draw, program, 1, "uB", "uMaxB", *b);
    program.setFloat("uMix", value);
    draw.drawFullScreenTriangle();
    return FF_SUCCESS;
  }
};

const CFFGLPluginInfo gInfo(createTestPlugin<TestMixer>, "PTMX", "Test Mixer", 2, 1, 1, 0,
                            FF_MIXER, "Blends input A with input B by Mix.",
                            "Pellux test plug-in");

}  // namespace
