// What real hosts do that tidy test hosts never do, one row each, driven through plugMain
// only. Every row says what the plug-in must do about it:
//
//   the host ...                                        the plug-in ...
//   leaves a GL error pending before each frame         draws the same picture, builds its
//                                                       grid once, leaves the error queued
//   leaves scissor, blend, cull, depth, stencil,        draws the same picture, and leaves
//     a colour mask or another active unit set            the interface's defaults behind
//   checks the state after 18, 17, 23 and 19            finds the defaults, its framebuffer
//                                                       and its viewport as it left them
//   processes before any resize, then resizes           draws at the size it knows now
//   resizes to 1 x 1 and to 8192 x 8192                 draws, and fails nothing
//   hands an input inside a larger texture              draws what it draws for the picture
//                                                       alone
//   hands an input with mipmaps                         reads the picture's own level
//   deinstantiates an instance that drew nothing        succeeds and leaves nothing behind
//   runs two instances on two unshared contexts         draws the same picture in each
//   drops every instance on one of two contexts         draws on with the other context's
//                                                       instances, old and new
//   queries from a second thread                        (thread_test.cpp)
//
// Pictures are compared between instances at the same frame index: the test process runs
// on a fixed clock step.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/e2e_fixture.h"

namespace e2e {
namespace {

constexpr std::uint32_t kGlInvalidEnum = 0x0500;

// How far two runs of frames differ, for failure messages.
std::string difference(const std::vector<std::vector<std::uint8_t>>& a,
                       const std::vector<std::vector<std::uint8_t>>& b) {
  int differing = 0, largest = 0;
  for (std::size_t f = 0; f < a.size() && f < b.size(); ++f) {
    for (std::size_t i = 0; i < a[f].size() && i < b[f].size(); ++i) {
      const int d = std::abs(int(a[f][i]) - int(b[f][i]));
      differing += d != 0;
      largest = d > largest ? d : largest;
    }
  }
  return std::to_string(differing) + " channel values differ, by up to " + std::to_string(largest);
}

constexpr int kFrames = 3;

// A second GL context with its own input and target, as a host's second output has them.
// Nothing is shared with the fixture's context.
struct ContextOfItsOwn {
  host::GlContext gl;
  host::Texture input;
  host::Framebuffer target;

  void create() {
    std::string error;
    ASSERT_TRUE(gl.create(error)) << error;
    ASSERT_TRUE(input.create(gradientPicture(kWidth, kHeight).data(), kWidth, kHeight));
    ASSERT_TRUE(target.create(kWidth, kHeight));
  }
  void release() {
    gl.makeCurrent();
    target.release();
    input.release();
    gl.destroy();
  }
};

class UntidyHostTest : public PluginTest {
 protected:
  // The host's frames 0..kFrames-1 of one new instance, drawn into `target` after
  // `habits` were left set before each frame; the pictures, bottom row first.
  std::vector<std::vector<std::uint8_t>> render(unsigned habits, host::Texture& input,
                                                host::Framebuffer& target) {
    host::Instance& instance = instantiate(target.width, target.height);
    std::vector<std::vector<std::uint8_t>> pictures;
    for (int frame = 0; frame < kFrames && instance.handle; ++frame) {
      clearToSentinel(target);
      host::leaveUntidyState(habits);
      EXPECT_EQ(instance.process(input, target), host::kSuccess);
      host::tidyUp();
      pictures.push_back(target.read());
    }
    instance.deinstantiate();
    return pictures;
  }

