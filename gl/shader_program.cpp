/*
 * Builds ShaderProgram objects from GLSL text and sets their uniforms. build runs expandInclude on
 * both stages to put the common snippet in place of its marker, compiles each stage with
 * compileShader, then links them with fragment output 0 bound to fragColor. Any failure is
 * reported with the info log gathered so far. Every uniform setter goes through changed(), which
 * finds or adds an entry in uniformCache through entry() and compares it with the last values
 * given, so GL is called only when a value differs.
 */
#include "gl/shader_program.h"

#include <cstdio>
#include <cstring>

#include "gl/failure_log.h"
#include "shaders/shader_sources.h"

namespace {

constexpr const char* kCommonMarker = "//#include common";
constexpr int kInfoLogBytes = 4096;

}  // namespace

std::string expandInclude(const char* source, const char* marker, const char* snippet) {
  std::string text(source);
  const std::size_t at = text.find(marker);
  // Only the first occurrence is replaced; a source without the marker comes back unchanged.
  if (at != std::string::npos) text.replace(at, std::strlen(marker), snippet);
  return text;
}

std::string insertAfterVersion(const char* source, const char* lines) {
  std::string text(source);
  std::size_t lineEnd = text.find('\n');
  // A source with no newline gets one appended, so the inserted lines start on their own line:
  // "#version 410" becomes "#version 410\n" followed by `lines`.
  if (lineEnd == std::string::npos) {
    lineEnd = text.size();
    text += '\n';
  }
  text.insert(lineEnd + 1, lines);
  return text;
}

GLuint compileShader(GLenum type, const char* source, std::string& log) {
  const GLuint shader = glCreateShader(type);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = 0;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != 0) return shader;
  char info[kInfoLogBytes] = {};
  // Asking for one byte less than the zero-filled buffer keeps info nul-terminated even when the
  // log is longer.
  glGetShaderInfoLog(shader, kInfoLogBytes - 1, nullptr, info);
  log += info;
  glDeleteShader(shader);
  return 0;
}

bool ShaderProgram::build(const char* fragmentSource, const char* name,
                          const char* vertexSource) {
  // Releasing first also clears the uniform cache, whose locations belonged to the old program; on
  // every failure path below, id ends at 0.
  release();
  log.clear();
  const char* label = name ? name : "?";
  if (vertexSource == nullptr) vertexSource = shaders::kFullscreenVert;
  const std::string vertexText = expandInclude(vertexSource, kCommonMarker, shaders::kCommon);
  const std::string fragmentText =
      expandInclude(fragmentSource, kCommonMarker, shaders::kCommon);

  const GLuint vertex = compileShader(GL_VERTEX_SHADER, vertexText.c_str(), log);
  if (vertex == 0) {
    reportFailure(std::string("shader ") + label + " failed:\n" + log);
    return false;
  }
  const GLuint fragment = compileShader(GL_FRAGMENT_SHADER, fragmentText.c_str(), log);
  if (fragment == 0) {
    // The vertex stage compiled already, so it is deleted here rather than left behind.
    glDeleteShader(vertex);
    reportFailure(std::string("shader ") + label + " failed:\n" + log);
    return false;
  }

  id = glCreateProgram();
  glAttachShader(id, vertex);
  glAttachShader(id, fragment);
  // A fragment data binding takes effect only at the next link, so it must come before
  // glLinkProgram.
  glBindFragDataLocation(id, 0, "fragColor");
  glLinkProgram(id);
  // The linked program keeps working without its shader objects, so they are detached and deleted
  // whether or not the link succeeded.
  glDetachShader(id, vertex);
  glDetachShader(id, fragment);
  glDeleteShader(vertex);
  glDeleteShader(fragment);

  GLint linked = 0;
  glGetProgramiv(id, GL_LINK_STATUS, &linked);
  if (linked != 0) return true;
  char info[kInfoLogBytes] = {};
  glGetProgramInfoLog(id, kInfoLogBytes - 1, nullptr, info);
  log += info;
  reportFailure(std::string("link ") + label + " failed:\n" + log);
  glDeleteProgram(id);
  id = 0;
  return false;
}

void ShaderProgram::release() {
  if (id != 0) glDeleteProgram(id);
  id = 0;
  uniformCache.clear();
}

void ShaderProgram::use() const { glUseProgram(id); }

UniformEntry& ShaderProgram::entry(const char* name) {
  for (UniformEntry& known : uniformCache) {
    // Comparing std::string with a C string allocates nothing on a hit; only a name's first lookup
    // allocates.
    if (known.name == name) return known;
  }
  UniformEntry added;
  added.name = name;
  // Without a program the location is -1 and GL is not asked, so every setter skips that name.
  added.location = id != 0 ? glGetUniformLocation(id, name) : -1;
  uniformCache.push_back(added);
  // The reference stays valid only until the next entry() adds to the vector; changed() uses it
  // before any further lookup.
  return uniformCache.back();
}

GLint ShaderProgram::uniformLocation(const char* name) { return entry(name).location; }

UniformEntry* ShaderProgram::changed(const char* name, const float* values, int count) {
  UniformEntry& known = entry(name);
  if (known.location < 0) return nullptr;
  // A first set always passes because valueKnown starts false. Calling setFloat("t", 0.5) twice
  // records 0.5 and calls GL the first time; the second call finds the same value and returns
  // null. A NaN never compares equal, so it is sent every time.
  bool same = known.valueKnown;
  for (int i = 0; i < count; ++i) same = same && known.value[i] == values[i];
  if (same) return nullptr;
  for (int i = 0; i < count; ++i) known.value[i] = values[i];
  known.valueKnown = true;
  return &known;
}

void ShaderProgram::setInt(const char* name, int v) {
  // The comparison uses the float copy; glUniform1i still receives the exact int.
  const float value = static_cast<float>(v);  // the options and counts set here are small
  if (UniformEntry* e = changed(name, &value, 1)) glUniform1i(e->location, v);
}

void ShaderProgram::setFloat(const char* name, float v) {
  if (UniformEntry* e = changed(name, &v, 1)) glUniform1f(e->location, v);
}

void ShaderProgram::setVec2(const char* name, float x, float y) {
  const float values[2] = {x, y};
  if (UniformEntry* e = changed(name, values, 2)) glUniform2f(e->location, x, y);
}

void ShaderProgram::setVec3(const char* name, const float* xyz) {
  if (UniformEntry* e = changed(name, xyz, 3)) glUniform3f(e->location, xyz[0], xyz[1], xyz[2]);
}
