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

// The stand-ins for the grids and the mask that a frame's passes write and read, made by a
// call's first warm-up draw and released before the call returns, and the host's own input
// and framebuffer of the frame.
struct WarmTargets {
  RenderTarget gridLike, maskLike;
  bool made = false;
  bool usable = false;
  GLuint input = 0;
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

// The grids' two-layer RGBA16F texture and the mask's RGBA16UI, since a driver may compile
// per target and texture format. They are 3x3: llvmpipe also compiles apart for textures
// whose sides are powers of two, which a frame's grid and mask never are (storedSide).
void makeWarmTargets(WarmTargets& w) {
  using quivrant::kGridLayers;
  w.made = true;
  w.gridLike.ensure(kWarmSide, kWarmSide, GL_RGBA16F, kGridLayers, GL_NEAREST,
                    GL_CLAMP_TO_EDGE);
  w.maskLike.ensure(kWarmSide, kWarmSide, GL_RGBA16UI, 1, GL_NEAREST, GL_CLAMP_TO_EDGE);
  w.usable = w.gridLike.fbo != 0 && w.maskLike.fbo != 0;
}

void releaseWarmTargets(WarmTargets& w) {
  w.gridLike.release();
  w.maskLike.release();
  w = WarmTargets{};
}

// One draw of the slot's program, reading what its pass reads: the frame's own input on
// unit 0 (llvmpipe compiles per texture format, sampling, and whether a side is a power
// of two, all of which are the host's to choose), the grids on unit 1, the mask on unit 2,
// as a frame binds them. The sample and mask passes draw into stand-ins of their targets,
// the draw pass into one pixel of the host's framebuffer, which the frame's last pass then
// covers. The uniforms keep their defaults, with which every loop of the shaders runs at
// most once: only the compile at the first draw matters here, not the picture.
void warmDraw(const ProgramSlot& slot, WarmTargets& w, DrawState& drawState) {
  if (!w.made) makeWarmTargets(w);
  if (!w.usable) return;
  if (slot.pass == Pass::Sample || slot.pass == Pass::Mask) {
    const RenderTarget& target = slot.pass == Pass::Sample ? w.gridLike : w.maskLike;
    drawState.bindTarget(target, target.color.width, target.color.height);
  } else {
    drawState.bindHost(1, 1);
  }
  ShaderProgram& program = *slot.program;
  program.use();
  drawState.bindTexture(0, w.input, GL_TEXTURE_2D);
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

// The mark, then the copy program built: every frame can show the input, and the first
// that does is the copy's first draw.
ProgramSet* makeSet(void* context) {
  static std::atomic<int> serial{0};
  ProgramSet* set = new (std::nothrow) ProgramSet();
  if (!set) return nullptr;
  set->context = context;
  set->users = 1;
  listSlots(*set);
  // A stamp no host gives a sampler's largest level of detail: 1000 is the default.
  const float stamp = 65536.0f + static_cast<float>(serial.fetch_add(1) % 4096) * 0.25f;
  if (!set->mark.make(stamp) || !buildSlot(set->slots[0])) {
    deleteSet(set, true);
    return nullptr;
  }
  return set;
}

// Host threads with contexts of their own may instantiate and deinstantiate at once. The
// lock guards the table and the user counts only: a context is current on one thread at a
// time, so no two threads touch the programs of one set together.
std::mutex gSetsMutex;
// The sets' memory goes when the library is unloaded; their GL names go with their
// contexts, which may no longer exist by then.
struct SetTable {
  std::vector<ProgramSet*> sets;
  ~SetTable() {
    for (ProgramSet* set : sets) delete set;
  }
};
SetTable gTable;

}  // namespace

int drawVariant(int family, int mark) { return family * kMarkCount + mark; }

int storedSide(int side) {
  const auto powerOfTwo = [](int n) { return n > 0 && (n & (n - 1)) == 0; };
  while (powerOfTwo(side)) ++side;
  return side;
}

QuivrantPrograms& programsOf(ProgramSet& set) { return set.programs; }

ProgramSet* acquirePrograms(void* context) {
  if (!context) return makeSet(nullptr);
  std::lock_guard<std::mutex> lock(gSetsMutex);
  std::vector<ProgramSet*>& sets = gTable.sets;
  for (auto it = sets.begin(); it != sets.end(); ++it) {
    ProgramSet* set = *it;
    if (set->context != context) continue;
    if (set->mark.presentInCurrentContext()) {
      ++set->users;
      return set;
    }
    // The handle now names a new context: the old set's names died with the old one.
    sets.erase(it);
    set->orphaned = true;
    if (set->users == 0) deleteSet(set, false);
    break;
  }
  ProgramSet* made = makeSet(context);
  if (made) sets.push_back(made);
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

void noteCopyDrawn(ProgramSet& set, int& warmed) {
  ProgramSlot& copy = set.slots[0];
  if (copy.readiness != Readiness::Unbuilt) return;
  copy.readiness = Readiness::Warm;
  ++set.settledCount;
  ++warmed;
}

bool copyWarm(const ProgramSet& set) { return set.slots[0].readiness == Readiness::Warm; }

bool prepareNeeds(ProgramSet& set, const FrameNeeds& needs, bool everyOne, DrawState& drawState,
                  int& warmed) {
  WarmTargets w;
  w.input = needs.input;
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

void warmOneMore(ProgramSet& set, const FrameNeeds& frame, bool inputAtPixels,
                 DrawState& drawState) {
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
  w.input = frame.input;
  warmSlot(set, *next, w, drawState);
  releaseWarmTargets(w);
}
