#include "framework/frame_clock.h"

#include <atomic>
#include <cmath>
#include <cstdlib>

namespace fx {

// The system's monotonic clock in nanoseconds, from any start (clock_linux.cpp,
// clock_win32.cpp).
long long SystemNanoseconds();

namespace {

constexpr double kFirstStep = 1.0 / 60.0;
constexpr double kMaxStep = 0.1;

// -2: not read yet; -1: absent or unusable; > 0: the fixed step in seconds. Instances on
// several render threads may read it first at the same time; each would read the same
// environment, so the only need is a tear-free value.
constexpr double kFixedStepNotRead = -2.0;
std::atomic<double> gFixedStep{kFixedStepNotRead};

double fixedStepSetting() {
  double fixedStep = gFixedStep.load(std::memory_order_relaxed);
  if (fixedStep == kFixedStepNotRead) {
    const char* text = std::getenv("PELLUX_FIXED_DT");
    fixedStep = text ? std::atof(text) : -1.0;
    gFixedStep.store(fixedStep, std::memory_order_relaxed);
  }
  return fixedStep;
}

}  // namespace

double MonotonicSeconds() {
  static const long long epoch = SystemNanoseconds();
  return static_cast<double>(SystemNanoseconds() - epoch) / 1e9;
}

void FrameClock::ResetFixedStepSettingForTesting() { gFixedStep.store(kFixedStepNotRead); }

void FrameClock::SetBeatInfo(float newBpm, float phase) {
  if (std::isfinite(newBpm) && newBpm > 1.0f && newBpm < 1000.0f) bpm = newBpm;
  if (std::isfinite(phase)) hostBarPhase = phase - std::floor(phase);
}

// Measured on the time source, or fixed by PELLUX_FIXED_DT.
double FrameClock::step() {
  const double time = now();
  const double fixedStep = fixedStepSetting();
  const double prev = lastClock;
  lastClock = time;
  if (fixedStep > 0.0) return fixedStep > kMaxStep ? kMaxStep : fixedStep;
  if (prev < 0.0) return kFirstStep;
  const double d = time - prev;
  return d < 0.0 ? kFirstStep : (d > kMaxStep ? kMaxStep : d);
}

FrameTiming FrameClock::Advance() {
  FrameTiming t;
  const double dt = step();
  elapsed += dt;
  t.time = elapsed;
  t.deltaTime = static_cast<float>(dt);
  t.bpm = bpm;
  t.fixedStep = fixedStepSetting() > 0.0;

  // Beats: free at the tempo until the host's bar phase moves between two frames, then
  // the host's bars for good.
  const bool phaseChanged = hostBarPhase != prevHostBarPhase;
  if (phaseChanged && prevHostBarPhase >= 0.0f) {
    if (prevHostBarPhase > hostBarPhase + 0.5f) barCount += 1.0;
    lockedToHost = true;
  }
  double beats;
  if (lockedToHost) {
    beats = 4.0 * static_cast<double>(hostBarPhase) + 4.0 * barCount;
  } else {
    freeBeats += static_cast<double>(bpm) * dt / 60.0;
    beats = freeBeats;
  }
  t.beats = beats;
  t.barPhase = static_cast<float>(beats * 0.25 - std::floor(beats * 0.25));
  if (prevBeats >= 0.0) {
    t.newBeat = std::floor(beats) != std::floor(prevBeats);
    t.newBar = std::floor(prevBeats * 0.25) != std::floor(beats * 0.25);
  }
  prevHostBarPhase = hostBarPhase;
  prevBeats = beats;
  return t;
}

}  // namespace fx
