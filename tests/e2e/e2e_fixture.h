#pragma once
// Shared set-up of the end-to-end tests: one headless GL context and the built plug-in
// file per test process, and a fixture that hands out instances, input textures and
// target framebuffers and releases whatever a test left behind.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "host/host.h"

namespace e2e {

constexpr int kWidth = 64;  // the protocol is checked on tiny pictures
constexpr int kHeight = 36;
constexpr std::uint32_t kParamCount = 21;

// GL enum values the state checks compare with (the tests include no GL header).
constexpr int kGlFuncAdd = 0x8006;
constexpr int kGlOne = 1;
constexpr int kGlZero = 0;

// A process record that owns its texture record and pointer array, so a test can break
// one field at a time.
struct Frame {
  host::TextureRecord texture{};
  host::TextureRecord* inputs[1] = {nullptr};
  host::ProcessRecord record{};

  Frame(const host::Texture& input, const host::Framebuffer& target);
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
};

float bitsToFloat(std::uint32_t bits);

// An opaque colour gradient, premultiplied, bottom row first: what makeInput uploads.
std::vector<std::uint8_t> gradientPicture(int width, int height);

// Targets start cleared to an unusual colour that no rendered frame should leave behind.
void clearToSentinel(host::Framebuffer& target);
int countSentinelPixels(const host::Framebuffer& target);

class PluginTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Code 18 through the host; a refusal is recorded as a test failure.
  host::Instance& instantiate(int width = kWidth, int height = kHeight);
  // An opaque colour gradient, premultiplied, bottom row first.
  host::Texture& makeInput(int width = kWidth, int height = kHeight, int allocatedWidth = 0,
                           int allocatedHeight = 0);
  // A framebuffer cleared to the sentinel colour.
  host::Framebuffer& makeTarget(int width = kWidth, int height = kHeight);

  const host::PluginLibrary* lib = nullptr;
  host::GlContext* context = nullptr;  // the process's shared context
  std::deque<host::Instance> instances;
  std::deque<host::Texture> textures;
  std::deque<host::Framebuffer> targets;
};

}  // namespace e2e
