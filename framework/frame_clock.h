#pragma once
// The effect's clock and beats, plain arithmetic over a time source. Each processed frame
// advances the clock by the time measured since the previous frame (1/60 s for the first,
// at most 0.1 s), or by the fixed step of PELLUX_FIXED_DT (at most 0.1 s) when that is set.
// Beats run free at the tempo until the host's bar phase moves between two frames; from
// then on they follow the host's bars for good.

namespace fx {

// One frame's reading of the clock.
struct FrameTiming {
  double time = 0.0;        // seconds: the sum of all steps, this frame's included
  float deltaTime = 0.0f;   // this frame's step, 0 to 0.1 s
  float bpm = 120.0f;
  float barPhase = 0.0f;    // fraction of beats / 4, in [0, 1)
  double beats = 0.0;       // running beat position, four to the bar
  bool newBeat = false;
  bool newBar = false;
  // The step is PELLUX_FIXED_DT's: the host wants frames that depend on nothing but their
  // inputs, settings and time (a renderer, a test), so no frame may show a stand-in.
  bool fixedStep = false;
};

// Seconds since a fixed start, never going back.
using TimeSource = double (*)();

// Seconds on the system's monotonic clock since its first call in the process.
double MonotonicSeconds();

class FrameClock {
 public:
  explicit FrameClock(TimeSource timeSource = MonotonicSeconds) : now(timeSource) {}

  // The host's tempo and bar phase; a tempo outside (1, 1000) bpm and values that are not
  // finite are ignored, and the phase is taken modulo 1.
  void SetBeatInfo(float newBpm, float phase);

  // The reading of the next frame.
  FrameTiming Advance();

  // Drops the process-wide fixed-step setting so the next frame reads PELLUX_FIXED_DT
  // again. Tests only.
  static void ResetFixedStepSettingForTesting();

 private:
  double step();

  TimeSource now;
  double elapsed = 0.0;
  double lastClock = -1.0;
  float bpm = 120.0f;
  float hostBarPhase = 0.0f;
  float prevHostBarPhase = -1.0f;
  bool lockedToHost = false;
  double barCount = 0.0;
  double freeBeats = 0.0;
  double prevBeats = -1.0;
};

}  // namespace fx
