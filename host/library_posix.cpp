// Loading the plug-in file on Linux and macOS.
#include <dlfcn.h>

#include "host/library_platform.h"

namespace host {

namespace {
void (*gModuleLoadedHook)(void*) = nullptr;
}  // namespace

void setModuleLoadedHook(void (*hook)(void* module)) { gModuleLoadedHook = hook; }

void* openModule(const std::string& path, std::string& error) {
  // RTLD_NOW resolves every symbol while loading, so a missing dependency fails here instead of at
  // the first call; RTLD_LOCAL keeps the plug-in's symbols out of later lookups.
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    const char* reason = dlerror();
    error = reason ? reason : "unknown error";
  } else {
    noteLoadedModule(module, path);
    if (gModuleLoadedHook) gModuleLoadedHook(module);
  }
  return module;
}

void* moduleSymbol(void* module, const char* name) { return dlsym(module, name); }

void closeModule(void* module) {
  // The table entry goes before dlclose.
  forgetLoadedModule(module);
  dlclose(module);
}

}  // namespace host
