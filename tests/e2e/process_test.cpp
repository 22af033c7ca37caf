// Process calls as a host makes them: a frame is drawn into the host's framebuffer and
// leaves the GL state as hosts expect; malformed frame records are refused untouched.
#include <functional>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

using ProcessTest = PluginTest;

// Each case draws into a new target and then expects no sentinel pixel to be left, so the frame
// must cover every pixel of the host's framebuffer. This holds whether the picture fills its
// texture exactly or only part of a larger one.
TEST_F(ProcessTest, FrameCoversTheWholeHostFramebuffer) {
  struct Case {
    const char* what;
    int allocatedWidth, allocatedHeight;
  };
  // The picture may fill only the lower-left part of a larger texture.
  const Case cases[] = {{"exact texture", 0, 0}, {"larger texture", 128, 64}};
  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The picture stays kWidth x kHeight in both cases; only the allocated texture size differs,
    // 128 x 64 in the second.
    host::Texture& input = makeInput(kWidth, kHeight, c.allocatedWidth, c.allocatedHeight);
    host::Framebuffer& target = makeTarget();
    ASSERT_EQ(instance.process(input, target), host::kSuccess);
    EXPECT_EQ(countSentinelPixels(target), 0);
  }
}

// The plug-in may change GL state while it draws, but afterwards it must leave the program, the
// texture units, the vertex bindings and blending at their resting values. The framebuffer
// bindings and the viewport must be exactly what the host set before the call.
TEST_F(ProcessTest, FrameLeavesTheHostStateAsHostsExpect) {
  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  host::Texture& input = makeInput();
  host::Framebuffer& target = makeTarget();
  Frame frame(input, target);

  target.bind();
  // An odd viewport that matches no output size, so a plug-in that merely sets the output size
  // afterwards fails the viewport checks below.
  host::setViewport(3, 5, 17, 11);  // not the output size: it must come back exactly
  // Code 17 is called directly with the frame record rather than through instance.process. This
  // way the binding and viewport set just above are the state in place at the call.
  ASSERT_EQ(lib->callPtr(17, &frame.record, instance.handle).uintValue, host::kSuccess);

  const host::GlState s = host::readGlState();
  EXPECT_EQ(s.program, 0);
  EXPECT_EQ(s.activeTextureUnit, 0);
  // Units 0 to 3 are the ones checked.
  for (int unit = 0; unit < 4; ++unit) EXPECT_EQ(s.texture2D[unit], 0) << "unit " << unit;
  EXPECT_EQ(s.vertexArray, 0);
  EXPECT_EQ(s.arrayBuffer, 0);
  EXPECT_FALSE(s.blend);
  EXPECT_EQ(s.blendEquationRgb, kGlFuncAdd);
  EXPECT_EQ(s.blendEquationAlpha, kGlFuncAdd);
  EXPECT_EQ(s.blendSrcRgb, kGlOne);
  EXPECT_EQ(s.blendSrcAlpha, kGlOne);
  EXPECT_EQ(s.blendDstRgb, kGlZero);
  EXPECT_EQ(s.blendDstAlpha, kGlZero);
  // Both draw and read bindings must be back on the target's fbo, the one bound before the call.
  EXPECT_EQ(s.drawFramebuffer, static_cast<int>(target.fbo));
  EXPECT_EQ(s.readFramebuffer, static_cast<int>(target.fbo));
  EXPECT_EQ(s.viewport[0], 3);
  EXPECT_EQ(s.viewport[1], 5);
  EXPECT_EQ(s.viewport[2], 17);
  EXPECT_EQ(s.viewport[3], 11);
}

