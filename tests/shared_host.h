#pragma once
// One headless GL context and one loaded plug-in file for a whole test process, as a real
// host keeps them. Suites open it on first use and read `error` when it is not ready.
#include <string>

#include "host/host.h"

namespace testhost {

struct SharedHost {
  host::GlContext gl;
  host::PluginLibrary lib;
  bool tried = false;
  bool ready = false;
  std::string error;
};

// Creates the context, then loads the plug-in; only the first call does any work.
inline SharedHost& open(SharedHost& shared, const char* pluginPath) {
  if (shared.tried) return shared;
  shared.tried = true;
  std::string error;
  if (!shared.gl.create(error)) {
    shared.error = "no OpenGL 4.1 core context: " + error;
  } else if (!shared.lib.load(pluginPath, error)) {
    shared.error = error;
  } else {
    shared.ready = true;
  }
  return shared;
}

// Closes down as a host does when it quits: deinitialise, unload, then drop the context.
inline void close(SharedHost& shared) {
  if (shared.lib.plugMain) shared.lib.call(2, 0);
  shared.lib.unload();
  shared.gl.destroy();
  shared.ready = false;
}

}  // namespace testhost
