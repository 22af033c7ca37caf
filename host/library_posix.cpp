// Loading the plug-in file on Linux and macOS.
#include <dlfcn.h>

#include "host/host.h"

namespace host {

bool PluginLibrary::load(const std::string& path, std::string& error) {
  unload();
  module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* reason = dlerror();
    error = "cannot load " + path + ": " + (reason ? reason : "unknown error");
    return false;
  }
  plugMain = reinterpret_cast<PlugMainFn>(dlsym(module, "plugMain"));
  setLogCallback = reinterpret_cast<SetLogCallbackFn>(dlsym(module, "SetLogCallback"));
  if (!plugMain) {
    error = path + " exports no plugMain";
    unload();
    return false;
  }
  return true;
}

void PluginLibrary::unload() {
  if (module) dlclose(module);
  module = nullptr;
  plugMain = nullptr;
  setLogCallback = nullptr;
}

}  // namespace host
