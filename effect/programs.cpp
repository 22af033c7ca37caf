#include "effect/programs.h"

#include <atomic>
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

enum class Pass { Copy, Sample, Mask, Draw };
enum class Readiness { Unbuilt, Warm, Broken };

// One program of the set: how it is built, what its first draw reads and writes, and how
// far it is. A family of -1 leaves the family to the uGeo uniform.
struct ProgramSlot {
  ShaderProgram* program = nullptr;
  Pass pass = Pass::Copy;
  int family = -1;
  int mark = 0;
  bool inputAtPixels = false;
  Readiness readiness = Readiness::Unbuilt;
};

// sample and mask per layout, copy, and at most one draw program per style and input
// placement.
constexpr int kMostSlots = 5 + 2 * quivrant::kStyleCount;

// The 1x1 and 3x3 stand-ins for what a frame's passes read and write, made by a call's
// first warm-up draw and released before the call returns.
struct WarmTargets {
  RenderTarget gridLike, maskLike, hostLike;
  GlTexture input;
  bool made = false;
  bool usable = false;
};

}  // namespace

struct ProgramSet {
  void* context = nullptr;
  int users = 0;
  bool orphaned = false;  // its context is gone: its GL names went with it
  ContextMark mark;
  QuivrantPrograms programs;
  ProgramSlot slots[kMostSlots];
  int slotCount = 0;
  int settledCount = 0;  // programs warm or broken
};

