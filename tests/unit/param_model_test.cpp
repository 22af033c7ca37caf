// The parameter model of fx::FxPlugin, seen from both sides: what the host's queries read
// from the registry and what set/get/display do with values and texts. No GL is needed:
// construction and every parameter operation stay off the GPU.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "framework/fx_plugin.h"

namespace {

// Non-finite inputs used below to check that SetFloatParameter answers FF_FAIL and leaves the
// stored value untouched.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// One parameter of every kind, some with a group and some without.
class ParamEffect : public fx::FxPlugin {
 public:
  // Each Add call returns the index of the first slot it takes. The colour takes three consecutive
  // slots, so eight declarations yield indices 0..9. FinishParams comes after the last Add call.
  ParamEffect() {
    size = AddFloatParam("Size", 150.0f, 30.0f, 500.0f, "Shape");
    // Ten labels with default index 2. The tests below check that the descriptor ranges this
    // parameter 0..9 while the registry entry ranges it 0..1 with a default of 2.0, the option
    // index itself.
    mode = AddOptionParam("Mode",
                          {"zero", "one", "two", "three", "four", "five", "six", "seven",
                           "eight", "nine"},
                          2, "Shape");
    // One declaration becomes three parameters: "Color A", "Color A_green" and "Color A_blue",
    // holding 0.2, 0.4 and 0.6.
    color = AddColorParam("Color A", 0.2f, 0.4f, 0.6f, "Colour");
    // A null group shows up in the registry as an empty group string.
    invert = AddToggleParam("Invert", true, nullptr);
    burst = AddTriggerParam("Burst", "Events");
    caption = AddTextParam("Caption", "hello", "Text");
    // A null default text is read back as the empty text, both in the registry and from
    // GetTextParameter.
    note = AddTextParam("Note", nullptr, nullptr);
    gain = AddFloatParam("Gain", 2.5f, 0.0f, 10.0f, nullptr);
    FinishParams();
  }

  // The model never reaches the hooks; a call would be a fault.
  bool CreateGlResources() override {
    // ADD_FAILURE records the failure without ending the test, so the override still has to return
    // a value.
    ADD_FAILURE() << "CreateGlResources called";
    return false;
  }
  void ReleaseGlResources() override { ADD_FAILURE() << "ReleaseGlResources called"; }
  void RenderFrame(const fx::FrameContext&) override { ADD_FAILURE() << "RenderFrame called"; }

  using FxPlugin::ConsumeTrigger;
  // These read the base's per-parameter storage with []. The tests pass only indices of declared
  // parameters.
  std::int32_t TriggerCount(int index) const { return triggerCounts[index]; }
  std::uint64_t TextVersion(int index) const { return textVersions[index]; }
  const std::string& StoredText(int index) const { return texts[index]; }

