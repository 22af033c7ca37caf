// The exported dispatcher. One table routes every function code: whether it needs a live
// instance, whether the host reads an integer or a pointer back (which decides the failure
// answer), and its handler. Instance calls reach live instances only: a handle this
// library did not hand out, or one already deinstantiated, is refused rather than
// dereferenced. Nothing throws across the boundary.
//
// Threads: a host may query descriptions and parameters from its UI thread while its
// render thread instantiates, processes and deinstantiates, and may render on several
// threads, each with its own context. The live-instance list has its own lock; each
// instance has a call lock held for the whole of every call on it, so a call never meets
// another call on the same instance, nor its deinstantiation halfway.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ffgl/ffgl_plugin.h"
#include "gl/failure_log.h"
#include "gl/gl_functions.h"

#if defined(_WIN32)
#define PELLUX_EXPORT extern "C" __declspec(dllexport)
#else
#define PELLUX_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

std::mutex gPrototypeMutex;
// The prototype lives until the library is unloaded: it holds only the registry, and the
// strings handed to the host (names, defaults, option names) must outlive any
// deinitialise/initialise cycle a host runs while scanning. Once made it is only read.
std::unique_ptr<CFFGLPlugin> gPrototype;

std::mutex gLiveInstancesMutex;
std::vector<CFFGLPlugin*> gLiveInstances;  // guarded by gLiveInstancesMutex

std::atomic<FFLogCallback> gLogCallback{nullptr};

// A failure for the host's log, under the plug-in's name as the host lists it.
void forwardToHostLog(const char* message) {
  const FFLogCallback callback = gLogCallback.load();
  const CFFGLPluginInfo* registered = RegisteredPluginInfo();
  if (!callback || !registered) return;
  const PluginInfoStruct* info = registered->GetPluginInfo();
  const std::string name(info->PluginName, strnlen(info->PluginName, sizeof info->PluginName));
  const std::string line = name + ": " + message;
  callback(line.c_str());
}

FFMixed uintResult(FFUInt32 value) {
  FFMixed r;
  r.PointerValue = nullptr;  // zero the upper half
  r.UIntValue = value;
  return r;
}

FFMixed pointerResult(const void* p) {
  FFMixed r;
  r.PointerValue = const_cast<void*>(p);
  return r;
}

FFMixed floatResult(float value) {
  FFUInt32 bits;
  std::memcpy(&bits, &value, sizeof bits);
  return uintResult(bits);
}

float floatFromBits(FFUInt32 bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// A failed instantiation answers the pointer value 0xFFFFFFFF with the upper half zero,
// which hosts of both lineages recognise; it is never a real handle.
FFMixed failedInstance() { return uintResult(FF_FAIL); }

CFFGLPlugin* prototype() {
  std::lock_guard<std::mutex> lock(gPrototypeMutex);
  if (!gPrototype) {
    const CFFGLPluginInfo* info = RegisteredPluginInfo();
    CFFGLPlugin* made = nullptr;
    if (info && info->GetFactory()(&made) == FF_SUCCESS) gPrototype.reset(made);
  }
  return gPrototype.get();
}

// The live instance behind `id` with its call lock taken, or null (lock left empty). The
// list lock is held until the call lock is taken, so deinstantiation, which takes both in
// the same order, cannot free the instance in between.
CFFGLPlugin* lockLiveInstance(FFInstanceID id, std::unique_lock<std::mutex>& callLock) {
  if (id == nullptr) return nullptr;
  std::lock_guard<std::mutex> listLock(gLiveInstancesMutex);
  auto it = std::find(gLiveInstances.begin(), gLiveInstances.end(), id);
  if (it == gLiveInstances.end()) return nullptr;
  callLock = std::unique_lock<std::mutex>((*it)->callMutex);
  return *it;
}

bool isTextType(FFUInt32 type) { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }

const ParamInfo* globalParam(FFUInt32 index) {
  CFFGLPlugin* p = prototype();
  return p ? p->GetParamInfo(index) : nullptr;
}

// The entry points are resolved on the first instantiation, when a context is current,
// and only then: a context that lacks some is refused from then on without the driver
// being asked again for every attempt.
bool glEntryPointsLoaded() {
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] { loaded = loadGlFunctions() == GlLoadStatus::Complete; });
  return loaded;
}