  std::vector<std::vector<std::uint8_t>> tidyPictures(host::Texture& input,
                                                      host::Framebuffer& target) {
    return render(0, input, target);
  }
};

TEST_F(UntidyHostTest, PendingErrorChangesNeitherThePictureNorTheGridAndStaysQueued) {
  host::Texture& input = makeInput();
  host::Framebuffer& target = makeTarget();
  const auto tidy = tidyPictures(input, target);

  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  std::uint32_t firstFreeName = 0;
  for (int frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    // From the second frame on, the grid exists: no frame may make a texture again.
    if (frame == 1) firstFreeName = host::nextTextureName();
    clearToSentinel(target);
    host::leaveUntidyState(host::kPendingError);
    ASSERT_EQ(instance.process(input, target), host::kSuccess);
    EXPECT_EQ(host::takeGlError(), kGlInvalidEnum) << "the host's own error was taken";
    EXPECT_EQ(host::takeGlError(), 0u) << "the frame raised an error of its own";
    EXPECT_EQ(target.read(), tidy[frame]);
  }
  EXPECT_EQ(host::nextTextureName(), firstFreeName + 1)
      << "textures were made after the first frame";
}

TEST_F(UntidyHostTest, StateLeftSetChangesNothingAndEndsAtTheDefaults) {
  struct Case {
    const char* what;
    unsigned habits;
  };
  const Case cases[] = {
      {"scissor test with an 8 x 8 box", host::kScissorBox},
      {"additive blending", host::kAdditiveBlend},
      {"culling of front and back faces", host::kCullFrontAndBack},
      {"depth test that passes nothing", host::kDepthTestNever},
      {"stencil test that passes nothing", host::kStencilTestNever},
      {"alpha write mask off", host::kAlphaWriteOff},
      {"texture unit 5 active", host::kActiveUnit5},
      {"all of them and a pending error", host::kAllUntidyHabits},
  };
  host::Texture& input = makeInput();
  targets.emplace_back();
  host::Framebuffer& target = targets.back();
  ASSERT_TRUE(target.create(kWidth, kHeight, /*withDepthStencil=*/true));
  const auto tidy = tidyPictures(input, target);
  target.bind();
  const host::GlState defaults = host::readGlState();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    host::Instance& instance = instantiate();
    ASSERT_NE(instance.handle, nullptr);
    for (int frame = 0; frame < kFrames; ++frame) {
      clearToSentinel(target);
      host::leaveUntidyState(c.habits);
      ASSERT_EQ(instance.process(input, target), host::kSuccess);
      host::GlState after = host::readGlState();
      // The scissor box, the faces culled and the depth function are the host's own
      // settings: the plug-in turns their tests off and leaves them as they are.
      for (int i = 0; i < 4; ++i) after.scissorBox[i] = defaults.scissorBox[i];
      after.cullFaceMode = defaults.cullFaceMode;
      after.depthFunc = defaults.depthFunc;
      EXPECT_EQ(host::glStateDifferences(defaults, after), "") << "frame " << frame;
      host::tidyUp();
      EXPECT_EQ(target.read(), tidy[frame]) << "frame " << frame;
    }
    instance.deinstantiate();
  }
}

TEST_F(UntidyHostTest, StateAfterEveryCallIsWhatTheInterfaceExpects) {
  host::Texture& input = makeInput();
  host::Framebuffer& target = makeTarget();
  target.bind();
  host::setViewport(3, 5, 17, 11);  // not the output size: it must stay
  const host::GlState before = host::readGlState();
  Frame frame(input, target);
  const host::Viewport viewport{0, 0, kWidth, kHeight};
  const host::Viewport resized{0, 0, kWidth / 2, kHeight / 2};

  void* handle = lib->callPtr(18, &viewport).pointerValue;
  ASSERT_NE(handle, nullptr);
  EXPECT_EQ(host::glStateDifferences(before, host::readGlState()), "") << "after code 18";
  EXPECT_EQ(lib->callPtr(17, &frame.record, handle).uintValue, host::kSuccess);
  EXPECT_EQ(host::glStateDifferences(before, host::readGlState()), "") << "after code 17";
  EXPECT_EQ(lib->callPtr(23, &resized, handle).uintValue, host::kSuccess);
  EXPECT_EQ(host::glStateDifferences(before, host::readGlState()), "") << "after code 23";
  EXPECT_EQ(lib->callPtr(17, &frame.record, handle).uintValue, host::kSuccess);
  EXPECT_EQ(host::glStateDifferences(before, host::readGlState()), "") << "after code 17 again";
  EXPECT_EQ(lib->call(19, 0, handle).uintValue, host::kSuccess);
  EXPECT_EQ(host::glStateDifferences(before, host::readGlState()), "") << "after code 19";
}

TEST_F(UntidyHostTest, ProcessBeforeAnyResizeThenAfterOne) {
  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  host::Texture& input = makeInput();
  host::Framebuffer& full = makeTarget();
  ASSERT_EQ(instance.process(input, full), host::kSuccess);
  EXPECT_EQ(countSentinelPixels(full), 0);

  // After a resize the frame covers the new size and nothing beyond it.
  ASSERT_EQ(instance.resize(kWidth / 2, kHeight / 2), host::kSuccess);
  host::Framebuffer& larger = makeTarget();
  ASSERT_EQ(instance.process(input, larger), host::kSuccess);
  EXPECT_EQ(countSentinelPixels(larger), kWidth * kHeight - (kWidth / 2) * (kHeight / 2));
}

TEST_F(UntidyHostTest, ExtremeResizesStillDraw) {
  // An 8192 x 8192 output drawn into a small framebuffer: the plug-in sizes its grid and
  // viewport for the output it was told of, and GL clips the draw to what exists.
  struct Case {
    int width, height, targetWidth, targetHeight;
  };
  const Case cases[] = {{1, 1, 1, 1}, {8192, 8192, kWidth, kHeight}};
  host::Texture& input = makeInput();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
    host::Instance& instance = instantiate();
    ASSERT_NE(instance.handle, nullptr);
    ASSERT_EQ(instance.resize(c.width, c.height), host::kSuccess);
    host::Framebuffer& target = makeTarget(c.targetWidth, c.targetHeight);
    ASSERT_EQ(instance.process(input, target), host::kSuccess);
    EXPECT_EQ(countSentinelPixels(target), 0);
    EXPECT_EQ(host::takeGlError(), 0u);
  }
}

