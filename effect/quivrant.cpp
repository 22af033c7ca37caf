#include "effect/quivrant.h"

#include <atomic>
#include <new>
#include <string>
#include <vector>

#include "effect/styles.h"
#include "gl/failure_log.h"
#include "gl/gl_functions.h"

namespace {

// The mask pass costs about the same per mask texel as the draw pass spares per output
// pixel divided by this: measured on llvmpipe at the defaults, the frame cost the same with
// and without it at 640x360 (Dot Waves 5.8 output pixels per mask texel, Circle Waves 2.2),
// less without it below (a 16x9 frame half), and up to a quarter less with it at 1280x720.
constexpr int kMaskPaysFromPixelsPerTexel = 4;

std::vector<const char*> styleNames() {
  std::vector<const char*> names;
  for (const quivrant::Style& style : quivrant::kStyles) names.push_back(style.name);
  return names;
}

}  // namespace

FFResult CreateQuivrant(CFFGLPlugin** instance) {
  if (!instance) return FF_FAIL;
  *instance = new (std::nothrow) Quivrant();
  return *instance ? FF_SUCCESS : FF_FAIL;
}

Quivrant::Quivrant() {
  pStyle = AddOptionParam("Style", styleNames(), 0, "Lines");
  pLines = AddFloatParam("Lines", 150.0f, 30.0f, 500.0f, "Lines");
  pWaveAmount = AddFloatParam("Wave Amount", 0.9f, 0.0f, 4.0f, "Lines");
  pWaveSize = AddFloatParam("Wave Size", 1.0f, 0.15f, 4.0f, "Lines");
  pWaveSpeed = AddFloatParam("Wave Speed", 0.35f, 0.0f, 3.0f, "Lines");
  pBrightPush = AddFloatParam("Bright Push", 0.5f, 0.0f, 3.0f, "Lines");
  pThickness = AddFloatParam("Thickness", 0.9f, 0.1f, 1.6f, "Lines");
  pDotSpacing = AddFloatParam("Dot Spacing", 1.0f, 0.5f, 3.0f, "Lines");
  pThreshold = AddFloatParam("Threshold", 0.05f, 0.0f, 0.6f, "Lines");
  pGamma = AddFloatParam("Gamma", 1.0f, 0.4f, 2.5f, "Lines");
  // Option values are the kinds of shaders/shader_constants.h (kColorOriginal...).
  pColorMode = AddOptionParam("Color Mode", {"Original", "Vivid", "Mono", "Gradient", "Rainbow"},
                              1, "Color");
  pColorA = AddColorParam("Color A", 1.0f, 0.36f, 0.75f, "Color");
  pColorB = AddColorParam("Color B", 0.2f, 0.95f, 1.0f, "Color");
  // Option values are the kinds of shaders/shader_constants.h (kBackgroundBlack...).
  pBackground = AddOptionParam("Background", {"Black", "Dim Picture", "Transparent", "White"},
                               0, "Color");
  pGlow = AddFloatParam("Glow", 0.15f, 0.0f, 1.0f, "Color");
  pTwinkle = AddFloatParam("Twinkle", 0.35f, 0.0f, 1.0f, "Color");
  pMix = AddFloatParam("Mix", 1.0f, 0.0f, 1.0f, "Output");
  FinishParams();
}

bool Quivrant::CreateGlResources() {
  programSet = acquirePrograms(currentGlContext());
  return programSet != nullptr;
}

void Quivrant::ReleaseGlResources() {
  releasePrograms(programSet);
  programSet = nullptr;
  grid.release();
  mask.release();
}

// The output is the input: Mix at 0 shows nothing of the marks, and without a grid there
// are no marks to show.
void Quivrant::drawCopy(const fx::FrameContext& frame) {
  ShaderProgram& copy = programsOf(*programSet).copy;
  drawState.bindHost(frame.outputWidth, frame.outputHeight);
  copy.use();
  drawState.bindTexture(0, frame.inputTexture, GL_TEXTURE_2D);
  copy.setInt("uIn", 0);
  copy.setVec2("uMaxUV", frame.maxU, frame.maxV);
  drawState.drawFullScreenTriangle();
}

