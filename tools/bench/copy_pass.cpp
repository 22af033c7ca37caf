// The benchmark's own GL: the passthrough copy that every frame cost is compared with.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include "bench.h"

namespace bench {

namespace {

// One triangle drawn without vertex buffers: IDs 0, 1 and 2 give p = (0,0), (2,0) and (0,2), whose
// clip positions cover the whole [-1,1] square, with vUV running from 0 to 1 over the visible
// part.
const char* const kVertexSource = R"(#version 410 core
out vec2 vUV;
void main() {
  vec2 p = vec2((gl_VertexID & 1) != 0 ? 2.0 : 0.0, (gl_VertexID & 2) != 0 ? 2.0 : 0.0);
  vUV = p;
  gl_Position = vec4(2.0 * p - 1.0, 0.0, 1.0);
}
)";

// uMaxUV shrinks the 0..1 coordinates to the part of the texture that holds the picture.
const char* const kFragmentSource = R"(#version 410 core
in vec2 vUV;
uniform sampler2D uIn;
uniform vec2 uMaxUV;
out vec4 fragColor;
void main() { fragColor = texture(uIn, vUV * uMaxUV); }
)";

// Returns 0 on failure, having deleted the shader and put its info log (at most 1024 bytes) in
// `error`.
GLuint compile(GLenum stage, const char* source, std::string& error) {
  const GLuint shader = glCreateShader(stage);
  glShaderSource(shader, 1, &source, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok != GL_TRUE) {
    char log[1024] = {};
    glGetShaderInfoLog(shader, sizeof log, nullptr, log);
    error = std::string("copy pass shader: ") + log;
    glDeleteShader(shader);
    return 0;
  }
  return shader;
}

}  // namespace

bool CopyPass::create(std::string& error) {
  // Releases first, so calling create again does not leak the earlier program and vertex array.
  release();
  const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexSource, error);
  const GLuint fragment = vertex ? compile(GL_FRAGMENT_SHADER, kFragmentSource, error) : 0;
  if (!fragment) {
    if (vertex) glDeleteShader(vertex);
    return false;
  }
  program = glCreateProgram();
  glAttachShader(program, vertex);
  glAttachShader(program, fragment);
  glLinkProgram(program);
  // The linked program keeps the attached shaders, so they can be deleted here on both paths.
  glDeleteShader(vertex);
  glDeleteShader(fragment);
  GLint linked = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &linked);
  if (linked != GL_TRUE) {
    error = "copy pass: link failed";
    release();
    return false;
  }
  glUseProgram(program);
  // The sampler unit is fixed once here; glUniform1i acts on the program in use, hence the bind
  // around it.
  glUniform1i(glGetUniformLocation(program, "uIn"), 0);
  glUseProgram(0);
  maxUvLocation = glGetUniformLocation(program, "uMaxUV");
  GLuint array = 0;
  // The vertex array stays empty, but a core-profile context needs one bound for glDrawArrays.
  glGenVertexArrays(1, &array);
  vertexArray = array;
  return true;
}

void CopyPass::draw(const host::Texture& input, const host::Framebuffer& target) const {
  target.bind();
  glUseProgram(program);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, input.id);
  // Used part over allocated size: a 640x360 picture in a 1024x512 texture gives (0.625, 0.703).
  glUniform2f(maxUvLocation,
              static_cast<float>(input.width) / static_cast<float>(input.allocatedWidth),
              static_cast<float>(input.height) / static_cast<float>(input.allocatedHeight));
  glBindVertexArray(vertexArray);
  glDrawArrays(GL_TRIANGLES, 0, 3);
  // Unbinds afterwards so no bindings are left for the caller.
  glBindVertexArray(0);
  glBindTexture(GL_TEXTURE_2D, 0);
  glUseProgram(0);
}

void CopyPass::release() {
  // Resets every field to its default afterwards, so a second release, or a release before create,
  // deletes nothing.
  if (program) glDeleteProgram(program);
  if (vertexArray) {
    const GLuint array = vertexArray;
    glDeleteVertexArrays(1, &array);
  }
  *this = CopyPass{};
}

std::string rendererDescription() {
  const auto text = [](GLenum name) {
    const GLubyte* value = glGetString(name);
    // "?" stands in when glGetString returns null.
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string("?");
  };
  return text(GL_RENDERER) + ", OpenGL " + text(GL_VERSION);
}

}  // namespace bench
