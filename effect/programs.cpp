#include "effect/programs.h"

#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "effect/styles.h"
#include "shaders/shader_assembly.h"
#include "shaders/shader_sources.h"

namespace {

constexpr int kMarkCount = 3;
constexpr int kWarmSide = 3;  // textures the first draws read: as storedSide makes them

#ifdef PELLUX_BREAKDOWN
// Only in the plug-in build that pellux-bench --breakdown measures: the parts of the draw
// pass to leave out, named in PELLUX_BREAKDOWN_CUTS ("lines,slope,glow,specks"). Only these
// fixed switches can be set; other names are ignored.
std::string breakdownDefines() {
  static const char* const kCuts[][2] = {{"lines", "#define CUT_LINES\n"},
                                         {"slope", "#define CUT_SLOPE\n"},
                                         {"glow", "#define CUT_GLOW\n"},
                                         {"specks", "#define CUT_SPECKS\n"}};
  const char* named = std::getenv("PELLUX_BREAKDOWN_CUTS");
  const std::string list = std::string(",") + (named ? named : "") + ",";
  std::string defines;
  for (const auto& cut : kCuts) {
    if (list.find(std::string(",") + cut[0] + ",") != std::string::npos) defines += cut[1];
  }
  return defines;
}
#else
std::string breakdownDefines() { return std::string(); }
#endif

// A negative family leaves the family to the uGeo uniform.
bool buildVariant(ShaderProgram& program, const char* source, const char* name, int family,
                  int mark, bool inputAtPixels = false) {
  return program.build(source, name, nullptr,
                       breakdownDefines() + variantSwitches(family, mark, inputAtPixels));
}

// Both layouts of the sample and mask passes, then the draw variant of every (family,
// mark) a style uses. Rows that jump need no variant of their own: the mask pass sees the
// jump in the displacement.
bool buildPrograms(QuivrantPrograms& p) {
  using namespace quivrant;
  for (int dots = 0; dots < 2; ++dots) {
    const int mark = dots ? kDots : kLines;
    if (!buildVariant(p.sample[dots], shaders::kQuivrantSample, "quivrant_sample", -1, mark) ||
        !buildVariant(p.mask[dots], shaders::kQuivrantMask, "quivrant_mask", -1, mark)) {
      return false;
    }
  }
  for (const Style& style : kStyles) {
    for (int atPixels = 0; atPixels < 2; ++atPixels) {
      ShaderProgram& program = p.draw[atPixels][drawVariant(style.family, style.mark)];
      if (program.id == 0 && !buildVariant(program, shaders::kQuivrantMain, "quivrant_main",
                                           style.family, style.mark, atPixels == 1)) {
        return false;
      }
    }
  }
  return p.copy.build(shaders::kQuivrantCopy, "quivrant_copy");
}

void deletePrograms(QuivrantPrograms* p) {
  for (ShaderProgram& program : p->sample) program.release();
  for (ShaderProgram& program : p->mask) program.release();
  for (auto& byMark : p->draw) {
    for (ShaderProgram& program : byMark) program.release();
  }
  p->copy.release();
  delete p;
}

// The textures a frame's passes read, as a frame binds them: the input on unit 0, the
// grids on unit 1, the mask on unit 2. A null grid or mask is not bound.
struct WarmInputs {
  GLuint input = 0;
  const RenderTarget* grid = nullptr;
  const RenderTarget* mask = nullptr;
};

// One draw of `program` into `target`. The uniforms keep their defaults, with which every
// loop of the shaders runs at most once: only the compile at the first draw matters here,
// not the picture.
void warmDraw(DrawState& drawState, ShaderProgram& program, const RenderTarget& target,
              const WarmInputs& in) {
  if (program.id == 0) return;
  drawState.bindTarget(target, target.color.width, target.color.height);
  program.use();
  drawState.bindTexture(0, in.input, GL_TEXTURE_2D);
  program.setInt("uIn", 0);
  if (in.grid) {
    drawState.bindTexture(1, in.grid->color.id, GL_TEXTURE_2D_ARRAY);
    program.setInt("uGrid", 1);
  }
  if (in.mask) {
    drawState.bindTexture(2, in.mask->color.id, GL_TEXTURE_2D);
    program.setInt("uMask", 2);
  }
  drawState.drawFullScreenTriangle();
}

// A driver may compile a program's machine code at its first draw (llvmpipe does, for
// hundreds of milliseconds), and would then do it in the frame after a style or colour
// change. Every program draws once here instead, into 1x1 targets of the formats a frame
// draws with (the grids' two-layer RGBA16F texture, the mask's RGBA16UI, a host's RGBA8
// framebuffer and input), since a driver may compile per target and texture format. The
// textures read are 3x3: llvmpipe also compiles apart for textures whose sides are powers
// of two, which a frame's input seldom is and its grid and mask never are (storedSide). A
// target that cannot be made only leaves the compile to the first frame, so it fails
// nothing.
void warmPrograms(QuivrantPrograms& p, DrawState& drawState) {
  RenderTarget gridLike, maskLike, hostLike;
  GlTexture input;
  using quivrant::kGridLayers;
  gridLike.ensure(kWarmSide, kWarmSide, GL_RGBA16F, kGridLayers, GL_NEAREST, GL_CLAMP_TO_EDGE);
  maskLike.ensure(kWarmSide, kWarmSide, GL_RGBA16UI, 1, GL_NEAREST, GL_CLAMP_TO_EDGE);
  hostLike.ensure(1, 1, GL_RGBA8, 1, GL_LINEAR, GL_CLAMP_TO_EDGE);
  const std::vector<std::uint8_t> black(kWarmSide * kWarmSide * 4, 0);
  if (input.create(kWarmSide, kWarmSide, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE,
                   black.data()) &&
      gridLike.fbo != 0 && maskLike.fbo != 0 && hostLike.fbo != 0) {
    FrameScope scope(drawState, boundDrawFramebuffer());
    for (ShaderProgram& program : p.sample) {
      warmDraw(drawState, program, gridLike, WarmInputs{input.id, nullptr, nullptr});
    }
    for (ShaderProgram& program : p.mask) {
      warmDraw(drawState, program, maskLike, WarmInputs{input.id, &gridLike, nullptr});
    }
    for (auto& byMark : p.draw) {
      for (ShaderProgram& program : byMark) {
        warmDraw(drawState, program, hostLike, WarmInputs{input.id, &gridLike, &maskLike});
      }
    }
    warmDraw(drawState, p.copy, hostLike, WarmInputs{input.id, nullptr, nullptr});
  }
  input.release();
  gridLike.release();
  maskLike.release();
  hostLike.release();
}

struct SharedSet {
  void* context = nullptr;
  int users = 0;
  QuivrantPrograms* programs = nullptr;
};

// Host threads with contexts of their own may instantiate and deinstantiate at once. The
// lock guards the table only: a context is current on one thread at a time, so no two
// threads build or delete the set of one context together.
std::mutex gSetsMutex;
std::vector<SharedSet> gSets;

}  // namespace

