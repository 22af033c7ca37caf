#pragma once
// The effect's shader programs, one set per GL context: the instances on one context share
// it, counted by reference, and the last one released deletes it. Every program is built
// and drawn once when the set is made, so no frame builds or first-draws a program.

#include "gl/draw_state.h"
#include "gl/shader_program.h"

struct QuivrantPrograms {
  ShaderProgram sample[2];  // by layout: [1] dots
  ShaderProgram mask[2];    // by layout: [1] dots
  // By [input at pixels] (1: the input's used area has the output's size) and family * 3
  // + mark; only the styles' combinations are built.
  ShaderProgram draw[2][4 * 3];
  ShaderProgram copy;
};

int drawVariant(int family, int mark);

// The side a grid or mask texture is stored with, for a grid `side` samples long: the
// same, or a little more where `side` is a power of two, so no stored side ever is one.
// llvmpipe compiles a shader again for textures that differ from those of its first draw
// in whether their sides are powers of two; the first draws read 3x3 textures, and a grid
// of 128 lines would otherwise cost a compile in the frame that first makes it. The passes
// draw and read only the grid's own size of the texture.
int storedSide(int side);

// The set of the context current on this thread (`context`, from currentGlContext), made
// when it has none yet; null when a program does not build. A null context shares nothing:
// the caller gets a set of its own. `drawState` is the caller's, for the first draws.
QuivrantPrograms* acquirePrograms(void* context, DrawState& drawState);
// Gives back a set acquirePrograms answered for `context`, with that context current.
void releasePrograms(void* context, QuivrantPrograms* programs);
