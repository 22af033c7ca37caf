#pragma once
// What each platform file supplies for loading the plug-in file; the shared loading logic
// (finding the exports, refusing a file without plugMain) lives in plugin_host.cpp.
#include <string>

namespace host {

// The loaded module, or null with the reason in `error`.
void* openModule(const std::string& path, std::string& error);
void* moduleSymbol(void* module, const char* name);
void closeModule(void* module);

// The table describeCodeAddress reads (host.h): filled once a module is loaded, emptied
// before it is unloaded.
void noteLoadedModule(void* module, const std::string& path);
void forgetLoadedModule(void* module);

}  // namespace host
