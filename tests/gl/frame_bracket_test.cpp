// fx::FxPlugin on a real context, driven the way the FFGL layer drives it: GL
// initialisation and release with their hook calls, refused frames, the FrameContext of
// processed frames (input, sizes, the clock's reading) and the GL state around
// RenderFrame. The clock's own arithmetic is tested without GL (tests/unit).

#include <functional>
#include <stdexcept>
#include <vector>

#include "framework/fx_plugin.h"
#include "gl_test_support.h"
#include "host/host.h"
#include "test_env.h"

namespace {

// Drives fx::FxPlugin on a live context the way the FFGL layer would. InitGL and DeInitGL must
// pair each vertex array made with exactly one deletion and one ReleaseGlResources call.
// ProcessOpenGL must refuse malformed records without moving the frame counter or the clock.
// Accepted frames must reach RenderFrame with sizes from the texture record and the viewport
// record, and with GL state reset afterwards. LifecycleEffect records what the base class hands
// its hooks, FrameTest builds the input texture, the host framebuffer and the frame records, and
// VertexArrayCallLog watches the vertex-array calls.
constexpr GLint asInt(GLenum value) { return static_cast<GLint>(value); }
// The expected time of the first processed frame, compared exactly, so the clock's first measured
// step must produce this very double.
constexpr double kFirstStep = 1.0 / 60.0;

// Counts its hooks and keeps every FrameContext it was given.
class LifecycleEffect : public fx::FxPlugin {
 public:
  // A single float parameter, then FinishParams, before any test touches the effect.
  LifecycleEffect() {
    AddFloatParam("Amount", 0.5f, 0.0f, 1.0f, nullptr);
    FinishParams();
  }

  bool CreateGlResources() override {
    ++creates;
    // Snapshot taken inside the hook; tests then require it to be non-zero and to be the one name
    // later deleted.
    vertexArrayDuringCreate = drawState.vertexArray;
    // Returning false makes InitGL fail; the tests then expect one ReleaseGlResources call and an
    // unchanged viewport.
    return !failCreate;
  }
  void ReleaseGlResources() override { ++releases; }
  void RenderFrame(const fx::FrameContext& frame) override {
    // Stores a copy of each context, so tests can inspect every frame after processing returns.
    frames.push_back(frame);
    // Runs after the frame is recorded, so a throwing onRender still leaves its frame in frames.
    if (onRender) onRender(*this);
  }

  // Gives tests and onRender access to drawState, which FxPlugin keeps: hostFramebuffer,
  // highestUnit, vertexArray and bindTexture.
  DrawState& Draw() { return drawState; }

  int creates = 0;
  int releases = 0;
  bool failCreate = false;
  GLuint vertexArrayDuringCreate = 0;
  std::vector<fx::FrameContext> frames;
  std::function<void(LifecycleEffect&)> onRender;
};

bool sameViewport(const FFGLViewportStruct& a, const FFGLViewportStruct& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

class FrameTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    // A fatal failure here means there is no usable context, so no GL call below may run.
    if (HasFatalFailure()) return;
    // Measured time, whatever the environment says: the first step is then 1/60 s.
    testenv::unset("PELLUX_FIXED_DT");
    // Makes the clock read the fixed-step setting again now that the variable is gone, instead of
    // using whatever an earlier test left.
    fx::FrameClock::ResetFixedStepSettingForTesting();
    // 4x4 RGBA, so 64 bytes, each one 128.
    const std::vector<std::uint8_t> grey(4 * 4 * 4, 128);
    ASSERT_TRUE(input.create(grey.data(), 4, 4));
    // 8x8 matches neither the record nor the viewport, so a reported 64x32 output can only come
    // from the viewport record.
    ASSERT_TRUE(output.create(8, 8));
    // The record claims 64x32 although the texture is 4x4; FrameContext sizes must come from the
    // record, not from GL.
    setInput(64, 32, 64, 32);
  }
  void TearDown() override {
    input.release();
    output.release();
    GlTest::TearDown();
  }

  void setInput(FFUInt32 width, FFUInt32 height, FFUInt32 allocatedWidth,
                FFUInt32 allocatedHeight) {
    record = FFGLTextureStruct{width, height, allocatedWidth, allocatedHeight, input.id};
  }

  // A well-formed frame record for the current input into the host framebuffer.
  ProcessOpenGLStruct frame() {
    // Re-pointed on every call because the "null first input" case sets this slot to null.
    inputs[0] = &record;
    return ProcessOpenGLStruct{1, inputs, output.fbo};
  }

  FFResult process(LifecycleEffect& effect) {
    // A fresh local record each time, since ProcessOpenGL takes it by pointer.
    ProcessOpenGLStruct f = frame();
    return effect.ProcessOpenGL(&f);
  }

