#pragma once
// A linked GL program with a cache of uniform locations, built from GLSL text in which
// include markers ("//#include common") are replaced by snippets compiled into the library.

#include <string>
#include <utility>
#include <vector>

#include "gl/gl_api.h"

// `source` with the first occurrence of `marker` replaced by `snippet`; later occurrences
// stay as they are (GLSL line comments).
std::string expandInclude(const char* source, const char* marker, const char* snippet);

// Compiles one stage; the shader name, or 0 after a failure whose info log is appended to
// `log`.
GLuint compileShader(GLenum type, const char* source, std::string& log);

// `source` with `lines` inserted right after its first line (the #version line), for
// preprocessor switches that pick one variant of a program.
std::string insertAfterVersion(const char* source, const char* lines);

// A uniform's location as GL answered it (-1 included) and the value this program was last
// given through the setters below.
struct UniformEntry {
  std::string name;
  GLint location = -1;
  bool valueKnown = false;
  float value[3] = {};
};

struct ShaderProgram {
  GLuint id = 0;
  // One entry per uniform name asked for. A flat list: a program has a couple of dozen
  // uniforms, and a lookup by C string must not allocate in a frame.
  std::vector<UniformEntry> uniformCache;
  std::string log;  // info log of the last failed stage

  // Releases what it held, then compiles and links. A null vertexSource means the
  // full-screen vertex shader. A failure is reported (gl/failure_log.h) with the
  // stage's log, and leaves id at 0.
  bool build(const char* fragmentSource, const char* name, const char* vertexSource = nullptr);
  void release();
  void use() const;
  // Location of a uniform, asked of GL once per name and program; -1 when absent.
  GLint uniformLocation(const char* name);

  // Setters for this program while it is in use. A program keeps its uniforms' values
  // from frame to frame and only these setters change them, so a value equal to the one
  // last given makes no GL call. Uniforms the program lacks are skipped.
  void setInt(const char* name, int v);
  void setFloat(const char* name, float v);
  void setVec2(const char* name, float x, float y);
  void setVec3(const char* name, const float* xyz);

 private:
  UniformEntry& entry(const char* name);
  // The entry when `count` values differ from the last ones given (now recorded), else null.
  UniformEntry* changed(const char* name, const float* values, int count);
};