FFMixed instantiate(FFMixed input) {
  const auto* viewport = static_cast<const FFGLViewportStruct*>(input.PointerValue);
  CFFGLPlugin* proto = prototype();
  if (!proto || !viewport) return failedInstance();
  CFFGLPlugin* made = nullptr;
  if (RegisteredPluginInfo()->GetFactory()(&made) != FF_SUCCESS || !made) {
    return failedInstance();
  }
  std::unique_ptr<CFFGLPlugin> instance(made);
  // Every parameter starts from the registry default, through the instance's own set
  // operations, so the same clamping applies as to host values.
  for (FFUInt32 i = 0; i < proto->GetNumParams(); ++i) {
    const ParamInfo* p = proto->GetParamInfo(i);
    const FFResult r = isTextType(p->type)
                           ? instance->SetTextParameter(i, p->defaultText.c_str())
                           : instance->SetFloatParameter(i, p->defaultValue);
    if (r != FF_SUCCESS) return failedInstance();
  }
  if (!glEntryPointsLoaded()) return failedInstance();
  if (instance->InitGL(viewport) != FF_SUCCESS) {
    instance->DeInitGL();
    return failedInstance();
  }
  std::lock_guard<std::mutex> listLock(gLiveInstancesMutex);
  gLiveInstances.push_back(instance.get());
  return pointerResult(instance.release());
}

FFMixed deinstantiate(FFInstanceID id) {
  std::unique_lock<std::mutex> listLock(gLiveInstancesMutex);
  auto it = std::find(gLiveInstances.begin(), gLiveInstances.end(), id);
  if (it == gLiveInstances.end()) return uintResult(FF_FAIL);
  CFFGLPlugin* instance = *it;
  // Waits for a call in flight on this instance; once it is off the list no new one starts.
  std::unique_lock<std::mutex> callLock(instance->callMutex);
  gLiveInstances.erase(it);
  listLock.unlock();
  if (instance->connected) instance->Disconnect();
  instance->DeInitGL();
  callLock.unlock();
  delete instance;
  return uintResult(FF_SUCCESS);
}

// Copies at most maxToWrite bytes; the terminator only when the text is shorter.
FFMixed copyString(GetStringStruct* query, const std::string& text) {
  if (!query || !query->stringBuffer.address || query->stringBuffer.maxToWrite == 0) {
    return uintResult(FF_FAIL);
  }
  const std::size_t max = query->stringBuffer.maxToWrite;
  const std::size_t n = std::min(max, text.size());
  std::memcpy(query->stringBuffer.address, text.data(), n);
  if (n < max) query->stringBuffer.address[n] = '\0';
  return uintResult(FF_SUCCESS);
}

// ---- handlers: global codes (the instance handle, if any, is not used) ----

using GlobalHandler = FFMixed (*)(FFMixed input);
using InstanceHandler = FFMixed (*)(CFFGLPlugin& instance, FFMixed input);

FFMixed getInfo(FFMixed) {
  const CFFGLPluginInfo* info = RegisteredPluginInfo();
  return pointerResult(info ? info->GetPluginInfo() : nullptr);
}

FFMixed getExtendedInfo(FFMixed) {
  const CFFGLPluginInfo* info = RegisteredPluginInfo();
  return pointerResult(info ? info->GetPluginExtendedInfo() : nullptr);
}

FFMixed initialise(FFMixed) { return uintResult(prototype() ? FF_SUCCESS : FF_FAIL); }

// The prototype is kept: a host may deinitialise a scanning copy of the library while
// instances of the same loaded image live on, and the strings it handed out must stay.
FFMixed deinitialise(FFMixed) { return uintResult(FF_SUCCESS); }

FFMixed numParameters(FFMixed) {
  CFFGLPlugin* p = prototype();
  return uintResult(p ? p->GetNumParams() : 0);
}

FFMixed parameterName(FFMixed input) {
  const ParamInfo* p = globalParam(input.UIntValue);
  return pointerResult(p ? p->name.c_str() : nullptr);
}

FFMixed parameterDefault(FFMixed input) {
  const ParamInfo* p = globalParam(input.UIntValue);
  if (!p) return uintResult(FF_FAIL);
  if (isTextType(p->type)) return pointerResult(p->defaultText.c_str());
  return floatResult(p->defaultValue);
}

FFMixed parameterType(FFMixed input) {
  const ParamInfo* p = globalParam(input.UIntValue);
  return uintResult(p ? p->type : FF_FAIL);
}

FFMixed parameterUsage(FFMixed input) {
  const ParamInfo* p = globalParam(input.UIntValue);
  return uintResult(p ? p->usage : FF_FAIL);
}

