// A DLL that check-dll.sh must reject: it imports USER32, exports a name besides plugMain
// and lacks SetLogCallback.
#include <windows.h>

extern "C" __declspec(dllexport) void* plugMain(unsigned, void*, void*) { return nullptr; }
extern "C" __declspec(dllexport) int pelluxExtraExport() { return MessageBeep(MB_OK) ? 1 : 0; }
