#pragma once
// Shared by the GL tests: one headless context per process, made current before the first
// test, with the plug-in's entry points loaded into it; a base fixture that fails (never
// skips) without it; a few GL 1.x calls the library itself does not need; and a wrapper
// that counts the vertex-array calls going through the library's table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gl/gl_functions.h"

extern "C" {
void glEnable(GLenum cap);
GLboolean glIsEnabled(GLenum cap);
void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                  void* pixels);
void glFinish(void);
}

constexpr GLenum kGlFuncSubtract = 0x800A;
constexpr GLenum kGlNoError = 0;

struct GlTestContext {
  bool ready = false;
  std::string error;
  GlLoadStatus loadResult = GlLoadStatus::NotLoaded;  // loadGlFunctions() in this context
};
const GlTestContext& glTestContext();

class GlTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
};

// The name bound to `bindingQuery` (GL_TEXTURE_BINDING_2D, ..._2D_ARRAY) on `unit`; the
// active unit is left as it was.
GLint textureBoundOn(int unit, GLenum bindingQuery);
GLint glInteger(GLenum name);

// Replaces glGenVertexArrays / glDeleteVertexArrays in the table with counting wrappers
// while it lives. With `genYieldsZero` the generate call produces no name, as a context
// out of names would.
class VertexArrayCallLog {
 public:
  VertexArrayCallLog();
  ~VertexArrayCallLog();
  VertexArrayCallLog(const VertexArrayCallLog&) = delete;
  VertexArrayCallLog& operator=(const VertexArrayCallLog&) = delete;

  int generateCalls() const;
  const std::vector<GLuint>& deleted() const;
  void setGenerateYieldsZero(bool yieldsZero);
};
