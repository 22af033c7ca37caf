#pragma once
// Our FFGL 2.1 host-interface layer: the parameter registry the host's queries read
// (CFFGLPluginManager), the instance base the dispatcher forwards instance calls to
// (CFFGLPlugin), and the plug-in record an effect registers once per process
// (CFFGLPluginInfo). The layer knows no concrete effect.

#include <mutex>
#include <string>
#include <vector>

#include "ffgl/ffgl_abi.h"

struct ParamElement {
  std::string name;
  float value = 0.0f;
};

// One registry entry: what the host learns about a parameter.
struct ParamInfo {
  std::string name;
  FFUInt32 type = FF_TYPE_STANDARD;
  float defaultValue = 0.0f;
  std::string defaultText;  // text and file types
  float rangeMin = 0.0f;
  float rangeMax = 1.0f;
  std::string group;
  std::vector<ParamElement> elements;  // option names and values
  bool visible = true;
  FFUInt32 usage = 0;
};

class CFFGLPluginManager {
 public:
  explicit CFFGLPluginManager(bool supportTopLeftTextureOrientation = false);
  virtual ~CFFGLPluginManager() = default;

  FFUInt32 GetNumParams() const { return static_cast<FFUInt32>(params.size()); }
  // Null for an index out of range.
  const ParamInfo* GetParamInfo(FFUInt32 index) const;
  int GetMinInputs() const { return minInputs; }
  int GetMaxInputs() const { return maxInputs; }
  bool GetTimeSupported() const { return timeSupported; }
  bool GetTopLeftTextureOrientationSupported() const { return topLeftSupported; }

 protected:
  void SetMinInputs(int count) { minInputs = count; }
  void SetMaxInputs(int count) { maxInputs = count; }
  void SetTimeSupported(bool supported) { timeSupported = supported; }

  // Creates (or replaces) the entry at `index`; entries are dense from 0. Defaults are
  // stored as given, in the parameter's own units: nothing is clamped to 0..1.
  void SetParamInfo(FFUInt32 index, const char* name, FFUInt32 type, float defaultValue);
  void SetTextParamInfo(FFUInt32 index, const char* name, FFUInt32 type,
                        const char* defaultText);
  void SetOptionParamInfo(FFUInt32 index, const char* name, FFUInt32 numElements,
                          float defaultValue);
  void SetParamElementInfo(FFUInt32 index, FFUInt32 element, const char* name, float value);
  void SetParamRange(FFUInt32 index, float min, float max);
  void SetParamGroup(FFUInt32 index, const char* group);

 private:
  ParamInfo& entry(FFUInt32 index);

  std::vector<ParamInfo> params;
  int minInputs = 0;
  int maxInputs = 0;
  bool timeSupported = true;
  bool topLeftSupported = false;
};

class CFFGLPlugin : public CFFGLPluginManager {
 public:
  explicit CFFGLPlugin(bool supportTopLeftTextureOrientation = false);
  ~CFFGLPlugin() override = default;

  virtual FFResult InitGL(const FFGLViewportStruct* viewport);
  virtual FFResult DeInitGL();
  virtual const char* GetParameterDisplay(FFUInt32 index);
  virtual FFResult SetFloatParameter(FFUInt32 index, float value);
  virtual FFResult SetTextParameter(FFUInt32 index, const char* value);
  virtual float GetFloatParameter(FFUInt32 index);
  virtual const char* GetTextParameter(FFUInt32 index);
  virtual FFResult ProcessOpenGL(ProcessOpenGLStruct* frame);
  virtual FFResult SetTime(double time);
  virtual void SetBeatInfo(float bpm, float barPhase);
  virtual FFResult GetInputStatus(FFUInt32 index);
  virtual const char* GetShortName();
  virtual FFResult Connect();
  virtual FFResult Disconnect();
  virtual FFResult Resize(const FFGLViewportStruct* viewport);

  // The host's output area, from instantiation and resize.
  FFGLViewportStruct currentViewport{0, 0, 0, 0};
  bool connected = false;
  // Held by the dispatcher for the whole of every host call on this instance.
  std::mutex callMutex;
};

// Makes one instance and stores it in *instance; FF_SUCCESS or FF_FAIL.
using PluginFactory = FFResult (*)(CFFGLPlugin** instance);

// The plug-in record: the two information records of codes 0 and 13 and the factory.
// An effect defines one as a static object; its constructor registers it for the process.
class CFFGLPluginInfo {
 public:
  CFFGLPluginInfo(PluginFactory factory, const char* uniqueId, const char* name,
                  FFUInt32 apiMajor, FFUInt32 apiMinor, FFUInt32 pluginMajor,
                  FFUInt32 pluginMinor, FFUInt32 pluginType, const char* description,
                  const char* about);

  const PluginInfoStruct* GetPluginInfo() const { return &info; }
  const PluginExtendedInfoStruct* GetPluginExtendedInfo() const { return &extendedInfo; }
  PluginFactory GetFactory() const { return factory; }

 private:
  PluginInfoStruct info{};
  PluginExtendedInfoStruct extendedInfo{};
  PluginFactory factory = nullptr;
};

// The record registered in this process, or null.
const CFFGLPluginInfo* RegisteredPluginInfo();

// The host's log function as SetLogCallback handed it over (null when none).
using FFLogCallback = void (*)(const char* message);
FFLogCallback HostLogCallback();
// The exported hook (plug_main.cpp): from then on, failures the host's user should see go to
// `callback`, under the plug-in's name; a null callback sends them to standard error again.
extern "C" void SetLogCallback(FFLogCallback callback);
