/*
 * Implements the effect-independent FFGL plug-in base. Effects declare parameters through the
 * Add*Param calls, each of which appends one entry to the parallel arrays and registers it with
 * the host, and then call FinishParams, which sizes the per-parameter version, trigger and display
 * arrays that the host-facing calls index. The host then writes values through setters that clamp
 * them per kind and reads them back through the getters. InitGL builds the vertex array and the
 * effect's resources; each ProcessOpenGL advances the clock, fills a FrameContext and runs
 * RenderFrame inside a FrameScope that brackets the host's GL state.
 */
#include "framework/fx_plugin.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace fx {

namespace {

// Upper bound on a stored text value: SetTextParameter reads and keeps at most this many bytes of
// the host's string, so longer text is cut, not rejected.
constexpr std::size_t kMaxTextBytes = 4096;

// Each colour channel is registered as a parameter of its own; the return after the switch covers
// values outside the enum.
FFUInt32 registryType(ParamKind kind) {
  switch (kind) {
    case ParamKind::Float: return FF_TYPE_STANDARD;
    case ParamKind::Option: return FF_TYPE_OPTION;
    case ParamKind::Toggle: return FF_TYPE_BOOLEAN;
    case ParamKind::Trigger: return FF_TYPE_EVENT;
    case ParamKind::Text: return FF_TYPE_TEXT;
    case ParamKind::ColorRed: return FF_TYPE_RED;
    case ParamKind::ColorGreen: return FF_TYPE_GREEN;
    case ParamKind::ColorBlue: return FF_TYPE_BLUE;
  }
  return FF_TYPE_STANDARD;
}

// Hosts send a boolean as float 1.0 or 0.0, but some send the integer 1 or 0 in the same
// 32 bits. Read as a float, a small integer is a positive subnormal, which "above 0.5"
// would call off; such a pattern is on. The bits are tested, not the value, so a host that
// runs with denormals treated as zero is read the same way.
bool booleanOn(float value) {
  FFUInt32 bits;
  std::memcpy(&bits, &value, sizeof bits);
  constexpr FFUInt32 kLargestPositiveSubnormal = 0x007FFFFF;
  // Example: the integer 1 has bits 0x00000001, a subnormal, so it is on; 0.0 and every negative
  // value (sign bit set, so bits above the limit) are off.
  return value > 0.5f || (bits != 0 && bits <= kLargestPositiveSubnormal);
}

// Assumes lo <= hi; NaN never arrives because SetFloatParameter rejects non-finite values first.
float clampTo(float value, float lo, float hi) {
  if (value < lo) return lo;
  return value < hi ? value : hi;
}

}  // namespace

FxPlugin::FxPlugin() : CFFGLPlugin(false) {
  SetMinInputs(1);
  SetMaxInputs(1);
  // The clock is the measured time or the fixed step; a host's time would be ignored, so
  // no host should believe it drives the animation.
  SetTimeSupported(false);
}

// ---- declarations ----

int FxPlugin::declare(ParamKind kind, const char* name, float value, float min, float max,
                      const char* defaultText) {
  // The new index is the count before the push, so descriptors, values and texts stay parallel and
  // indices follow declaration order.
  const int index = static_cast<int>(descriptors.size());
  ParamDesc desc;
  desc.kind = kind;
  desc.name = name;
  desc.min = min;
  desc.max = max;
  descriptors.push_back(std::move(desc));
  values.push_back(value);
  // Only text parameters keep their default text; every other kind gets an empty string so texts
  // is indexable by any parameter index.
  texts.emplace_back(kind == ParamKind::Text && defaultText ? defaultText : "");
  const auto i = static_cast<FFUInt32>(index);
  if (kind == ParamKind::Text) {
    SetTextParamInfo(i, name, FF_TYPE_TEXT, defaultText);
  } else {
    SetParamInfo(i, name, registryType(kind), value);
  }
  return index;
}

int FxPlugin::AddFloatParam(const char* name, float defaultValue, float min, float max,
                            const char* group) {
  const int index = declare(ParamKind::Float, name, defaultValue, min, max, nullptr);
  SetParamRange(static_cast<FFUInt32>(index), min, max);
  if (group) SetParamGroup(static_cast<FFUInt32>(index), group);
  return index;
}

