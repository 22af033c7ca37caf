// Loading the plug-in file on Windows, as a host does: LoadLibraryW of the path, then
// GetProcAddress of the two exports.
#include <windows.h>

#include "host/host.h"
#include "host/library_platform.h"

namespace host {

namespace {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int size = static_cast<int>(utf8.size());
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

// "The specified module could not be found. (error 126)"
std::string describeError(DWORD code) {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string message = length && text ? std::string(text, length) : "unknown error";
  if (text) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) {
    message.pop_back();
  }
  return message + " (error " + std::to_string(code) + ")";
}

void (*gModuleLoadedHook)(void*) = nullptr;

}  // namespace

void setModuleLoadedHook(void (*hook)(void* module)) { gModuleLoadedHook = hook; }

void* openModule(const std::string& path, std::string& error) {
  HMODULE module = LoadLibraryW(widen(path).c_str());
  if (!module) {
    error = describeError(GetLastError());
  } else if (gModuleLoadedHook) {
    gModuleLoadedHook(module);
  }
  return module;
}

void* moduleSymbol(void* module, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }

// The Windows tools have no crash guard that would ask.
bool describeCodeAddress(std::uintptr_t, char* out, std::size_t capacity) {
  if (capacity > 0) out[0] = '\0';
  return false;
}

}  // namespace host
