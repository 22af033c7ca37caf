#pragma once
// Per-instance draw state: the empty vertex array a core profile needs for any draw, the
// host's framebuffer for the current frame, and the texture units a frame used, so the
// frame can end with everything it touched back at fixed defaults. All of the plug-in's
// GL state handling at frame end lives in endFrame().

#include <cstdint>

#include "gl/gl_api.h"
#include "gl/render_target.h"

struct DrawState {
  GLuint vertexArray = 0;
  GLuint hostFramebuffer = 0;
  GLint highestUnit = -1;      // highest unit bound through bindTexture this frame
  std::uint32_t arrayUnits = 0;  // bit n: unit n got a GL_TEXTURE_2D_ARRAY binding

  bool createVertexArray();
  void releaseVertexArray();

  void beginFrame(GLuint framebuffer);
  // Binds `texture` to `target` on unit `unit` (0..31); that unit stays active.
  void bindTexture(GLint unit, GLuint texture, GLenum target);
  // Binds the target's framebuffer with a viewport of its size (0 x 0 when it is empty).
  void bindTarget(const RenderTarget& target);
  void bindHost(GLint width, GLint height);
  void drawFullScreenTriangle();
  // Blending off (add, one/zero), the used units unbound, unit 0 active, no program, no
  // vertex array, no array buffer, the host's framebuffer bound.
  void endFrame();
};