  // The default 64x32 matches the input record. ASSERT_EQ only returns from this helper on
  // failure; the calling test keeps running.
  static void init(LifecycleEffect& effect, FFGLViewportStruct viewport = {0, 0, 64, 32}) {
    ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
  }

  host::Texture input;
  host::Framebuffer output;
  FFGLTextureStruct record{};
  FFGLTextureStruct* inputs[1] = {nullptr};
};

// ---- GL initialisation and release ----

TEST_F(FrameTest, EveryCreateIsAnsweredByExactlyOneRelease) {
  // Must exist before InitGL, or the generate call would not be counted.
  VertexArrayCallLog calls;
  LifecycleEffect effect;
  // A viewport unlike the one passed, so the test sees InitGL replace it.
  effect.currentViewport = {9, 9, 9, 9};
  const FFGLViewportStruct viewport{1, 2, 300, 200};
  ASSERT_EQ(effect.InitGL(&viewport), FF_SUCCESS);
  EXPECT_TRUE(effect.IsGlReady());
  EXPECT_TRUE(sameViewport(effect.currentViewport, viewport));
  EXPECT_EQ(effect.creates, 1);
  EXPECT_EQ(effect.releases, 0);
  EXPECT_NE(effect.vertexArrayDuringCreate, 0u);  // the vertex array exists before the hook
  EXPECT_EQ(calls.generateCalls(), 1);

  EXPECT_EQ(effect.DeInitGL(), FF_SUCCESS);
  EXPECT_FALSE(effect.IsGlReady());
  EXPECT_EQ(effect.releases, 1);
  // The one deletion is the very name the hook saw.
  EXPECT_EQ(calls.deleted(), std::vector<GLuint>{effect.vertexArrayDuringCreate});
  EXPECT_EQ(effect.Draw().vertexArray, 0u);
  // After release, even a well-formed frame is refused.
  EXPECT_EQ(process(effect), FF_FAIL);

  EXPECT_EQ(effect.DeInitGL(), FF_SUCCESS);  // a second release owes nothing
  EXPECT_EQ(effect.releases, 1);
  EXPECT_EQ(calls.deleted().size(), 1u);

  // Initialising again after release creates afresh; both counts then reach 2.
  init(effect);
  EXPECT_EQ(effect.creates, 2);
  EXPECT_EQ(effect.DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(effect.releases, 2);
  EXPECT_EQ(calls.deleted().size(), 2u);
}

TEST_F(FrameTest, FailedCreateReleasesOnceAndKeepsTheViewport) {
  VertexArrayCallLog calls;
  LifecycleEffect effect;
  effect.failCreate = true;
  effect.currentViewport = {5, 6, 7, 8};
  const FFGLViewportStruct viewport{0, 0, 640, 480};
  EXPECT_EQ(effect.InitGL(&viewport), FF_FAIL);
  EXPECT_EQ(effect.creates, 1);
  EXPECT_EQ(effect.releases, 1);  // the failed initialisation frees what the effect made
  // The failed InitGL does not store the 640x480 viewport.
  EXPECT_TRUE(sameViewport(effect.currentViewport, FFGLViewportStruct{5, 6, 7, 8}));
  EXPECT_FALSE(effect.IsGlReady());
  EXPECT_NE(effect.vertexArrayDuringCreate, 0u);
  // The vertex array was made before the hook failed, so the failed InitGL deleted it.
  EXPECT_EQ(calls.deleted(), std::vector<GLuint>{effect.vertexArrayDuringCreate});
  EXPECT_EQ(effect.Draw().vertexArray, 0u);
  EXPECT_EQ(process(effect), FF_FAIL);
  EXPECT_TRUE(effect.frames.empty());

  EXPECT_EQ(effect.DeInitGL(), FF_SUCCESS);  // what the FFGL layer calls next
  EXPECT_EQ(effect.releases, 1);
  EXPECT_EQ(calls.deleted().size(), 1u);
}

TEST_F(FrameTest, NoVertexArrayFailsInitialisationBeforeAnyHook) {
  VertexArrayCallLog calls;
  // Every generated name is 0, so InitGL must fail before CreateGlResources runs, and DeInitGL
  // finds nothing to delete.
  calls.setGenerateYieldsZero(true);
  LifecycleEffect effect;
  effect.currentViewport = {5, 6, 7, 8};
  const FFGLViewportStruct viewport{0, 0, 640, 480};
  EXPECT_EQ(effect.InitGL(&viewport), FF_FAIL);
  EXPECT_EQ(effect.creates, 0);
  EXPECT_EQ(effect.releases, 0);
  EXPECT_TRUE(sameViewport(effect.currentViewport, FFGLViewportStruct{5, 6, 7, 8}));
  EXPECT_EQ(effect.DeInitGL(), FF_SUCCESS);
  EXPECT_EQ(effect.releases, 0);
  EXPECT_TRUE(calls.deleted().empty());
}

// ---- refused frames ----

TEST_F(FrameTest, RefusedFramesLeaveNoTrace) {
  LifecycleEffect effect;
  // Before InitGL, a valid record is still refused.
  EXPECT_EQ(process(effect), FF_FAIL) << "not initialised";
  init(effect);

  using Record = ProcessOpenGLStruct;
  using Texture = FFGLTextureStruct;
  struct Case {
    const char* name;
    void (*spoil)(Record&, Texture&);
  };
  const Case cases[] = {
      {"no inputs", [](Record& f, Texture&) { f.numInputTextures = 0; }},
      {"null input array", [](Record& f, Texture&) { f.inputTextures = nullptr; }},
      {"null first input", [](Record& f, Texture&) { f.inputTextures[0] = nullptr; }},
      {"texture name 0", [](Record&, Texture& t) { t.Handle = 0; }},
      {"width 0", [](Record&, Texture& t) { t.Width = 0; }},
      {"height 0", [](Record&, Texture& t) { t.Height = 0; }},
  };
  for (const Case& c : cases) {
    // Restores Handle, Width and Height, which the previous case may have zeroed, so each case
    // breaks one field only.
    setInput(64, 32, 64, 32);
    ProcessOpenGLStruct f = frame();
    c.spoil(f, record);
    EXPECT_EQ(effect.ProcessOpenGL(&f), FF_FAIL) << c.name;
  }
  // A null record pointer must be refused as well.
  EXPECT_EQ(effect.ProcessOpenGL(nullptr), FF_FAIL) << "null record";
  EXPECT_TRUE(effect.frames.empty());

  // Neither the counter nor the clock moved: this is still the first frame.
  setInput(64, 32, 64, 32);
  ASSERT_EQ(process(effect), FF_SUCCESS);
  ASSERT_EQ(effect.frames.size(), 1u);
  EXPECT_EQ(effect.frames[0].frameIndex, 0u);
  // Exact equality: six spoiled records and a null one left the first step unchanged.
  EXPECT_EQ(effect.frames[0].time, kFirstStep);
  effect.DeInitGL();
}

// ---- the FrameContext ----

TEST_F(FrameTest, FramesCarryTheInputAndTheClocksReading) {
  LifecycleEffect effect;
  init(effect);
  // 128 beats per minute, so a step of 1/60 s covers 128 / 60 / 60, about 0.0356 beats.
  effect.SetBeatInfo(128.0f, 0.0f);
  // Host time 12.5 s must not appear in frame time, which stays kFirstStep.
  EXPECT_EQ(effect.SetTime(12.5), FF_SUCCESS);  // accepted, and not the clock
  ASSERT_EQ(process(effect), FF_SUCCESS);
  ASSERT_EQ(process(effect), FF_SUCCESS);
  ASSERT_EQ(effect.frames.size(), 2u);
  const fx::FrameContext& f = effect.frames[0];
  EXPECT_EQ(f.inputTexture, input.id);
  EXPECT_EQ(f.inputWidth, 64);
  EXPECT_EQ(f.inputHeight, 32);
  EXPECT_EQ(f.frameIndex, 0u);
  EXPECT_EQ(effect.frames[1].frameIndex, 1u);
  // The reading of the instance's own clock, the host's tempo in it.
  EXPECT_EQ(f.time, kFirstStep);
  // deltaTime is a float, so the double step is narrowed before the exact comparison.
  EXPECT_EQ(f.deltaTime, static_cast<float>(kFirstStep));
  EXPECT_EQ(f.bpm, 128.0f);
  EXPECT_DOUBLE_EQ(f.beats, 128.0 / 60.0 * kFirstStep);
  // The measured clock makes the second frame read later than the first.
  EXPECT_GT(effect.frames[1].time, f.time);
  effect.DeInitGL();
}

TEST_F(FrameTest, SizesComeFromTheRecordAndTheViewport) {
  struct Case {
    FFGLViewportStruct viewport;
    FFUInt32 width, height, allocatedWidth, allocatedHeight;
    float maxU, maxV;
    int outputWidth, outputHeight;
  };
  // maxU = width / allocatedWidth and maxV = height / allocatedHeight, with 0 allocated giving
  // 1.0: 1280/2048 = 0.625 and 720/1024 = 0.703125. A viewport side of 0 falls back to the input
  // side, so 0x500 gives 1280x500 and 300x0 gives 300x720.
  const Case cases[] = {
      {{0, 0, 1920, 1080}, 1280, 720, 2048, 1024, 0.625f, 0.703125f, 1920, 1080},
      {{0, 0, 1920, 1080}, 1280, 720, 0, 0, 1.0f, 1.0f, 1920, 1080},
      {{0, 0, 0, 0}, 1280, 720, 1280, 720, 1.0f, 1.0f, 1280, 720},
      {{0, 0, 0, 500}, 1280, 720, 1280, 1024, 1.0f, 0.703125f, 1280, 500},
      {{0, 0, 300, 0}, 1280, 720, 2048, 720, 0.625f, 1.0f, 300, 720},
  };
  LifecycleEffect effect;
  init(effect);
  for (const Case& c : cases) {
    // Only Resize between frames, with no new InitGL; the next frame must use the new viewport.
    effect.Resize(&c.viewport);
    setInput(c.width, c.height, c.allocatedWidth, c.allocatedHeight);
    ASSERT_EQ(process(effect), FF_SUCCESS);
    const fx::FrameContext& f = effect.frames.back();
    SCOPED_TRACE(testing::Message() << "viewport " << c.viewport.width << "x"
                                    << c.viewport.height << ", texture " << c.allocatedWidth
                                    << "x" << c.allocatedHeight);
    // Exact comparison holds because 5/8 and 45/64 are exact binary fractions.
    EXPECT_EQ(f.maxU, c.maxU);
    EXPECT_EQ(f.maxV, c.maxV);
    EXPECT_EQ(f.inputWidth, static_cast<int>(c.width));
    EXPECT_EQ(f.inputHeight, static_cast<int>(c.height));
    EXPECT_EQ(f.outputWidth, c.outputWidth);
    EXPECT_EQ(f.outputHeight, c.outputHeight);
  }
  effect.DeInitGL();
}

TEST_F(FrameTest, FrameEndsWithDefaultsAndTheHostViewportOnEveryWayOut) {
  // A second framebuffer for the effect to bind, so restoring the host's binding becomes
  // observable.
  host::Framebuffer elsewhere;
  ASSERT_TRUE(elsewhere.create(4, 4));
  // A frame that returns, and one that leaves RenderFrame by an exception (which the FFGL
  // layer turns into a failure): both must end the frame.
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "RenderFrame throws" : "RenderFrame returns");
    LifecycleEffect effect;
    init(effect);
    GLuint framebufferInFrame = 0;
    // Sentinel other than the expected -1, so the check below shows the hook ran and read -1 at
    // frame start.
    GLint highestUnitInFrame = 99;
    effect.onRender = [&](LifecycleEffect& self) {
      framebufferInFrame = self.Draw().hostFramebuffer;
      highestUnitInFrame = self.Draw().highestUnit;
      // An effect that leaves a mess behind.
      glViewport(7, 9, 33, 21);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      // Binds unit 1 through drawState; afterwards unit 1 must be empty and unit 0 active.
      self.Draw().bindTexture(1, input.id, GL_TEXTURE_2D);
      glBindVertexArray(self.Draw().vertexArray);
      glBindFramebuffer(GL_FRAMEBUFFER, elsewhere.fbo);
      if (throws) throw std::runtime_error("effect failed halfway");
    };
    glBindFramebuffer(GL_FRAMEBUFFER, output.fbo);
    // A GL viewport that differs from the 64x32 viewport record; it must be back after the frame.
    glViewport(3, 4, 50, 60);

    if (throws) {
      // The exception passes through ProcessOpenGL, yet every state check below must still hold.
      EXPECT_THROW(process(effect), std::runtime_error);
    } else {
      ASSERT_EQ(process(effect), FF_SUCCESS);
    }

    EXPECT_EQ(framebufferInFrame, output.fbo);
    EXPECT_EQ(highestUnitInFrame, -1);
    const host::GlState s = host::readGlState();
    EXPECT_EQ(s.viewport[0], 3);
    EXPECT_EQ(s.viewport[1], 4);
    EXPECT_EQ(s.viewport[2], 50);
    EXPECT_EQ(s.viewport[3], 60);
    EXPECT_FALSE(s.blend);
    // GL_ONE and GL_ZERO are GL's default blend factors, so the effect's factors were reset, not
    // kept.
    EXPECT_EQ(s.blendSrcRgb, asInt(GL_ONE));
    EXPECT_EQ(s.blendDstRgb, asInt(GL_ZERO));
    EXPECT_EQ(s.texture2D[1], 0);
    EXPECT_EQ(s.activeTextureUnit, 0);
    EXPECT_EQ(s.program, 0);
    EXPECT_EQ(s.vertexArray, 0);
    // elsewhere.fbo was bound last in the frame; output.fbo, bound at entry, must be current
    // again.
    EXPECT_EQ(s.drawFramebuffer, asInt(output.fbo));
    // The output size is the host's viewport record, not whatever GL viewport was set.
    EXPECT_EQ(effect.frames[0].outputWidth, 64);
    EXPECT_EQ(effect.frames[0].outputHeight, 32);

    effect.DeInitGL();
  }
  // Leaves the default framebuffer bound before elsewhere is released.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  elsewhere.release();
}

}  // namespace
