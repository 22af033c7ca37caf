// fx::FxPlugin on a real context, driven the way the FFGL layer drives it: GL
// initialisation and release with their hook calls, refused frames, the FrameContext of
// processed frames (sizes, clock, tempo, beats) and the GL state around RenderFrame.

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <thread>
#include <vector>

#include "framework/fx_plugin.h"
#include "gl_test_support.h"
#include "host/host.h"
#include "test_env.h"

namespace {

constexpr GLint asInt(GLenum value) { return static_cast<GLint>(value); }
constexpr double kFirstStep = 1.0 / 60.0;

// Counts its hooks and keeps every FrameContext it was given.
class LifecycleEffect : public fx::FxPlugin {
 public:
  LifecycleEffect() {
    AddFloatParam("Amount", 0.5f, 0.0f, 1.0f, nullptr);
    FinishParams();
  }

  bool CreateGlResources() override {
    ++creates;
    vertexArrayDuringCreate = drawState.vertexArray;
    return !failCreate;
  }
  void ReleaseGlResources() override { ++releases; }
  void RenderFrame(const fx::FrameContext& frame) override {
    frames.push_back(frame);
    if (onRender) onRender(*this);
  }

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

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

class FrameTest : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    if (HasFatalFailure()) return;
    useFixedStep(nullptr);
    const std::vector<std::uint8_t> grey(4 * 4 * 4, 128);
    ASSERT_TRUE(input.create(grey.data(), 4, 4));
    ASSERT_TRUE(output.create(8, 8));
    setInput(64, 32, 64, 32);
  }
  void TearDown() override {
    useFixedStep(nullptr);
    input.release();
    output.release();
    GlTest::TearDown();
  }

  // Null: PELLUX_FIXED_DT absent. The setting is read again at the next processed frame.
  static void useFixedStep(const char* text) {
    if (text) {
      testenv::set("PELLUX_FIXED_DT", text);
    } else {
      testenv::unset("PELLUX_FIXED_DT");
    }
    fx::FxPlugin::ResetFixedStepSettingForTesting();
  }

  void setInput(FFUInt32 width, FFUInt32 height, FFUInt32 allocatedWidth,
                FFUInt32 allocatedHeight) {
    record = FFGLTextureStruct{width, height, allocatedWidth, allocatedHeight, input.id};
  }

  // A well-formed frame record for the current input into the host framebuffer.
  ProcessOpenGLStruct frame() {
    inputs[0] = &record;
    return ProcessOpenGLStruct{1, inputs, output.fbo};
  }

  FFResult process(LifecycleEffect& effect) {
    ProcessOpenGLStruct f = frame();
    return effect.ProcessOpenGL(&f);
  }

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
  VertexArrayCallLog calls;
  LifecycleEffect effect;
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
  EXPECT_EQ(calls.deleted(), std::vector<GLuint>{effect.vertexArrayDuringCreate});
  EXPECT_EQ(effect.Draw().vertexArray, 0u);
  EXPECT_EQ(process(effect), FF_FAIL);

  EXPECT_EQ(effect.DeInitGL(), FF_SUCCESS);  // a second release owes nothing
  EXPECT_EQ(effect.releases, 1);
  EXPECT_EQ(calls.deleted().size(), 1u);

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
  EXPECT_TRUE(sameViewport(effect.currentViewport, FFGLViewportStruct{5, 6, 7, 8}));
  EXPECT_FALSE(effect.IsGlReady());
  EXPECT_NE(effect.vertexArrayDuringCreate, 0u);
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
    setInput(64, 32, 64, 32);
    ProcessOpenGLStruct f = frame();
    c.spoil(f, record);
    EXPECT_EQ(effect.ProcessOpenGL(&f), FF_FAIL) << c.name;
  }
  EXPECT_EQ(effect.ProcessOpenGL(nullptr), FF_FAIL) << "null record";
  EXPECT_TRUE(effect.frames.empty());

  // Neither the counter nor the clock moved: this is still the first frame.
  setInput(64, 32, 64, 32);
  ASSERT_EQ(process(effect), FF_SUCCESS);
  ASSERT_EQ(effect.frames.size(), 1u);
  EXPECT_EQ(effect.frames[0].frameIndex, 0u);
  EXPECT_EQ(effect.frames[0].time, kFirstStep);
  effect.DeInitGL();
}

