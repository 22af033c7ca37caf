#pragma once
// fx::FxPlugin: the effect-independent base between our FFGL layer and an effect. It owns
// the parameter store, the frame clock (FrameClock) and the per-instance draw state, and
// calls the effect through three hooks.

#include <cstdint>
#include <string>
#include <vector>

#include "ffgl/ffgl_plugin.h"
#include "framework/frame_context.h"
#include "gl/draw_state.h"

namespace fx {

enum class ParamKind : std::int32_t {
  Float = 0,
  Option = 1,
  Toggle = 2,
  Trigger = 3,
  Text = 4,
  ColorRed = 5,
  ColorGreen = 6,
  ColorBlue = 7,
};

struct ParamDesc {
  ParamKind kind = ParamKind::Float;
  std::string name;
  float min = 0.0f;  // declared minimum for Float, else 0
  float max = 1.0f;  // declared maximum for Float, option count - 1 for Option, else 1
  std::vector<std::string> options;
};

class FxPlugin : public CFFGLPlugin {
 public:
  FxPlugin();
  ~FxPlugin() override = default;

  // Host-facing operations.
  FFResult InitGL(const FFGLViewportStruct* viewport) override;
  FFResult DeInitGL() override;
  const char* GetParameterDisplay(FFUInt32 index) override;
  FFResult SetFloatParameter(FFUInt32 index, float value) override;
  FFResult SetTextParameter(FFUInt32 index, const char* text) override;
  float GetFloatParameter(FFUInt32 index) override;
  const char* GetTextParameter(FFUInt32 index) override;
  FFResult ProcessOpenGL(ProcessOpenGLStruct* frame) override;
  FFResult SetTime(double time) override;
  void SetBeatInfo(float bpm, float barPhase) override;

  // Effect hooks.
  virtual bool CreateGlResources() = 0;
  virtual void ReleaseGlResources() = 0;
  virtual void RenderFrame(const FrameContext& frame) = 0;

  bool IsGlReady() const { return glReady; }
  std::size_t ParamCount() const { return descriptors.size(); }
  const ParamDesc& Descriptor(int index) const { return descriptors[index]; }

 protected:
  // Declarations, from the effect's constructor only. Each returns the index of the
  // (first) host parameter it made.
  int AddFloatParam(const char* name, float defaultValue, float min, float max,
                    const char* group);
  int AddOptionParam(const char* name, const std::vector<const char*>& options,
                     int defaultIndex, const char* group);
  int AddColorParam(const char* name, float red, float green, float blue, const char* group);
  int AddToggleParam(const char* name, bool defaultOn, const char* group);
  int AddTriggerParam(const char* name, const char* group);
  int AddTextParam(const char* name, const char* defaultText, const char* group);
  void FinishParams();

  // True once per batch of rising edges since the last true answer.
  bool ConsumeTrigger(int index);

  DrawState drawState;

  // The parameter store; every array is indexed by parameter index.
  std::vector<ParamDesc> descriptors;
  std::vector<float> values;  // current values, in each parameter's own units
  std::vector<std::string> texts;
  std::vector<std::uint64_t> textVersions;
  std::vector<std::int32_t> triggerCounts;
  std::vector<std::int32_t> triggerSeen;
  std::vector<std::string> displayTexts;

 private:
  int declare(ParamKind kind, const char* name, float value, float min, float max,
              const char* defaultText);

  bool glReady = false;
  bool effectResourcesBuilt = false;

  FrameClock clock;
  std::uint32_t frameCounter = 0;
};

}  // namespace fx
