#include "effect/quivrant.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "effect/styles.h"
#include "gl/failure_log.h"
#include "shaders/shader_assembly.h"
#include "shaders/shader_sources.h"

namespace {

constexpr int kMarkCount = 3;

#ifdef PELLUX_BREAKDOWN
// Only in the plug-in build that pellux-bench --breakdown measures: the parts of the draw
// pass to leave out, named in PELLUX_BREAKDOWN_CUTS ("lines,slope,glow,specks"). Only these
// fixed switches can be set; other names are ignored.
std::string breakdownDefines() {
  static const char* const kCuts[][2] = {{"lines", "#define CUT_LINES\n"},
                                         {"slope", "#define CUT_SLOPE\n"},
                                         {"glow", "#define CUT_GLOW\n"},
                                         {"specks", "#define CUT_SPECKS\n"}};
  const char* named = std::getenv("PELLUX_BREAKDOWN_CUTS");
  const std::string list = std::string(",") + (named ? named : "") + ",";
  std::string defines;
  for (const auto& cut : kCuts) {
    if (list.find(std::string(",") + cut[0] + ",") != std::string::npos) defines += cut[1];
  }
  return defines;
}
#else
std::string breakdownDefines() { return std::string(); }
#endif

// A negative family leaves the family to the uGeo uniform.
bool buildVariant(ShaderProgram& program, const char* source, const char* name, int family,
                  int mark, bool rowsJump) {
  return program.build(source, name, nullptr,
                       breakdownDefines() + variantSwitches(family, mark, rowsJump));
}

int drawVariant(int family, int mark, bool rowsJump) {
  return ((rowsJump ? 1 : 0) * 4 + family) * kMarkCount + mark;
}

// One draw of `program` into `target`, reading `input` on unit 0 and, for the draw pass,
// the grid's two textures on units 1 and 2, as a frame binds them. The uniforms keep their
// defaults, with which every loop of the shaders runs at most once: only the compile at the
// first draw matters here, not the picture.
void warmDraw(DrawState& drawState, ShaderProgram& program, const RenderTarget& target,
              GLuint input, const RenderTarget* grid) {
  if (program.id == 0) return;
  drawState.bindTarget(target);
  program.use();
  drawState.bindTexture(0, input, GL_TEXTURE_2D);
  program.setInt("uIn", 0);
  if (grid) {
    drawState.bindTexture(1, grid->color0.id, GL_TEXTURE_2D);
    drawState.bindTexture(2, grid->color1.id, GL_TEXTURE_2D);
    program.setInt("uColor", 1);
    program.setInt("uDisp", 2);
  }
  drawState.drawFullScreenTriangle();
}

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
  using namespace quivrant;
  // Both sample layouts, then the draw variant of every (family, mark, rows jump) a style uses.
  for (int dots = 0; dots < 2; ++dots) {
    if (!buildVariant(samplePrograms[dots], shaders::kQuivrantSample, "quivrant_sample", -1,
                      dots ? kDots : kLines, false)) {
      return false;
    }
  }
  for (const Style& style : kStyles) {
    ShaderProgram& program = drawPrograms[drawVariant(style.family, style.mark, style.rowsJump)];
    if (program.id == 0 && !buildVariant(program, shaders::kQuivrantMain, "quivrant_main",
                                         style.family, style.mark, style.rowsJump)) {
      return false;
    }
  }
  if (!copyProgram.build(shaders::kQuivrantCopy, "quivrant_copy")) return false;
  warmPrograms();
  return true;
}