// ---- the FrameContext ----

TEST_F(FrameTest, FirstFrameStartsTheClockAndTheFreeBeats) {
  LifecycleEffect effect;
  init(effect);
  ASSERT_EQ(process(effect), FF_SUCCESS);
  ASSERT_EQ(process(effect), FF_SUCCESS);
  ASSERT_EQ(effect.frames.size(), 2u);
  const fx::FrameContext& f = effect.frames[0];
  EXPECT_EQ(f.inputTexture, input.id);
  EXPECT_EQ(f.inputWidth, 64);
  EXPECT_EQ(f.inputHeight, 32);
  EXPECT_EQ(f.deltaTime, static_cast<float>(kFirstStep));
  EXPECT_EQ(f.time, kFirstStep);
  EXPECT_EQ(f.frameIndex, 0u);
  EXPECT_FALSE(f.newBeat);
  EXPECT_FALSE(f.newBar);
  EXPECT_EQ(f.bpm, 120.0f);
  EXPECT_DOUBLE_EQ(f.beats, 1.0 / 30.0);
  EXPECT_FLOAT_EQ(f.barPhase, static_cast<float>(1.0 / 120.0));
  EXPECT_EQ(effect.frames[1].frameIndex, 1u);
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
    effect.Resize(&c.viewport);
    setInput(c.width, c.height, c.allocatedWidth, c.allocatedHeight);
    ASSERT_EQ(process(effect), FF_SUCCESS);
    const fx::FrameContext& f = effect.frames.back();
    SCOPED_TRACE(testing::Message() << "viewport " << c.viewport.width << "x"
                                    << c.viewport.height << ", texture " << c.allocatedWidth
                                    << "x" << c.allocatedHeight);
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
  host::Framebuffer elsewhere;
  ASSERT_TRUE(elsewhere.create(4, 4));
  // A frame that returns, and one that leaves RenderFrame by an exception (which the FFGL
  // layer turns into a failure): both must end the frame.
  for (const bool throws : {false, true}) {
    SCOPED_TRACE(throws ? "RenderFrame throws" : "RenderFrame returns");
    LifecycleEffect effect;
    init(effect);
    GLuint framebufferInFrame = 0;
    GLint highestUnitInFrame = 99;
    effect.onRender = [&](LifecycleEffect& self) {
      framebufferInFrame = self.Draw().hostFramebuffer;
      highestUnitInFrame = self.Draw().highestUnit;
      // An effect that leaves a mess behind.
      glViewport(7, 9, 33, 21);
      glEnable(GL_BLEND);
      glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
      self.Draw().bindTexture(1, input.id, GL_TEXTURE_2D);
      glBindVertexArray(self.Draw().vertexArray);
      glBindFramebuffer(GL_FRAMEBUFFER, elsewhere.fbo);
      if (throws) throw std::runtime_error("effect failed halfway");
    };
    glBindFramebuffer(GL_FRAMEBUFFER, output.fbo);
    glViewport(3, 4, 50, 60);

    if (throws) {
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
    EXPECT_EQ(s.blendSrcRgb, asInt(GL_ONE));
    EXPECT_EQ(s.blendDstRgb, asInt(GL_ZERO));
    EXPECT_EQ(s.texture2D[1], 0);
    EXPECT_EQ(s.activeTextureUnit, 0);
    EXPECT_EQ(s.program, 0);
    EXPECT_EQ(s.vertexArray, 0);
    EXPECT_EQ(s.drawFramebuffer, asInt(output.fbo));
    // The output size is the host's viewport record, not whatever GL viewport was set.
    EXPECT_EQ(effect.frames[0].outputWidth, 64);
    EXPECT_EQ(effect.frames[0].outputHeight, 32);

    effect.DeInitGL();
  }
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  elsewhere.release();
}

// ---- tempo and beats ----

TEST_F(FrameTest, SetTempoTakesOnlyUsableValues) {
  LifecycleEffect effect;
  init(effect);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  struct Step {
    float bpm, phase;
    float expectedBpm;
    double expectedBeats;  // < 0: free-running, not checked
  };
  // The phase is checked through the beats once they follow the host: 4 x phase, no bars.
  const Step steps[] = {
      {1000.0f, 0.0f, 120.0f, -1.0},  // 1000 is out; the first frame never locks
      {1.0f, inf, 120.0f, -1.0},      // 1 is out; an infinite phase is ignored
      {128.0f, 2.75f, 128.0f, 3.0},   // phase 0.75 moves: beats follow the host
      {nan, 1.25f, 128.0f, 1.0},      // 0.25, a backward step of exactly 0.5: no bar
      {-inf, -0.25f, 128.0f, 3.0},    // -0.25 is 0.75
      {999.5f, nan, 999.5f, 3.0},     // the phase stays
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << "SetBeatInfo(" << s.bpm << ", " << s.phase << ")");
    effect.SetBeatInfo(s.bpm, s.phase);
    ASSERT_EQ(process(effect), FF_SUCCESS);
    const fx::FrameContext& f = effect.frames.back();
    EXPECT_EQ(f.bpm, s.expectedBpm);
    if (s.expectedBeats >= 0.0) {
      EXPECT_DOUBLE_EQ(f.beats, s.expectedBeats);
      EXPECT_FLOAT_EQ(f.barPhase, static_cast<float>(s.expectedBeats / 4.0));
    }
  }
  EXPECT_EQ(effect.SetTime(12.5), FF_SUCCESS);
  effect.DeInitGL();
}