int FxPlugin::AddOptionParam(const char* name, const std::vector<const char*>& options,
                             int defaultIndex, const char* group) {
  const auto count = static_cast<FFUInt32>(options.size());
  // The option index is stored as a float with range 0 to count - 1; three options give a max of
  // 2.
  const int index = declare(ParamKind::Option, name, static_cast<float>(defaultIndex), 0.0f,
                            static_cast<float>(count) - 1.0f, nullptr);
  const auto i = static_cast<FFUInt32>(index);
  for (const char* option : options) descriptors[index].options.emplace_back(option);
  SetOptionParamInfo(i, name, count, static_cast<float>(defaultIndex));
  for (FFUInt32 k = 0; k < count; ++k) {
    SetParamElementInfo(i, k, options[k], static_cast<float>(k));
  }
  if (group) SetParamGroup(i, group);
  return index;
}

int FxPlugin::AddColorParam(const char* name, float red, float green, float blue,
                            const char* group) {
  // Makes three consecutive parameters, the given name for red and name_green and name_blue after
  // it: declared at index 4, "tint" takes 4, 5 and 6 and returns 4.
  const std::string base(name);
  const int index = declare(ParamKind::ColorRed, name, red, 0.0f, 1.0f, nullptr);
  declare(ParamKind::ColorGreen, (base + "_green").c_str(), green, 0.0f, 1.0f, nullptr);
  declare(ParamKind::ColorBlue, (base + "_blue").c_str(), blue, 0.0f, 1.0f, nullptr);
  if (group) {
    for (int k = 0; k < 3; ++k) SetParamGroup(static_cast<FFUInt32>(index + k), group);
  }
  return index;
}

int FxPlugin::AddToggleParam(const char* name, bool defaultOn, const char* group) {
  const int index = declare(ParamKind::Toggle, name, defaultOn ? 1.0f : 0.0f, 0.0f, 1.0f, nullptr);
  if (group) SetParamGroup(static_cast<FFUInt32>(index), group);
  return index;
}

int FxPlugin::AddTriggerParam(const char* name, const char* group) {
  const int index = declare(ParamKind::Trigger, name, 0.0f, 0.0f, 1.0f, nullptr);
  if (group) SetParamGroup(static_cast<FFUInt32>(index), group);
  return index;
}

int FxPlugin::AddTextParam(const char* name, const char* defaultText, const char* group) {
  const int index = declare(ParamKind::Text, name, 0.0f, 0.0f, 1.0f, defaultText);
  if (group) SetParamGroup(static_cast<FFUInt32>(index), group);
  return index;
}

// Must run after the last declaration and before any host call, since the trigger, text-version
// and display arrays are sized here and indexed without further size checks.
void FxPlugin::FinishParams() {
  const std::size_t n = descriptors.size();
  textVersions.assign(n, 0);
  triggerCounts.assign(n, 0);
  triggerSeen.assign(n, 0);
  displayTexts.assign(n, std::string());
}

bool FxPlugin::ConsumeTrigger(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= descriptors.size()) return false;
  // Count and seen differ after any rising edge since the last true answer; copying the count
  // clears all of them, so two presses between calls give one true.
  if (triggerCounts[index] == triggerSeen[index]) return false;
  triggerSeen[index] = triggerCounts[index];
  return true;
}

// ---- host-facing parameter operations ----

FFResult FxPlugin::SetFloatParameter(FFUInt32 index, float value) {
  // Out-of-range indices and NaN or infinite values fail and leave the store unchanged.
  if (index >= descriptors.size()) return FF_FAIL;
  if (!std::isfinite(value)) return FF_FAIL;
  const ParamDesc& desc = descriptors[index];
  float& stored = values[index];
  switch (desc.kind) {
    case ParamKind::Toggle:
      stored = booleanOn(value) ? 1.0f : 0.0f;
      break;
    case ParamKind::Trigger:
      // Only a rising edge (stored off, new value on) counts a press; holding it on leaves the
      // count alone, and an off value rearms it.
      if (!(stored > 0.5f) && booleanOn(value)) {
        ++triggerCounts[index];
        stored = 1.0f;
      } else {
        stored = booleanOn(value) ? 1.0f : 0.0f;
      }
      break;
    case ParamKind::Option:
      // Negative values become 0 and larger ones the last option index: 2.7 with three options
      // stores 2.
      stored = value < 0.0f ? 0.0f : std::fmin(value, desc.max);
      break;
    case ParamKind::Float:
      stored = clampTo(value, desc.min, desc.max);
      break;
    default:
      stored = clampTo(value, 0.0f, 1.0f);
      break;
  }
  return FF_SUCCESS;
}

FFResult FxPlugin::SetTextParameter(FFUInt32 index, const char* text) {
  if (index >= texts.size() || descriptors[index].kind != ParamKind::Text) return FF_FAIL;
  const char* source = text ? text : "";
  std::size_t length = 0;
  while (length < kMaxTextBytes && source[length] != '\0') ++length;
  std::string& stored = texts[index];
  // The version rises only when the bytes change, so sending the same text again leaves
  // textVersions alone.
  if (stored.size() != length || std::memcmp(stored.data(), source, length) != 0) {
    stored.assign(source, length);
    ++textVersions[index];
  }
  return FF_SUCCESS;
}

