/*
 * Implements the parameter registry, the kit's default instance behaviour and the plug-in record.
 * Registry setters grow a dense vector of entries on demand, so describing index 3 first also
 * creates entries 0 to 2 with default values; lookups never grow it. The Change* calls and
 * RaiseParamEvent OR flags into an entry's pending events, which TakeParamEvents reports once and
 * then clears. Constructing a CFFGLPluginInfo fills both information records and publishes the
 * object as the process's registered record, which RegisteredPluginInfo returns.
 */
#include "ffgl/ffgl_plugin.h"

#include <cstddef>
#include <utility>

namespace {

// Points at the most recently constructed CFFGLPluginInfo; stays null until one is constructed.
const CFFGLPluginInfo* gRegisteredInfo = nullptr;

// Fixed-width fields: copy up to the width, stop after a zero byte, zero-fill the rest.
template <std::size_t N>
void copyFixed(char (&field)[N], const char* text) {
  // Example with N = 4: "ab" gives 'a','b',0,0, and "abcdef" gives "abcd" with no terminator. The
  // text must not be null, since it is read before any check.
  std::size_t i = 0;
  for (; i < N && text[i] != '\0'; ++i) field[i] = text[i];
  for (; i < N; ++i) field[i] = '\0';
}

}  // namespace

const CFFGLPluginInfo* RegisteredPluginInfo() { return gRegisteredInfo; }

// ---- CFFGLPluginManager ----

CFFGLPluginManager::CFFGLPluginManager(bool supportTopLeftTextureOrientation)
    : topLeftSupported(supportTopLeftTextureOrientation) {}

// A read-only lookup: unlike entry, it never adds entries for an unknown index.
const ParamInfo* CFFGLPluginManager::GetParamInfo(FFUInt32 index) const {
  return index < params.size() ? &params[index] : nullptr;
}

ParamInfo& CFFGLPluginManager::entry(FFUInt32 index) {
  // Growing through resize keeps indices dense. Any references obtained from earlier entry calls
  // become invalid once the vector grows.
  if (index >= params.size()) params.resize(index + 1);
  return params[index];
}

void CFFGLPluginManager::SetParamInfo(FFUInt32 index, const char* name, FFUInt32 type,
                                      float defaultValue) {
  ParamInfo& p = entry(index);
  // The reset discards any range, group, elements or visibility set before. Call SetParamInfo
  // first, then the setters that refine the entry.
  p = ParamInfo{};
  p.name = name;
  p.type = type;
  p.defaultValue = defaultValue;
}

void CFFGLPluginManager::SetTextParamInfo(FFUInt32 index, const char* name, FFUInt32 type,
                                          const char* defaultText) {
  // Runs before defaultText is stored, because SetParamInfo resets the whole entry.
  SetParamInfo(index, name, type, 0.0f);
  entry(index).defaultText = defaultText ? defaultText : "";
}

void CFFGLPluginManager::SetOptionParamInfo(FFUInt32 index, const char* name,
                                            FFUInt32 numElements, float defaultValue) {
  SetParamInfo(index, name, FF_TYPE_OPTION, defaultValue);
  // New elements have empty names and value 0 until SetParamElementInfo fills them.
  entry(index).elements.resize(numElements);
}

void CFFGLPluginManager::SetParamElementInfo(FFUInt32 index, FFUInt32 element,
                                             const char* name, float value) {
  ParamInfo& p = entry(index);
  // An element index past the count given to SetOptionParamInfo or SetBufferParamInfo is ignored
  // without any error.
  if (element >= p.elements.size()) return;
  p.elements[element].name = name;
  p.elements[element].value = value;
}

void CFFGLPluginManager::SetParamRange(FFUInt32 index, float min, float max) {
  ParamInfo& p = entry(index);
  p.rangeMin = min;
  p.rangeMax = max;
}

void CFFGLPluginManager::SetParamGroup(FFUInt32 index, const char* group) {
  entry(index).group = group ? group : "";
}

void CFFGLPluginManager::SetBufferParamInfo(FFUInt32 index, const char* name,
                                            FFUInt32 numElements, FFUInt32 usage) {
  SetParamInfo(index, name, FF_TYPE_BUFFER, 0.0f);
  entry(index).elements.resize(numElements);
  entry(index).usage = usage;
}

void CFFGLPluginManager::AddFileParamExtension(FFUInt32 index, const char* extension) {
  entry(index).fileExtensions.emplace_back(extension ? extension : "");
}

void CFFGLPluginManager::SetParamVisibility(FFUInt32 index, bool visible) {
  entry(index).visible = visible;
}

void CFFGLPluginManager::SetParamDisplayName(FFUInt32 index, const char* displayName) {
  entry(index).displayName = displayName ? displayName : "";
}

void CFFGLPluginManager::SetThumbnail(FFUInt32 width, FFUInt32 height,
                                      std::vector<FFUInt32> pixels) {
  // A picture that does not fill its size would send the host past the end of it.
  if (static_cast<std::size_t>(width) * height != pixels.size()) return;
  thumbnailWidth = width;
  thumbnailHeight = height;
  thumbnailPixels = std::move(pixels);
}

void CFFGLPluginManager::ChangeParamVisibility(FFUInt32 index, bool visible) {
  // Only a real change raises the visibility flag. Setting the current value again, or passing an
  // unknown index, does nothing.
  if (index >= params.size() || params[index].visible == visible) return;
  params[index].visible = visible;
  params[index].pendingEvents |= FF_EVENT_FLAG_VISIBILITY;
}

