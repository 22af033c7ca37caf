// The built plug-in in a context that lacks GL entry points: its import of
// wglGetProcAddress is redirected to a resolver that knows no name, answering the values
// some drivers give for unknown names (0, 1, 2, 3, all-ones). Instantiation must fail
// with the failure result, and nothing afterwards may crash.

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

constexpr std::uint32_t kGetInfo = 0;
constexpr std::uint32_t kProcessOpenGl = 17;
constexpr std::uint32_t kInstantiate = 18;
constexpr std::uint32_t kDeinstantiate = 19;
constexpr std::uint32_t kInitialise = 34;
void* const kFailedHandle = reinterpret_cast<void*>(std::uintptr_t{0xFFFFFFFF});

// Points the module's import `function` from `dll` at `replacement`. False when the module
// does not import it.
bool redirectImport(HMODULE module, const char* dll, const char* function, void* replacement) {
  auto* base = reinterpret_cast<std::uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& imports =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  if (imports.VirtualAddress == 0) return false;
  for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
       entry->Name != 0; ++entry) {
    if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), dll) != 0) continue;
    const auto* name = reinterpret_cast<const IMAGE_THUNK_DATA64*>(base + entry->OriginalFirstThunk);
    auto* slot = reinterpret_cast<IMAGE_THUNK_DATA64*>(base + entry->FirstThunk);
    for (; name->u1.AddressOfData != 0; ++name, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL64(name->u1.Ordinal)) continue;
      const auto* byName =
          reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + name->u1.AddressOfData);
      if (std::strcmp(reinterpret_cast<const char*>(byName->Name), function) != 0) continue;
      DWORD protection = 0;
      if (!VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, PAGE_READWRITE,
                          &protection)) {
        return false;
      }
      slot->u1.Function = reinterpret_cast<ULONGLONG>(replacement);
      VirtualProtect(&slot->u1.Function, sizeof slot->u1.Function, protection, &protection);
      return true;
    }
  }
  return false;
}

std::vector<std::string> gAskedNames;
std::vector<std::string> gHostLog;  // what the plug-in wrote into the host's log

PROC WINAPI resolverThatKnowsNothing(LPCSTR name) {
  static const std::uintptr_t kAnswers[] = {0, 1, 2, 3, ~std::uintptr_t{0}};
  gAskedNames.emplace_back(name);
  return reinterpret_cast<PROC>(kAnswers[gAskedNames.size() % 5]);
}

TEST(MissingEntryPoints, InstantiationFailsAndLaterCallsAreRefused) {
  host::GlContext context;
  std::string error;
  ASSERT_TRUE(context.create(error)) << error;
  host::PluginLibrary lib;
  ASSERT_TRUE(lib.load(PELLUX_PLUGIN_PATH, error)) << error;
  ASSERT_TRUE(redirectImport(static_cast<HMODULE>(lib.module), "opengl32.dll",
                             "wglGetProcAddress",
                             reinterpret_cast<void*>(&resolverThatKnowsNothing)));
  ASSERT_EQ(lib.call(kInitialise, 0).uintValue, host::kSuccess);
  ASSERT_NE(lib.setLogCallback, nullptr) << "the DLL does not export SetLogCallback";
  lib.setLogCallback([](const char* message) { gHostLog.emplace_back(message); });

  const host::Viewport viewport = {0, 0, 64, 36};
  EXPECT_EQ(lib.callPtr(kInstantiate, &viewport).pointerValue, kFailedHandle);
  // The person at the host learns why, once, under the plug-in's name.
  ASSERT_EQ(gHostLog.size(), 1u);
  EXPECT_EQ(gHostLog[0].rfind("Pellux Quivrant: the OpenGL context lacks entry points", 0), 0u)
      << gHostLog[0];
  EXPECT_NE(gHostLog[0].find("glActiveTexture, "), std::string::npos) << gHostLog[0];
  // Every entry point was asked for once, the resolver's refusals sent each to
  // opengl32.dll, which exports none of them.
  ASSERT_FALSE(gAskedNames.empty());
  EXPECT_EQ(std::set<std::string>(gAskedNames.begin(), gAskedNames.end()).size(),
            gAskedNames.size());
  EXPECT_EQ(gAskedNames.front(), "glActiveTexture");
  EXPECT_EQ(gAskedNames.back(), "glGetStringi");

  // A host that keeps going: the failure value used as a handle, a second attempt, and
  // the global queries still answering.
  host::Texture input;
  const std::vector<std::uint8_t> pixels(64 * 36 * 4, 128);
  ASSERT_TRUE(input.create(pixels.data(), 64, 36));
  host::Framebuffer target;
  ASSERT_TRUE(target.create(64, 36));
  host::TextureRecord texture = {64, 36, 64, 36, input.id};
  host::TextureRecord* inputs[] = {&texture};
  const host::ProcessRecord frame = {1, inputs, target.fbo};
  EXPECT_EQ(lib.callPtr(kProcessOpenGl, &frame, kFailedHandle).uintValue, host::kFail);
  EXPECT_EQ(lib.call(kDeinstantiate, 0, kFailedHandle).uintValue, host::kFail);

  const std::size_t askedBefore = gAskedNames.size();
  EXPECT_EQ(lib.callPtr(kInstantiate, &viewport).pointerValue, kFailedHandle);
  EXPECT_EQ(gAskedNames.size(), askedBefore) << "a failed load is not retried";
  EXPECT_EQ(gHostLog.size(), 1u) << "the failure is said once";
  lib.setLogCallback(nullptr);
  EXPECT_NE(lib.call(kGetInfo, 0).pointerValue, nullptr);

  target.release();
  input.release();
  lib.unload();
  context.destroy();
}

}  // namespace
