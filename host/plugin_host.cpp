// Talking to the plug-in: the calls a host makes through plugMain, with the records of
// the interface filled as a host fills them. No GL here.
#include <cstring>

#include "host/host.h"
#include "host/library_platform.h"

namespace host {

namespace {

Mixed uintInput(std::uint32_t value) {
  Mixed m;
  m.pointerValue = nullptr;  // the upper half is zero, though a plug-in must not read it
  m.uintValue = value;
  return m;
}

std::uint32_t floatBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float bitsFloat(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string textOrEmpty(const void* text) {
  return text ? std::string(static_cast<const char*>(text)) : std::string();
}

}  // namespace

bool PluginLibrary::load(const std::string& path, std::string& error) {
  unload();
  std::string reason;
  module = openModule(path, reason);
  if (!module) {
    error = "cannot load " + path + ": " + reason;
    return false;
  }
  plugMain = reinterpret_cast<PlugMainFn>(moduleSymbol(module, "plugMain"));
  setLogCallback = reinterpret_cast<SetLogCallbackFn>(moduleSymbol(module, "SetLogCallback"));
  if (!plugMain) {
    error = path + " exports no plugMain";
    unload();
    return false;
  }
  return true;
}

void PluginLibrary::unload() {
  if (module) closeModule(module);
  module = nullptr;
  plugMain = nullptr;
  setLogCallback = nullptr;
}

Mixed PluginLibrary::call(std::uint32_t code, std::uint32_t value, void* instance) const {
  return plugMain(code, uintInput(value), instance);
}

Mixed PluginLibrary::callPtr(std::uint32_t code, const void* pointer, void* instance) const {
  Mixed m;
  m.pointerValue = const_cast<void*>(pointer);
  return plugMain(code, m, instance);
}

std::vector<ParamInfo> listParameters(const PluginLibrary& lib) {
  std::vector<ParamInfo> params;
  if (lib.call(code::kInitialise, 0).uintValue != kSuccess) return params;
  const std::uint32_t count = lib.call(code::kGetNumParameters, 0).uintValue;
  for (std::uint32_t i = 0; i < count; ++i) {
    ParamInfo p;
    p.index = i;
    p.name = textOrEmpty(lib.call(code::kGetParameterName, i).pointerValue);
    p.type = lib.call(code::kGetParameterType, i).uintValue;
    p.defaultValue = bitsFloat(lib.call(code::kGetParameterDefault, i).uintValue);

    GetRangeRecord range{i, 0.0f, 1.0f};  // kept when the plug-in does not answer
    lib.callPtr(code::kGetRange, &range);
    p.min = range.min;
    p.max = range.max;

    char group[256] = {};  // the plug-in may fill all but the last byte without a nul
    StringQuery query{i, group, sizeof group - 1};
    if (lib.callPtr(code::kGetParameterGroup, &query).uintValue == kSuccess) p.group = group;

    if (p.type == paramtype::kOption) {
      const std::uint32_t elements = lib.call(code::kGetNumParameterElements, i).uintValue;
      for (std::uint32_t e = 0; e < elements; ++e) {
        const ElementQuery element{i, e};
        p.options.push_back(textOrEmpty(lib.callPtr(code::kGetParameterElementName, &element).pointerValue));
        p.optionValues.push_back(bitsFloat(lib.callPtr(code::kGetParameterElementValue, &element).uintValue));
      }
    }
    params.push_back(std::move(p));
  }
  return params;
}

bool Instance::instantiate(const PluginLibrary& library, int width, int height) {
  lib = &library;
  const Viewport viewport{0, 0, static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(height)};
  void* made = library.callPtr(code::kInstantiateGl, &viewport).pointerValue;
  // Hosts of both lineages treat null and a low half of 0xFFFFFFFF as a refusal.
  const auto bits = reinterpret_cast<std::uintptr_t>(made);
  handle = (bits == 0 || static_cast<std::uint32_t>(bits) == kFail) ? nullptr : made;
  return handle != nullptr;
}

std::uint32_t Instance::setFloat(std::uint32_t index, float value) {
  if (!lib) return kFail;
  SetParameterRecord record;
  record.index = index;
  record.value = uintInput(floatBits(value));
  return lib->callPtr(code::kSetParameter, &record, handle).uintValue;
}

std::uint32_t Instance::setText(std::uint32_t index, const std::string& text) {
  if (!lib) return kFail;
  SetParameterRecord record;
  record.index = index;
  record.value.pointerValue = const_cast<char*>(text.c_str());
  return lib->callPtr(code::kSetParameter, &record, handle).uintValue;
}

float Instance::getFloat(std::uint32_t index) const {
  return lib ? bitsFloat(lib->call(code::kGetParameter, index, handle).uintValue) : 0.0f;
}

std::string Instance::display(std::uint32_t index) const {
  return lib ? textOrEmpty(lib->call(code::kGetParameterDisplay, index, handle).pointerValue) : std::string();
}

std::uint32_t Instance::setBeat(float bpm, float barPhase) {
  const BeatRecord beat{bpm, barPhase};
  return lib ? lib->callPtr(code::kSetBeatInfo, &beat, handle).uintValue : kFail;
}

std::uint32_t Instance::setTime(double seconds) {
  return lib ? lib->callPtr(code::kSetTime, &seconds, handle).uintValue : kFail;
}

std::uint32_t Instance::resize(int width, int height) {
  const Viewport viewport{0, 0, static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(height)};
  return lib ? lib->callPtr(code::kResize, &viewport, handle).uintValue : kFail;
}

std::uint32_t Instance::process(const Texture& input, const Framebuffer& target) {
  if (!lib) return kFail;
  target.bind();
  TextureRecord texture{static_cast<std::uint32_t>(input.width),
                        static_cast<std::uint32_t>(input.height),
                        static_cast<std::uint32_t>(input.allocatedWidth),
                        static_cast<std::uint32_t>(input.allocatedHeight), input.id};
  TextureRecord* inputs[1] = {&texture};
  const ProcessRecord record{1, inputs, target.fbo};
  return lib->callPtr(code::kProcessOpenGl, &record, handle).uintValue;
}

std::uint32_t Instance::deinstantiate() {
  if (!lib) return kFail;
  const std::uint32_t result = lib->call(code::kDeinstantiateGl, 0, handle).uintValue;
  handle = nullptr;
  return result;
}

}  // namespace host
