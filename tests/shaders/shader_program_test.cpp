// Shader programs on the real context: include expansion, the messages of failed builds,
// the shader objects they leave, the uniform cache, and the info-log buffer's limit.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "gl/failure_log.h"
#include "gl/gl_api.h"
#include "gl/shader_program.h"
#include "shaders/shader_sources.h"
#include "tests/shaders/gpu_harness.h"

namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

const char* const kGoodFragment =
    "#version 410 core\n"
    "//#include common\n"
    "uniform float uUsed;\n"
    "uniform float uUnused;\n"
    "in vec2 vUV;\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4(hash12(vUV) * uUsed); }\n";
const char* const kBrokenFragment =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "void main() { fragColor = vec4(notDeclaredAnywhere); }\n";
const char* const kBrokenVertex =
    "#version 410 core\n"
    "void main() { gl_Position = vec4(alsoNotDeclared); }\n";
// Compiles, but calls a function that no stage defines: fails at link time.
const char* const kUnlinkableFragment =
    "#version 410 core\n"
    "out vec4 fragColor;\n"
    "float definedNowhere(float x);\n"
    "void main() { fragColor = vec4(definedNowhere(1.0)); }\n";

// The table as loaded, for the counting wrappers to forward to. (Calls through it are
// written (gLoaded.name)(...) so the call macros of the same names stay out of the way.)
GlFunctions gLoaded;

// Counts shader, program and uniform-location calls by wrapping slots of the library's
// table; the table is put back when the counter goes.
struct GlCallCounter {
  static inline std::vector<GLenum> createdShaders;  // types, in order
  static inline int deletedShaders = 0;
  static inline int deletedPrograms = 0;
  static inline int uniformQueries = 0;
  static inline int uniformSets = 0;  // glUniform1i, 1f, 2f and 3f
  static inline std::vector<float> lastUniform;  // the values of the last of those calls
  static inline std::vector<GLsizei> infoLogBufferSizes;
  static inline std::vector<std::string> fullInfoLogs;  // the whole logs, before any cut

  GlCallCounter() {
    gLoaded = gGl;
    createdShaders.clear();
    deletedShaders = deletedPrograms = uniformQueries = uniformSets = 0;
    lastUniform.clear();
    infoLogBufferSizes.clear();
    fullInfoLogs.clear();
    gGl.glCreateShader = [](GLenum type) {
      createdShaders.push_back(type);
      return (gLoaded.glCreateShader)(type);
    };
    gGl.glDeleteShader = [](GLuint shader) {
      ++deletedShaders;
      (gLoaded.glDeleteShader)(shader);
    };
    gGl.glDeleteProgram = [](GLuint program) {
      ++deletedPrograms;
      (gLoaded.glDeleteProgram)(program);
    };
    gGl.glGetUniformLocation = [](GLuint program, const GLchar* name) {
      ++uniformQueries;
      return (gLoaded.glGetUniformLocation)(program, name);
    };
    gGl.glUniform1i = [](GLint at, GLint v) {
      ++uniformSets;
      lastUniform = {static_cast<float>(v)};
      (gLoaded.glUniform1i)(at, v);
    };
    gGl.glUniform1f = [](GLint at, GLfloat v) {
      ++uniformSets;
      lastUniform = {v};
      (gLoaded.glUniform1f)(at, v);
    };
    gGl.glUniform2f = [](GLint at, GLfloat x, GLfloat y) {
      ++uniformSets;
      lastUniform = {x, y};
      (gLoaded.glUniform2f)(at, x, y);
    };
    gGl.glUniform3f = [](GLint at, GLfloat x, GLfloat y, GLfloat z) {
      ++uniformSets;
      lastUniform = {x, y, z};
      (gLoaded.glUniform3f)(at, x, y, z);
    };
    gGl.glGetShaderInfoLog = [](GLuint shader, GLsizei size, GLsizei* length, GLchar* log) {
      GLint fullLength = 0;
      (gLoaded.glGetShaderiv)(shader, GL_INFO_LOG_LENGTH, &fullLength);
      std::vector<GLchar> full(static_cast<size_t>(fullLength) + 1, '\0');
      (gLoaded.glGetShaderInfoLog)(shader, fullLength + 1, nullptr, full.data());
      fullInfoLogs.emplace_back(full.data());
      infoLogBufferSizes.push_back(size);
      (gLoaded.glGetShaderInfoLog)(shader, size, length, log);
    };
  }
  ~GlCallCounter() { gGl = gLoaded; }
  GlCallCounter(const GlCallCounter&) = delete;
  GlCallCounter& operator=(const GlCallCounter&) = delete;
};

