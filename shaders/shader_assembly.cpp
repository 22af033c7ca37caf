/*
 * Assembles a GLSL stage by putting a prelude after the source's first line: the shared constants
 * as #defines, the caller's switches, then a #line. Only after that is each include marker swapped
 * for its snippet.
 */
#include "shaders/shader_assembly.h"

#include <cstring>

#include "shaders/shader_constants.h"
#include "shaders/shader_sources.h"

namespace {

// "#define kDots 1\n..." for every constant shared with C++.
std::string constantDefines() {
  std::string lines;
// Stringizing writes each value as spelled in the X-list, so 0.001 stays "0.001" in GLSL.
#define PELLUX_DEFINE_LINE(name, value) lines += "#define " #name " " #value "\n";
  PELLUX_SHADER_INT_CONSTANTS(PELLUX_DEFINE_LINE)
  PELLUX_SHADER_FLOAT_CONSTANTS(PELLUX_DEFINE_LINE)
#undef PELLUX_DEFINE_LINE
  return lines;
}

// The snippets a source may include, in the order they are expanded.
struct Include {
  const char* marker;
  const char* text;
};
// Markers expand in this order over the whole text. A marker inside an earlier snippet is still
// replaced by a later step, but not the reverse.
const Include kIncludes[] = {
    {"//#include geom", shaders::kGeom},
    {"//#include glitch_rows", shaders::kGlitchRows},
    {"//#include marks", shaders::kMarks},
    {"//#include common", shaders::kCommon},
};

}  // namespace

std::string expandInclude(const char* source, const char* marker, const char* snippet) {
  std::string text(source);
  const std::size_t at = text.find(marker);
  if (at != std::string::npos) text.replace(at, std::strlen(marker), snippet);
  return text;
}

std::string insertAfterVersion(const char* source, const char* lines) {
  std::string text(source);
  std::size_t lineEnd = text.find('\n');
  // Without a newline one is appended, so the prelude still starts on its own line.
  if (lineEnd == std::string::npos) {
    lineEnd = text.size();
    text += '\n';
  }
  text.insert(lineEnd + 1, lines);
  return text;
}

std::string variantSwitches(int family, int mark, bool inputAtPixels) {
  std::string lines;
  // Family -1, as the sample and mask passes use, writes no LINE_FAMILY.
  if (family >= 0) lines += "#define LINE_FAMILY " + std::to_string(family) + "\n";
  lines += "#define LINE_MARK " + std::to_string(mark) + "\n";
  if (inputAtPixels) lines += "#define INPUT_AT_PIXELS\n";
  return lines;
}

std::string assembleStage(const char* source, const std::string& switches) {
  const std::string prelude = constantDefines() + switches + "#line 2\n";
  std::string text = insertAfterVersion(source, prelude.c_str());
  for (const Include& include : kIncludes) {
    text = expandInclude(text.c_str(), include.marker, include.text);
  }
  return text;
}