  // The indices returned by the Add calls; color holds the red component's index, with green and
  // blue after it.
  int size, mode, color, invert, burst, caption, note, gain;
};

// 1 + 1 + 3 + 1 + 1 + 2 + 1 = 10 slots for eight declarations.
constexpr FFUInt32 kCount = 10;  // Size, Mode, 3 colour components, Invert, Burst, 2 texts, Gain

// The declaration-side count and the host-side count agree.
TEST(ParamDeclarations, IndicesAreDenseInDeclarationOrder) {
  ParamEffect effect;
  EXPECT_EQ(effect.size, 0);
  EXPECT_EQ(effect.mode, 1);
  EXPECT_EQ(effect.color, 2);  // green and blue follow at 3 and 4
  EXPECT_EQ(effect.invert, 5);
  EXPECT_EQ(effect.burst, 6);
  EXPECT_EQ(effect.caption, 7);
  EXPECT_EQ(effect.note, 8);
  EXPECT_EQ(effect.gain, 9);
  EXPECT_EQ(effect.ParamCount(), kCount);
  EXPECT_EQ(effect.GetNumParams(), kCount);
}

// The Option's max is its option count minus one (10 labels give 9). Colour, toggle, trigger and
// text kinds are bounded 0..1.
TEST(ParamDeclarations, DescriptorsHoldKindNameAndBounds) {
  ParamEffect effect;
  struct Row {
    int index;
    fx::ParamKind kind;
    const char* name;
    float min, max;
  };
  const Row rows[] = {
      {0, fx::ParamKind::Float, "Size", 30.0f, 500.0f},
      {1, fx::ParamKind::Option, "Mode", 0.0f, 9.0f},
      {2, fx::ParamKind::ColorRed, "Color A", 0.0f, 1.0f},
      {3, fx::ParamKind::ColorGreen, "Color A_green", 0.0f, 1.0f},
      {4, fx::ParamKind::ColorBlue, "Color A_blue", 0.0f, 1.0f},
      {5, fx::ParamKind::Toggle, "Invert", 0.0f, 1.0f},
      {6, fx::ParamKind::Trigger, "Burst", 0.0f, 1.0f},
      {7, fx::ParamKind::Text, "Caption", 0.0f, 1.0f},
      {8, fx::ParamKind::Text, "Note", 0.0f, 1.0f},
      {9, fx::ParamKind::Float, "Gain", 0.0f, 10.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const fx::ParamDesc& d = effect.Descriptor(row.index);
    EXPECT_EQ(d.kind, row.kind);
    EXPECT_EQ(d.name, row.name);
    EXPECT_EQ(d.min, row.min);
    EXPECT_EQ(d.max, row.max);
    // Only the Option kind carries labels; every other descriptor has none.
    if (row.kind == fx::ParamKind::Option) {
      ASSERT_EQ(d.options.size(), 10u);
      EXPECT_EQ(d.options[0], "zero");
      EXPECT_EQ(d.options[9], "nine");
    } else {
      EXPECT_TRUE(d.options.empty());
    }
  }
}

// The host's view of the same parameters. The expected type codes are written as the registry
// reports them.
TEST(ParamRegistry, EntriesCarryTypeDefaultRangeAndGroup) {
  ParamEffect effect;
  struct Row {
    FFUInt32 index;
    const char* name;
    FFUInt32 type;
    float defaultValue;
    float rangeMin, rangeMax;
    const char* group;
  };
  const Row rows[] = {
      // A float default is kept in the parameter's own units, not squeezed into 0..1.
      {0, "Size", 10, 150.0f, 30.0f, 500.0f, "Shape"},
      {1, "Mode", 11, 2.0f, 0.0f, 1.0f, "Shape"},
      {2, "Color A", 2, 0.2f, 0.0f, 1.0f, "Colour"},
      {3, "Color A_green", 3, 0.4f, 0.0f, 1.0f, "Colour"},
      {4, "Color A_blue", 4, 0.6f, 0.0f, 1.0f, "Colour"},
      {5, "Invert", 0, 1.0f, 0.0f, 1.0f, ""},
      {6, "Burst", 1, 0.0f, 0.0f, 1.0f, "Events"},
      {7, "Caption", 100, 0.0f, 0.0f, 1.0f, "Text"},
      {8, "Note", 100, 0.0f, 0.0f, 1.0f, ""},
      {9, "Gain", 10, 2.5f, 0.0f, 10.0f, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // GetParamInfo answers null for an index past the last parameter, as checked with kCount after
    // the loop.
    const ParamInfo* info = effect.GetParamInfo(row.index);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name, row.name);
    EXPECT_EQ(info->type, row.type);
    EXPECT_EQ(info->defaultValue, row.defaultValue);
    EXPECT_EQ(info->rangeMin, row.rangeMin);
    EXPECT_EQ(info->rangeMax, row.rangeMax);
    EXPECT_EQ(info->group, row.group);
    EXPECT_TRUE(info->visible);
    EXPECT_EQ(info->usage, 0u);
    // Only Mode, the one entry with type 11 here, carries elements.
    if (row.type != 11) {
      EXPECT_TRUE(info->elements.empty());
    }
  }
  EXPECT_EQ(effect.GetParamInfo(kCount), nullptr);

  const ParamInfo* mode = effect.GetParamInfo(1);
  ASSERT_EQ(mode->elements.size(), 10u);
  const char* names[] = {"zero", "one", "two",   "three", "four",
                         "five", "six", "seven", "eight", "nine"};
  // Each element's value is its option index as a float, so "three" carries 3.0.
  for (std::size_t k = 0; k < 10; ++k) {
    EXPECT_EQ(mode->elements[k].name, names[k]);
    EXPECT_EQ(mode->elements[k].value, static_cast<float>(k));
  }
  EXPECT_EQ(effect.GetParamInfo(7)->defaultText, "hello");
  EXPECT_EQ(effect.GetParamInfo(8)->defaultText, "");  // a null default text is empty
}

// Construction alone must not touch the GPU; the hook overrides above would record a failure if it
// did.
TEST(ParamRegistry, ConstructionSetsInputsAndCapabilitiesWithoutGl) {
  ParamEffect effect;
  EXPECT_EQ(effect.GetMinInputs(), 1);
  EXPECT_EQ(effect.GetMaxInputs(), 1);
  EXPECT_FALSE(effect.GetTimeSupported());  // its clock never follows the host's time
  EXPECT_FALSE(effect.GetTopLeftTextureOrientationSupported());
  EXPECT_FALSE(effect.IsGlReady());
}

// Mode starts at its index 2.0, Invert (default true) at 1.0, and the trigger and text parameters
// at 0.0.
TEST(ParamValues, StartAtTheDeclaredDefaults) {
  ParamEffect effect;
  const float expected[kCount] = {150.0f, 2.0f, 0.2f, 0.4f, 0.6f, 1.0f, 0.0f, 0.0f, 0.0f, 2.5f};
  for (FFUInt32 i = 0; i < kCount; ++i) EXPECT_EQ(effect.GetFloatParameter(i), expected[i]) << i;
  EXPECT_STREQ(effect.GetTextParameter(7), "hello");
  EXPECT_STREQ(effect.GetTextParameter(8), "");
  // A non-text parameter answers its empty text, not null.
  ASSERT_NE(effect.GetTextParameter(0), nullptr);
  EXPECT_STREQ(effect.GetTextParameter(0), "");
  // An index past the end answers 0 as a float, but null as text and as display. An in-range
  // non-text index answers "" instead.
  EXPECT_EQ(effect.GetFloatParameter(kCount), 0.0f);
  EXPECT_EQ(effect.GetTextParameter(kCount), nullptr);
  EXPECT_EQ(effect.GetParameterDisplay(kCount), nullptr);
}

// The rows share one instance, so each expected value depends on the rows before it. For example,
// NaN sent after Size was clamped to 30 leaves 30.
TEST(ParamValues, SetFloatClampsPerKindAndRefusesNonFiniteValues) {
  ParamEffect effect;
  // Applied in order on one instance: a refused value must leave the previous one.
  struct Row {
    FFUInt32 index;
    float input;
    FFResult result;
    float stored;
  };
  // Size clamps 1000 to 500 and 10 to 30. Mode clamps 9.7 to 9 (ten options minus one) and keeps
  // 2.6 unrounded. The toggle is on only strictly above 0.5: 0.5 gives 0 and 0.51 gives 1.
  const Row rows[] = {
      {0, 200.0f, FF_SUCCESS, 200.0f},
      {0, 1000.0f, FF_SUCCESS, 500.0f},
      {0, 10.0f, FF_SUCCESS, 30.0f},
      {0, kNaN, FF_FAIL, 30.0f},
      {0, kInf, FF_FAIL, 30.0f},
      {0, -kInf, FF_FAIL, 30.0f},
      // Option: clamped to 0..count-1 but not rounded.
      {1, 9.7f, FF_SUCCESS, 9.0f},
      {1, -2.0f, FF_SUCCESS, 0.0f},
      {1, 2.6f, FF_SUCCESS, 2.6f},
      {1, kNaN, FF_FAIL, 2.6f},
      // Colour components: 0..1.
      {2, 1.5f, FF_SUCCESS, 1.0f},
      {3, -0.3f, FF_SUCCESS, 0.0f},
      {4, 0.5f, FF_SUCCESS, 0.5f},
      {4, kInf, FF_FAIL, 0.5f},
      // Toggle: on only above one half.
      {5, 0.5f, FF_SUCCESS, 0.0f},
      {5, 0.51f, FF_SUCCESS, 1.0f},
      {5, -3.0f, FF_SUCCESS, 0.0f},
      {5, 7.0f, FF_SUCCESS, 1.0f},
      // A text parameter's float is clamped to 0..1 like the colour components.
      {7, 0.7f, FF_SUCCESS, 0.7f},
      {7, 3.0f, FF_SUCCESS, 1.0f},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "index " << row.index << " input " << row.input);
    EXPECT_EQ(effect.SetFloatParameter(row.index, row.input), row.result);
    EXPECT_EQ(effect.GetFloatParameter(row.index), row.stored);
  }
  // Both the first index past the end and the largest FFUInt32 are refused.
  EXPECT_EQ(effect.SetFloatParameter(kCount, 0.5f), FF_FAIL);
  EXPECT_EQ(effect.SetFloatParameter(0xFFFFFFFFu, 0.5f), FF_FAIL);
}

// The sequence 1, 1, 0, 1 holds two rises from low to high, the first from the initial 0 and the
// second after the 0, so the count is 2. The stored float is the last value sent.
TEST(ParamTrigger, CountsRisingEdgesAndConsumesThemOnce) {
  ParamEffect effect;
  const int t = effect.burst;
  EXPECT_FALSE(effect.ConsumeTrigger(t));  // no edge yet
  for (float v : {1.0f, 1.0f, 0.0f, 1.0f}) {
    EXPECT_EQ(effect.SetFloatParameter(static_cast<FFUInt32>(t), v), FF_SUCCESS);
  }
  EXPECT_EQ(effect.TriggerCount(t), 2);
  EXPECT_EQ(effect.GetFloatParameter(static_cast<FFUInt32>(t)), 1.0f);
  EXPECT_TRUE(effect.ConsumeTrigger(t));  // two edges, one answer
  EXPECT_FALSE(effect.ConsumeTrigger(t));
  EXPECT_FALSE(effect.ConsumeTrigger(t));

  // Holding the trigger high is not a new edge; a non-finite value moves nothing.
  EXPECT_EQ(effect.SetFloatParameter(static_cast<FFUInt32>(t), 0.9f), FF_SUCCESS);
  EXPECT_EQ(effect.SetFloatParameter(static_cast<FFUInt32>(t), kNaN), FF_FAIL);
  // ConsumeTrigger does not lower the count. It stays 2 after the consume above and reaches 3 with
  // the next edge.
  EXPECT_EQ(effect.TriggerCount(t), 2);
  EXPECT_FALSE(effect.ConsumeTrigger(t));

  // A fall to 0 and then a rise to 1 make the third edge, which one consume reports.
  effect.SetFloatParameter(static_cast<FFUInt32>(t), 0.0f);
  effect.SetFloatParameter(static_cast<FFUInt32>(t), 1.0f);
  EXPECT_EQ(effect.TriggerCount(t), 3);
  EXPECT_TRUE(effect.ConsumeTrigger(t));
  EXPECT_FALSE(effect.ConsumeTrigger(t));

  // A negative index, an index past the end and a non-trigger index all answer false.
  EXPECT_FALSE(effect.ConsumeTrigger(-1));
  EXPECT_FALSE(effect.ConsumeTrigger(static_cast<int>(kCount)));
  EXPECT_FALSE(effect.ConsumeTrigger(effect.size));  // not a trigger: never counted
}

// The version starts at 0. Setting the caption to its default text leaves it there, because the
// text does not change.
TEST(ParamText, VersionMovesOnlyWhenTheTextChanges) {
  ParamEffect effect;
  const auto caption = static_cast<FFUInt32>(effect.caption);
  EXPECT_EQ(effect.SetTextParameter(caption, "hello"), FF_SUCCESS);  // the default again
  EXPECT_EQ(effect.TextVersion(effect.caption), 0u);

  EXPECT_EQ(effect.SetTextParameter(caption, "world"), FF_SUCCESS);
  EXPECT_EQ(effect.TextVersion(effect.caption), 1u);
  EXPECT_STREQ(effect.GetTextParameter(caption), "world");
  EXPECT_EQ(effect.TextVersion(effect.note), 0u);  // other texts keep their versions

  // A text that differs only in length is a change.
  EXPECT_EQ(effect.SetTextParameter(caption, "worl"), FF_SUCCESS);
  EXPECT_EQ(effect.TextVersion(effect.caption), 2u);

  // Null is the empty text.
  EXPECT_EQ(effect.SetTextParameter(caption, nullptr), FF_SUCCESS);
  EXPECT_STREQ(effect.GetTextParameter(caption), "");
  EXPECT_EQ(effect.TextVersion(effect.caption), 3u);
  // After null stored the empty text, both "" and null match it, so the version stays at 3.
  EXPECT_EQ(effect.SetTextParameter(caption, ""), FF_SUCCESS);
  EXPECT_EQ(effect.SetTextParameter(caption, nullptr), FF_SUCCESS);
  EXPECT_EQ(effect.TextVersion(effect.caption), 3u);
}

// Of 5000 bytes, only the first 4096 (all 'a') are stored, and the version moves once.
TEST(ParamText, LongTextIsCutTo4096Bytes) {
  ParamEffect effect;
  const auto note = static_cast<FFUInt32>(effect.note);
  std::string longText(4096, 'a');
  longText += std::string(904, 'b');  // 5000 bytes; the 'b's lie beyond the limit
  EXPECT_EQ(effect.SetTextParameter(note, longText.c_str()), FF_SUCCESS);
  EXPECT_EQ(effect.StoredText(effect.note), std::string(4096, 'a'));
  EXPECT_EQ(std::strlen(effect.GetTextParameter(note)), 4096u);
  EXPECT_EQ(effect.TextVersion(effect.note), 1u);

  // The same long text, or exactly its stored part, is no change.
  EXPECT_EQ(effect.SetTextParameter(note, longText.c_str()), FF_SUCCESS);
  // The comparison is made against the stored, cut text. Both the 5000-byte input and exactly 4096
  // 'a's match it, so the version stays 1.
  EXPECT_EQ(effect.SetTextParameter(note, std::string(4096, 'a').c_str()), FF_SUCCESS);
  EXPECT_EQ(effect.TextVersion(effect.note), 1u);
}

// Every non-text kind refuses a text, and each still reads back "".
TEST(ParamText, SetTextRefusesOtherKindsAndBadIndices) {
  ParamEffect effect;
  for (int index : {effect.size, effect.mode, effect.color, effect.invert, effect.burst,
                    effect.gain}) {
    EXPECT_EQ(effect.SetTextParameter(static_cast<FFUInt32>(index), "x"), FF_FAIL) << index;
    EXPECT_STREQ(effect.GetTextParameter(static_cast<FFUInt32>(index)), "") << index;
  }
  EXPECT_EQ(effect.SetTextParameter(kCount, "x"), FF_FAIL);
  EXPECT_EQ(effect.SetTextParameter(0xFFFFFFFFu, "x"), FF_FAIL);
  // Size keeps its default 150 after the refused calls.
  EXPECT_EQ(effect.GetFloatParameter(0), 150.0f);  // nothing else moved
}

// Floats show two decimals in their own units (150 shows "150.00"). An option rounds to the
// nearest index: 2.5 picks "three" and 2.49 picks "two". A toggle set to 0.5 stores 0 and shows
// "Off". A trigger shows On or Off, and a text shows the text itself.
TEST(ParamDisplay, FormatsEachKind) {
  ParamEffect effect;
  struct Row {
    int index;
    float value;
    const char* shown;
  };
  const Row rows[] = {
      {9, 2.5f, "2.50"},    {9, 0.36f, "0.36"},   {0, 150.0f, "150.00"},
      {3, 0.25f, "0.25"},   {1, 2.5f, "three"},   {1, 2.49f, "two"},
      {1, 9.0f, "nine"},    {1, 0.0f, "zero"},    {5, 0.5f, "Off"},
      {5, 1.0f, "On"},      {6, 1.0f, "On"},      {6, 0.0f, "Off"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << "index " << row.index << " value " << row.value);
    ASSERT_EQ(effect.SetFloatParameter(static_cast<FFUInt32>(row.index), row.value), FF_SUCCESS);
    const char* shown = effect.GetParameterDisplay(static_cast<FFUInt32>(row.index));
    ASSERT_NE(shown, nullptr);
    EXPECT_STREQ(shown, row.shown);
  }
  effect.SetTextParameter(static_cast<FFUInt32>(effect.caption), "caption text");
  EXPECT_STREQ(effect.GetParameterDisplay(static_cast<FFUInt32>(effect.caption)), "caption text");
  EXPECT_EQ(effect.GetParameterDisplay(kCount), nullptr);
}

// Nine later display calls for other parameters leave the first two returned pointers reading
// "150.00" and "two".
TEST(ParamDisplay, TextStaysValidUntilTheSameParameterIsShownAgain) {
  ParamEffect effect;
  const char* size = effect.GetParameterDisplay(0);
  const char* mode = effect.GetParameterDisplay(1);
  for (FFUInt32 i = 2; i < kCount; ++i) effect.GetParameterDisplay(i);
  EXPECT_STREQ(size, "150.00");
  EXPECT_STREQ(mode, "two");
}

}  // namespace
