// A Windows DLL that uses the C++ library, built twice by the cross compiler: with the
// compiler's runtime as DLLs (libstdc++-6.dll, libgcc_s_seh-1.dll: missing on most
// machines) and with it linked in, importing only what Windows has.
#include <string>

extern "C" __declspec(dllexport) void* plugMain(unsigned code, void*, void*) {
  static std::string text;
  text = std::to_string(code);
  return &text;
}