// A driver may compile a program's machine code at its first draw (llvmpipe does, for
// hundreds of milliseconds), and would then do it in the frame after a style or colour
// change. Every program draws once here instead, into 1x1 targets of the formats a frame
// draws with (the grid's two RGBA16F textures, a host's RGBA8 framebuffer and input),
// since a driver may compile per target and texture format. A target that cannot be made
// only leaves the compile to the first frame, so it fails nothing.
void Quivrant::warmPrograms() {
  RenderTarget gridLike, hostLike;
  GlTexture input;
  gridLike.ensure(1, 1, GL_RGBA16F, GL_RGBA16F, GL_LINEAR, GL_CLAMP_TO_EDGE);
  hostLike.ensure(1, 1, GL_RGBA8, 0, GL_LINEAR, GL_CLAMP_TO_EDGE);
  const std::uint8_t black[4] = {0, 0, 0, 255};
  if (input.create(1, 1, GL_RGBA8, GL_LINEAR, GL_CLAMP_TO_EDGE, black) && gridLike.fbo != 0 &&
      hostLike.fbo != 0) {
    FrameScope scope(drawState, boundDrawFramebuffer());
    for (ShaderProgram& program : samplePrograms) {
      warmDraw(drawState, program, gridLike, input.id, nullptr);
    }
    for (ShaderProgram& program : drawPrograms) {
      warmDraw(drawState, program, hostLike, input.id, &gridLike);
    }
    warmDraw(drawState, copyProgram, hostLike, input.id, nullptr);
  }
  input.release();
  gridLike.release();
  hostLike.release();
}

void Quivrant::ReleaseGlResources() {
  for (ShaderProgram& program : samplePrograms) program.release();
  for (ShaderProgram& program : drawPrograms) program.release();
  copyProgram.release();
  grid.release();
}

// The output is the input: Mix at 0 shows nothing of the marks, and without a grid there
// are no marks to show.
void Quivrant::drawCopy(const fx::FrameContext& frame) {
  drawState.bindHost(frame.outputWidth, frame.outputHeight);
  copyProgram.use();
  drawState.bindTexture(0, frame.inputTexture, GL_TEXTURE_2D);
  copyProgram.setInt("uIn", 0);
  copyProgram.setVec2("uMaxUV", frame.maxU, frame.maxV);
  drawState.drawFullScreenTriangle();
}

void Quivrant::RenderFrame(const fx::FrameContext& frame) {
  using namespace quivrant;
  const float* v = values.data();
  if (v[pMix] <= 0.0f) {
    drawCopy(frame);
    return;
  }
  const float aspect = static_cast<float>(frame.outputWidth) /
                       static_cast<float>(frame.outputHeight < 1 ? 1 : frame.outputHeight);
  const StyleSettings style = deriveStyle(styleIndex(v[pStyle]), aspect, v[pWaveAmount],
                                          v[pBrightPush], v[pThickness], v[pGlow]);
  const float lines = v[pLines];
  const float dotStep = v[pDotSpacing] * (1.0f / lines);
  const GridSize size = gridSize(style, lines, v[pDotSpacing]);
  const float columns = static_cast<float>(size.columns);
  const float rows = static_cast<float>(size.rows);
  const float time = static_cast<float>(frame.time);

  grid.ensure(size.columns, size.rows, GL_RGBA16F, GL_RGBA16F, GL_LINEAR, GL_CLAMP_TO_EDGE);
  if (grid.fbo == 0) {
    static std::atomic<bool> reported{false};
    reportFailureOnce(reported, [&size] {
      return "cannot build the " + std::to_string(size.columns) + "x" +
             std::to_string(size.rows) + " grid; frames show the input unchanged";
    });
    drawCopy(frame);
    return;
  }

  ShaderProgram& s = samplePrograms[style.dotsMode == 1 ? 1 : 0];
  drawState.bindTarget(grid);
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
  drawState.drawFullScreenTriangle();

  // The input stays bound on unit 0 from the sample pass.
  ShaderProgram& d = drawPrograms[drawVariant(style.family, style.mark, style.glitch > 0.0f)];
  drawState.bindHost(frame.outputWidth, frame.outputHeight);
  d.use();
  drawState.bindTexture(1, grid.color0.id, GL_TEXTURE_2D);
  drawState.bindTexture(2, grid.color1.id, GL_TEXTURE_2D);
  d.setInt("uIn", 0);
  d.setInt("uColor", 1);
  d.setInt("uDisp", 2);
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
  d.setInt("uK", reach(style));
  StyleSettings steady = style;
  steady.glitch = 0.0f;
  d.setInt("uSteadyK", reach(steady));
  drawState.drawFullScreenTriangle();
}
