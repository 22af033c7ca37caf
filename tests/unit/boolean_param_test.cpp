// Booleans as hosts send them. Most send float 1.0 / 0.0; some send the integer 1 / 0 in
// the same 32 bits, which read as a float is a tiny subnormal number. A toggle and a
// trigger must read both encodings the same way.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "framework/fx_plugin.h"

namespace {

class BooleanEffect : public fx::FxPlugin {
 public:
  BooleanEffect() {
    toggle = AddToggleParam("Invert", false, nullptr);
    trigger = AddTriggerParam("Burst", nullptr);
    FinishParams();
  }
  bool CreateGlResources() override { return false; }
  void ReleaseGlResources() override {}
  void RenderFrame(const fx::FrameContext&) override {}

  std::int32_t TriggerCount() const { return triggerCounts[trigger]; }

  int toggle, trigger;
};

// The 32 bits a host puts in the value field, handed on as the float they spell.
float fromBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

struct Encoding {
  const char* what;
  std::uint32_t bits;
  bool on;
};
const Encoding kEncodings[] = {
    {"float 0.0", 0x00000000u, false},
    {"float 1.0", 0x3F800000u, true},
    {"integer 1", 0x00000001u, true},
    {"integer 0", 0x00000000u, false},
    {"integer 2", 0x00000002u, true},
    {"float -0.0", 0x80000000u, false},
    {"float 0.5", 0x3F000000u, false},  // on means above one half
    {"float 0.75", 0x3F400000u, true},
    {"float -1.0", 0xBF800000u, false},
};

TEST(BooleanParam, ToggleReadsFloatAndIntegerBooleansAlike) {
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.what);
    for (bool before : {false, true}) {
      BooleanEffect effect;
      const auto index = static_cast<FFUInt32>(effect.toggle);
      ASSERT_EQ(effect.SetFloatParameter(index, before ? 1.0f : 0.0f), FF_SUCCESS);
      ASSERT_EQ(effect.SetFloatParameter(index, fromBits(e.bits)), FF_SUCCESS);
      EXPECT_EQ(effect.GetFloatParameter(index), e.on ? 1.0f : 0.0f);
      EXPECT_STREQ(effect.GetParameterDisplay(index), e.on ? "On" : "Off");
    }
  }
}

TEST(BooleanParam, TriggerCountsRisingEdgesOfEitherEncoding) {
  for (const Encoding& e : kEncodings) {
    SCOPED_TRACE(e.what);
    BooleanEffect effect;
    const auto index = static_cast<FFUInt32>(effect.trigger);
    // Pressed, released, pressed again: two edges when the encoding means on, none when off.
    for (std::uint32_t bits : {e.bits, 0u, e.bits}) {
      ASSERT_EQ(effect.SetFloatParameter(index, fromBits(bits)), FF_SUCCESS);
    }
    EXPECT_EQ(effect.TriggerCount(), e.on ? 2 : 0);
    EXPECT_EQ(effect.GetFloatParameter(index), e.on ? 1.0f : 0.0f);
  }
}

TEST(BooleanParam, HeldTriggerCountsOnceWhateverTheEncoding) {
  // A host may resend the held state, switching encodings between frames.
  BooleanEffect effect;
  const auto index = static_cast<FFUInt32>(effect.trigger);
  for (std::uint32_t bits : {0x3F800000u, 0x00000001u, 0x3F800000u, 0x00000001u}) {
    ASSERT_EQ(effect.SetFloatParameter(index, fromBits(bits)), FF_SUCCESS);
  }
  EXPECT_EQ(effect.TriggerCount(), 1);
}

}  // namespace
