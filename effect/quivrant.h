#pragma once
// Pellux Quivrant: the picture redrawn as waving lines, dots or dashes pushed by
// brightness. Two passes per frame: a sample pass over a small grid of line samples, and
// a draw pass over the output that draws the marks from that grid.

#include "framework/fx_plugin.h"
#include "gl/render_target.h"
#include "gl/shader_program.h"

class Quivrant : public fx::FxPlugin {
 public:
  Quivrant();
  ~Quivrant() override = default;

  bool CreateGlResources() override;
  void ReleaseGlResources() override;
  void RenderFrame(const fx::FrameContext& frame) override;

 private:
  // Parameter indices, as the declarations returned them.
  int pStyle, pLines, pWaveAmount, pWaveSize, pWaveSpeed, pBrightPush, pThickness,
      pDotSpacing, pThreshold, pGamma, pColorMode, pColorA, pColorB, pBackground, pGlow,
      pTwinkle, pMix;

  ShaderProgram sampleProgram;
  ShaderProgram drawProgram;
  RenderTarget grid;  // colour grid (RGBA16F) and displacement grid (RG16F)
};

// The instance factory the plug-in record registers.
FFResult CreateQuivrant(CFFGLPlugin** instance);
