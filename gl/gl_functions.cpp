/*
 * Fills the process-wide table gGl under one mutex by resolving every listed entry point by name,
 * and records whether the last load found them all. Any missing names are joined into a single
 * reported failure. Tests can swap the two lookup routes, which also resets the status so the next
 * load resolves again.
 */
#include "gl/gl_functions.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "gl/failure_log.h"

GlFunctions gGl;

namespace {

std::mutex gLoadMutex;
std::atomic<GlLoadStatus> gLoaderStatus{GlLoadStatus::NotLoaded};
GlResolverRoutes gRoutes = platformGlResolverRoutes();

// Context resolvers answer small integers or all-ones for names they do not know on
// some drivers; none of those is a usable address.
bool isUsableAddress(void* p) {
  const auto v = reinterpret_cast<std::uintptr_t>(p);
  return v > 3 && v != ~std::uintptr_t{0};
}

template <typename Slot>
void storeSlot(Slot& slot, void* address, const char* name, std::string& missing) {
  slot = reinterpret_cast<Slot>(address);
  if (address != nullptr) return;
  // Missing names build a comma-separated list such as "glGenSamplers, glIsSampler". The slot has
  // already been given null, so a reload never leaves a stale address in it.
  missing += missing.empty() ? "" : ", ";
  missing += name;
}

}  // namespace

void* resolveGlFunction(const char* name) {
  void* p = gRoutes.contextProcAddress ? gRoutes.contextProcAddress(name) : nullptr;
  if (isUsableAddress(p)) return p;
  return gRoutes.librarySymbol ? gRoutes.librarySymbol(name) : nullptr;
}

GlLoadStatus loadGlFunctions() {
  std::lock_guard<std::mutex> lock(gLoadMutex);
  // A complete table is never rewritten. An incomplete one is resolved in full again, so entry
  // points that become available later are picked up.
  if (gLoaderStatus == GlLoadStatus::Complete) return GlLoadStatus::Complete;
  std::string missing;
#define PELLUX_GL_LOAD(ret, name, params) \
  storeSlot(gGl.name, resolveGlFunction(#name), #name, missing);
  PELLUX_GL_FUNCTIONS(PELLUX_GL_LOAD)
#undef PELLUX_GL_LOAD
  gLoaderStatus = missing.empty() ? GlLoadStatus::Complete : GlLoadStatus::MissingEntryPoints;
  if (!missing.empty()) {
    reportFailure("the OpenGL context lacks entry points the plug-in needs (OpenGL 4.1 core): " +
                  missing);
  }
  return gLoaderStatus;
}

GlLoadStatus glLoaderStatus() { return gLoaderStatus; }

void setGlResolverRoutesForTesting(const GlResolverRoutes* routes) {
  std::lock_guard<std::mutex> lock(gLoadMutex);
  gRoutes = routes ? *routes : platformGlResolverRoutes();
  gLoaderStatus = GlLoadStatus::NotLoaded;
}