TEST_F(FrameTest, LockedBeatsCountBarsWhenThePhaseWraps) {
  LifecycleEffect effect;
  init(effect);
  struct Step {
    float phase;
    double bars;  // whole bars counted so far
    bool newBar;
  };
  const Step steps[] = {
      {0.3f, 0.0, false},  // first frame: free-running
      {0.6f, 0.0, false},  // the phase moved: following the host from here on
      {0.9f, 0.0, false},
      {0.1f, 1.0, true},   // 0.9 -> 0.1 wraps into a new bar
      {0.5f, 1.0, false},
      {0.2f, 1.0, false},  // 0.5 -> 0.2 is a step back, not a bar
      {0.2f, 1.0, false},  // a phase that stops freezes the beats
  };
  for (std::size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
    effect.SetBeatInfo(120.0f, steps[i].phase);
    ASSERT_EQ(process(effect), FF_SUCCESS);
    const fx::FrameContext& f = effect.frames.back();
    SCOPED_TRACE(testing::Message() << "frame " << i << ", phase " << steps[i].phase);
    if (i == 0) {
      EXPECT_DOUBLE_EQ(f.beats, 1.0 / 30.0);
    } else {
      EXPECT_DOUBLE_EQ(f.beats, 4.0 * static_cast<double>(steps[i].phase) + 4.0 * steps[i].bars);
      EXPECT_NEAR(f.barPhase, steps[i].phase, 1e-6);
    }
    EXPECT_EQ(f.newBar, steps[i].newBar);
  }
  // 4 x (b + 0.9) -> 4 x (b + 1.1), and 6.0 -> 4.8.
  EXPECT_NEAR(effect.frames[3].beats - effect.frames[2].beats, 0.8, 1e-6);
  EXPECT_TRUE(effect.frames[3].newBeat);
  EXPECT_NEAR(effect.frames[5].beats - effect.frames[4].beats, -1.2, 1e-6);
  EXPECT_FALSE(effect.frames[6].newBeat);
  effect.DeInitGL();
}

