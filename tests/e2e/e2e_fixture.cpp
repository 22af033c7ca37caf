/*
 * Provides the end-to-end fixture: one host, opened with the built plug-in per test process, is
 * fetched by PluginTest::SetUp and closed once by a global gtest environment after all tests.
 * Instances, input textures and target framebuffers a test asks for live in deques, which keep
 * earlier references valid as they grow, and TearDown releases all of them. Frame builds a process
 * record whose pointers lead into its own members, and the sentinel helpers clear a target to a
 * known colour and count the pixels still holding it afterwards.
 */
#include "e2e_fixture.h"

#include <cstring>
#include <vector>

#include "shared_host.h"

namespace e2e {

namespace {

// Handed to testhost::open on every SetUp and to testhost::close once when the program ends its
// tests.
testhost::SharedHost gShared;

testhost::SharedHost& sharedHost() { return testhost::open(gShared, PELLUX_PLUGIN_PATH); }

// AddGlobalTestEnvironment takes ownership of the environment, and its TearDown runs once after
// every test.
class SharedHostTeardown : public ::testing::Environment {
 public:
  void TearDown() override { testhost::close(gShared); }
};
::testing::Environment* const gTeardown =
    ::testing::AddGlobalTestEnvironment(new SharedHostTeardown);

}  // namespace

// record points at inputs, which points at texture, all members of this object; a copy would point
// into the original, which is why copying is deleted.
Frame::Frame(const host::Texture& input, const host::Framebuffer& target) {
  texture = {static_cast<std::uint32_t>(input.width), static_cast<std::uint32_t>(input.height),
             static_cast<std::uint32_t>(input.allocatedWidth),
             static_cast<std::uint32_t>(input.allocatedHeight), input.id};
  inputs[0] = &texture;
  record = {1, inputs, target.fbo};
}

// memcpy reinterprets the bits without an aliasing cast; for example 0x43160000 becomes 150.0f.
float bitsToFloat(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// ASSERT in SetUp stops the test before its body runs.
void PluginTest::SetUp() {
  testhost::SharedHost& shared = sharedHost();
  // A missing context or plug-in is a failure of every test, never a skip.
  ASSERT_TRUE(shared.ready) << shared.error;
  lib = &shared.lib;
  context = &shared.gl;
}

// Only instances still holding a handle are deinstantiated, so those a test already ended are
// skipped.
void PluginTest::TearDown() {
  for (host::Instance& instance : instances) {
    if (instance.handle) instance.deinstantiate();
  }
  for (host::Texture& texture : textures) texture.release();
  for (host::Framebuffer& target : targets) target.release();
}

host::Instance& PluginTest::instantiate(int width, int height) {
  // deque::emplace_back leaves references to existing elements valid, so references handed out
  // earlier stay usable.
  instances.emplace_back();
  host::Instance& instance = instances.back();
  // EXPECT and not ASSERT: a refused instance is still returned, and callers check its handle.
  EXPECT_TRUE(instance.instantiate(*lib, width, height))
      << "code 18 refused a " << width << "x" << height << " viewport";
  return instance;
}

std::vector<std::uint8_t> gradientPicture(int width, int height) {
  // The size is computed in size_t so that width times height times 4 cannot overflow int.
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
      // Red rises from 0 at the left to 255 at the right, green from the first row to the last;
      // the guard avoids a division by zero for one-pixel pictures. For width 64, x = 32 gives 255
      // * 32 / 63 = 129.
      p[0] = static_cast<std::uint8_t>(255 * x / (width > 1 ? width - 1 : 1));
      p[1] = static_cast<std::uint8_t>(255 * y / (height > 1 ? height - 1 : 1));
      p[2] = 160;
      p[3] = 255;
    }
  }
  return rgba;
}

host::Texture& PluginTest::makeInput(int width, int height, int allocatedWidth,
                                     int allocatedHeight) {
  textures.emplace_back();
  host::Texture& texture = textures.back();
  EXPECT_TRUE(texture.create(gradientPicture(width, height).data(), width, height,
                             allocatedWidth, allocatedHeight));
  return texture;
}

host::Framebuffer& PluginTest::makeTarget(int width, int height) {
  targets.emplace_back();
  host::Framebuffer& target = targets.back();
  // The target is cleared right after creation, so countSentinelPixels counts every pixel a frame
  // did not touch.
  EXPECT_TRUE(target.create(width, height));
  clearToSentinel(target);
  return target;
}

// In 8-bit channels this colour reads back as 51, 102, 153, 204, the values countSentinelPixels
// compares.
void clearToSentinel(host::Framebuffer& target) { target.clear(0.2f, 0.4f, 0.6f, 0.8f); }

int countSentinelPixels(const host::Framebuffer& target) {
  const std::vector<std::uint8_t> pixels = target.read();
  int count = 0;
  // i + 3 < size ignores a trailing partial pixel; each matching pixel adds the bool's 1.
  for (std::size_t i = 0; i + 3 < pixels.size(); i += 4) {
    count += pixels[i] == 51 && pixels[i + 1] == 102 && pixels[i + 2] == 153 &&
             pixels[i + 3] == 204;
  }
  return count;
}

}  // namespace e2e
