// Processing a frame allocates nothing in the plug-in. This program replaces the global
// operator new, which the plug-in's C++ code reaches through the process's symbol
// scope, and counts the calls made while plugMain processes a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <vector>

#include "host/host.h"

namespace {
std::atomic<bool> gCounting{false};
std::atomic<int> gAllocations{0};
}  // namespace

void* operator new(std::size_t size) {
  if (gCounting.load()) ++gAllocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

TEST(FrameAllocations, ProcessingAFrameAllocatesNothing) {
  std::string error;
  host::GlContext context;
  ASSERT_TRUE(context.create(error)) << error;
  host::PluginLibrary lib;
  ASSERT_TRUE(lib.load(PELLUX_PLUGIN_PATH, error)) << error;
  const std::vector<std::uint8_t> grey(32 * 18 * 4, 160);
  host::Texture input;
  ASSERT_TRUE(input.create(grey.data(), 32, 18));
  host::Framebuffer target;
  ASSERT_TRUE(target.create(64, 36));
  host::Instance instance;
  ASSERT_TRUE(instance.instantiate(lib, 64, 36));

  for (float style = 0.0f; style < 10.0f; style += 1.0f) {
    SCOPED_TRACE(style);
    ASSERT_EQ(instance.setFloat(0, style), 0u);
    ASSERT_EQ(instance.process(input, target), 0u);  // may build the grid and fill caches
    gAllocations = 0;
    gCounting = true;
    const std::uint32_t a = instance.process(input, target);
    const std::uint32_t b = instance.process(input, target);
    gCounting = false;
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(b, 0u);
    EXPECT_EQ(gAllocations.load(), 0);
  }

  // The counter does see the plug-in's allocations: a new instance allocates.
  gAllocations = 0;
  gCounting = true;
  host::Instance second;
  const bool made = second.instantiate(lib, 64, 36);
  gCounting = false;
  EXPECT_TRUE(made);
  EXPECT_GT(gAllocations.load(), 0);

  second.deinstantiate();
  instance.deinstantiate();
  target.release();
  input.release();
  lib.call(2, 0);
  lib.unload();
}

}  // namespace
