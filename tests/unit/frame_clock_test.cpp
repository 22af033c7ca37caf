// fx::FrameClock on a time source the tests move by hand: the first step, the measured and
// fixed steps and their cap, the host's tempo and bar phase, free and locked beats.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "framework/frame_clock.h"
#include "test_env.h"

namespace {

constexpr double kFirstStep = 1.0 / 60.0;

// The time source: seconds that pass only when a test says so.
double gNow = 0.0;
double fakeNow() { return gNow; }
void wait(double seconds) { gNow += seconds; }

class FrameClockTest : public testing::Test {
 protected:
  void SetUp() override {
    gNow = 0.0;
    useFixedStep(nullptr);
  }
  void TearDown() override { useFixedStep(nullptr); }

  // Null: PELLUX_FIXED_DT absent. The setting is read again at the next frame.
  static void useFixedStep(const char* text) {
    if (text) {
      testenv::set("PELLUX_FIXED_DT", text);
    } else {
      testenv::unset("PELLUX_FIXED_DT");
    }
    fx::FrameClock::ResetFixedStepSettingForTesting();
  }

  // The next frame's reading, kept in `frames`.
  const fx::FrameTiming& advance(fx::FrameClock& clock) {
    frames.push_back(clock.Advance());
    return frames.back();
  }

  std::vector<fx::FrameTiming> frames;
};

TEST_F(FrameClockTest, FirstFrameStartsTheClockAndTheFreeBeats) {
  fx::FrameClock clock(fakeNow);
  advance(clock);
  wait(0.02);
  advance(clock);
  const fx::FrameTiming& f = frames[0];
  EXPECT_EQ(f.deltaTime, static_cast<float>(kFirstStep));
  EXPECT_EQ(f.time, kFirstStep);
  EXPECT_FALSE(f.newBeat);
  EXPECT_FALSE(f.newBar);
  EXPECT_EQ(f.bpm, 120.0f);
  EXPECT_DOUBLE_EQ(f.beats, 1.0 / 30.0);
  EXPECT_FLOAT_EQ(f.barPhase, static_cast<float>(1.0 / 120.0));
  EXPECT_GT(frames[1].time, f.time);
}

// ---- tempo and beats ----

TEST_F(FrameClockTest, SetTempoTakesOnlyUsableValues) {
  fx::FrameClock clock(fakeNow);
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
    clock.SetBeatInfo(s.bpm, s.phase);
    const fx::FrameTiming& f = advance(clock);
    EXPECT_EQ(f.bpm, s.expectedBpm);
    if (s.expectedBeats >= 0.0) {
      EXPECT_DOUBLE_EQ(f.beats, s.expectedBeats);
      EXPECT_FLOAT_EQ(f.barPhase, static_cast<float>(s.expectedBeats / 4.0));
    }
  }
}

TEST_F(FrameClockTest, LockedBeatsCountBarsWhenThePhaseWraps) {
  fx::FrameClock clock(fakeNow);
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
    clock.SetBeatInfo(120.0f, steps[i].phase);
    const fx::FrameTiming& f = advance(clock);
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
  EXPECT_NEAR(frames[3].beats - frames[2].beats, 0.8, 1e-6);
  EXPECT_TRUE(frames[3].newBeat);
  EXPECT_NEAR(frames[5].beats - frames[4].beats, -1.2, 1e-6);
  EXPECT_FALSE(frames[6].newBeat);
}

TEST_F(FrameClockTest, FreeBeatsRunAtTheTempoWithBeatAndBarFlags) {
  useFixedStep("0.0625");  // exact in binary: 480 bpm x 1/16 s = half a beat per frame
  fx::FrameClock clock(fakeNow);
  clock.SetBeatInfo(480.0f, 0.4f);  // a phase that never moves keeps the beats free
  for (int k = 1; k <= 9; ++k) {
    const fx::FrameTiming& f = advance(clock);
    SCOPED_TRACE(testing::Message() << "frame " << k);
    EXPECT_EQ(f.bpm, 480.0f);
    EXPECT_EQ(f.beats, 0.5 * k);
    EXPECT_EQ(f.barPhase, static_cast<float>(std::fmod(0.5 * k, 4.0) / 4.0));
    EXPECT_EQ(f.newBeat, k > 1 && k % 2 == 0);
    EXPECT_EQ(f.newBar, k == 8);
  }
}

// ---- the time step ----

TEST_F(FrameClockTest, FixedStepReplacesTheMeasuredTime) {
  struct Case {
    const char* setting;
    double step;
  };
  const Case cases[] = {{"0.02", 0.02}, {"0.5", 0.1}, {"0.1", 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    useFixedStep(c.setting);
    fx::FrameClock clock(fakeNow);
    frames.clear();
    double expectedTime = 0.0;
    for (int k = 0; k < 3; ++k) {
      if (k == 1) wait(0.02);  // real time does not matter
      advance(clock);
      expectedTime += c.step;
      EXPECT_EQ(frames.back().deltaTime, static_cast<float>(c.step));
      EXPECT_EQ(frames.back().time, expectedTime);
    }
    // The setting is read once per process: a changed variable is not seen.
    testenv::set("PELLUX_FIXED_DT", "0.03");
    advance(clock);
    EXPECT_EQ(frames.back().deltaTime, static_cast<float>(c.step));
  }
}

TEST_F(FrameClockTest, UnusableFixedStepMeansMeasuredTime) {
  for (const char* setting : {"0", "fast", "-0.5", ""}) {
    SCOPED_TRACE(testing::Message() << "PELLUX_FIXED_DT=\"" << setting << "\"");
    useFixedStep(setting);
    fx::FrameClock clock(fakeNow);
    frames.clear();
    advance(clock);
    wait(0.03);
    advance(clock);
    EXPECT_EQ(frames[0].deltaTime, static_cast<float>(kFirstStep));
    // Measured: at least the wait, at most the clamp.
    EXPECT_GE(frames[1].deltaTime, 0.03f);
    EXPECT_LE(frames[1].deltaTime, 0.1f);
    EXPECT_NEAR(frames[1].time, kFirstStep + frames[1].deltaTime, 1e-6);
  }
}

TEST_F(FrameClockTest, LongPauseIsClampedToATenthOfASecond) {
  fx::FrameClock clock(fakeNow);
  advance(clock);
  wait(0.15);
  advance(clock);
  EXPECT_EQ(frames[1].deltaTime, 0.1f);
  EXPECT_EQ(frames[1].time, kFirstStep + 0.1);
}

TEST_F(FrameClockTest, TimeGoingBackCountsAsAFirstStep) {
  fx::FrameClock clock(fakeNow);
  advance(clock);
  wait(0.04);
  advance(clock);
  wait(-0.5);
  advance(clock);
  EXPECT_FLOAT_EQ(frames[1].deltaTime, 0.04f);
  EXPECT_EQ(frames[2].deltaTime, static_cast<float>(kFirstStep));
}

}  // namespace