namespace {

// Every program a style may draw with, the copy first, then both layouts of the sample
// and mask passes, then the draw variant of every (family, mark) a style uses. Rows that
// jump need no variant of their own: the mask pass sees the jump in the displacement.
void listSlots(ProgramSet& set) {
  using namespace quivrant;
  QuivrantPrograms& p = set.programs;
  auto add = [&set](ShaderProgram& program, Pass pass, int family, int mark, bool atPixels) {
    for (int k = 0; k < set.slotCount; ++k) {
      if (set.slots[k].program == &program) return;
    }
    set.slots[set.slotCount++] = ProgramSlot{&program, pass, family, mark, atPixels,
                                             Readiness::Unbuilt};
  };
  add(p.copy, Pass::Copy, -1, 0, false);
  for (int dots = 1; dots >= 0; --dots) {
    add(p.sample[dots], Pass::Sample, -1, dots ? kDots : kLines, false);
    add(p.mask[dots], Pass::Mask, -1, dots ? kDots : kLines, false);
  }
  for (int atPixels = 1; atPixels >= 0; --atPixels) {
    for (const Style& style : kStyles) {
      add(p.draw[atPixels][drawVariant(style.family, style.mark)], Pass::Draw, style.family,
          style.mark, atPixels == 1);
    }
  }
}

const char* sourceOf(Pass pass) {
  switch (pass) {
    case Pass::Copy: return shaders::kQuivrantCopy;
    case Pass::Sample: return shaders::kQuivrantSample;
    case Pass::Mask: return shaders::kQuivrantMask;
    case Pass::Draw: return shaders::kQuivrantMain;
  }
  return shaders::kQuivrantCopy;
}

const char* nameOf(Pass pass) {
  switch (pass) {
    case Pass::Copy: return "quivrant_copy";
    case Pass::Sample: return "quivrant_sample";
    case Pass::Mask: return "quivrant_mask";
    case Pass::Draw: return "quivrant_main";
  }
  return "quivrant";
}

bool buildSlot(const ProgramSlot& slot) {
  if (slot.pass == Pass::Copy) return slot.program->build(sourceOf(slot.pass), nameOf(slot.pass));
  return slot.program->build(
      sourceOf(slot.pass), nameOf(slot.pass), nullptr,
      breakdownDefines() + variantSwitches(slot.family, slot.mark, slot.inputAtPixels));
}

// The targets and textures of the first draws, in the formats a frame draws with (the
// grids' two-layer RGBA16F texture, the mask's RGBA16UI, a host's RGBA8 framebuffer and
// input), since a driver may compile per target and texture format. The textures read are
// 3x3: llvmpipe also compiles apart for textures whose sides are powers of two, which a
// frame's input seldom is and its grid and mask never are (storedSide).
void makeWarmTargets(WarmTargets& w) {
  using quivrant::kGridLayers;
  w.made = true;
  w.gridLike.ensure(kWarmSide, kWarmSide, GL_RGBA16F, kGridLayers, GL_NEAREST,
                    GL_CLAMP_TO_EDGE);
  w.maskLike.ensure(kWarmSide, kWarmSide, GL_RGBA16UI, 1, GL_NEAREST, GL_CLAMP_TO_EDGE);
  w.hostLike.ensure(1, 1, GL_RGBA8, 1, GL_LINEAR, GL_CLAMP_TO_EDGE);
  const std::uint8_t black[kWarmSide * kWarmSide * 4] = {};
  w.usable = w.input.create(kWarmSide, kWarmSide, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE, black) &&
             w.gridLike.fbo != 0 && w.maskLike.fbo != 0 && w.hostLike.fbo != 0;
}

void releaseWarmTargets(WarmTargets& w) {
  w.input.release();
  w.gridLike.release();
  w.maskLike.release();
  w.hostLike.release();
  w = WarmTargets{};
}

// One draw of the slot's program into the stand-in of its pass's target, reading what that
// pass reads: the input on unit 0, the grids on unit 1, the mask on unit 2, as a frame
// binds them. The uniforms keep their defaults, with which every loop of the shaders runs
// at most once: only the compile at the first draw matters here, not the picture. Without
// usable stand-ins the compile is only left to the first frame that draws the program.
void warmDraw(const ProgramSlot& slot, WarmTargets& w, DrawState& drawState) {
  if (!w.made) makeWarmTargets(w);
  if (!w.usable) return;
  const RenderTarget& target = slot.pass == Pass::Sample ? w.gridLike
                               : slot.pass == Pass::Mask ? w.maskLike
                                                         : w.hostLike;
  ShaderProgram& program = *slot.program;
  drawState.bindTarget(target, target.color.width, target.color.height);
  program.use();
  drawState.bindTexture(0, w.input.id, GL_TEXTURE_2D);
  program.setInt("uIn", 0);
  if (slot.pass == Pass::Mask || slot.pass == Pass::Draw) {
    drawState.bindTexture(1, w.gridLike.color.id, GL_TEXTURE_2D_ARRAY);
    program.setInt("uGrid", 1);
  }
  if (slot.pass == Pass::Draw) {
    drawState.bindTexture(2, w.maskLike.color.id, GL_TEXTURE_2D);
    program.setInt("uMask", 2);
  }
  drawState.drawFullScreenTriangle();
}

// Builds and first-draws one program.
bool warmSlot(ProgramSet& set, ProgramSlot& slot, WarmTargets& w, DrawState& drawState) {
  if (slot.readiness != Readiness::Unbuilt) return slot.readiness == Readiness::Warm;
  if (slot.program->id == 0 && !buildSlot(slot)) {
    slot.readiness = Readiness::Broken;
  } else {
    warmDraw(slot, w, drawState);
    slot.readiness = Readiness::Warm;
  }
  ++set.settledCount;
  return slot.readiness == Readiness::Warm;
}

ProgramSlot* slotOf(ProgramSet& set, const ShaderProgram* program) {
  for (int k = 0; k < set.slotCount; ++k) {
    if (set.slots[k].program == program) return &set.slots[k];
  }
  return nullptr;
}

void deleteSet(ProgramSet* set, bool releaseGl) {
  if (releaseGl) {
    for (int k = 0; k < set->slotCount; ++k) set->slots[k].program->release();
    set->mark.release();
  }
  delete set;
}

// The mark, then the copy program built and drawn once: every frame can show the input
// from the first on.
ProgramSet* makeSet(void* context, DrawState& drawState) {
  static std::atomic<int> serial{0};
  ProgramSet* set = new (std::nothrow) ProgramSet();
  if (!set) return nullptr;
  set->context = context;
  set->users = 1;
  listSlots(*set);
  // A stamp no host gives a sampler's largest level of detail: 1000 is the default.
  const float stamp = 65536.0f + static_cast<float>(serial.fetch_add(1) % 4096) * 0.25f;
  bool copyWarm = false;
  if (set->mark.make(stamp)) {
    FrameScope scope(drawState, boundDrawFramebuffer());
    WarmTargets w;
    copyWarm = warmSlot(*set, set->slots[0], w, drawState);
    releaseWarmTargets(w);
  }
  if (!copyWarm) {
    deleteSet(set, true);
    return nullptr;
  }
  return set;
}

// Host threads with contexts of their own may instantiate and deinstantiate at once. The
// lock guards the table and the user counts only: a context is current on one thread at a
// time, so no two threads touch the programs of one set together.
std::mutex gSetsMutex;
std::vector<ProgramSet*> gSets;

}  // namespace