FFMixed parameterVisibility(FFMixed input) {
  const ParamInfo* p = globalParam(input.UIntValue);
  return uintResult(p ? (p->visible ? FF_TRUE : FF_FALSE) : FF_FAIL);
}

FFMixed numParameterElements(FFMixed input) {
  const ParamInfo* p = globalParam(input.UIntValue);
  return uintResult(p ? static_cast<FFUInt32>(p->elements.size()) : 0);
}

const ParamElement* queriedElement(FFMixed input) {
  const auto* q = static_cast<const GetParameterElementNameStruct*>(input.PointerValue);
  const ParamInfo* p = q ? globalParam(q->ParameterNumber) : nullptr;
  return p && q->ElementNumber < p->elements.size() ? &p->elements[q->ElementNumber] : nullptr;
}

FFMixed parameterElementName(FFMixed input) {
  const ParamElement* e = queriedElement(input);
  return pointerResult(e ? e->name.c_str() : nullptr);
}

FFMixed parameterElementValue(FFMixed input) {
  const ParamElement* e = queriedElement(input);
  return e ? floatResult(e->value) : uintResult(FF_FAIL);
}

// A bad index fails instead of reporting a made-up 0..1 range.
FFMixed parameterRange(FFMixed input) {
  auto* q = static_cast<GetRangeStruct*>(input.PointerValue);
  const ParamInfo* p = q ? globalParam(q->parameterNumber) : nullptr;
  if (!p) return uintResult(FF_FAIL);
  q->range.min = p->rangeMin;
  q->range.max = p->rangeMax;
  return uintResult(FF_SUCCESS);
}

FFMixed parameterGroup(FFMixed input) {
  auto* q = static_cast<GetStringStruct*>(input.PointerValue);
  const ParamInfo* p = q ? globalParam(q->parameterNumber) : nullptr;
  return p ? copyString(q, p->group) : uintResult(FF_FAIL);
}

FFMixed pluginCaps(FFMixed input) {
  CFFGLPlugin* p = prototype();
  if (!p) return uintResult(FF_FALSE);
  switch (input.UIntValue) {
    case FF_CAP_SET_TIME: return uintResult(p->GetTimeSupported() ? FF_TRUE : FF_FALSE);
    case FF_CAP_MINIMUM_INPUT_FRAMES:
      return uintResult(static_cast<FFUInt32>(std::max(p->GetMinInputs(), 0)));
    case FF_CAP_MAXIMUM_INPUT_FRAMES:
      return uintResult(static_cast<FFUInt32>(std::max(p->GetMaxInputs(), 0)));
    case FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION:
      return uintResult(p->GetTopLeftTextureOrientationSupported() ? FF_TRUE : FF_FALSE);
    default: return uintResult(FF_FALSE);
  }
}

FFMixed thumbnail(FFMixed input) {
  auto* q = static_cast<GetThumbnailStruct*>(input.PointerValue);
  if (q) q->width = q->height = 0;
  return uintResult(FF_FAIL);  // no thumbnail
}

FFMixed countOfNone(FFMixed) { return uintResult(0); }
FFMixed noText(FFMixed) { return pointerResult(nullptr); }

// ---- handlers: instance codes (the dispatcher holds the instance's call lock) ----

FFMixed parameterDisplay(CFFGLPlugin& instance, FFMixed input) {
  return pointerResult(instance.GetParameterDisplay(input.UIntValue));
}

FFMixed setParameter(CFFGLPlugin& instance, FFMixed input) {
  const auto* q = static_cast<const SetParameterStruct*>(input.PointerValue);
  if (!q) return uintResult(FF_FAIL);
  const ParamInfo* p = instance.GetParamInfo(q->ParameterNumber);
  if (!p) return uintResult(FF_FAIL);
  if (isTextType(p->type)) {
    return uintResult(instance.SetTextParameter(
        q->ParameterNumber, static_cast<const char*>(q->NewParameterValue.PointerValue)));
  }
  return uintResult(instance.SetFloatParameter(q->ParameterNumber,
                                               floatFromBits(q->NewParameterValue.UIntValue)));
}

FFMixed getParameter(CFFGLPlugin& instance, FFMixed input) {
  const FFUInt32 index = input.UIntValue;
  const ParamInfo* p = instance.GetParamInfo(index);
  if (p && isTextType(p->type)) return pointerResult(instance.GetTextParameter(index));
  return floatResult(instance.GetFloatParameter(index));  // 0.0 for a bad index
}

