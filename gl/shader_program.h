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

struct ShaderProgram {
  GLuint id = 0;
  // Uniform name -> location as GL answered it, -1 included. A flat list: a program has a
  // couple of dozen uniforms, and a lookup by C string must not allocate in a frame.
  std::vector<std::pair<std::string, GLint>> uniformCache;
  std::string log;  // info log of the last failed stage

  // Releases what it held, then compiles and links. A null vertexSource means the
  // full-screen vertex shader. Failures print one line to stderr and leave id at 0.
  bool build(const char* fragmentSource, const char* name, const char* vertexSource = nullptr);
  void release();
  void use() const;
  // Location of a uniform, asked of GL once per name and program; -1 when absent.
  GLint uniformLocation(const char* name);
};
