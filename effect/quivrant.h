#pragma once
// Pellux Quivrant: the picture redrawn as waving lines, dots or dashes pushed by
// brightness. Two passes per frame: a sample pass over a small grid of line samples, and
// a draw pass over the output that draws the marks from that grid. With Mix at 0 (or no
// grid) a single copy pass shows the input instead.

#include "effect/styles.h"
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

  // Each pass is compiled for what it draws, so a pixel runs only its own branch: the
  // sample pass per layout (dots, or lines and dashes), the draw pass per line family and
  // mark (and apart when rows jump). Every program the styles use is built and drawn once
  // with the GL resources, none in a frame.
  ShaderProgram samplePrograms[2];  // by layout: [1] dots
  // By (rows jump * 4 + family) * 3 + mark; only the styles' combinations are built.
  ShaderProgram drawPrograms[2 * 4 * 3];
  ShaderProgram copyProgram;
  RenderTarget grid;  // colour grid (RGBA16F) and displacement grid (RGBA16F)

  void drawCopy(const fx::FrameContext& frame);
  void warmPrograms();
};

// The instance factory the plug-in record registers.
FFResult CreateQuivrant(CFFGLPlugin** instance);
