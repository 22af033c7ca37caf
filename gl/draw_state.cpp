/*
 * Implements the per-instance draw state: it issues the GL calls for each pass, remembers what its
 * own calls set so a repeat is skipped, and records the texture units used so endFrame can unbind
 * them. FrameScope reads the host's viewport and calls beginFrame; its destructor calls endFrame
 * and puts the viewport back when it differs.
 */
#include "gl/draw_state.h"

bool DrawState::createVertexArray() {
  // A second call keeps the existing array; the result is false only when GL gave no name.
  if (vertexArray == 0) glGenVertexArrays(1, &vertexArray);
  return vertexArray != 0;
}

void DrawState::releaseVertexArray() {
  if (vertexArray != 0) glDeleteVertexArrays(1, &vertexArray);
  vertexArray = 0;
}

void DrawState::forgetSetState() {
  // -1 matches no real unit or size, so the next set call always issues its GL call.
  activeUnit = -1;
  viewportWidth = -1;
  viewportHeight = -1;
  vertexArrayBound = false;
}

void DrawState::setActiveUnit(GLint unit) {
  if (unit == activeUnit) return;
  glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
  activeUnit = unit;
}

void DrawState::setViewport(GLint width, GLint height) {
  if (width == viewportWidth && height == viewportHeight) return;
  glViewport(0, 0, width, height);
  viewportWidth = width;
  viewportHeight = height;
}

bool DrawState::viewportSetTo(const GLint viewport[4]) const {
  return viewport[0] == 0 && viewport[1] == 0 && viewport[2] == viewportWidth &&
         viewport[3] == viewportHeight;
}

void DrawState::beginFrame(GLuint framebuffer) {
  hostFramebuffer = framebuffer;
  highestUnit = -1;
  forgetSetState();
  // One call each and no query: whatever the host left, the passes need these off.
  glDisable(GL_SCISSOR_TEST);
  glDisable(GL_BLEND);
  glDisable(GL_CULL_FACE);
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_STENCIL_TEST);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
}

void DrawState::bindTexture(GLint unit, GLuint texture, GLenum target) {
  setActiveUnit(unit);
  glBindTexture(target, texture);
  // The shift needs a unit below 32; the bit tells endFrame to clear the array binding as well.
  if (target == GL_TEXTURE_2D_ARRAY) arrayUnits |= 1u << unit;
  if (unit > highestUnit) highestUnit = unit;
}

void DrawState::bindTarget(const RenderTarget& target, GLint width, GLint height) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
  setViewport(width, height);
}

void DrawState::bindTargetInViewport(const RenderTarget& target) {
  glBindFramebuffer(GL_FRAMEBUFFER, target.fbo);
}

void DrawState::bindHost(GLint width, GLint height) {
  glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
  setViewport(width, height);
}

void DrawState::drawFullScreenTriangle() {
  // Binds the empty vertex array once per frame; the three vertices come from no buffer.
  if (!vertexArrayBound) glBindVertexArray(vertexArray);
  vertexArrayBound = true;
  glDrawArrays(GL_TRIANGLES, 0, 3);
}

void DrawState::endFrame() {
  glDisable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_ONE, GL_ZERO);
  // Walks from the highest unit used down to 0, leaving unit 0 active; the later setActiveUnit(0)
  // covers a frame that bound nothing.
  for (GLint unit = highestUnit; unit >= 0; --unit) {
    setActiveUnit(unit);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (arrayUnits & (1u << unit)) glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
  }
  arrayUnits = 0;
  setActiveUnit(0);
  highestUnit = -1;
  glUseProgram(0);
  glBindVertexArray(0);
  glBindBuffer(GL_ARRAY_BUFFER, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, hostFramebuffer);
  forgetSetState();
}

FrameScope::FrameScope(DrawState& drawState, GLuint hostFramebuffer) : state(drawState) {
  glGetIntegerv(GL_VIEWPORT, hostViewport);
  state.beginFrame(hostFramebuffer);
}

FrameScope::~FrameScope() {
  // Checked before endFrame, because endFrame forgets the remembered viewport.
  const bool viewportAsRead = state.viewportSetTo(hostViewport);
  state.endFrame();
  if (!viewportAsRead) {
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);
  }
}

GLuint boundDrawFramebuffer() {
  GLint framebuffer = 0;
  glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &framebuffer);
  return static_cast<GLuint>(framebuffer);
}
