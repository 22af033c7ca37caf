// Test Params: one parameter of every type a host can meet, each kept as the host set it
// and handed back (code 9, and as text through code 7), and an event that changes what
// the host shows of four others. Firing "Rename" gives "Amount" the display name
// "Strength", hides "Flag", adds "Star" to the "Shape" options and sets "Count" to its
// maximum; each raises its parameter's event. "Secret" starts hidden, "Count" starts
// with the display name "How Many". The output is the tint colour with the glow's alpha;
// the display text of "Spectrum" names its loudest element, and once the host has filled
// it with anything but silence the blue of the output shows that element too:
// (element + 0.5) / 16.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <string>

#include "tests/plugins/test_plugin.h"

namespace {

enum Param : FFUInt32 {
  kAmount, kFlag, kRename, kShape, kTintRed, kTintGreen, kTintBlue, kGlowHue,
  kGlowSaturation, kGlowBrightness, kGlowAlpha, kCount, kSecret, kCaption, kPicture,
  kSpectrum, kParamCount
};

constexpr FFUInt32 kSpectrumSize = 16;
// Built a second time as a source (Test Params Src), which takes no input and hears
// only the sound the host gives it.
#ifdef PELLUX_TEST_PARAMS_SOURCE
constexpr FFUInt32 kInputs = 0;
#else
constexpr FFUInt32 kInputs = 1;
#endif
constexpr float kCountMax = 8.0f;

class TestParams : public CFFGLPlugin {
 public:
  TestParams() {
    SetMinInputs(kInputs);
    SetMaxInputs(kInputs);
    SetParamInfo(kAmount, "Amount", FF_TYPE_STANDARD, 0.25f);
    SetParamGroup(kAmount, "Numbers");
    SetParamInfo(kFlag, "Flag", FF_TYPE_BOOLEAN, 1.0f);
    SetParamInfo(kRename, "Rename", FF_TYPE_EVENT, 0.0f);
    SetOptionParamInfo(kShape, "Shape", 2, 1.0f);
    SetParamElementInfo(kShape, 0, "Circle", 0.0f);
    SetParamElementInfo(kShape, 1, "Square", 1.0f);
    setColour({kTintRed, kTintGreen, kTintBlue}, {"Tint Red", "Tint Green", "Tint Blue"},
              {FF_TYPE_RED, FF_TYPE_GREEN, FF_TYPE_BLUE}, {0.8f, 0.6f, 0.4f}, "Tint");
    setColour({kGlowHue, kGlowSaturation, kGlowBrightness, kGlowAlpha},
              {"Glow Hue", "Glow Saturation", "Glow Brightness", "Glow Alpha"},
              {FF_TYPE_HUE, FF_TYPE_SATURATION, FF_TYPE_BRIGHTNESS, FF_TYPE_ALPHA},
              {0.5f, 0.75f, 1.0f, 1.0f}, "Glow");
    SetParamInfo(kCount, "Count", FF_TYPE_INTEGER, 3.0f);
    SetParamRange(kCount, 1.0f, kCountMax);
    SetParamGroup(kCount, "Numbers");
    SetParamDisplayName(kCount, "How Many");
    SetParamInfo(kSecret, "Secret", FF_TYPE_STANDARD, 0.0f);
    SetParamRange(kSecret, -1.0f, 1.0f);
    SetParamVisibility(kSecret, false);
    SetTextParamInfo(kCaption, "Caption", FF_TYPE_TEXT, "hello");
    SetTextParamInfo(kPicture, "Picture", FF_TYPE_FILE, "default.png");
    AddFileParamExtension(kPicture, "png");
    AddFileParamExtension(kPicture, "jpg");
    SetBufferParamInfo(kSpectrum, "Spectrum", kSpectrumSize, FF_USAGE_FFT);
  }

  FFResult SetFloatParameter(FFUInt32 index, float value) override {
    const ParamInfo* p = GetParamInfo(index);
    if (!p || !std::isfinite(value) || !hasFloatValue(p->type)) return FF_FAIL;
    if (p->type == FF_TYPE_EVENT && value != 0.0f && values[index] == 0.0f) rename();
    values[index] = stored(*p, value);
    return FF_SUCCESS;
  }

  float GetFloatParameter(FFUInt32 index) override {
    return index < kParamCount ? values[index] : 0.0f;
  }

  FFResult SetTextParameter(FFUInt32 index, const char* text) override {
    if (index != kCaption && index != kPicture) return FF_FAIL;
    (index == kCaption ? caption : picture) = text ? text : "";
    return FF_SUCCESS;
  }

