// The exported dispatcher. Global queries are answered from a prototype instance's
// registry; instance calls are forwarded to live instances only: a handle this library
// did not hand out, or one already deinstantiated, is refused rather than dereferenced.
// Nothing throws across the boundary.

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "ffgl/ffgl_plugin.h"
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
// deinitialise/initialise cycle a host runs while scanning.
std::unique_ptr<CFFGLPlugin> gPrototype;
std::vector<CFFGLPlugin*> gLiveInstances;
FFLogCallback gLogCallback = nullptr;

enum class GlLoad { NotTried, Loaded, Failed };
GlLoad gGlLoad = GlLoad::NotTried;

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

CFFGLPlugin* liveInstance(FFInstanceID id) {
  if (id == nullptr) return nullptr;
  auto it = std::find(gLiveInstances.begin(), gLiveInstances.end(), id);
  return it != gLiveInstances.end() ? *it : nullptr;
}

bool isTextType(FFUInt32 type) { return type == FF_TYPE_TEXT || type == FF_TYPE_FILE; }

const ParamInfo* globalParam(FFUInt32 index) {
  CFFGLPlugin* p = prototype();
  return p ? p->GetParamInfo(index) : nullptr;
}

FFMixed instantiate(const FFGLViewportStruct* viewport) {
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
  if (gGlLoad == GlLoad::NotTried) {
    gGlLoad = loadGlFunctions() == 0 ? GlLoad::Loaded : GlLoad::Failed;
  }
  if (gGlLoad != GlLoad::Loaded) return failedInstance();
  if (instance->InitGL(viewport) != FF_SUCCESS) {
    instance->DeInitGL();
    return failedInstance();
  }
  gLiveInstances.push_back(instance.get());
  return pointerResult(instance.release());
}