int drawVariant(int family, int mark) { return family * kMarkCount + mark; }

int storedSide(int side) {
  const auto powerOfTwo = [](int n) { return n > 0 && (n & (n - 1)) == 0; };
  while (powerOfTwo(side)) ++side;
  return side;
}

QuivrantPrograms& programsOf(ProgramSet& set) { return set.programs; }

ProgramSet* acquirePrograms(void* context, DrawState& drawState) {
  if (!context) return makeSet(nullptr, drawState);
  std::lock_guard<std::mutex> lock(gSetsMutex);
  for (auto it = gSets.begin(); it != gSets.end(); ++it) {
    ProgramSet* set = *it;
    if (set->context != context) continue;
    if (set->mark.presentInCurrentContext()) {
      ++set->users;
      return set;
    }
    // The handle now names a new context: the old set's names died with the old one.
    gSets.erase(it);
    set->orphaned = true;
    if (set->users == 0) deleteSet(set, false);
    break;
  }
  ProgramSet* made = makeSet(context, drawState);
  if (made) gSets.push_back(made);
  return made;
}

void releasePrograms(ProgramSet* set) {
  if (!set) return;
  if (!set->context) {
    deleteSet(set, true);
    return;
  }
  std::lock_guard<std::mutex> lock(gSetsMutex);
  if (--set->users == 0 && set->orphaned) deleteSet(set, false);
}

bool prepareNeeds(ProgramSet& set, const FrameNeeds& needs, bool everyOne, DrawState& drawState,
                  int& warmed) {
  WarmTargets w;
  bool ready = true;
  for (ShaderProgram* program : needs.programs) {
    ProgramSlot* slot = slotOf(set, program);
    if (slot && slot->readiness == Readiness::Warm) continue;
    ready = slot && slot->readiness == Readiness::Unbuilt && (warmed == 0 || everyOne);
    if (!ready) break;
    ++warmed;
    ready = warmSlot(set, *slot, w, drawState);
    if (!ready) break;
  }
  releaseWarmTargets(w);
  return ready;
}

void warmOneMore(ProgramSet& set, bool inputAtPixels, DrawState& drawState) {
  if (set.settledCount == set.slotCount) return;
  ProgramSlot* next = nullptr;
  for (int k = 0; k < set.slotCount && !next; ++k) {
    ProgramSlot& slot = set.slots[k];
    const bool sameInput = slot.pass != Pass::Draw || slot.inputAtPixels == inputAtPixels;
    if (slot.readiness == Readiness::Unbuilt && sameInput) next = &slot;
  }
  for (int k = 0; k < set.slotCount && !next; ++k) {
    if (set.slots[k].readiness == Readiness::Unbuilt) next = &set.slots[k];
  }
  if (!next) return;
  WarmTargets w;
  warmSlot(set, *next, w, drawState);
  releaseWarmTargets(w);
}