FFMixed inputStatus(CFFGLPlugin& instance, FFMixed input) {
  return uintResult(instance.GetInputStatus(input.UIntValue));
}

FFMixed processFrame(CFFGLPlugin& instance, FFMixed input) {
  if (!instance.connected) {
    instance.Connect();
    instance.connected = true;
  }
  return uintResult(instance.ProcessOpenGL(static_cast<ProcessOpenGLStruct*>(input.PointerValue)));
}

FFMixed setTime(CFFGLPlugin& instance, FFMixed input) {
  const auto* t = static_cast<const double*>(input.PointerValue);
  return uintResult(t ? instance.SetTime(*t) : FF_FAIL);
}

FFMixed connect(CFFGLPlugin& instance, FFMixed) {
  instance.connected = true;
  return uintResult(instance.Connect());
}

FFMixed disconnect(CFFGLPlugin& instance, FFMixed) {
  instance.connected = false;
  return uintResult(instance.Disconnect());
}

FFMixed resize(CFFGLPlugin& instance, FFMixed input) {
  const auto* vp = static_cast<const FFGLViewportStruct*>(input.PointerValue);
  return uintResult(vp ? instance.Resize(vp) : FF_FAIL);
}

FFMixed setBeatInfo(CFFGLPlugin& instance, FFMixed input) {
  const auto* b = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
  if (!b) return uintResult(FF_FAIL);
  instance.SetBeatInfo(b->bpm, b->barPhase);
  return uintResult(FF_SUCCESS);
}

// The effect has no use for the host's name and version or its audio sample rate: both are
// accepted and not kept.
FFMixed setHostInfo(CFFGLPlugin&, FFMixed input) {
  return uintResult(input.PointerValue ? FF_SUCCESS : FF_FAIL);
}

FFMixed setSampleRate(CFFGLPlugin&, FFMixed) { return uintResult(FF_SUCCESS); }

FFMixed parameterEvents(CFFGLPlugin&, FFMixed input) {
  auto* q = static_cast<GetParamEventsStruct*>(input.PointerValue);
  if (!q) return uintResult(FF_FAIL);
  q->numEvents = 0;  // parameters never change by themselves
  return uintResult(FF_SUCCESS);
}

FFMixed parameterDisplayName(CFFGLPlugin& instance, FFMixed input) {
  auto* q = static_cast<GetStringStruct*>(input.PointerValue);
  if (!q || !q->stringBuffer.address || q->stringBuffer.maxToWrite == 0 ||
      !instance.GetParamInfo(q->parameterNumber)) {
    return uintResult(FF_FAIL);
  }
  return uintResult(FF_SUCCESS);  // no display names: nothing written
}

FFMixed shortName(CFFGLPlugin& instance, FFMixed) {
  return pointerResult(instance.GetShortName());
}

// Element values of buffer parameters and top-left orientation are not supported.
FFMixed unsupported(CFFGLPlugin&, FFMixed) { return uintResult(FF_FAIL); }

// ---- the routing table ----

enum class Reads { Integer, Pointer };  // what the host reads back; decides the failure answer

struct Route {
  FFUInt32 code;
  Reads reads;
  GlobalHandler global;      // set for codes answered without an instance
  InstanceHandler instance;  // set for codes that need a live instance
};

