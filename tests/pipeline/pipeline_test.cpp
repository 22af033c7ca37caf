// The plug-in's grid target and per-frame uniforms, read back from the real context after
// frames processed through plugMain: size, format and layers of the grid texture, and the
// values the draw program was given (reach, grid size, whole-number modes).
#include <gtest/gtest.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

enum Param : std::uint32_t {
  kStyle = 0, kLines = 1, kWaveAmount = 2, kBrightPush = 5, kDotSpacing = 7,
  kColorMode = 10, kBackground = 17,
};

struct GridObservation {
  int width = 0, height = 0;
  int layers = 0;    // the colour and the displacement grid
  int textures = 0;  // RGBA16F textures: one per instance
};

// Scans texture names for the grids' format (RGBA16F). The host's own textures are RGBA8.
GridObservation observeGrid() {
  GridObservation g;
  for (GLuint name = 1; name < 256; ++name) {
    if (!glIsTexture(name)) continue;
    GLint format = 0, w = 0, h = 0, layers = 0;
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_WIDTH, &w);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_HEIGHT, &h);
    glGetTextureLevelParameteriv(name, 0, GL_TEXTURE_DEPTH, &layers);
    if (format != GL_RGBA16F) continue;
    ++g.textures;
    g.width = w;
    g.height = h;
    g.layers = layers;
  }
  return g;
}

// The value of an int uniform as the plug-in set it. Each pass has a program per variant
// and only the one that drew was given values; the others keep the 0 that linking gives.
// The programs stay with their context, so each render is on a context of its own. Every
// value checked here is positive, so the largest over the programs is the one set. Mesa
// never reuses a name, so the scan runs up to a fresh one.
int intUniform(const char* name) {
  const GLuint newest = glCreateProgram();
  glDeleteProgram(newest);
  int largest = -12345;
  for (GLuint program = 1; program < newest; ++program) {
    if (!glIsProgram(program)) continue;
    const GLint location = glGetUniformLocation(program, name);
    if (location < 0) continue;
    GLint value = 0;
    glGetUniformiv(program, location, &value);
    largest = std::max(largest, static_cast<int>(value));
  }
  return largest;
}

class PipelineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    std::string error;
    ASSERT_TRUE(lib.load(PELLUX_PLUGIN_PATH, error)) << error;
  }

  void TearDown() override {
    if (instance.handle) instance.deinstantiate();
    target.release();
    input.release();
    context.destroy();
  }

  // A fresh instance on a fresh context with `settings`, one frame processed at width x
  // height.
  void render(int width, int height, const std::vector<std::pair<std::uint32_t, float>>& settings) {
    std::string error;
    ASSERT_TRUE(context.create(error)) << error;
    const std::vector<std::uint8_t> grey(16 * 9 * 4, 128);
    ASSERT_TRUE(input.create(grey.data(), 16, 9));
    ASSERT_TRUE(target.create(width, height));
    ASSERT_TRUE(instance.instantiate(lib, width, height));
    for (const auto& s : settings) ASSERT_EQ(instance.setFloat(s.first, s.second), 0u);
    ASSERT_EQ(instance.process(input, target), 0u);
  }

  static host::PluginLibrary lib;
  host::GlContext context;
  host::Texture input;
  host::Instance instance;
  host::Framebuffer target;
};

host::PluginLibrary PipelineTest::lib;

struct StyleCase {
  int style;
  int columns, rows;
  int reach;
};