void CFFGLPluginManager::ChangeParamDisplayName(FFUInt32 index, const char* displayName) {
  const std::string text = displayName ? displayName : "";
  if (index >= params.size() || params[index].displayName == text) return;
  params[index].displayName = text;
  params[index].pendingEvents |= FF_EVENT_FLAG_DISPLAY_NAME;
}

void CFFGLPluginManager::ChangeParamElements(FFUInt32 index,
                                             const std::vector<ParamElement>& elements) {
  if (index >= params.size()) return;
  // The old vector is kept rather than destroyed, so pointers into the previous element names stay
  // valid. Unlike the other Change calls, this one raises the flag even when the new elements are
  // equal.
  retiredElements.push_back(std::move(params[index].elements));
  params[index].elements = elements;
  params[index].pendingEvents |= FF_EVENT_FLAG_ELEMENTS;
}

void CFFGLPluginManager::RaiseParamEvent(FFUInt32 index, std::uint64_t flags) {
  if (index < params.size()) params[index].pendingEvents |= flags;
}

FFUInt32 CFFGLPluginManager::CountParamEvents() const {
  FFUInt32 count = 0;
  // Counts parameters that have pending flags, not the flags themselves.
  for (const ParamInfo& p : params) count += p.pendingEvents != 0 ? 1 : 0;
  return count;
}

FFUInt32 CFFGLPluginManager::TakeParamEvents(ParamEventStruct* out, FFUInt32 capacity) {
  FFUInt32 written = 0;
  // Once capacity records are written, the remaining entries keep their flags for a later call.
  // out must have room for capacity records.
  for (FFUInt32 i = 0; i < params.size() && written < capacity; ++i) {
    if (params[i].pendingEvents == 0) continue;
    out[written].ParameterNumber = i;
    out[written].eventFlags = params[i].pendingEvents;
    params[i].pendingEvents = 0;
    ++written;
  }
  return written;
}

// ---- CFFGLPlugin: the kit's default behaviour for every instance call ----

CFFGLPlugin::CFFGLPlugin(bool supportTopLeftTextureOrientation)
    : CFFGLPluginManager(supportTopLeftTextureOrientation) {}

FFResult CFFGLPlugin::InitGL(const FFGLViewportStruct* viewport) {
  // A null viewport keeps the previous one.
  if (viewport) currentViewport = *viewport;
  return FF_SUCCESS;
}
FFResult CFFGLPlugin::DeInitGL() { return FF_SUCCESS; }
const char* CFFGLPlugin::GetParameterDisplay(FFUInt32) { return nullptr; }
FFResult CFFGLPlugin::SetFloatParameter(FFUInt32, float) { return FF_FAIL; }
FFResult CFFGLPlugin::SetTextParameter(FFUInt32, const char*) { return FF_FAIL; }
FFResult CFFGLPlugin::SetBufferElement(FFUInt32, FFUInt32, float) { return FF_FAIL; }
float CFFGLPlugin::GetFloatParameter(FFUInt32) { return 0.0f; }
const char* CFFGLPlugin::GetTextParameter(FFUInt32) { return nullptr; }
FFResult CFFGLPlugin::ProcessOpenGL(ProcessOpenGLStruct*) { return FF_FAIL; }
FFResult CFFGLPlugin::SetTime(double) { return FF_SUCCESS; }
void CFFGLPlugin::SetBeatInfo(float, float) {}
FFResult CFFGLPlugin::GetInputStatus(FFUInt32 index) {
  // Comparing as signed keeps a negative maximum from matching. Example: with a maximum of 2,
  // indices 0 and 1 answer 1 and index 2 fails; with a maximum of 0 or less, every index fails.
  return static_cast<long long>(index) < GetMaxInputs() ? FFResult{1} : FF_FAIL;
}
const char* CFFGLPlugin::GetShortName() { return nullptr; }
FFResult CFFGLPlugin::Connect() { return FF_SUCCESS; }
FFResult CFFGLPlugin::Disconnect() { return FF_SUCCESS; }
FFResult CFFGLPlugin::Resize(const FFGLViewportStruct* viewport) {
  if (viewport) currentViewport = *viewport;
  return FF_SUCCESS;
}

// ---- CFFGLPluginInfo ----

CFFGLPluginInfo::CFFGLPluginInfo(PluginFactory factoryFn, const char* uniqueId,
                                 const char* name, FFUInt32 apiMajor, FFUInt32 apiMinor,
                                 FFUInt32 pluginMajor, FFUInt32 pluginMinor,
                                 FFUInt32 pluginType, const char* description,
                                 const char* about)
    : factory(factoryFn) {
  info.APIMajorVersion = apiMajor;
  info.APIMinorVersion = apiMinor;
  copyFixed(info.PluginUniqueID, uniqueId);
  copyFixed(info.PluginName, name);
  info.PluginType = pluginType;
  extendedInfo.PluginMajorVersion = pluginMajor;
  extendedInfo.PluginMinorVersion = pluginMinor;
  extendedInfo.Description = description;
  extendedInfo.About = about;
  extendedInfo.FreeFrameExtendedDataSize = 0;
  extendedInfo.FreeFrameExtendedDataBlock = nullptr;
  // Only one record is registered; a second constructed object replaces the first.
  gRegisteredInfo = this;
}
