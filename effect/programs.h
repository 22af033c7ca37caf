#pragma once
// The effect's shader programs, one set per GL context, kept for as long as the context
// lives: the instances on a context share it, and an instance made after the last one went
// finds it ready. A driver may compile a program's machine code at its first draw
// (llvmpipe does, for about as long as a whole frame takes), so no call makes or first
// draws more than one program unless the host asks for reproducible frames: the set is
// made with the copy program alone, each other program is built and drawn once (warmed)
// when a frame first needs it or when a frame has one to spare, with that frame's own
// input and framebuffer, and a frame whose programs are not all warm yet shows its input
// instead.

#include "gl/draw_state.h"
#include "gl/render_target.h"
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

// The programs of one context, what is warm of them, and the mark that tells the context.
struct ProgramSet;

// The set of the context current on this thread (`context`, from currentGlContext): the
// one it has, or a new one with the copy program built; null when that does not build. A
// null context shares nothing: the caller gets a set of its own.
ProgramSet* acquirePrograms(void* context);
// Gives back a set acquirePrograms answered, with its context current. The set stays with
// its context; one of its own (null context) is deleted.
void releasePrograms(ProgramSet* set);
QuivrantPrograms& programsOf(ProgramSet& set);

// The programs one frame draws with (its sample, mask and draw passes), and the host's
// input texture it reads.
struct FrameNeeds {
  ShaderProgram* programs[3];
  GLuint input;
};

// Within a frame, before its passes: warms what `needs` names and is not warm yet, all of
// it when `everyOne`, else while `warmed` (the programs this frame warmed so far, counted
// on) is 0. True when everything it names is warm; false also when one of them does not
// build.
bool prepareNeeds(ProgramSet& set, const FrameNeeds& needs, bool everyOne, DrawState& drawState,
                  int& warmed);
// Whether the copy program has drawn; a frame about to draw it for the first time notes so,
// as a program it warmed.
bool copyWarm(const ProgramSet& set);
void noteCopyDrawn(ProgramSet& set, int& warmed);
// Within a frame that warmed nothing, before its passes: warms one more program of the set,
// those of the frame's `inputAtPixels` first, with the frame's input; nothing once all are
// warm.
void warmOneMore(ProgramSet& set, const FrameNeeds& frame, bool inputAtPixels,
                 DrawState& drawState);
