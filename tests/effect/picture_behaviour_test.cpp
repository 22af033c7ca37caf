// What the built plug-in's pictures must show whatever the exact pixels: the input back at
// "Mix" 0, the backgrounds of a transparent input, "LED Dots" deaf to the wave settings,
// and two instances in step under a fixed clock.
#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "plugin_pictures.h"

namespace effect_test {
namespace {

// Returns the largest absolute difference over all bytes. The subtraction promotes to int, so it
// cannot wrap. Vectors of different sizes give 256, one more than any byte difference can reach,
// so a mismatch in size fails any bound of 255 or less.
int largestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return 256;
  int largest = 0;
  for (std::size_t i = 0; i < a.size(); ++i) largest = std::max(largest, std::abs(a[i] - b[i]));
  return largest;
}

// At "Mix" 0 the output must match the input within one level, across three styles, a picture with
// alpha, and a picture in a 320 x 256 texture.
TEST_F(PluginPictureTest, MixZeroGivesTheInput) {
  struct Case {
    const char* name;
    Picture picture;
    float style;
  };
  const Case cases[] = {
      {"opaque", loadPicture("chelsea.png"), ref::kDotWaves},
      {"with alpha", loadPicture("coffee.png", true), ref::kGlitchScan},
      {"in a larger texture", loadPicture("chelsea.png", false, 320, 256), ref::kCircleWaves},
  };
  for (const Case& c : cases) {
    ASSERT_FALSE(c.picture.rgba.empty());
    ref::Params params;
    params[ref::kStyle] = c.style;
    params[ref::kMix] = 0.0f;
    // Full twinkle and the white background would show at once if any of the effect leaked through
    // at mix 0.
    params[ref::kTwinkle] = 1.0f;
    params[ref::kBackground] = 3.0f;
    const std::vector<std::uint8_t> out =
        renderPlugin(c.picture, &params, c.picture.width, c.picture.height, 7);
    EXPECT_LE(largestDifference(out, c.picture.rgba), 1) << c.name;
  }
}

TEST_F(PluginPictureTest, TransparentInputOnEachBackground) {
  const int width = 192, height = 108;
  const Picture transparent = transparentPicture(width, height);
  for (float twinkle : {0.0f, 1.0f}) {
    for (int background = 0; background < 4; ++background) {
      ref::Params params;
      params[ref::kStyle] = ref::kLineWaves;
      params[ref::kLines] = 30.0f;
      params[ref::kGlow] = 1.0f;
      params[ref::kThreshold] = 0.0f;  // even black lines would draw
      params[ref::kTwinkle] = twinkle;
      params[ref::kBackground] = float(background);
      const std::vector<std::uint8_t> out = renderPlugin(transparent, &params, width, height, 9);
      ASSERT_EQ(out.size(), std::size_t(width) * height * 4);
      const std::string where =
          "background " + std::to_string(background) + ", twinkle " + std::to_string(twinkle);

      // Every pixel must be grey or white. On black (0) each pixel is opaque, and a speck is any
      // pixel not black. On white (3) every pixel is opaque white. Backgrounds 1 and 2 share the
      // default branch: colour equals alpha, as premultiplied white does, and a speck is any pixel
      // with alpha.
      int specks = 0;  // pixels other than the bare background
      for (std::size_t i = 0; i < out.size(); i += 4) {
        const std::uint8_t* p = &out[i];
        ASSERT_TRUE(p[0] == p[1] && p[1] == p[2]) << where << ": only grey or white";
        switch (background) {
          case 0:  // opaque black plus white specks
            ASSERT_EQ(p[3], 255) << where;
            specks += p[0] != 0;
            break;
          case 3:  // specks vanish on white
            ASSERT_EQ(p[0], 255) << where;
            ASSERT_EQ(p[3], 255) << where;
            break;
          default:  // nothing but the specks, premultiplied white
            ASSERT_EQ(p[0], p[3]) << where;
            specks += p[3] != 0;
            break;
        }
      }
      // No specks at all with twinkle off or on white. Otherwise there must be some, but fewer
      // than a twentieth of the pixels: 192 * 108 / 20 = 1036.
      if (twinkle == 0.0f || background == 3) {
        EXPECT_EQ(specks, 0) << where;
      } else {
        EXPECT_GT(specks, 0) << where;
        EXPECT_LT(specks, width * height / 20) << where;
      }
    }
  }
}

// "LED Dots" is drawn twice at the same frame count, once still and once with every wave setting
// at an extreme. The two pictures must be byte for byte equal.
TEST_F(PluginPictureTest, LedDotsIgnoreTheWaveSettings) {
  const Picture picture = loadPicture("chelsea.png");
  ASSERT_FALSE(picture.rgba.empty());
  ref::Params still;
  still[ref::kStyle] = ref::kLedDots;
  still[ref::kLines] = 30.0f;
  ref::Params waving = still;
  waving[ref::kWaveAmount] = 4.0f;
  waving[ref::kWaveSpeed] = 3.0f;
  waving[ref::kWaveSize] = 0.15f;
  waving[ref::kBrightPush] = 3.0f;

  const std::vector<std::uint8_t> a = renderPlugin(picture, &still, 192, 108, 11);
  const std::vector<std::uint8_t> b = renderPlugin(picture, &waving, 192, 108, 11);
  ASSERT_FALSE(a.empty());
  EXPECT_TRUE(a == b);

  // The same settings do move the dots of "Dot Waves".
  still[ref::kStyle] = waving[ref::kStyle] = ref::kDotWaves;
  // The control case: the same settings must change "Dot Waves". This shows that the equality
  // above is not due to the settings being ignored everywhere.
  EXPECT_FALSE(renderPlugin(picture, &still, 192, 108, 11) ==
               renderPlugin(picture, &waving, 192, 108, 11));
}

// Two instances with the same settings are processed in turn. Their frames must match on every one
// of six frames, so that neither instance's call moves the other's time. Frame 5 must also differ
// from frame 0, or the equality would prove nothing about time.
TEST_F(PluginPictureTest, TwoInstancesStayInStepUnderTheFixedClock) {
  const Picture picture = loadPicture("coffee.png", true);
  ASSERT_FALSE(picture.rgba.empty());
  const int width = 160, height = 90;
  host::Texture input;
  ASSERT_TRUE(input.create(picture.rgba.data(), picture.width, picture.height));
  host::Framebuffer targets[2];
  host::Instance instances[2];
  for (int k = 0; k < 2; ++k) {
    ASSERT_TRUE(targets[k].create(width, height));
    ASSERT_TRUE(instances[k].instantiate(*lib, width, height));
    // Everything that follows time: waves, glitch rows, rainbow hues, blinking specks.
    const std::pair<int, float> settings[] = {{ref::kStyle, ref::kGlitchScan},
                                              {ref::kLines, 40.0f},
                                              {ref::kColorMode, 4.0f},
                                              {ref::kTwinkle, 1.0f},
                                              {ref::kWaveSpeed, 3.0f}};
    // The ref indices are sent as host parameter indices, so this relies on the ref order matching
    // the host's parameter list.
    for (const auto& [index, value] : settings)
      ASSERT_EQ(instances[k].setFloat(std::uint32_t(index), value), host::kSuccess);
  }
  // The instances take turns; each keeps its own clock.
  std::vector<std::uint8_t> first;
  for (int frame = 0; frame < 6; ++frame) {
    for (int k = 0; k < 2; ++k) ASSERT_EQ(instances[k].process(input, targets[k]), host::kSuccess);
    host::finishGl();
    const std::vector<std::uint8_t> a = targets[0].read(), b = targets[1].read();
    EXPECT_TRUE(a == b) << "frame " << frame;
    if (frame == 0) {
      first = a;
    } else if (frame == 5) {
      EXPECT_FALSE(a == first) << "time did not move";
    }
  }
  // These GL objects were made directly, not through fixture helpers, so they are released here by
  // hand.
  for (int k = 0; k < 2; ++k) {
    instances[k].deinstantiate();
    targets[k].release();
  }
  input.release();
}

}  // namespace
}  // namespace effect_test