class ShaderProgramGl : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(gpu::ensureContext(), "");
    while (glGetError() != GL_NO_ERROR) {
    }
  }
  void TearDown() override { EXPECT_EQ(glGetError(), GL_NO_ERROR); }
};

TEST(ExpandInclude, ReplacesOnlyTheFirstMarkerInPlace) {
  struct Case {
    const char* what;
    const char* source;
    const char* marker;
    const char* expected;
  };
  const Case cases[] = {
      {"no marker", "#version 410 core\nvoid main() {}\n", "//#include common",
       "#version 410 core\nvoid main() {}\n"},
      {"marker on its line", "#version 410 core\n//#include common\nrest\n", "//#include common",
       "#version 410 core\n<SNIPPET>\nrest\n"},
      {"two markers", "//#include common\nmid\n//#include common\n", "//#include common",
       "<SNIPPET>\nmid\n//#include common\n"},
      {"inside a line", "a //#include common b", "//#include common", "a <SNIPPET> b"},
      {"marker of another snippet", "x\n//#include nothing\n", "//#include common",
       "x\n//#include nothing\n"},
      {"marker at the very end", "x//#include geom", "//#include geom", "x<SNIPPET>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expandInclude(c.source, c.marker, "<SNIPPET>"), c.expected) << c.what;
  }
  // The inserted text is not searched again.
  EXPECT_EQ(expandInclude("A//#include common", "//#include common", "//#include common!"),
            "A//#include common!");
}

TEST(ExpandInclude, EffectOrderGivesCommonThenGeometryThenOwnCode) {
  const std::string source = "#version 410 core\n//#include common\n//#include geom\nOWN\n";
  const std::string assembled =
      expandInclude(expandInclude(source.c_str(), "//#include geom", shaders::kGeom).c_str(),
                    "//#include common", shaders::kCommon);
  EXPECT_EQ(assembled, std::string("#version 410 core\n") + shaders::kCommon + "\n" +
                           shaders::kGeom + "\nOWN\n");
}

TEST_F(ShaderProgramGl, MarkersCompileAsExpected) {
  struct Case {
    const char* what;
    const char* fragment;
    const char* vertex;  // null: the full-screen vertex shader
  };
  const Case cases[] = {
      {"source without a marker",
       "#version 410 core\nout vec4 fragColor;\nvoid main() { fragColor = vec4(1.0); }\n",
       nullptr},
      // Expanding both would declare every function twice and fail to compile.
      {"common marker twice",
       "#version 410 core\n//#include common\n//#include common\nout vec4 fragColor;\n"
       "void main() { fragColor = vec4(luma(vec3(1.0))); }\n",
       nullptr},
      {"marker with no snippet",
       "#version 410 core\n//#include nothing\nout vec4 fragColor;\n"
       "void main() { fragColor = vec4(1.0); }\n",
       nullptr},
      {"common in the vertex stage", kGoodFragment,
       "#version 410 core\n//#include common\nout vec2 vUV;\n"
       "void main() { vUV = hash22(vec2(gl_VertexID)); gl_Position = vec4(vUV, 0.0, 1.0); }\n"},
  };
  for (const Case& c : cases) {
    ShaderProgram program;
    CaptureStderr();
    EXPECT_TRUE(program.build(c.fragment, c.what, c.vertex)) << c.what << ":\n" << program.log;
    EXPECT_EQ(GetCapturedStderr(), "") << c.what;
    EXPECT_NE(program.id, 0u) << c.what;
    EXPECT_EQ(program.log, "") << c.what;
    program.release();
    EXPECT_EQ(program.id, 0u);
  }
}

TEST_F(ShaderProgramGl, FailedBuildsPrintOneMessageAndKeepNothing) {
  struct Case {
    const char* what;
    const char* fragment;
    const char* vertex;
    const char* name;
    const char* kind;  // "shader" or "link"
    std::vector<GLenum> stagesCompiled;
    int programsDeleted;
  };
  const Case cases[] = {
      {"fragment stage", kBrokenFragment, nullptr, "broken_frag", "shader",
       {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}, 0},
      {"fragment stage, no name", kBrokenFragment, nullptr, nullptr, "shader",
       {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}, 0},
      // The fragment stage is never compiled after the vertex stage failed.
      {"vertex stage", kGoodFragment, kBrokenVertex, "broken_vert", "shader",
       {GL_VERTEX_SHADER}, 0},
      {"link", kUnlinkableFragment, nullptr, "unlinkable", "link",
       {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ShaderProgram program;
    ASSERT_TRUE(program.build(kGoodFragment, "good"));  // a failed build replaces it
    GlCallCounter calls;
    CaptureStderr();
    EXPECT_FALSE(program.build(c.fragment, c.name, c.vertex));
    const std::string printed = GetCapturedStderr();
    EXPECT_EQ(program.id, 0u);
    EXPECT_FALSE(program.log.empty());
    EXPECT_EQ(printed, "[Pellux] " + std::string(c.kind) + " " + (c.name ? c.name : "?") +
                           " failed:\n" + program.log + "\n");
    EXPECT_EQ(calls.createdShaders, c.stagesCompiled);
    // Every shader made is deleted again, and so is the failed program; the previous
    // program went in the release that starts the build.
    EXPECT_EQ(calls.deletedShaders, static_cast<int>(c.stagesCompiled.size()));
    EXPECT_EQ(calls.deletedPrograms, c.programsDeleted + 1);
  }

  // The vertex failure's message carries the vertex stage's own log.
  ShaderProgram program;
  CaptureStderr();
  EXPECT_FALSE(program.build(kGoodFragment, "v", kBrokenVertex));
  GetCapturedStderr();
  std::string vertexLog;
  EXPECT_EQ(compileShader(GL_VERTEX_SHADER, kBrokenVertex, vertexLog), 0u);
  EXPECT_EQ(program.log, vertexLog);
}

// With a sink set (the host's log), a failure goes there and not to standard error; with
// the sink cleared, standard error again.
TEST_F(ShaderProgramGl, FailuresGoToTheSinkWhenOneIsSet) {
  static std::vector<std::string> received;
  received.clear();
  setFailureSink([](const char* message) { received.emplace_back(message); });
  ShaderProgram program;
  CaptureStderr();
  EXPECT_FALSE(program.build(kBrokenFragment, "to_sink"));
  EXPECT_EQ(GetCapturedStderr(), "");
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], "shader to_sink failed:\n" + program.log);

  setFailureSink(nullptr);
  CaptureStderr();
  EXPECT_FALSE(program.build(kUnlinkableFragment, "to_stderr"));
  EXPECT_EQ(GetCapturedStderr(), "[Pellux] link to_stderr failed:\n" + program.log + "\n");
  EXPECT_EQ(received.size(), 1u);
}

TEST_F(ShaderProgramGl, UniformLocationsAreAskedOnceUntilTheNextBuild) {
  ShaderProgram program;
  ASSERT_TRUE(program.build(kGoodFragment, "uniforms"));
  {
    GlCallCounter calls;
    const GLint used = program.uniformLocation("uUsed");
    EXPECT_GE(used, 0);
    EXPECT_EQ(program.uniformLocation("uUsed"), used);
    EXPECT_EQ(calls.uniformQueries, 1);
    // Declared but unused (the compiler drops it) and never declared: -1, cached too.
    EXPECT_EQ(program.uniformLocation("uUnused"), -1);
    EXPECT_EQ(program.uniformLocation("uMissing"), -1);
    EXPECT_EQ(program.uniformLocation("uUnused"), -1);
    EXPECT_EQ(program.uniformLocation("uMissing"), -1);
    EXPECT_EQ(calls.uniformQueries, 3);
  }
  // A failed build answers -1 without asking GL, and caches that until the next build.
  CaptureStderr();
  EXPECT_FALSE(program.build(kBrokenFragment, "broken"));
  GetCapturedStderr();
  {
    GlCallCounter calls;
    EXPECT_EQ(program.uniformLocation("uUsed"), -1);
    EXPECT_EQ(program.uniformLocation("uUsed"), -1);
    EXPECT_EQ(calls.uniformQueries, 0);
  }
  // The next build forgets every cached entry.
  ASSERT_TRUE(program.build(kGoodFragment, "uniforms"));
  {
    GlCallCounter calls;
    EXPECT_GE(program.uniformLocation("uUsed"), 0);
    EXPECT_EQ(calls.uniformQueries, 1);
  }
  program.release();
  {
    GlCallCounter calls;
    EXPECT_EQ(program.uniformLocation("uUsed"), -1);
    EXPECT_EQ(calls.uniformQueries, 0);
  }
}

// A program keeps its uniforms from frame to frame, so a setter calls GL only when the
// value differs from the one this program was last given; a new build starts over.
TEST_F(ShaderProgramGl, UniformSettersCallGlOnlyForChangedValues) {
  const char* const source =
      "#version 410 core\n"
      "uniform float uF;\n"
      "uniform vec2 uV2;\n"
      "uniform vec3 uV3;\n"
      "uniform int uI;\n"
      "out vec4 fragColor;\n"
      "void main() { fragColor = vec4(uF + uV2.x + uV2.y, uV3) * float(uI); }\n";
  ShaderProgram program;
  ASSERT_TRUE(program.build(source, "setters"));
  program.use();
  const float rgb[3] = {0.1f, 0.2f, 0.3f};
  const float rgbChanged[3] = {0.1f, 0.2f, 0.4f};
  struct Step {
    const char* what;
    std::function<void()> set;
    std::vector<float> passed;  // what reaches GL; empty: no call
  };
  const Step steps[] = {
      {"float, first", [&] { program.setFloat("uF", 0.5f); }, {0.5f}},
      {"float, same", [&] { program.setFloat("uF", 0.5f); }, {}},
      {"float, changed", [&] { program.setFloat("uF", 0.75f); }, {0.75f}},
      {"vec2, first", [&] { program.setVec2("uV2", 1.0f, 2.0f); }, {1.0f, 2.0f}},
      {"vec2, same", [&] { program.setVec2("uV2", 1.0f, 2.0f); }, {}},
      {"vec2, second component changed", [&] { program.setVec2("uV2", 1.0f, 3.0f); },
       {1.0f, 3.0f}},
      {"vec3, first", [&] { program.setVec3("uV3", rgb); }, {0.1f, 0.2f, 0.3f}},
      {"vec3, same", [&] { program.setVec3("uV3", rgb); }, {}},
      {"vec3, last component changed", [&] { program.setVec3("uV3", rgbChanged); },
       {0.1f, 0.2f, 0.4f}},
      {"int, first", [&] { program.setInt("uI", 3); }, {3.0f}},
      {"int, same", [&] { program.setInt("uI", 3); }, {}},
      {"int, changed", [&] { program.setInt("uI", 4); }, {4.0f}},
      {"not in the program", [&] { program.setFloat("uMissing", 1.0f); }, {}},
  };
  for (const Step& step : steps) {
    GlCallCounter calls;
    step.set();
    EXPECT_EQ(calls.uniformSets, step.passed.empty() ? 0 : 1) << step.what;
    EXPECT_EQ(calls.lastUniform, step.passed) << step.what;
  }

  // A rebuilt program holds its defaults again, so the same value is set anew.
  ASSERT_TRUE(program.build(source, "setters"));
  program.use();
  {
    GlCallCounter calls;
    program.setFloat("uF", 0.75f);
    EXPECT_EQ(calls.uniformSets, 1);
  }
  glUseProgram(0);
  program.release();
}

TEST(InsertAfterVersion, DefinesGoRightAfterTheFirstLine) {
  EXPECT_EQ(insertAfterVersion("#version 410 core\nvoid main() {}\n", "#define A 1\n"),
            "#version 410 core\n#define A 1\nvoid main() {}\n");
  // A source of one line gets its line end, so the switches still stand on lines of their own.
  EXPECT_EQ(insertAfterVersion("#version 410 core", "#define A 1\n"),
            "#version 410 core\n#define A 1\n");
}

TEST_F(ShaderProgramGl, LongInfoLogIsCutToTheBuffer) {
  // Hundreds of undeclared names: a compile log far longer than 4095 characters.
  std::string source = "#version 410 core\nout vec4 fragColor;\nvoid main() {\n";
  for (int i = 0; i < 400; ++i) {
    source += "    float v" + std::to_string(i) + " = undeclaredName" + std::to_string(i) + ";\n";
  }
  source += "    fragColor = vec4(0.0);\n}\n";
  ShaderProgram program;
  GlCallCounter calls;
  CaptureStderr();
  EXPECT_FALSE(program.build(source.c_str(), "long_log"));
  const std::string printed = GetCapturedStderr();
  ASSERT_EQ(calls.fullInfoLogs.size(), 1u);
  const std::string& full = calls.fullInfoLogs[0];
  EXPECT_GT(full.size(), 8000u) << "the log is not long enough to test the cut";
  // The size handed to GL stays inside the 4096-byte buffer, and GL counts the closing
  // NUL in it: 4095 gives the first 4094 characters.
  ASSERT_EQ(calls.infoLogBufferSizes.size(), 1u);
  EXPECT_EQ(calls.infoLogBufferSizes[0], 4095);
  EXPECT_EQ(program.log, full.substr(0, 4094));
  EXPECT_EQ(printed, "[Pellux] shader long_log failed:\n" + program.log + "\n");
}

}  // namespace
