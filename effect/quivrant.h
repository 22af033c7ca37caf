#pragma once
// Pellux Quivrant: the picture redrawn as waving lines, dots or dashes pushed by
// brightness. Three passes per frame: a sample pass over a small grid of line samples, a
// mask pass over the same grid that notes which lines can reach each line slot, and a draw
// pass over the output that draws the marks of those lines. With Mix at 0 (or no grid) a
// single copy pass shows the input instead.

#include "effect/programs.h"
#include "effect/styles.h"
#include "framework/fx_plugin.h"
#include "gl/render_target.h"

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
  // mark. The set is the context's, shared by its instances and kept after them
  // (effect/programs.h); its programs are warmed as frames need them.
  ProgramSet* programSet = nullptr;
  // The colour and displacement grids (RGBA16F), two layers of one texture.
  RenderTarget grid;
  // The lines that can reach each quarter of a slot, per block of grid columns (RGBA16UI,
  // a channel per quarter; a block is one column for dots, kMaskColumnsPerBlock for lines
  // and dashes).
  RenderTarget mask;

  void drawCopy(const fx::FrameContext& frame);
  void drawMask(ShaderProgram& m, const quivrant::StyleSettings& style, int slotReach,
                float columns, float rows, const fx::FrameContext& frame);
};

// The instance factory the plug-in record registers.
FFResult CreateQuivrant(CFFGLPlugin** instance);