TEST_F(FrameTest, FreeBeatsRunAtTheTempoWithBeatAndBarFlags) {
  useFixedStep("0.0625");  // exact in binary: 480 bpm x 1/16 s = half a beat per frame
  LifecycleEffect effect;
  init(effect);
  effect.SetBeatInfo(480.0f, 0.4f);  // a phase that never moves keeps the beats free
  for (int k = 1; k <= 9; ++k) {
    ASSERT_EQ(process(effect), FF_SUCCESS);
    const fx::FrameContext& f = effect.frames.back();
    SCOPED_TRACE(testing::Message() << "frame " << k);
    EXPECT_EQ(f.bpm, 480.0f);
    EXPECT_EQ(f.beats, 0.5 * k);
    EXPECT_EQ(f.barPhase, static_cast<float>(std::fmod(0.5 * k, 4.0) / 4.0));
    EXPECT_EQ(f.newBeat, k > 1 && k % 2 == 0);
    EXPECT_EQ(f.newBar, k == 8);
  }
  effect.DeInitGL();
}

// ---- the clock ----

TEST_F(FrameTest, FixedStepReplacesTheMeasuredTime) {
  struct Case {
    const char* setting;
    double step;
  };
  const Case cases[] = {{"0.02", 0.02}, {"0.5", 0.1}, {"0.1", 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    useFixedStep(c.setting);
    LifecycleEffect effect;
    init(effect);
    double expectedTime = 0.0;
    for (int k = 0; k < 3; ++k) {
      if (k == 1) sleepMs(20);  // real time does not matter
      ASSERT_EQ(process(effect), FF_SUCCESS);
      expectedTime += c.step;
      EXPECT_EQ(effect.frames.back().deltaTime, static_cast<float>(c.step));
      EXPECT_EQ(effect.frames.back().time, expectedTime);
    }
    // The setting is read once per process: a changed variable is not seen.
    testenv::set("PELLUX_FIXED_DT", "0.03");
    ASSERT_EQ(process(effect), FF_SUCCESS);
    EXPECT_EQ(effect.frames.back().deltaTime, static_cast<float>(c.step));
    effect.DeInitGL();
  }
}

TEST_F(FrameTest, UnusableFixedStepMeansMeasuredTime) {
  for (const char* setting : {"0", "fast", "-0.5", ""}) {
    SCOPED_TRACE(testing::Message() << "PELLUX_FIXED_DT=\"" << setting << "\"");
    useFixedStep(setting);
    LifecycleEffect effect;
    init(effect);
    ASSERT_EQ(process(effect), FF_SUCCESS);
    sleepMs(30);
    ASSERT_EQ(process(effect), FF_SUCCESS);
    EXPECT_EQ(effect.frames[0].deltaTime, static_cast<float>(kFirstStep));
    // Measured: at least the sleep, at most the clamp (a busy machine may reach it).
    EXPECT_GE(effect.frames[1].deltaTime, 0.03f);
    EXPECT_LE(effect.frames[1].deltaTime, 0.1f);
    EXPECT_NEAR(effect.frames[1].time, kFirstStep + effect.frames[1].deltaTime, 1e-6);
    effect.DeInitGL();
  }
}

TEST_F(FrameTest, LongPauseIsClampedToATenthOfASecond) {
  LifecycleEffect effect;
  init(effect);
  ASSERT_EQ(process(effect), FF_SUCCESS);
  sleepMs(150);
  ASSERT_EQ(process(effect), FF_SUCCESS);
  EXPECT_EQ(effect.frames[1].deltaTime, 0.1f);
  EXPECT_EQ(effect.frames[1].time, kFirstStep + 0.1);
  effect.DeInitGL();
}

}  // namespace