TEST_F(UntidyHostTest, InputTexturesOfOtherShapesGiveThePictureOfTheirPicture) {
  host::Framebuffer& target = makeTarget();
  host::Texture& exact = makeInput();
  const auto expected = tidyPictures(exact, target);

  host::Texture& padded = makeInput(kWidth, kHeight, kWidth + 37, kHeight + 14);
  const auto paddedPictures = tidyPictures(padded, target);
  EXPECT_EQ(paddedPictures, expected)
      << "picture inside a larger texture: " << difference(paddedPictures, expected);

  // Lower levels of another colour: only the picture's own level may be read. The input
  // is ten times the output, so the grid's samples lie several texels apart on it.
  host::Texture& large = makeInput(10 * kWidth, 10 * kHeight);
  const auto largeExpected = tidyPictures(large, target);
  host::Texture& mipmapped = makeInput(10 * kWidth, 10 * kHeight);
  const std::uint8_t green[4] = {0, 255, 0, 255};
  ASSERT_TRUE(mipmapped.addFlatMipLevels(green));
  const auto mipPictures = tidyPictures(mipmapped, target);
  EXPECT_EQ(mipPictures, largeExpected)
      << "picture with mipmaps: " << difference(mipPictures, largeExpected);
}

TEST_F(UntidyHostTest, DeinstantiateWithoutAFrameLeavesNothingBehind) {
  host::Texture& input = makeInput();
  host::Framebuffer& target = makeTarget();
  target.bind();
  const host::GlState before = host::readGlState();
  // The first instance on a context leaves the context's programs, and what warms them,
  // for the instances after it; an instance after it leaves no texture at all.
  host::Instance& first = instantiate();
  ASSERT_NE(first.handle, nullptr);
  EXPECT_EQ(first.deinstantiate(), host::kSuccess);
  EXPECT_EQ(host::glStateDifferences(before, host::readGlState()), "");
  EXPECT_EQ(host::takeGlError(), 0u);
  const std::uint32_t firstFreeName = host::nextTextureName();
  host::Instance& unused = instantiate();
  ASSERT_NE(unused.handle, nullptr);
  EXPECT_EQ(unused.deinstantiate(), host::kSuccess);
  EXPECT_EQ(host::liveTextureNames(firstFreeName, host::nextTextureName()), 0);
  EXPECT_EQ(host::glStateDifferences(before, host::readGlState()), "");
  EXPECT_EQ(host::takeGlError(), 0u);
  // The process-wide state is still good for the next instance.
  host::Instance& next = instantiate();
  ASSERT_NE(next.handle, nullptr);
  EXPECT_EQ(next.process(input, target), host::kSuccess);
  EXPECT_EQ(countSentinelPixels(target), 0);
}