// Codes absent from the table (the retired 1.x codes, the unassigned ones, separators)
// fail. Code 18 and 19 change the live-instance list and take its lock themselves.
constexpr Route kRoutes[] = {
    {FF_GET_INFO, Reads::Pointer, getInfo, nullptr},
    {FF_DEINITIALISE, Reads::Integer, deinitialise, nullptr},
    {FF_GET_NUM_PARAMETERS, Reads::Integer, numParameters, nullptr},
    {FF_GET_PARAMETER_NAME, Reads::Pointer, parameterName, nullptr},
    {FF_GET_PARAMETER_DEFAULT, Reads::Integer, parameterDefault, nullptr},
    {FF_GET_PARAMETER_DISPLAY, Reads::Pointer, nullptr, parameterDisplay},
    {FF_SET_PARAMETER, Reads::Integer, nullptr, setParameter},
    {FF_GET_PARAMETER, Reads::Integer, nullptr, getParameter},
    {FF_GET_PLUGIN_CAPS, Reads::Integer, pluginCaps, nullptr},
    {FF_GET_EXTENDED_INFO, Reads::Pointer, getExtendedInfo, nullptr},
    {FF_GET_PARAMETER_TYPE, Reads::Integer, parameterType, nullptr},
    {FF_GET_INPUT_STATUS, Reads::Integer, nullptr, inputStatus},
    {FF_PROCESS_OPENGL, Reads::Integer, nullptr, processFrame},
    {FF_INSTANTIATE_GL, Reads::Integer, instantiate, nullptr},
    {FF_DEINSTANTIATE_GL, Reads::Integer, nullptr, nullptr},
    {FF_SET_TIME, Reads::Integer, nullptr, setTime},
    {FF_CONNECT, Reads::Integer, nullptr, connect},
    {FF_DISCONNECT, Reads::Integer, nullptr, disconnect},
    {FF_RESIZE, Reads::Integer, nullptr, resize},
    {FF_GET_NUM_PARAMETER_ELEMENTS, Reads::Integer, numParameterElements, nullptr},
    {FF_GET_PARAMETER_USAGE, Reads::Integer, parameterUsage, nullptr},
    // Answered for a live instance only: null otherwise, like the kit's default.
    {FF_GET_PLUGIN_SHORT_NAME, Reads::Pointer, nullptr, shortName},
    {FF_INITIALISE_V2, Reads::Integer, initialise, nullptr},
    {FF_GET_PARAMETER_ELEMENT_NAME, Reads::Pointer, parameterElementName, nullptr},
    {FF_GET_PARAMETER_ELEMENT_VALUE, Reads::Integer, parameterElementValue, nullptr},
    {FF_SET_PARAMETER_ELEMENT_VALUE, Reads::Integer, nullptr, unsupported},
    {FF_SET_BEATINFO, Reads::Integer, nullptr, setBeatInfo},
    {FF_SET_HOSTINFO, Reads::Integer, nullptr, setHostInfo},
    {FF_SET_SAMPLERATE, Reads::Integer, nullptr, setSampleRate},
    {FF_GET_RANGE, Reads::Integer, parameterRange, nullptr},
    {FF_GET_THUMBNAIL, Reads::Integer, thumbnail, nullptr},
    {FF_GET_NUM_FILE_PARAMETER_EXTENSIONS, Reads::Integer, countOfNone, nullptr},
    {FF_GET_FILE_PARAMETER_EXTENSION, Reads::Pointer, noText, nullptr},
    {FF_GET_PARAMETER_VISIBILITY, Reads::Integer, parameterVisibility, nullptr},
    {FF_GET_PARAMETER_EVENTS, Reads::Integer, nullptr, parameterEvents},
    {FF_GET_NUM_ELEMENT_SEPARATORS, Reads::Integer, countOfNone, nullptr},
    {FF_ENABLE_PLUGIN_CAP, Reads::Integer, nullptr, unsupported},
    {FF_GET_PARAM_GROUP, Reads::Integer, parameterGroup, nullptr},
    {FF_GET_PARAM_DISPLAY_NAME, Reads::Integer, nullptr, parameterDisplayName},
};

const Route* findRoute(FFUInt32 code) {
  for (const Route& route : kRoutes) {
    if (route.code == code) return &route;
  }
  return nullptr;
}

// Failure as the host reads it. A failed instantiation's 0xFFFFFFFF (upper half zero) is
// the integer failure too.
FFMixed failureFor(const Route* route) {
  return route && route->reads == Reads::Pointer ? pointerResult(nullptr) : uintResult(FF_FAIL);
}

FFMixed dispatch(const Route* route, FFMixed input, FFInstanceID instanceId) {
  if (!route) return uintResult(FF_FAIL);
  if (route->code == FF_DEINSTANTIATE_GL) return deinstantiate(instanceId);
  if (route->global) return route->global(input);
  std::unique_lock<std::mutex> callLock;
  CFFGLPlugin* instance = lockLiveInstance(instanceId, callLock);
  return instance ? route->instance(*instance, input) : failureFor(route);
}

}  // namespace

FFLogCallback HostLogCallback() { return gLogCallback.load(); }

PELLUX_EXPORT FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue,
                               FFInstanceID instanceId) {
  const Route* route = findRoute(functionCode);
  try {
    return dispatch(route, inputValue, instanceId);
  } catch (...) {
    return failureFor(route);
  }
}

PELLUX_EXPORT void SetLogCallback(FFLogCallback callback) {
  gLogCallback.store(callback);
  setFailureSink(callback ? forwardToHostLog : nullptr);
}