// Each case spoils one part of a frame record, or passes no record at all. Each call must fail
// without changing the bound framebuffer, the program or the viewport, and without drawing: all
// kWidth * kHeight target pixels stay sentinel.
TEST_F(ProcessTest, MalformedFrameRecordsAreRefusedUntouched) {
  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  host::Texture& input = makeInput();
  host::Framebuffer& target = makeTarget();

  struct Case {
    const char* what;
    std::function<void(Frame&)> breakIt;
    bool nullRecord;
  };
  const Case cases[] = {
      {"null record", [](Frame&) {}, true},
      {"no inputs", [](Frame& f) { f.record.numInputTextures = 0; }, false},
      {"null input array", [](Frame& f) { f.record.inputTextures = nullptr; }, false},
      {"null first input", [](Frame& f) { f.inputs[0] = nullptr; }, false},
      {"texture name 0", [](Frame& f) { f.texture.handle = 0; }, false},
      {"width 0", [](Frame& f) { f.texture.width = 0; }, false},
      {"height 0", [](Frame& f) { f.texture.height = 0; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh Frame for each case, so that only that case's one change is present when code 17 is
    // called.
    Frame frame(input, target);
    c.breakIt(frame);
    target.bind();
    host::setViewport(3, 5, 17, 11);
    const host::GlState before = host::readGlState();
    const void* record = c.nullRecord ? nullptr : &frame.record;
    EXPECT_EQ(lib->callPtr(17, record, instance.handle).uintValue, host::kFail);
    const host::GlState after = host::readGlState();
    EXPECT_EQ(after.drawFramebuffer, before.drawFramebuffer);
    EXPECT_EQ(after.program, before.program);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(after.viewport[i], before.viewport[i]);
    EXPECT_EQ(countSentinelPixels(target), kWidth * kHeight);
  }
  // The refusals did not spoil the instance.
  EXPECT_EQ(instance.process(input, target), host::kSuccess);
  // After seven refusals, a well-formed frame still covers the whole target.
  EXPECT_EQ(countSentinelPixels(target), 0);
}

// The two instances have different output sizes, full and half. Each frame must touch only its own
// target; the other target keeps all of its sentinel pixels.
TEST_F(ProcessTest, TwoInstancesDrawOnlyIntoTheirOwnFramebuffers) {
  host::Instance& first = instantiate(kWidth, kHeight);
  host::Instance& second = instantiate(kWidth / 2, kHeight / 2);
  ASSERT_NE(first.handle, nullptr);
  ASSERT_NE(second.handle, nullptr);
  EXPECT_NE(first.handle, second.handle);
  host::Texture& input = makeInput();
  host::Framebuffer& firstTarget = makeTarget(kWidth, kHeight);
  host::Framebuffer& secondTarget = makeTarget(kWidth / 2, kHeight / 2);

  // Values belong to the instance they were set on.
  ASSERT_EQ(first.setFloat(1, 40.0f), host::kSuccess);
  // Index 1 is "Lines", whose default is 150, so the 40 set on the first instance has not reached
  // the second.
  EXPECT_FLOAT_EQ(second.getFloat(1), 150.0f);

  ASSERT_EQ(first.process(input, firstTarget), host::kSuccess);
  EXPECT_EQ(countSentinelPixels(firstTarget), 0);
  EXPECT_EQ(countSentinelPixels(secondTarget), kWidth / 2 * kHeight / 2);

  // Resets the first target, so that the second instance's frame can be shown to leave it alone.
  clearToSentinel(firstTarget);
  ASSERT_EQ(second.process(input, secondTarget), host::kSuccess);
  EXPECT_EQ(countSentinelPixels(secondTarget), 0);
  EXPECT_EQ(countSentinelPixels(firstTarget), kWidth * kHeight);

  // Interleaved frames keep working after the other instance is gone.
  EXPECT_EQ(second.deinstantiate(), host::kSuccess);
  // The second instance is gone, yet the first still draws a full frame into a cleared target.
  clearToSentinel(firstTarget);
  EXPECT_EQ(first.process(input, firstTarget), host::kSuccess);
  EXPECT_EQ(countSentinelPixels(firstTarget), 0);
}

// The instance is made at half size and then grown. A full-size target left with no sentinel pixel
// shows that the frame follows the resized output, not the size given at instantiation.
TEST_F(ProcessTest, ResizedInstanceDrawsAtTheNewOutputSize) {
  host::Instance& instance = instantiate(kWidth / 2, kHeight / 2);
  ASSERT_NE(instance.handle, nullptr);
  ASSERT_EQ(instance.resize(kWidth, kHeight), host::kSuccess);
  host::Texture& input = makeInput();
  host::Framebuffer& target = makeTarget(kWidth, kHeight);
  ASSERT_EQ(instance.process(input, target), host::kSuccess);
  EXPECT_EQ(countSentinelPixels(target), 0);
}

}  // namespace
}  // namespace e2e
