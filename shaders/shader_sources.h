#pragma once

// GLSL texts compiled into the library from the files beside this header.
namespace shaders {

extern const char kFullscreenVert[];   // fullscreen.vert: one triangle from gl_VertexID
extern const char kCommon[];           // common.glsl: hash, noise, colour and alpha helpers
extern const char kGeom[];             // geom.glsl: screen <-> line-space mappings
extern const char kGlitchRows[];       // glitch_rows.glsl: which rows jump, and how far
extern const char kMarks[];            // marks.glsl: a mark's radius and its glow's spread
extern const char kQuivrantSample[];   // quivrant_sample.frag: per-line-sample pass
extern const char kQuivrantMask[];     // quivrant_mask.frag: which lines can reach each slot
extern const char kQuivrantMain[];     // quivrant_main.frag: per-pixel draw pass
extern const char kQuivrantCopy[];     // quivrant_copy.frag: the input unchanged

}  // namespace shaders
