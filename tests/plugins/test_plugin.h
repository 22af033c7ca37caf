#pragma once
// What the test plug-ins share: the input textures a host hands over, checked before use,
// bound for a shader that reads only the picture's part of each.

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

// Makes the plug-in behind the registration, or fails without throwing.
template <typename Plugin>
FFResult createTestPlugin(CFFGLPlugin** instance) {
  *instance = new (std::nothrow) Plugin;
  return *instance ? FF_SUCCESS : FF_FAIL;
}
