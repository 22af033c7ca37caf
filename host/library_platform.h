#pragma once
// What each platform file supplies for loading the plug-in file; the shared loading logic
// (finding the exports, refusing a file without plugMain) lives in plugin_host.cpp.
#include <string>

namespace host {

// The loaded module, or null with the reason in `error`.
void* openModule(const std::string& path, std::string& error);
void* moduleSymbol(void* module, const char* name);
void closeModule(void* module);

}  // namespace host