// The mask pass over the grid just sampled, into `mask`; the grids go on unit 1.
void Quivrant::drawMask(ShaderProgram& m, const quivrant::StyleSettings& style, int slotReach,
                        float columns, float rows, const fx::FrameContext& frame) {
  const float* v = values.data();
  drawState.bindTargetInViewport(mask);
  m.use();
  drawState.bindTexture(1, grid.color.id, GL_TEXTURE_2D_ARRAY);
  m.setInt("uGrid", 1);
  m.setVec2("uSize", columns, rows);
  m.setVec2("uOut", static_cast<float>(frame.outputWidth),
            static_cast<float>(frame.outputHeight));
  m.setFloat("uULen", style.uLength);
  m.setFloat("uLines", v[pLines]);
  m.setFloat("uDotSpacing", v[pDotSpacing]);
  m.setFloat("uThick", style.thickness);
  m.setFloat("uThresh", v[pThreshold]);
  m.setFloat("uGlow", style.glow);
  m.setInt("uK", slotReach);
  drawState.drawFullScreenTriangle();
}

void Quivrant::RenderFrame(const fx::FrameContext& frame) {
  using namespace quivrant;
  const float* v = values.data();
  int warmed = 0;
  // The input, in a frame that may be the copy program's first draw.
  const auto showInput = [&] {
    noteCopyDrawn(*programSet, warmed);
    drawCopy(frame);
  };
  if (v[pMix] <= 0.0f || (!frame.fixedStep && !copyWarm(*programSet))) {
    showInput();
    return;
  }
  const float aspect = static_cast<float>(frame.outputWidth) /
                       static_cast<float>(frame.outputHeight < 1 ? 1 : frame.outputHeight);
  const StyleSettings style = deriveStyle(styleIndex(v[pStyle]), aspect, v[pWaveAmount],
                                          v[pBrightPush], v[pThickness], v[pGlow]);
  const bool inputAtPixels =
      frame.inputWidth == frame.outputWidth && frame.inputHeight == frame.outputHeight;
  QuivrantPrograms& programs = programsOf(*programSet);
  ShaderProgram& s = programs.sample[style.dotsMode == 1 ? 1 : 0];
  ShaderProgram& m = programs.mask[style.dotsMode == 1 ? 1 : 0];
  ShaderProgram& d = programs.draw[inputAtPixels ? 1 : 0][drawVariant(style.family, style.mark)];
  // A host that asks for reproducible frames waits for every program the frame needs; any
  // other sees its input until they are warm, one program a frame. A frame with its own
  // programs warm warms one that no frame has needed yet, so that a later change of style
  // finds its programs ready (a renderer builds only what it draws).
  const FrameNeeds needs{{&s, &m, &d}, frame.inputTexture};
  if (!prepareNeeds(*programSet, needs, frame.fixedStep, drawState, warmed)) {
    showInput();
    return;
  }
  if (warmed == 0 && !frame.fixedStep) warmOneMore(*programSet, needs, inputAtPixels, drawState);

  const float lines = v[pLines];
  const float dotStep = v[pDotSpacing] * (1.0f / lines);
  const GridSize size = gridSize(style, lines, v[pDotSpacing]);
  const float columns = static_cast<float>(size.columns);
  const float rows = static_cast<float>(size.rows);
  const float time = static_cast<float>(frame.time);

  grid.ensure(storedSide(size.columns), storedSide(size.rows), GL_RGBA16F, kGridLayers,
              GL_NEAREST, GL_CLAMP_TO_EDGE);
  const int maskBlock = style.mark == kDots ? 1 : kMaskColumnsPerBlock;
  mask.ensure(storedSide((size.columns + maskBlock - 1) / maskBlock), storedSide(size.rows),
              GL_RGBA16UI, 1, GL_NEAREST, GL_CLAMP_TO_EDGE);
  if (grid.fbo == 0 || mask.fbo == 0) {
    static std::atomic<bool> reported{false};
    reportFailureOnce(reported, [&size] {
      return "cannot build the " + std::to_string(size.columns) + "x" +
             std::to_string(size.rows) + " grid; frames show the input unchanged";
    });
    showInput();
    return;
  }

  drawState.bindTarget(grid, size.columns, size.rows);
  s.use();
  drawState.bindTexture(0, frame.inputTexture, GL_TEXTURE_2D);
  s.setInt("uIn", 0);
  s.setVec2("uMaxUV", frame.maxU, frame.maxV);
  s.setVec2("uSize", columns, rows);
  s.setInt("uGeo", style.family);
  s.setVec2("uAspect", aspect, 1.0f);
  s.setFloat("uULen", style.uLength);
  s.setFloat("uVLen", style.vLength);
  s.setFloat("uLines", lines);
  s.setFloat("uTime", time);
  s.setFloat("uAmp", style.amplitude);
  s.setFloat("uScale", v[pWaveSize]);
  s.setFloat("uSpeed", v[pWaveSpeed]);
  s.setFloat("uPush", style.push);
  s.setFloat("uGlitch", style.glitch);
  s.setFloat("uGamma", v[pGamma]);
  s.setFloat("uDS", dotStep);
  s.setInt("uColorMode", static_cast<int>(v[pColorMode] + 0.5f));
  s.setVec3("uColA", v + pColorA);
  s.setVec3("uColB", v + pColorB);
  s.setFloat("uThresh", v[pThreshold]);
  s.setFloat("uThick", style.thickness);
  drawState.drawFullScreenTriangle();

  // The mask pass, on the grid's viewport: its texels are the grid's columns, or blocks of
  // them, and it places them by gl_FragCoord. The grids stay bound on unit 1 for the draw
  // pass, the input on unit 0 from the sample pass. Its cost follows the grid and what it
  // spares the draw pass follows the output, so a small frame goes without it.
  const int slotReach = reach(style);
  const int maskTexels = mask.color.width * mask.color.height;
  const bool masked = static_cast<long long>(frame.outputWidth) * frame.outputHeight >=
                      static_cast<long long>(kMaskPaysFromPixelsPerTexel) * maskTexels;
  if (masked) drawMask(m, style, slotReach, columns, rows, frame);
  drawState.bindTexture(1, grid.color.id, GL_TEXTURE_2D_ARRAY);

  drawState.bindHost(frame.outputWidth, frame.outputHeight);
  d.use();
  drawState.bindTexture(2, mask.color.id, GL_TEXTURE_2D);
  d.setInt("uIn", 0);
  d.setInt("uGrid", 1);
  d.setInt("uMask", 2);
  d.setVec2("uMaxUV", frame.maxU, frame.maxV);
  d.setVec2("uSize", columns, rows);
  d.setVec2("uOut", static_cast<float>(frame.outputWidth),
            static_cast<float>(frame.outputHeight));
  d.setVec2("uAspect", aspect, 1.0f);
  d.setFloat("uULen", style.uLength);
  d.setFloat("uVLen", style.vLength);
  d.setFloat("uLines", lines);
  d.setFloat("uDotSpacing", v[pDotSpacing]);
  d.setFloat("uThick", style.thickness);
  d.setFloat("uThresh", v[pThreshold]);
  d.setInt("uBg", static_cast<int>(v[pBackground] + 0.5f));
  d.setFloat("uGlow", style.glow);
  d.setFloat("uTwinkle", v[pTwinkle]);
  d.setFloat("uTime", time);
  d.setFloat("uMix", v[pMix]);
  d.setInt("uK", slotReach);
  d.setInt("uMasked", masked ? 1 : 0);
  drawState.drawFullScreenTriangle();
}
