#pragma once
// What the test plug-ins share: the input textures a host hands over, checked before use,
// bound for a shader that reads only the picture's part of each.

#include <algorithm>
#include <cmath>
#include <new>

#include "ffgl/ffgl_plugin.h"
#include "gl/draw_state.h"
#include "gl/shader_program.h"

// Input `i` of a frame, or null when the host gave none there or an empty one.
inline const FFGLTextureStruct* inputTexture(const ProcessOpenGLStruct* frame, FFUInt32 i) {
  if (!frame || !frame->inputTextures || i >= frame->numInputTextures) return nullptr;
  const FFGLTextureStruct* t = frame->inputTextures[i];
  if (!t || t->Handle == 0 || t->Width == 0 || t->Height == 0) return nullptr;
  return t->HardwareWidth >= t->Width && t->HardwareHeight >= t->Height ? t : nullptr;
}

// Binds `texture` on `unit` for the program in use: its sampler uniform, and the largest
// coordinates of its picture (the texture may be larger than the picture).
inline void bindInput(DrawState& draw, ShaderProgram& program, GLint unit, const char* sampler,
                      const char* maxUV, const FFGLTextureStruct& texture) {
  draw.bindTexture(unit, texture.Handle, GL_TEXTURE_2D);
  program.setInt(sampler, unit);
  program.setVec2(maxUV, static_cast<float>(texture.Width) / texture.HardwareWidth,
                  static_cast<float>(texture.Height) / texture.HardwareHeight);
}

// A plug-in of one shader program, drawn over the whole output, as the mixer, the source
// and the thumbnail plug-in are; each adds its inputs, parameters and process call.
class OneProgramPlugin : public CFFGLPlugin {
 public:
  OneProgramPlugin(const char* fragmentSource, const char* name)
      : fragment(fragmentSource), programName(name) {}

  FFResult InitGL(const FFGLViewportStruct* viewport) override {
    CFFGLPlugin::InitGL(viewport);
    return draw.createVertexArray() && program.build(fragment, programName) ? FF_SUCCESS
                                                                            : FF_FAIL;
  }

  FFResult DeInitGL() override {
    program.release();
    draw.releaseVertexArray();
    return FF_SUCCESS;
  }

 protected:
  DrawState draw;
  ShaderProgram program;

 private:
  const char* fragment;
  const char* programName;
};

// With one standard parameter, 0 to 1, at index 0.
class OneParameterPlugin : public OneProgramPlugin {
 public:
  OneParameterPlugin(const char* fragmentSource, const char* name, const char* parameter,
                     float defaultValue)
      : OneProgramPlugin(fragmentSource, name), value(defaultValue) {
    SetParamInfo(0, parameter, FF_TYPE_STANDARD, defaultValue);
  }

  FFResult SetFloatParameter(FFUInt32 index, float newValue) override {
    if (index != 0 || !std::isfinite(newValue)) return FF_FAIL;
    value = std::clamp(newValue, 0.0f, 1.0f);
    return FF_SUCCESS;
  }

  float GetFloatParameter(FFUInt32 index) override { return index == 0 ? value : 0.0f; }

 protected:
  float value;
};

// Makes the plug-in behind the registration, or fails without throwing.
template <typename Plugin>
FFResult createTestPlugin(CFFGLPlugin** instance) {
  *instance = new (std::nothrow) Plugin;
  return *instance ? FF_SUCCESS : FF_FAIL;
}