float FxPlugin::GetFloatParameter(FFUInt32 index) {
  return index < values.size() ? values[index] : 0.0f;
}

const char* FxPlugin::GetTextParameter(FFUInt32 index) {
  return index < texts.size() ? texts[index].c_str() : nullptr;
}

const char* FxPlugin::GetParameterDisplay(FFUInt32 index) {
  if (index >= descriptors.size()) return nullptr;
  const ParamDesc& desc = descriptors[index];
  const float value = values[index];
  // The text lives in this parameter's own slot, so the returned pointer holds until the next
  // display call for the same index.
  std::string& out = displayTexts[index];
  switch (desc.kind) {
    case ParamKind::Option: {
      // Rounds to the nearest option (1.6 shows option 2); an index outside the list shows empty
      // text.
      const int option = static_cast<int>(value + 0.5f);
      out = option >= 0 && static_cast<std::size_t>(option) < desc.options.size()
                ? desc.options[option]
                : std::string();
      break;
    }
    case ParamKind::Toggle:
    case ParamKind::Trigger:
      out = value > 0.5f ? "On" : "Off";
      break;
    case ParamKind::Text:
      out = texts[index];
      break;
    default: {
      char buffer[64];
      std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
      out = buffer;
      break;
    }
  }
  return out.c_str();
}

// ---- GL lifecycle ----

FFResult FxPlugin::InitGL(const FFGLViewportStruct* viewport) {
  if (!drawState.createVertexArray()) return FF_FAIL;
  // On failure the effect's partial resources and the vertex array are released and glReady stays
  // false, so ProcessOpenGL refuses every frame.
  if (!CreateGlResources()) {
    ReleaseGlResources();
    drawState.releaseVertexArray();
    return FF_FAIL;
  }
  glReady = true;
  effectResourcesBuilt = true;
  if (viewport) currentViewport = *viewport;
  return FF_SUCCESS;
}

FFResult FxPlugin::DeInitGL() {
  // The effect's release hook runs only if InitGL built its resources.
  if (effectResourcesBuilt) ReleaseGlResources();
  effectResourcesBuilt = false;
  drawState.releaseVertexArray();
  glReady = false;
  return FF_SUCCESS;
}

// ---- time, tempo, frames ----

FFResult FxPlugin::SetTime(double) { return FF_SUCCESS; }

void FxPlugin::SetBeatInfo(float bpm, float barPhase) { clock.SetBeatInfo(bpm, barPhase); }

FFResult FxPlugin::ProcessOpenGL(ProcessOpenGLStruct* frame) {
  // Rejected frames return before the clock advances, so they move neither time, beats nor
  // frameIndex.
  if (!glReady || frame == nullptr || frame->numInputTextures == 0 ||
      frame->inputTextures == nullptr || frame->inputTextures[0] == nullptr) {
    return FF_FAIL;
  }
  const FFGLTextureStruct& input = *frame->inputTextures[0];
  if (input.Handle == 0 || input.Width == 0 || input.Height == 0) return FF_FAIL;

  FrameContext ctx;
  static_cast<FrameTiming&>(ctx) = clock.Advance();
  ctx.inputTexture = input.Handle;
  ctx.inputWidth = static_cast<std::int32_t>(input.Width);
  ctx.inputHeight = static_cast<std::int32_t>(input.Height);
  // Fraction of the allocated texture the input covers: 1280 wide in 2048 gives 0.625.
  ctx.maxU = input.HardwareWidth != 0
                 ? static_cast<float>(input.Width) / static_cast<float>(input.HardwareWidth)
                 : 1.0f;
  ctx.maxV = input.HardwareHeight != 0
                 ? static_cast<float>(input.Height) / static_cast<float>(input.HardwareHeight)
                 : 1.0f;
  ctx.outputWidth = currentViewport.width != 0
                        ? static_cast<std::int32_t>(currentViewport.width)
                        : ctx.inputWidth;
  ctx.outputHeight = currentViewport.height != 0
                         ? static_cast<std::int32_t>(currentViewport.height)
                         : ctx.inputHeight;
  ctx.frameIndex = frameCounter;
  ++frameCounter;

  // The scope sets the entry state before RenderFrame and puts the host's state back when this
  // function returns.
  FrameScope scope(drawState, frame->HostFBO);
  RenderFrame(ctx);
  return FF_SUCCESS;
}

}  // namespace fx