FFMixed deinstantiate(CFFGLPlugin* instance) {
  if (instance->connected) instance->Disconnect();
  instance->DeInitGL();
  gLiveInstances.erase(std::find(gLiveInstances.begin(), gLiveInstances.end(), instance));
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

FFMixed globalCall(FFUInt32 code, FFMixed input) {
  const FFUInt32 index = input.UIntValue;
  switch (code) {
    case FF_GET_INFO: {
      const CFFGLPluginInfo* info = RegisteredPluginInfo();
      return pointerResult(info ? info->GetPluginInfo() : nullptr);
    }
    case FF_GET_EXTENDED_INFO: {
      const CFFGLPluginInfo* info = RegisteredPluginInfo();
      return pointerResult(info ? info->GetPluginExtendedInfo() : nullptr);
    }
    case FF_INITIALISE_V2:
      return uintResult(prototype() ? FF_SUCCESS : FF_FAIL);
    case FF_DEINITIALISE:
      return uintResult(FF_SUCCESS);
    case FF_GET_NUM_PARAMETERS: {
      CFFGLPlugin* p = prototype();
      return uintResult(p ? p->GetNumParams() : 0);
    }
    case FF_GET_PARAMETER_NAME: {
      const ParamInfo* p = globalParam(index);
      return pointerResult(p ? p->name.c_str() : nullptr);
    }
    case FF_GET_PARAMETER_DEFAULT: {
      const ParamInfo* p = globalParam(index);
      if (!p) return uintResult(FF_FAIL);
      if (isTextType(p->type)) return pointerResult(p->defaultText.c_str());
      return floatResult(p->defaultValue);
    }
    case FF_GET_PARAMETER_TYPE: {
      const ParamInfo* p = globalParam(index);
      return uintResult(p ? p->type : FF_FAIL);
    }
    case FF_GET_PARAMETER_USAGE: {
      const ParamInfo* p = globalParam(index);
      return uintResult(p ? p->usage : FF_FAIL);
    }
    case FF_GET_PARAMETER_VISIBILITY: {
      const ParamInfo* p = globalParam(index);
      return uintResult(p ? (p->visible ? FF_TRUE : FF_FALSE) : FF_FAIL);
    }
    case FF_GET_NUM_PARAMETER_ELEMENTS: {
      const ParamInfo* p = globalParam(index);
      return uintResult(p ? static_cast<FFUInt32>(p->elements.size()) : 0);
    }
    case FF_GET_PARAMETER_ELEMENT_NAME:
    case FF_GET_PARAMETER_ELEMENT_VALUE: {
      const auto* q = static_cast<const GetParameterElementNameStruct*>(input.PointerValue);
      const ParamInfo* p = q ? globalParam(q->ParameterNumber) : nullptr;
      const bool ok = p && q->ElementNumber < p->elements.size();
      if (code == FF_GET_PARAMETER_ELEMENT_NAME) {
        return pointerResult(ok ? p->elements[q->ElementNumber].name.c_str() : nullptr);
      }
      return ok ? floatResult(p->elements[q->ElementNumber].value) : uintResult(FF_FAIL);
    }
    case FF_GET_RANGE: {
      auto* q = static_cast<GetRangeStruct*>(input.PointerValue);
      const ParamInfo* p = q ? globalParam(q->parameterNumber) : nullptr;
      if (!p) return uintResult(FF_FAIL);
      q->range.min = p->rangeMin;
      q->range.max = p->rangeMax;
      return uintResult(FF_SUCCESS);
    }
    case FF_GET_PARAM_GROUP: {
      auto* q = static_cast<GetStringStruct*>(input.PointerValue);
      const ParamInfo* p = q ? globalParam(q->parameterNumber) : nullptr;
      return p ? copyString(q, p->group) : uintResult(FF_FAIL);
    }
    case FF_GET_PLUGIN_CAPS: {
      CFFGLPlugin* p = prototype();
      if (!p) return uintResult(FF_FALSE);
      switch (index) {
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
    case FF_GET_THUMBNAIL: {
      auto* q = static_cast<GetThumbnailStruct*>(input.PointerValue);
      if (q) q->width = q->height = 0;
      return uintResult(FF_FAIL);
    }
    case FF_GET_NUM_FILE_PARAMETER_EXTENSIONS:
    case FF_GET_NUM_ELEMENT_SEPARATORS:
      return uintResult(0);
    case FF_GET_FILE_PARAMETER_EXTENSION:
      return pointerResult(nullptr);
    case FF_INSTANTIATE_GL:
      return instantiate(static_cast<const FFGLViewportStruct*>(input.PointerValue));
    default:
      return uintResult(FF_FAIL);
  }
}

FFMixed instanceCall(FFUInt32 code, FFMixed input, CFFGLPlugin* instance) {
  const FFUInt32 index = input.UIntValue;
  switch (code) {
    case FF_GET_PARAMETER_DISPLAY:
      return pointerResult(instance->GetParameterDisplay(index));
    case FF_SET_PARAMETER: {
      const auto* q = static_cast<const SetParameterStruct*>(input.PointerValue);
      if (!q) return uintResult(FF_FAIL);
      const ParamInfo* p = instance->GetParamInfo(q->ParameterNumber);
      if (!p) return uintResult(FF_FAIL);
      if (isTextType(p->type)) {
        return uintResult(instance->SetTextParameter(
            q->ParameterNumber, static_cast<const char*>(q->NewParameterValue.PointerValue)));
      }
      return uintResult(instance->SetFloatParameter(
          q->ParameterNumber, floatFromBits(q->NewParameterValue.UIntValue)));
    }
    case FF_GET_PARAMETER: {
      const ParamInfo* p = instance->GetParamInfo(index);
      if (p && isTextType(p->type)) return pointerResult(instance->GetTextParameter(index));
      return floatResult(instance->GetFloatParameter(index));  // 0.0 for a bad index
    }
    case FF_GET_INPUT_STATUS:
      return uintResult(instance->GetInputStatus(index));
    case FF_PROCESS_OPENGL:
      if (!instance->connected) {
        instance->Connect();
        instance->connected = true;
      }
      return uintResult(
          instance->ProcessOpenGL(static_cast<ProcessOpenGLStruct*>(input.PointerValue)));
    case FF_DEINSTANTIATE_GL:
      return deinstantiate(instance);
    case FF_SET_TIME: {
      const auto* t = static_cast<const double*>(input.PointerValue);
      return uintResult(t ? instance->SetTime(*t) : FF_FAIL);
    }
    case FF_CONNECT:
      instance->connected = true;
      return uintResult(instance->Connect());
    case FF_DISCONNECT:
      instance->connected = false;
      return uintResult(instance->Disconnect());
    case FF_RESIZE: {
      const auto* vp = static_cast<const FFGLViewportStruct*>(input.PointerValue);
      return uintResult(vp ? instance->Resize(vp) : FF_FAIL);
    }
    case FF_SET_BEATINFO: {
      const auto* b = static_cast<const SetBeatinfoStruct*>(input.PointerValue);
      if (!b) return uintResult(FF_FAIL);
      instance->SetBeatInfo(b->bpm, b->barPhase);
      return uintResult(FF_SUCCESS);
    }
    case FF_SET_HOSTINFO: {
      const auto* h = static_cast<const SetHostinfoStruct*>(input.PointerValue);
      if (!h) return uintResult(FF_FAIL);
      instance->SetHostInfo(h->name, h->version);
      return uintResult(FF_SUCCESS);
    }
    case FF_SET_SAMPLERATE:
      instance->SetSampleRate(index);
      return uintResult(FF_SUCCESS);
    case FF_GET_PARAMETER_EVENTS: {
      auto* q = static_cast<GetParamEventsStruct*>(input.PointerValue);
      if (!q) return uintResult(FF_FAIL);
      q->numEvents = 0;  // parameters never change by themselves
      return uintResult(FF_SUCCESS);
    }
    case FF_GET_PARAM_DISPLAY_NAME: {
      auto* q = static_cast<GetStringStruct*>(input.PointerValue);
      if (!q || !q->stringBuffer.address || q->stringBuffer.maxToWrite == 0 ||
          !instance->GetParamInfo(q->parameterNumber)) {
        return uintResult(FF_FAIL);
      }
      return uintResult(FF_SUCCESS);  // no display names: nothing written
    }
    default:
      // Codes that also answer globally (parameter and element queries) read the same
      // registry through the prototype.
      return globalCall(code, input);
  }
}

bool isInstanceCode(FFUInt32 code) {
  switch (code) {
    case FF_GET_PARAMETER_DISPLAY: case FF_SET_PARAMETER: case FF_GET_PARAMETER:
    case FF_GET_INPUT_STATUS: case FF_PROCESS_OPENGL: case FF_DEINSTANTIATE_GL:
    case FF_SET_TIME: case FF_CONNECT: case FF_DISCONNECT: case FF_RESIZE:
    case FF_SET_BEATINFO: case FF_SET_HOSTINFO: case FF_SET_SAMPLERATE:
    case FF_GET_PARAMETER_EVENTS: case FF_GET_PARAM_DISPLAY_NAME:
    case FF_SET_PARAMETER_ELEMENT_VALUE: case FF_ENABLE_PLUGIN_CAP:
      return true;
    default:
      return false;
  }
}

bool returnsPointer(FFUInt32 code) {
  switch (code) {
    case FF_GET_INFO: case FF_GET_EXTENDED_INFO: case FF_GET_PARAMETER_NAME:
    case FF_GET_PARAMETER_DISPLAY: case FF_GET_PLUGIN_SHORT_NAME:
    case FF_GET_PARAMETER_ELEMENT_NAME: case FF_GET_FILE_PARAMETER_EXTENSION:
      return true;
    default:
      return false;
  }
}

FFMixed dispatch(FFUInt32 code, FFMixed input, FFInstanceID instanceId) {
  if (code == FF_GET_PLUGIN_SHORT_NAME) {
    CFFGLPlugin* instance = liveInstance(instanceId);
    return pointerResult(instance ? instance->GetShortName() : nullptr);
  }
  if (!isInstanceCode(code)) return globalCall(code, input);
  CFFGLPlugin* instance = liveInstance(instanceId);
  if (!instance) {
    return code == FF_GET_PARAMETER_DISPLAY ? pointerResult(nullptr) : uintResult(FF_FAIL);
  }
  // Element values of buffer parameters and top-left orientation are not supported.
  if (code == FF_SET_PARAMETER_ELEMENT_VALUE || code == FF_ENABLE_PLUGIN_CAP) {
    return uintResult(FF_FAIL);
  }
  return instanceCall(code, input, instance);
}

}  // namespace

FFLogCallback HostLogCallback() { return gLogCallback; }

PELLUX_EXPORT FFMixed plugMain(FFUInt32 functionCode, FFMixed inputValue,
                               FFInstanceID instanceId) {
  try {
    return dispatch(functionCode, inputValue, instanceId);
  } catch (...) {
    if (functionCode == FF_INSTANTIATE_GL) return failedInstance();
    return returnsPointer(functionCode) ? pointerResult(nullptr) : uintResult(FF_FAIL);
  }
}

PELLUX_EXPORT void SetLogCallback(FFLogCallback callback) { gLogCallback = callback; }
