#pragma once
// Runs GLSL expressions on the real headless context: one fragment per case, inputs from
// float textures, results read back from an RGBA32F render target.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/gl_api.h"
#include "tests/shaders/glsl_reference.h"

namespace gpu {

// Creates the process's headless GL context (once) and loads the GL table. Empty on
// success, otherwise why it failed; tests assert on it, so a missing context fails them.
std::string ensureContext();
// Makes that context current again on this thread, after a test made another one current.
void makeHarnessContextCurrent();

// A test on that context: it fails without one, and the GL error queue is emptied before
// the test and must be empty after it.
class ContextTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// Evaluates `expression`, a GLSL vec4 expression over the vec4 inputs `a` and `b` of one
// case, for every case of `a` (`b` may be empty or as long as `a`). The program has the
// common library and the geometry snippet included, the geometry uniforms set from
// `geometry`. Empty when the program does not build (a test failure is recorded).
std::vector<ref::V4> evaluate(const std::string& expression, const std::vector<ref::V4>& a,
                              const std::vector<ref::V4>& b = {},
                              const ref::Geometry& geometry = {});

// GL entry points that tests need but the library's table does not hold.
struct TestGl {
  void(PELLUX_APIENTRY* getTexParameteriv)(GLenum, GLenum, GLint*);
  void(PELLUX_APIENTRY* getTexImage)(GLenum, GLint, GLenum, GLenum, void*);
  GLboolean(PELLUX_APIENTRY* isTexture)(GLuint);
  GLboolean(PELLUX_APIENTRY* isFramebuffer)(GLuint);
};
const TestGl& testGl();

// Every texel of level 0 of a float-readable texture, as RGBA floats.
std::vector<float> readTexture(GLuint texture, int width, int height);

}  // namespace gpu
