/*
 * Evaluates a GLSL expression once per case on the GPU. It builds a test program around the
 * expression and uploads the cases of `a` and `b` as two RGBA32F textures, kColumns wide. It then
 * draws a full-screen triangle into an RGBA32F target of the same size, so each fragment computes
 * one case, and reads the target back. The process's single headless context is made once in
 * ensureContext, which every ContextTest checks before it runs.
 */
#include "tests/shaders/gpu_harness.h"

#include <gtest/gtest.h>

#include "gl/draw_state.h"
#include "gl/gl_functions.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"
#include "host/host.h"

namespace gpu {

namespace {

// Case i sits at column i % 64 and row i / 64. For example, 130 cases fill 3 rows and case 129
// lands at column 1 of row 2. Because rows are contiguous, the flat float index is just i * 4.
constexpr int kColumns = 64;  // cases per row of the input and output textures

template <typename Fn>
Fn proc(const char* name) {
  // The resolved address is cast to the pointer type as it is; nothing here checks it for null.
  return reinterpret_cast<Fn>(resolveGlFunction(name));
}

// The test program, laid out as the effect's sources are: version, common, geometry
// (ShaderProgram::build assembles it as it assembles theirs).
std::string programSource(const std::string& expression) {
  // texelFetch at the fragment's own integer coordinates reads texel (x, y) of each input
  // unfiltered, so output texel i belongs to input case i.
  return "#version 410 core\n"
         "//#include common\n"
         "//#include geom\n"
         "uniform sampler2D uA;\n"
         "uniform sampler2D uB;\n"
         "out vec4 fragColor;\n"
         "void main() {\n"
         "    ivec2 at = ivec2(gl_FragCoord.xy);\n"
         "    vec4 a = texelFetch(uA, at, 0);\n"
         "    vec4 b = texelFetch(uB, at, 0);\n"
         "    fragColor = " +
         expression + ";\n}\n";
}

// The cases laid out row by row, kColumns wide, padded with zeros.
std::vector<float> layOut(const std::vector<ref::V4>& cases, int rows) {
  // Padding texels stay zero, and an empty `b` gives an all-zero texture, so uB still reads
  // defined values.
  std::vector<float> texels(static_cast<size_t>(kColumns * rows) * 4, 0.0f);
  for (size_t i = 0; i < cases.size(); ++i) {
    texels[i * 4 + 0] = cases[i].x;
    texels[i * 4 + 1] = cases[i].y;
    texels[i * 4 + 2] = cases[i].z;
    texels[i * 4 + 3] = cases[i].w;
  }
  return texels;
}

}  // namespace

namespace {
host::GlContext gContext;
}  // namespace

void makeHarnessContextCurrent() { gContext.makeCurrent(); }

std::string ensureContext() {
  static host::GlContext& context = gContext;
  // The lambda runs once per process; a failed creation is remembered and returned to every later
  // caller rather than retried.
  static std::string failure = [] {
    std::string error;
    if (!context.create(error)) return "no headless GL context: " + error;
    if (loadGlFunctions() != GlLoadStatus::Complete) return std::string("GL entry points missing");
    return std::string();
  }();
  return failure;
}

void ContextTest::SetUp() {
  ASSERT_EQ(ensureContext(), "");
  // Drains errors left by earlier code, so the TearDown check sees only what this test raised.
  while (glGetError() != GL_NO_ERROR) {
  }
}

void ContextTest::TearDown() { EXPECT_EQ(glGetError(), GL_NO_ERROR); }

const TestGl& testGl() {
  static const TestGl table = {
      proc<decltype(TestGl::getTexParameteriv)>("glGetTexParameteriv"),
      proc<decltype(TestGl::getTexImage)>("glGetTexImage"),
      proc<decltype(TestGl::isTexture)>("glIsTexture"),
      proc<decltype(TestGl::isFramebuffer)>("glIsFramebuffer"),
  };
  return table;
}

std::vector<float> readTexture(GLuint texture, int width, int height) {
  // Texels are prefilled with -1 so any value the readback did not write stands out. The active
  // unit's 2D binding is restored afterwards.
  std::vector<float> texels(static_cast<size_t>(width * height) * 4, -1.0f);
  GLint savedTexture = 0;
  glGetIntegerv(GL_TEXTURE_BINDING_2D, &savedTexture);
  glBindTexture(GL_TEXTURE_2D, texture);
  testGl().getTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_FLOAT, texels.data());
  glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(savedTexture));
  return texels;
}

std::vector<ref::V4> evaluate(const std::string& expression, const std::vector<ref::V4>& a,
                              const std::vector<ref::V4>& b, const ref::Geometry& geometry) {
  // An empty `b` is allowed; any other length mismatch would misalign the cases.
  if (!b.empty() && b.size() != a.size()) {
    ADD_FAILURE() << "input tables of different lengths";
    return {};
  }
  // Rounds up: 65 cases need 2 rows, 64 need 1.
  const int rows = static_cast<int>((a.size() + kColumns - 1) / kColumns);
  ShaderProgram program;
  if (!program.build(programSource(expression).c_str(), "gpu_eval")) {
    ADD_FAILURE() << "test program for `" << expression << "` failed:\n" << program.log;
    return {};
  }
  GlTexture inputA, inputB;
  const std::vector<float> texelsA = layOut(a, rows);
  const std::vector<float> texelsB = layOut(b, rows);
  RenderTarget target;
  DrawState draw;
  const bool ready =
      inputA.create(kColumns, rows, GL_RGBA32F, GL_NEAREST, GL_CLAMP_TO_EDGE, texelsA.data(),
                    GL_RGBA, GL_FLOAT) &&
      inputB.create(kColumns, rows, GL_RGBA32F, GL_NEAREST, GL_CLAMP_TO_EDGE, texelsB.data(),
                    GL_RGBA, GL_FLOAT) &&
      target.ensure(kColumns, rows, GL_RGBA32F, 1, GL_NEAREST, GL_CLAMP_TO_EDGE) &&
      target.fbo != 0 && draw.createVertexArray();
  std::vector<ref::V4> results;
  if (ready) {
    draw.beginFrame(0);
    draw.bindTarget(target, target.color.width, target.color.height);
    program.use();
    draw.bindTexture(0, inputA.id, GL_TEXTURE_2D);
    draw.bindTexture(1, inputB.id, GL_TEXTURE_2D);
    glUniform1i(program.uniformLocation("uA"), 0);
    glUniform1i(program.uniformLocation("uB"), 1);
    // Locations of -1 (uniforms the expression does not reach) are ignored by GL.
    glUniform1i(program.uniformLocation("uGeo"), geometry.geo);
    glUniform2f(program.uniformLocation("uAspect"), geometry.aspect, 1.0f);
    glUniform1f(program.uniformLocation("uULen"), geometry.uLen);
    glUniform1f(program.uniformLocation("uVLen"), geometry.vLen);
    draw.drawFullScreenTriangle();
    draw.endFrame();

    const std::vector<float> texels = readTexture(target.color.id, kColumns, rows);
    // Only the first a.size() texels are kept; the padding results are dropped.
    for (size_t i = 0; i < a.size(); ++i) {
      results.push_back({texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2], texels[i * 4 + 3]});
    }
  } else {
    ADD_FAILURE() << "could not set up the evaluation target";
  }
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
  // Everything is released on both paths, including after a setup failure, so no objects leak into
  // the next test.
  draw.releaseVertexArray();
  target.release();
  inputA.release();
  inputB.release();
  program.release();
  return results;
}

}  // namespace gpu