TEST_F(UntidyHostTest, TwoInstancesOnTwoUnsharedContextsEachDrawThePicture) {
  host::Texture& input = makeInput();
  host::Framebuffer& target = makeTarget();
  const auto expected = tidyPictures(input, target);

  ContextOfItsOwn second;
  ASSERT_NO_FATAL_FAILURE(second.create());
  host::Instance secondInstance;
  ASSERT_TRUE(secondInstance.instantiate(*lib, kWidth, kHeight));

  host::Instance firstInstance;
  host::GlContext& first = *context;
  first.makeCurrent();
  ASSERT_TRUE(firstInstance.instantiate(*lib, kWidth, kHeight));

  // Frames alternate between the contexts, as a host with two outputs draws them.
  for (int frame = 0; frame < kFrames; ++frame) {
    SCOPED_TRACE(testing::Message() << "frame " << frame);
    first.makeCurrent();
    clearToSentinel(target);
    ASSERT_EQ(firstInstance.process(input, target), host::kSuccess);
    EXPECT_EQ(target.read(), expected[frame]) << "first context";
    second.gl.makeCurrent();
    clearToSentinel(second.target);
    ASSERT_EQ(secondInstance.process(second.input, second.target), host::kSuccess);
    EXPECT_EQ(second.target.read(), expected[frame]) << "second context";
  }
  second.gl.makeCurrent();
  EXPECT_EQ(secondInstance.deinstantiate(), host::kSuccess);
  second.release();
  first.makeCurrent();
  EXPECT_EQ(firstInstance.deinstantiate(), host::kSuccess);
}

// The instances of one context share its programs; the two contexts here share nothing,
// so each must hold a set of its own that the other's release leaves alone. Row by row,
// one context loses all its instances (the second is destroyed too) while the other's old
// instances draw on and a new one starts there.
TEST_F(UntidyHostTest, EachOfTwoUnsharedContextsDrawsOnAfterTheOtherDropsItsInstances) {
  host::Texture& input = makeInput();
  host::Framebuffer& target = makeTarget();
  const auto expected = tidyPictures(input, target);
  host::GlContext& first = *context;
  for (const bool dropFirst : {true, false}) {
    SCOPED_TRACE(dropFirst ? "first context dropped" : "second context dropped");
    ContextOfItsOwn second;
    ASSERT_NO_FATAL_FAILURE(second.create());
    struct Side {
      host::GlContext* gl;
      host::Texture* input;
      host::Framebuffer* target;
      host::Instance instances[2];
    };
    Side sides[2] = {{&first, &input, &target, {}}, {&second.gl, &second.input, &second.target, {}}};
    // Draws frame `frame` of `instance` on its side and compares it with a lone instance's.
    const auto drawFrame = [&expected](Side& side, host::Instance& instance, int frame) {
      side.gl->makeCurrent();
      clearToSentinel(*side.target);
      ASSERT_EQ(instance.process(*side.input, *side.target), host::kSuccess);
      EXPECT_EQ(side.target->read(), expected[frame]) << "frame " << frame;
    };
    for (Side& side : sides) {
      side.gl->makeCurrent();
      for (host::Instance& instance : side.instances) {
        ASSERT_TRUE(instance.instantiate(*lib, kWidth, kHeight));
        drawFrame(side, instance, 0);
      }
    }
    Side& dropped = sides[dropFirst ? 0 : 1];
    Side& kept = sides[dropFirst ? 1 : 0];
    dropped.gl->makeCurrent();
    for (host::Instance& instance : dropped.instances) {
      EXPECT_EQ(instance.deinstantiate(), host::kSuccess);
    }
    if (!dropFirst) second.gl.destroy();  // untidily, its objects still alive
    for (int frame = 1; frame < kFrames; ++frame) {
      for (host::Instance& instance : kept.instances) drawFrame(kept, instance, frame);
    }
    host::Instance newcomer;
    kept.gl->makeCurrent();
    ASSERT_TRUE(newcomer.instantiate(*lib, kWidth, kHeight));
    drawFrame(kept, newcomer, 0);
    kept.gl->makeCurrent();
    EXPECT_EQ(newcomer.deinstantiate(), host::kSuccess);
    for (host::Instance& instance : kept.instances) {
      EXPECT_EQ(instance.deinstantiate(), host::kSuccess);
    }
    if (dropFirst) second.release();
    first.makeCurrent();
  }
}

}  // namespace
}  // namespace e2e