  const char* GetTextParameter(FFUInt32 index) override {
    if (index == kCaption) return caption.c_str();
    return index == kPicture ? picture.c_str() : nullptr;
  }

  FFResult SetBufferElement(FFUInt32, FFUInt32 element, float value) override {
    if (!std::isfinite(value)) return FF_FAIL;
    spectrum[element] = value;
    return FF_SUCCESS;
  }

  const char* GetParameterDisplay(FFUInt32 index) override {
    const ParamInfo* p = GetParamInfo(index);
    if (!p) return nullptr;
    if (index == kSpectrum) return loudestElement();
    if (p->type == FF_TYPE_TEXT || p->type == FF_TYPE_FILE) return GetTextParameter(index);
    if (p->type == FF_TYPE_OPTION) return p->elements[static_cast<int>(values[index])].name.c_str();
    std::snprintf(display, sizeof display, "%g", values[index]);
    return display;
  }

  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override {
    if (!frame) return FF_FAIL;
    FrameScope scope(draw, frame->HostFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, frame->HostFBO);
    const int loudest = loudestIndex();
    const float blue = loudest < 0 ? values[kTintBlue] : (loudest + 0.5f) / kSpectrumSize;
    const float colour[4] = {values[kTintRed], values[kTintGreen], blue, values[kGlowAlpha]};
    glClearBufferfv(GL_COLOR, 0, colour);
    return FF_SUCCESS;
  }

 private:
  template <std::size_t N>
  void setColour(const FFUInt32 (&index)[N], const char* const (&name)[N],
                 const FFUInt32 (&type)[N], const float (&value)[N], const char* group) {
    for (std::size_t i = 0; i < N; ++i) {
      SetParamInfo(index[i], name[i], type[i], value[i]);
      SetParamGroup(index[i], group);
    }
  }

  static bool hasFloatValue(FFUInt32 type) {
    return type != FF_TYPE_TEXT && type != FF_TYPE_FILE && type != FF_TYPE_BUFFER;
  }

  // Any non-zero value switches on (older hosts send booleans as the integer 1); options
  // and integers take the nearest whole value; everything stays in its range.
  static float stored(const ParamInfo& p, float value) {
    switch (p.type) {
      case FF_TYPE_BOOLEAN:
      case FF_TYPE_EVENT: return value != 0.0f ? 1.0f : 0.0f;
      case FF_TYPE_OPTION:
        return std::clamp(std::round(value), 0.0f, static_cast<float>(p.elements.size() - 1));
      case FF_TYPE_INTEGER: return std::clamp(std::round(value), p.rangeMin, p.rangeMax);
      default: return std::clamp(value, p.rangeMin, p.rangeMax);
    }
  }

  void rename() {
    ChangeParamDisplayName(kAmount, "Strength");
    ChangeParamVisibility(kFlag, false);
    if (GetParamInfo(kShape)->elements.size() == 2) {
      ChangeParamElements(kShape, {{"Circle", 0.0f}, {"Square", 1.0f}, {"Star", 2.0f}});
    }
    if (values[kCount] != kCountMax) {
      values[kCount] = kCountMax;
      RaiseParamEvent(kCount, FF_EVENT_FLAG_VALUE);
    }
  }

  // The element of the spectrum that is loudest, or -1 for silence.
  int loudestIndex() const {
    const auto loudest = std::max_element(spectrum.begin(), spectrum.end());
    return *loudest <= 0.0f ? -1 : static_cast<int>(loudest - spectrum.begin());
  }

  const char* loudestElement() {
    const int loudest = loudestIndex();
    if (loudest < 0) return "silent";
    std::snprintf(display, sizeof display, "peak %d", loudest);
    return display;
  }

  DrawState draw;
  std::array<float, kParamCount> values{};
  std::array<float, kSpectrumSize> spectrum{};
  std::string caption;
  std::string picture;
  char display[32] = {};
};

#ifdef PELLUX_TEST_PARAMS_SOURCE
const CFFGLPluginInfo gInfo(createTestPlugin<TestParams>, "PTPS", "Test Params Src", 2, 1, 1,
                            0, FF_SOURCE,
#else
const CFFGLPluginInfo gInfo(createTestPlugin<TestParams>, "PTPA", "Test Params", 2, 1, 1, 0,
                            FF_EFFECT,
#endif
                            "Every parameter type; an event that renames, hides and adds.",
                            "Pellux test plug-in");

}  // namespace
