#pragma once
// How a GLSL file of this folder becomes the text a GL compiler gets. The library builds
// every program through it (gl/shader_program.cpp) and the build checks every program
// with glslangValidator through it (assemble_programs.cpp), so both see the same text.

#include <string>

// One stage as it is compiled: the source's first line (its #version line), then the
// constants of shader_constants.h as #defines, then `switches`, then a #line that gives
// the source's own lines their own numbers again in a compile log; every include marker
// ("//#include geom", "//#include glitch_rows", "//#include common") replaced by its file.
std::string assembleStage(const char* source, const std::string& switches = std::string());

// The preprocessor switches that pick one variant of the effect's passes:
// "#define LINE_FAMILY 2\n#define LINE_MARK 1\n". A negative family
// leaves the family to the uGeo uniform; `inputAtPixels` adds "#define INPUT_AT_PIXELS\n"
// (the draw pass for an input whose used area has the output's size).
std::string variantSwitches(int family, int mark, bool inputAtPixels = false);

// `source` with the first occurrence of `marker` replaced by `snippet`; later occurrences
// stay as they are (GLSL line comments).
std::string expandInclude(const char* source, const char* marker, const char* snippet);

// `source` with `lines` inserted right after its first line (the #version line).
std::string insertAfterVersion(const char* source, const char* lines);
