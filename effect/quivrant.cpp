#include "effect/quivrant.h"

#include <new>

#include "effect/styles.h"
#include "shaders/shader_sources.h"

namespace {

constexpr const char* kGeomMarker = "//#include geom";

void setInt(ShaderProgram& p, const char* name, int v) {
  const GLint at = p.uniformLocation(name);
  if (at >= 0) glUniform1i(at, v);
}
void setFloat(ShaderProgram& p, const char* name, float v) {
  const GLint at = p.uniformLocation(name);
  if (at >= 0) glUniform1f(at, v);
}
void setVec2(ShaderProgram& p, const char* name, float x, float y) {
  const GLint at = p.uniformLocation(name);
  if (at >= 0) glUniform2f(at, x, y);
}
void setVec3(ShaderProgram& p, const char* name, const float* rgb) {
  const GLint at = p.uniformLocation(name);
  if (at >= 0) glUniform3f(at, rgb[0], rgb[1], rgb[2]);
}

bool buildWithGeometry(ShaderProgram& program, const char* source, const char* name) {
  const std::string text = expandInclude(source, kGeomMarker, shaders::kGeom);
  return program.build(text.c_str(), name);
}

}  // namespace

FFResult CreateQuivrant(CFFGLPlugin** instance) {
  if (!instance) return FF_FAIL;
  *instance = new (std::nothrow) Quivrant();
  return *instance ? FF_SUCCESS : FF_FAIL;
}

Quivrant::Quivrant() {
  pStyle = AddOptionParam("Style",
                          {"Dot Waves", "Line Waves", "Neon Lines", "Ridge Lines", "Dash Waves",
                           "Vertical Waves", "Diagonal Waves", "Circle Waves", "LED Dots",
                           "Glitch Scan"},
                          0, "Lines");
  pLines = AddFloatParam("Lines", 150.0f, 30.0f, 500.0f, "Lines");
  pWaveAmount = AddFloatParam("Wave Amount", 0.9f, 0.0f, 4.0f, "Lines");
  pWaveSize = AddFloatParam("Wave Size", 1.0f, 0.15f, 4.0f, "Lines");
  pWaveSpeed = AddFloatParam("Wave Speed", 0.35f, 0.0f, 3.0f, "Lines");
  pBrightPush = AddFloatParam("Bright Push", 0.5f, 0.0f, 3.0f, "Lines");
  pThickness = AddFloatParam("Thickness", 0.9f, 0.1f, 1.6f, "Lines");
  pDotSpacing = AddFloatParam("Dot Spacing", 1.0f, 0.5f, 3.0f, "Lines");
  pThreshold = AddFloatParam("Threshold", 0.05f, 0.0f, 0.6f, "Lines");
  pGamma = AddFloatParam("Gamma", 1.0f, 0.4f, 2.5f, "Lines");
  pColorMode = AddOptionParam("Color Mode", {"Original", "Vivid", "Mono", "Gradient", "Rainbow"},
                              1, "Color");
  pColorA = AddColorParam("Color A", 1.0f, 0.36f, 0.75f, "Color");
  pColorB = AddColorParam("Color B", 0.2f, 0.95f, 1.0f, "Color");
  pBackground = AddOptionParam("Background", {"Black", "Dim Picture", "Transparent", "White"},
                               0, "Color");
  pGlow = AddFloatParam("Glow", 0.15f, 0.0f, 1.0f, "Color");
  pTwinkle = AddFloatParam("Twinkle", 0.35f, 0.0f, 1.0f, "Color");
  pMix = AddFloatParam("Mix", 1.0f, 0.0f, 1.0f, "Output");
  FinishParams();
}

bool Quivrant::CreateGlResources() {
  if (!buildWithGeometry(sampleProgram, shaders::kQuivrantSample, "quivrant_sample")) {
    return false;
  }
  return buildWithGeometry(drawProgram, shaders::kQuivrantMain, "quivrant_main");
}

void Quivrant::ReleaseGlResources() {
  sampleProgram.release();
  drawProgram.release();
  grid.release();
}

void Quivrant::RenderFrame(const fx::FrameContext& frame) {
  using namespace quivrant;
  const float* v = values.data();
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

  grid.ensure(size.columns, size.rows, GL_RGBA16F, GL_RG16F, GL_LINEAR, GL_CLAMP_TO_EDGE);
  // Without a grid the draw pass can still show the input unchanged (mix 0) instead of
  // marks read from textures that hold nothing.
  const bool haveGrid = grid.fbo != 0;

  if (haveGrid) {
    drawState.bindTarget(grid);
    sampleProgram.use();
    drawState.bindTexture(0, frame.inputTexture, GL_TEXTURE_2D);
    ShaderProgram& s = sampleProgram;
    setInt(s, "uIn", 0);
    setVec2(s, "uMaxUV", frame.maxU, frame.maxV);
    setVec2(s, "uSize", columns, rows);
    setInt(s, "uGeo", style.family);
    setVec2(s, "uAspect", aspect, 1.0f);
    setFloat(s, "uULen", style.uLength);
    setFloat(s, "uVLen", style.vLength);
    setFloat(s, "uLines", lines);
    setFloat(s, "uTime", time);
    setFloat(s, "uAmp", style.amplitude);
    setFloat(s, "uScale", v[pWaveSize]);
    setFloat(s, "uSpeed", v[pWaveSpeed]);
    setFloat(s, "uPush", style.push);
    setFloat(s, "uGlitch", style.glitch);
    setFloat(s, "uGamma", v[pGamma]);
    setInt(s, "uDotsMode", style.dotsMode);
    setFloat(s, "uDS", dotStep);
    drawState.drawFullScreenTriangle();
  }

  drawState.bindHost(frame.outputWidth, frame.outputHeight);
  drawProgram.use();
  drawState.bindTexture(0, frame.inputTexture, GL_TEXTURE_2D);
  drawState.bindTexture(1, grid.color0.id, GL_TEXTURE_2D);
  drawState.bindTexture(2, grid.color1.id, GL_TEXTURE_2D);
  ShaderProgram& d = drawProgram;
  setInt(d, "uIn", 0);
  setInt(d, "uColor", 1);
  setInt(d, "uDisp", 2);
  setVec2(d, "uMaxUV", frame.maxU, frame.maxV);
  setVec2(d, "uSize", columns, rows);
  setVec2(d, "uOut", static_cast<float>(frame.outputWidth),
          static_cast<float>(frame.outputHeight));
  setInt(d, "uGeo", style.family);
  setVec2(d, "uAspect", aspect, 1.0f);
  setFloat(d, "uULen", style.uLength);
  setFloat(d, "uVLen", style.vLength);
  setFloat(d, "uLines", lines);
  setInt(d, "uDots", style.mark);
  setFloat(d, "uDotSpacing", v[pDotSpacing]);
  setFloat(d, "uThick", style.thickness);
  setFloat(d, "uThresh", v[pThreshold]);
  setInt(d, "uColorMode", static_cast<int>(v[pColorMode] + 0.5f));
  setVec3(d, "uColA", v + pColorA);
  setVec3(d, "uColB", v + pColorB);
  setInt(d, "uBg", static_cast<int>(v[pBackground] + 0.5f));
  setFloat(d, "uGlow", style.glow);
  setFloat(d, "uTwinkle", v[pTwinkle]);
  setFloat(d, "uTime", time);
  setFloat(d, "uMix", haveGrid ? v[pMix] : 0.0f);
  setInt(d, "uK", reach(style));
  drawState.drawFullScreenTriangle();
}
