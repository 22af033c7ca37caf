// How the plug-in's programs come and go as a live host meets them, through plugMain on real
// contexts, with the measured clock (no fixed step):
//   - no call builds more than one program, and until the programs a frame needs are warm
//     the frame shows its input, never black;
//   - the programs stay with the context: an instance made after the last one went builds
//     none, and once all are warm a change of style builds none either;
//   - a context destroyed and a new one made: the new one gets programs of its own.
// Mesa never reuses a GL name, so the programs made during a call are the names handed out
// between two readings of the next free one.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

constexpr int kWidth = 64, kHeight = 36;
constexpr std::uint32_t kStyle = 0;
constexpr int kStyleCount = 10;
// Far more frames than the plug-in has programs: by then every one is warm.
constexpr int kFramesToWarmAll = 60;

// Programs made since `from` (a reading of host::nextProgramName).
int programsMadeSince(std::uint32_t from) {
  return host::liveProgramNames(from, host::nextProgramName());
}

// A picture whose every pixel differs from black and from its neighbours.
std::vector<std::uint8_t> gradient() {
  std::vector<std::uint8_t> rgba(kWidth * kHeight * 4);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      std::uint8_t* p = &rgba[(y * kWidth + x) * 4];
      p[0] = static_cast<std::uint8_t>(40 + x * 3);
      p[1] = static_cast<std::uint8_t>(40 + y * 5);
      p[2] = static_cast<std::uint8_t>(200 - x);
      p[3] = 255;
    }
  }
  return rgba;
}

bool allBlack(const std::vector<std::uint8_t>& rgba) {
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    if (rgba[i] || rgba[i + 1] || rgba[i + 2]) return false;
  }
  return true;
}

// One context of a host's with its input and output, made current on this thread.
struct HostContext {
  host::GlContext gl;
  host::Texture input;
  host::Framebuffer target;
  std::vector<std::uint8_t> inputPixels = gradient();

  bool open(std::string& error) {
    if (!gl.create(error)) return false;
    if (input.create(inputPixels.data(), kWidth, kHeight) && target.create(kWidth, kHeight)) {
      return true;
    }
    error = "could not make the input or the target";
    return false;
  }
  void close() {
    target.release();
    input.release();
    gl.destroy();
  }
};

// What one frame showed, and how many programs its call made.
struct FrameSeen {
  bool input = false;
  bool black = false;
  int programsMade = 0;
  std::uint32_t result = 0;
};

FrameSeen drawFrame(host::Instance& instance, HostContext& host) {
  FrameSeen seen;
  const std::uint32_t before = host::nextProgramName();
  host.target.clear(0.0f, 0.0f, 0.0f, 0.0f);
  seen.result = instance.process(host.input, host.target);
  seen.programsMade = programsMadeSince(before);
  const std::vector<std::uint8_t> shown = host.target.read();
  seen.input = shown == host.inputPixels;
  seen.black = allBlack(shown);
  return seen;
}

class ProgramLifetimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(lib.load(PELLUX_PLUGIN_PATH, error)) << error;
    ASSERT_TRUE(host.open(error)) << error;
  }
  void TearDown() override {
    host.close();
    lib.unload();
  }

  host::PluginLibrary lib;
  HostContext host;
};

TEST_F(ProgramLifetimeTest, NoCallBuildsMoreThanOneProgramAndNoFrameIsBlack) {
  std::uint32_t before = host::nextProgramName();
  host::Instance instance;
  ASSERT_TRUE(instance.instantiate(lib, kWidth, kHeight));
  EXPECT_LE(programsMadeSince(before), 1) << "instantiate";

  int inputFrames = 0;
  bool effectShown = false;
  for (int frame = 0; frame < kFramesToWarmAll; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    const FrameSeen seen = drawFrame(instance, host);
    ASSERT_EQ(seen.result, host::kSuccess);
    EXPECT_LE(seen.programsMade, 1);
    EXPECT_FALSE(seen.black);
    if (frame == 0) {
      EXPECT_TRUE(seen.input) << "the first frame shows the input";
    }
    // Once the effect shows, its programs are warm: it never falls back to the input.
    if (effectShown) {
      EXPECT_FALSE(seen.input);
    }
    inputFrames += seen.input;
    effectShown = effectShown || !seen.input;
  }
  EXPECT_TRUE(effectShown);
  // The sample, mask and draw programs of the default style, one a frame.
  EXPECT_LE(inputFrames, 3);

  // Every program is warm now: no change of style builds one or shows the input.
  for (int style = 0; style < kStyleCount; ++style) {
    SCOPED_TRACE(testing::Message() << "style " << style);
    ASSERT_EQ(instance.setFloat(kStyle, static_cast<float>(style)), host::kSuccess);
    const FrameSeen seen = drawFrame(instance, host);
    EXPECT_EQ(seen.programsMade, 0);
    EXPECT_FALSE(seen.input);
    EXPECT_FALSE(seen.black);
  }
  EXPECT_EQ(instance.deinstantiate(), host::kSuccess);

  // The programs outlive the instance: the next one builds none and its first frame draws
  // the effect.
  before = host::nextProgramName();
  host::Instance again;
  ASSERT_TRUE(again.instantiate(lib, kWidth, kHeight));
  EXPECT_EQ(programsMadeSince(before), 0) << "instantiate again";
  const FrameSeen first = drawFrame(again, host);
  EXPECT_EQ(first.programsMade, 0);
  EXPECT_FALSE(first.input);
  EXPECT_FALSE(first.black);
  EXPECT_EQ(again.deinstantiate(), host::kSuccess);
  EXPECT_EQ(host::takeGlError(), 0u);
}

// A host that destroys its context and makes a new one: each new context gets programs of
// its own (a handle that comes back for a new context is the gl tests' case of the mark).
TEST_F(ProgramLifetimeTest, EachNewContextAfterADestroyedOneDrawsTheEffect) {
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(testing::Message() << "context " << round);
    if (round > 0) {
      host.close();
      std::string error;
      ASSERT_TRUE(host.open(error)) << error;
    }
    host::Instance instance;
    ASSERT_TRUE(instance.instantiate(lib, kWidth, kHeight));
    bool effectShown = false;
    for (int frame = 0; frame < 4; ++frame) {
      const FrameSeen seen = drawFrame(instance, host);
      ASSERT_EQ(seen.result, host::kSuccess);
      EXPECT_FALSE(seen.black) << "frame " << frame;
      effectShown = effectShown || !seen.input;
    }
    EXPECT_TRUE(effectShown);
    EXPECT_EQ(host::takeGlError(), 0u);
    EXPECT_EQ(instance.deinstantiate(), host::kSuccess);
  }
}

}  // namespace
