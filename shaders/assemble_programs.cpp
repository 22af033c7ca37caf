// Build-time helper: writes every GLSL program the library can build, assembled exactly
// as the library assembles it (shader_assembly.cpp), so that glslangValidator checks the
// very text a GL context will compile (cmake/ValidateShaders.cmake). Each program becomes
// NAME.vert and NAME.frag in the folder given; the names go to standard output, one a line.
//
//   pellux_assemble_programs <folder>

#include <cstdio>
#include <fstream>
#include <string>

#include "shaders/shader_assembly.h"
#include "shaders/shader_constants.h"
#include "shaders/shader_sources.h"

namespace {

bool writeFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  out << text;
  return static_cast<bool>(out);
}

bool writeProgram(const std::string& folder, const std::string& name, const char* vertex,
                  const char* fragment, const std::string& switches = std::string()) {
  const std::string base = folder + "/" + name;
  if (!writeFile(base + ".vert", assembleStage(vertex)) ||
      !writeFile(base + ".frag", assembleStage(fragment, switches))) {
    std::fprintf(stderr, "cannot write %s.vert / .frag\n", base.c_str());
    return false;
  }
  std::printf("%s\n", name.c_str());
  return true;
}

// The snippets on their own, in tiny programs of both stages that call into them.
const char kCommonVertex[] =
    "#version 410 core\n//#include common\n"
    "void main() { gl_Position = vec4(curl2(vec2(float(gl_VertexID)), 0.0), 0.0, 1.0); }\n";
const char kCommonFragment[] =
    "#version 410 core\n//#include common\nout vec4 fragColor;\n"
    "void main() { fragColor = vec4(hsv2rgb(vec3(hash12(gl_FragCoord.xy))), "
    "fbm(gl_FragCoord.xy, 4)); }\n";
const char kGeomFragment[] =
    "#version 410 core\n//#include geom\nout vec4 fragColor;\n"
    "void main() { fragColor = vec4(toLine(gl_FragCoord.xy), toScreen(gl_FragCoord.xy)); }\n";

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  using namespace quivrant;
  bool ok = writeProgram(folder, "common_alone", kCommonVertex, kCommonFragment) &&
            writeProgram(folder, "geom_alone", shaders::kFullscreenVert, kGeomFragment) &&
            writeProgram(folder, "quivrant_copy", shaders::kFullscreenVert,
                         shaders::kQuivrantCopy);
  // The sample and mask passes per layout, the family left to its uniform; the draw pass
  // for every family and mark, the styles' combinations and all others.
  for (int mark : {kLines, kDots}) {
    ok = ok && writeProgram(folder, "quivrant_sample_mark" + std::to_string(mark),
                            shaders::kFullscreenVert, shaders::kQuivrantSample,
                            variantSwitches(-1, mark)) &&
         writeProgram(folder, "quivrant_mask_mark" + std::to_string(mark),
                      shaders::kFullscreenVert, shaders::kQuivrantMask,
                      variantSwitches(-1, mark));
  }
  for (int family : {kHorizontal, kVertical, kDiagonal, kCircles}) {
    for (int mark : {kLines, kDots, kDashes}) {
      for (bool atPixels : {false, true}) {
        const std::string name = "quivrant_main_family" + std::to_string(family) + "_mark" +
                                 std::to_string(mark) + (atPixels ? "_at_pixels" : "");
        ok = ok && writeProgram(folder, name, shaders::kFullscreenVert, shaders::kQuivrantMain,
                                variantSwitches(family, mark, atPixels));
      }
    }
  }
  return ok ? 0 : 1;
}
