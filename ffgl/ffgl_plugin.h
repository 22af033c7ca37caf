#pragma once
// Our FFGL 2.1 host-interface layer: the parameter registry the host's queries read
// (CFFGLPluginManager), the instance base the dispatcher forwards instance calls to
// (CFFGLPlugin), and the plug-in record an effect registers once per process
// (CFFGLPluginInfo). The layer knows no concrete effect.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "ffgl/ffgl_abi.h"

struct ParamElement {
  std::string name;
  float value = 0.0f;
};

// One registry entry: what the host learns about a parameter. The prototype's entries are
// what global queries answer; each instance holds its own copy, which it may change while
// it runs (display name, visibility, option elements), the change queued as an event.
struct ParamInfo {
  std::string name;
  std::string displayName;  // empty: the host shows `name`
  FFUInt32 type = FF_TYPE_STANDARD;
  float defaultValue = 0.0f;
  std::string defaultText;  // text and file types
  float rangeMin = 0.0f;
  float rangeMax = 1.0f;
  std::string group;
  std::vector<ParamElement> elements;  // option names and values; one per buffer element
  std::vector<std::string> fileExtensions;
  bool visible = true;
  FFUInt32 usage = FF_USAGE_STANDARD;
  std::uint64_t pendingEvents = 0;  // instance copies only: flags the host has not taken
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
  // Top row first, each pixel 0xRRGGBBAA; empty when the plug-in offers no thumbnail.
  FFUInt32 GetThumbnailWidth() const { return thumbnailWidth; }
  FFUInt32 GetThumbnailHeight() const { return thumbnailHeight; }
  const std::vector<FFUInt32>& GetThumbnailPixels() const { return thumbnailPixels; }

  // Parameters with events waiting, and the events themselves: up to `capacity` of them,
  // lowest index first, written to `out` and forgotten. Answers how many were written.
  FFUInt32 CountParamEvents() const;
  FFUInt32 TakeParamEvents(ParamEventStruct* out, FFUInt32 capacity);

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
  // A buffer of `numElements` values, all 0 at first, that the host fills through code 37.
  void SetBufferParamInfo(FFUInt32 index, const char* name, FFUInt32 numElements,
                          FFUInt32 usage);
  // File types: one extension the host's file chooser offers, without the dot.
  void AddFileParamExtension(FFUInt32 index, const char* extension);
  void SetParamVisibility(FFUInt32 index, bool visible);
  void SetParamDisplayName(FFUInt32 index, const char* displayName);
  // `pixels`: width * height words, top row first, each 0xRRGGBBAA.
  void SetThumbnail(FFUInt32 width, FFUInt32 height, std::vector<FFUInt32> pixels);

  // While the instance runs (from any call on it): the host is told of each change through
  // the parameter events of code 46. A visibility or display name it already shows raises
  // nothing.
  void ChangeParamVisibility(FFUInt32 index, bool visible);
  void ChangeParamDisplayName(FFUInt32 index, const char* displayName);
  void ChangeParamElements(FFUInt32 index, const std::vector<ParamElement>& elements);
  // For the plug-in's own change of a value: the host reads it again (code 9).
  void RaiseParamEvent(FFUInt32 index, std::uint64_t flags);

 private:
  ParamInfo& entry(FFUInt32 index);

  std::vector<ParamInfo> params;
  // Option lists an instance replaced: a host may still hold pointers to their names
  // (code 35), so they live as long as the instance.
  std::vector<std::vector<ParamElement>> retiredElements;
  int minInputs = 0;
  int maxInputs = 0;
  bool timeSupported = true;
  bool topLeftSupported = false;
  FFUInt32 thumbnailWidth = 0;
  FFUInt32 thumbnailHeight = 0;
  std::vector<FFUInt32> thumbnailPixels;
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
  // One element of a buffer parameter (code 37); the dispatcher has checked the index, the
  // type and the element number.
  virtual FFResult SetBufferElement(FFUInt32 index, FFUInt32 element, float value);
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
