// The plug-in's GL entry-point loader on a real Windows context (WGL under Wine, Mesa
// llvmpipe): the later entry points come from wglGetProcAddress, and the OpenGL 1.1 names,
// which wglGetProcAddress refuses, from the exports of opengl32.dll.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "gl/gl_api.h"
#include "gl/gl_functions.h"
#include "host/host.h"

namespace {

const char* const kTableNames[] = {
#define PELLUX_NAME_OF(ret, name, params) #name,
    PELLUX_GL_FUNCTIONS(PELLUX_NAME_OF)
#undef PELLUX_NAME_OF
};

// The OpenGL 1.0/1.1 functions declared for the plug-in and its tests (gl/gl_api.h), all
// exported by opengl32.dll. glGetError is among them for the tests: the plug-in itself never
// reads the error queue, which belongs to the host as much as to it.
const char* const kOpenGl11Names[] = {
    "glBindTexture", "glBlendFunc",   "glColorMask",   "glDeleteTextures",
    "glDisable",     "glDrawArrays",  "glGenTextures", "glGetError",
    "glGetIntegerv", "glGetTexLevelParameteriv", "glPixelStorei", "glTexImage2D",
    "glTexParameteri", "glViewport",
};

bool isUsableAddress(void* p) {
  const auto v = reinterpret_cast<std::uintptr_t>(p);
  return v > 3 && v != ~std::uintptr_t{0};
}

void* wglAnswer(const char* name) { return reinterpret_cast<void*>(wglGetProcAddress(name)); }

void* opengl32Export(const char* name) {
  HMODULE opengl32 = GetModuleHandleA("opengl32.dll");
  return opengl32 ? reinterpret_cast<void*>(GetProcAddress(opengl32, name)) : nullptr;
}

class WglRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(context.create(error)) << error;
  }
  void TearDown() override {
    setGlResolverRoutesForTesting(nullptr);
    context.destroy();
  }
  host::GlContext context;
};

TEST_F(WglRoutesTest, TableEntriesComeFromTheContext) {
  EXPECT_EQ(loadGlFunctions(), GlLoadStatus::Complete);
  for (const char* name : kTableNames) {
    SCOPED_TRACE(name);
    void* fromContext = wglAnswer(name);
    ASSERT_TRUE(isUsableAddress(fromContext));
    EXPECT_EQ(resolveGlFunction(name), fromContext);
  }
  // The table calls into the live context.
  const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
  EXPECT_NE(shader, 0u);
  glDeleteShader(shader);
  EXPECT_EQ(glGetError(), GL_NO_ERROR);
}

TEST_F(WglRoutesTest, OpenGl11NamesComeFromOpengl32) {
  for (const char* name : kOpenGl11Names) {
    SCOPED_TRACE(name);
    // The fallback is the route under test: the context must refuse the name.
    EXPECT_FALSE(isUsableAddress(wglAnswer(name)));
    void* resolved = resolveGlFunction(name);
    ASSERT_NE(resolved, nullptr);
    EXPECT_EQ(resolved, opengl32Export(name));
  }

  // What the fallback found works on the current context.
  using GenTextures = void(APIENTRY*)(GLsizei, GLuint*);
  using BindTexture = void(APIENTRY*)(GLenum, GLuint);
  using GetIntegerv = void(APIENTRY*)(GLenum, GLint*);
  using DeleteTextures = void(APIENTRY*)(GLsizei, const GLuint*);
  auto genTextures = reinterpret_cast<GenTextures>(resolveGlFunction("glGenTextures"));
  auto bindTexture = reinterpret_cast<BindTexture>(resolveGlFunction("glBindTexture"));
  auto getIntegerv = reinterpret_cast<GetIntegerv>(resolveGlFunction("glGetIntegerv"));
  auto deleteTextures = reinterpret_cast<DeleteTextures>(resolveGlFunction("glDeleteTextures"));
  GLuint texture = 0;
  genTextures(1, &texture);
  bindTexture(GL_TEXTURE_2D, texture);
  GLint bound = 0;
  getIntegerv(GL_TEXTURE_BINDING_2D, &bound);
  EXPECT_EQ(static_cast<GLuint>(bound), texture);
  bindTexture(GL_TEXTURE_2D, 0);
  deleteTextures(1, &texture);
}

// Drivers that answer 1, 2, 3 or all-ones for names they do not know: the real
// opengl32.dll route takes over, and a name it does not export either stays missing.
std::uintptr_t gScriptedAnswer = 0;
void* scriptedContextAnswer(const char*) { return reinterpret_cast<void*>(gScriptedAnswer); }

TEST_F(WglRoutesTest, RefusedAnswersFallBackToOpengl32) {
  const GlResolverRoutes routes = {scriptedContextAnswer,
                                   platformGlResolverRoutes().librarySymbol};
  setGlResolverRoutesForTesting(&routes);
  for (std::uintptr_t answer : {std::uintptr_t{0}, std::uintptr_t{1}, std::uintptr_t{2},
                                std::uintptr_t{3}, ~std::uintptr_t{0}}) {
    SCOPED_TRACE(answer);
    gScriptedAnswer = answer;
    EXPECT_EQ(resolveGlFunction("glBindTexture"), opengl32Export("glBindTexture"));
    EXPECT_NE(resolveGlFunction("glBindTexture"), nullptr);
    EXPECT_EQ(resolveGlFunction("glCreateShader"), nullptr);
  }
  EXPECT_EQ(loadGlFunctions(), GlLoadStatus::MissingEntryPoints);
  EXPECT_EQ(gGl.glCreateShader, nullptr);
}

}  // namespace