int drawVariant(int family, int mark) { return family * kMarkCount + mark; }

int storedSide(int side) {
  const auto powerOfTwo = [](int n) { return n > 0 && (n & (n - 1)) == 0; };
  while (powerOfTwo(side)) ++side;
  return side;
}

QuivrantPrograms* acquirePrograms(void* context, DrawState& drawState) {
  if (context) {
    std::lock_guard<std::mutex> lock(gSetsMutex);
    for (SharedSet& set : gSets) {
      if (set.context != context) continue;
      ++set.users;
      return set.programs;
    }
  }
  QuivrantPrograms* made = new (std::nothrow) QuivrantPrograms();
  if (!made) return nullptr;
  if (!buildPrograms(*made)) {
    deletePrograms(made);
    return nullptr;
  }
  warmPrograms(*made, drawState);
  if (context) {
    std::lock_guard<std::mutex> lock(gSetsMutex);
    gSets.push_back(SharedSet{context, 1, made});
  }
  return made;
}

void releasePrograms(void* context, QuivrantPrograms* programs) {
  bool last = true;
  if (context) {
    std::lock_guard<std::mutex> lock(gSetsMutex);
    for (auto it = gSets.begin(); it != gSets.end(); ++it) {
      if (it->programs != programs) continue;
      last = --it->users == 0;
      if (last) gSets.erase(it);
      break;
    }
  }
  if (last) deletePrograms(programs);
}
