#pragma once
// Per-instance draw state and the frame bracket: the empty vertex array a core profile
// needs for any draw, the host's framebuffer for the current frame, and the texture units
// a frame used.
//
// Everything the plug-in's GL work may touch in the host's context, and what each is
// left at. This table and the code below it are the one place where that is decided.
//
//   state                               on frame entry             on every way out
//   ---------------------------------   ------------------------   ------------------------
//   viewport                            read once (the only query) put back as read
//   scissor, blend, cull, depth and     disabled: hosts leave      disabled
//     stencil tests                       them on
//   colour write mask                   all four channels on       all four channels on
//   blend equation and function         not used                   add; one, zero
//   active texture unit                 set by a bind to another   unit 0
//                                         unit
//   2D (and 2D array) textures          bound per pass             0 on every unit used
//   program                             set per pass               0
//   vertex array                        set at the frame's first   0
//                                         draw
//   array buffer                        not used                   0
//   framebuffer (draw and read)         grid or host, per pass     the host's
//
// Grid creation (RenderTarget::ensure, only when the grid size changes) puts back the
// unit-0 texture binding, active unit, unpack alignment and framebuffer binding it
// changes, so it is safe outside a frame as well. Sampler objects, pixel-store state other
// than that, sRGB, multisample, polygon mode and offset, the clear and blend colours, and
// the depth and stencil functions are never touched.
//
// Within a frame the draw state remembers what it set (active unit, viewport, vertex
// array) and skips a call that would set the same again: a frame's GL calls are few and
// counted. Only its own calls change these between beginFrame and endFrame; both forget
// them, so nothing is assumed of the host's state. For the same reason a frame whose
// last pass set the host's own viewport (at the origin, the usual case) does not set it
// again on the way out.
//
// Warming the programs at instantiation (one draw of each into a 1x1 target) is bracketed
// the same way, by a FrameScope around the framebuffer bound for drawing at the time
// (boundDrawFramebuffer, read once then): the host sees the same exit state as after a
// frame.

#include <cstdint>

#include "gl/gl_api.h"
#include "gl/render_target.h"

struct DrawState {
  GLuint vertexArray = 0;
  GLuint hostFramebuffer = 0;
  GLint highestUnit = -1;      // highest unit bound through bindTexture this frame
  std::uint32_t arrayUnits = 0;  // bit n: unit n got a GL_TEXTURE_2D_ARRAY binding
  // What this frame's calls set so far: -1 (and false) for not yet, or not known.
  GLint activeUnit = -1;
  GLint viewportWidth = -1;
  GLint viewportHeight = -1;
  bool vertexArrayBound = false;

  bool createVertexArray();
  void releaseVertexArray();

  // Records the host's framebuffer and sets the entry state of the table above.
  void beginFrame(GLuint framebuffer);
  // Binds `texture` to `target` on unit `unit` (0..31); that unit stays active.
  void bindTexture(GLint unit, GLuint texture, GLenum target);
  // Binds the target's framebuffer with a viewport of width x height at the origin: the
  // part of its texture that a pass draws, all of it or less.
  void bindTarget(const RenderTarget& target, GLint width, GLint height);
  // Binds the target's framebuffer and keeps the viewport the frame's last pass set, for a
  // pass that places its work by gl_FragCoord alone (not by vUV) into the texels of the
  // target that lie within that viewport: drawing is limited to the target's texture, and
  // the viewport call is saved.
  void bindTargetInViewport(const RenderTarget& target);
  void bindHost(GLint width, GLint height);
  void drawFullScreenTriangle();
  // The exit state of the table above, but the viewport.
  void endFrame();
  // Whether this frame's calls last set the viewport {x, y, width, height}.
  bool viewportSetTo(const GLint viewport[4]) const;

 private:
  void setActiveUnit(GLint unit);
  void setViewport(GLint width, GLint height);
  void forgetSetState();
};

// The framebuffer bound for drawing: the host's, for GL work outside a frame.
GLuint boundDrawFramebuffer();

// One frame as a scope: construction reads the host's viewport and begins the frame; the
// destructor ends it and puts the viewport back, however the scope is left.
class FrameScope {
 public:
  FrameScope(DrawState& state, GLuint hostFramebuffer);
  ~FrameScope();
  FrameScope(const FrameScope&) = delete;
  FrameScope& operator=(const FrameScope&) = delete;

 private:
  DrawState& state;
  GLint hostViewport[4] = {0, 0, 0, 0};
};
