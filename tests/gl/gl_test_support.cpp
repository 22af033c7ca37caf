/*
 * Makes one headless context per process through a gtest global environment and loads the GL entry
 * points into it. Every GlTest then fails fatally if either step failed, drains leftover GL errors
 * before the test, and reports any error the test left. VertexArrayCallLog swaps the generate and
 * delete vertex-array pointers in gGl for counting wrappers that forward to the saved originals.
 * Every log shares the one file-scope gCalls record.
 */
#include "gl_test_support.h"

#include "host/host.h"

namespace {

GlTestContext gState;
host::GlContext gContext;

class GlEnvironment : public testing::Environment {
 public:
  void SetUp() override {
    // A failed creation is not fatal here; GlTest::SetUp reports gState.error in each test
    // instead.
    gState.ready = gContext.create(gState.error);
    if (gState.ready) gState.loadResult = loadGlFunctions();
  }
  // The context stays until the process ends: Mesa's eglTerminate leaks a small block
  // that the leak checker of the sanitizer build would blame on the test.
};

// Registered during static initialisation; gtest takes ownership of the environment.
testing::Environment* const gEnvironment =
    testing::AddGlobalTestEnvironment(new GlEnvironment);

struct CallLog {
  decltype(GlFunctions::glGenVertexArrays) realGenerate = nullptr;
  decltype(GlFunctions::glDeleteVertexArrays) realDelete = nullptr;
  int generateCalls = 0;
  bool generateYieldsZero = false;
  std::vector<GLuint> deleted;
};
CallLog gCalls;

void PELLUX_APIENTRY countingGenerate(GLsizei n, GLuint* arrays) {
  ++gCalls.generateCalls;
  // Writes 0 for all n names without calling GL, as if no names were left.
  if (gCalls.generateYieldsZero) {
    for (GLsizei i = 0; i < n; ++i) arrays[i] = 0;
    return;
  }
  // Forwards to the pointer saved when the log was constructed.
  gCalls.realGenerate(n, arrays);
}

void PELLUX_APIENTRY countingDelete(GLsizei n, const GLuint* arrays) {
  for (GLsizei i = 0; i < n; ++i) gCalls.deleted.push_back(arrays[i]);
  gCalls.realDelete(n, arrays);
}

}  // namespace

const GlTestContext& glTestContext() { return gState; }

void GlTest::SetUp() {
  ASSERT_TRUE(gState.ready) << "no headless OpenGL 4.1 core context: " << gState.error;
  ASSERT_EQ(gState.loadResult, GlLoadStatus::Complete) << "GL entry points missing in the test context";
  // glGetError returns one flag per call, so it loops until none is left, and TearDown then sees
  // only this test's errors.
  while (glGetError() != kGlNoError) {
  }
}

void GlTest::TearDown() {
  if (gState.ready) {
    EXPECT_EQ(glGetError(), kGlNoError) << "GL error left by the test";
  }
}

GLint glInteger(GLenum name) {
  GLint value = 0;
  glGetIntegerv(name, &value);
  return value;
}

GLint textureBoundOn(int unit, GLenum bindingQuery) {
  const GLint active = glInteger(GL_ACTIVE_TEXTURE);
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  const GLint bound = glInteger(bindingQuery);
  glActiveTexture(static_cast<GLenum>(active));
  return bound;
}

VertexArrayCallLog::VertexArrayCallLog() {
  // Cleared first, then the current pointers are saved, so counts start at zero.
  gCalls = CallLog{};
  gCalls.realGenerate = gGl.glGenVertexArrays;
  gCalls.realDelete = gGl.glDeleteVertexArrays;
  gGl.glGenVertexArrays = countingGenerate;
  gGl.glDeleteVertexArrays = countingDelete;
}

VertexArrayCallLog::~VertexArrayCallLog() {
  // Restores the pointers before clearing gCalls, which would null the saved ones.
  gGl.glGenVertexArrays = gCalls.realGenerate;
  gGl.glDeleteVertexArrays = gCalls.realDelete;
  gCalls = CallLog{};
}

int VertexArrayCallLog::generateCalls() const { return gCalls.generateCalls; }
const std::vector<GLuint>& VertexArrayCallLog::deleted() const { return gCalls.deleted; }
void VertexArrayCallLog::setGenerateYieldsZero(bool yieldsZero) {
  gCalls.generateYieldsZero = yieldsZero;
}