// A 16:9 output with the default 150 lines and dot spacing 1: the grid depends on the
// aspect and the settings, never on the output's size in pixels, so a small output shows
// the sizes a 1920 x 1080 one gets. A side that is a power of two (Circle Waves' 2048
// samples, the most it takes) is stored a texel longer.
TEST_F(PipelineTest, GridSizeAndReachPerStyle) {
  const StyleCase cases[] = {
      {0, 267, 150, 2}, {1, 800, 150, 2}, {2, 800, 150, 2}, {3, 800, 150, 3},
      {4, 800, 150, 2}, {5, 450, 267, 2}, {6, 295, 295, 2}, {7, 2049, 153, 2},
      {8, 267, 150, 1}, {9, 800, 150, 5},
  };
  for (const StyleCase& c : cases) {
    SCOPED_TRACE("style " + std::to_string(c.style));
    render(192, 108, {{kStyle, static_cast<float>(c.style)}});
    const GridObservation g = observeGrid();
    EXPECT_EQ(g.textures, 1);
    EXPECT_EQ(g.width, c.columns);
    EXPECT_EQ(g.height, c.rows);
    EXPECT_EQ(g.layers, 2);
    EXPECT_EQ(intUniform("uK"), c.reach);
    TearDown();
  }
}

TEST_F(PipelineTest, GridFollowsLinesSpacingAndAspect) {
  struct Case {
    const char* what;
    int width, height;
    std::vector<std::pair<std::uint32_t, float>> settings;
    int columns, rows, reach;
  };
  const Case cases[] = {
      {"dense dots", 192, 108, {{kLines, 500.0f}, {kDotSpacing, 0.5f}}, 1778, 500, 2},
      {"few lines, square", 64, 64, {{kStyle, 1.0f}, {kLines, 30.0f}}, 90, 30, 2},
      {"far reach", 192, 108, {{kStyle, 1.0f}, {kBrightPush, 3.0f}, {kWaveAmount, 4.0f}}, 800,
       150, 6},
      // At the most samples a line takes, 2048 and 4096, stored a texel longer.
      {"very wide, lines", 2000, 1, {{kStyle, 1.0f}, {kLines, 500.0f}}, 2049, 500, 2},
      {"very wide, dots", 2000, 1, {{kStyle, 0.0f}, {kLines, 500.0f}}, 4097, 500, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    render(c.width, c.height, c.settings);
    const GridObservation g = observeGrid();
    EXPECT_EQ(g.width, c.columns);
    EXPECT_EQ(g.height, c.rows);
    EXPECT_EQ(intUniform("uK"), c.reach);
    TearDown();
  }
}

TEST_F(PipelineTest, StyleValueRoundsToTheNearestOption) {
  // 0.49 stays on "Dot Waves" (dots: 267 columns), 0.5 is "Line Waves" (800), 8.6 is
  // "Glitch Scan" (reach 5).
  render(192, 108, {{kStyle, 0.49f}});
  EXPECT_EQ(observeGrid().width, 267);
  TearDown();
  render(192, 108, {{kStyle, 0.5f}});
  EXPECT_EQ(observeGrid().width, 800);
  TearDown();
  render(192, 108, {{kStyle, 8.6f}});
  EXPECT_EQ(intUniform("uK"), 5);
}

TEST_F(PipelineTest, GridIsRebuiltOnlyWhenItsSizeChanges) {
  render(192, 108, {});
  EXPECT_EQ(observeGrid().width, 267);
  // Same aspect at another size keeps the grid; a square output rebuilds it.
  host::Framebuffer small;
  ASSERT_TRUE(small.create(128, 72));
  ASSERT_EQ(instance.resize(128, 72), 0u);
  ASSERT_EQ(instance.process(input, small), 0u);
  GridObservation g = observeGrid();
  EXPECT_EQ(g.textures, 1);
  EXPECT_EQ(g.width, 267);
  host::Framebuffer square;
  ASSERT_TRUE(square.create(108, 108));
  ASSERT_EQ(instance.resize(108, 108), 0u);
  ASSERT_EQ(instance.process(input, square), 0u);
  g = observeGrid();
  EXPECT_EQ(g.textures, 1);  // the old grids are gone, not kept beside the new ones
  EXPECT_EQ(g.width, 150);
  EXPECT_EQ(g.height, 150);
  small.release();
  square.release();
}

TEST_F(PipelineTest, OptionsReachTheShaderAsWholeNumbers) {
  render(64, 36, {{kColorMode, 2.5f}, {kBackground, 1.4f}});
  EXPECT_EQ(intUniform("uColorMode"), 3);
  EXPECT_EQ(intUniform("uBg"), 1);
}

}  // namespace
