// The sound FFT parameters hear: the spectrum's scale and its mapping onto elements, tones
// made by ffmpeg read back through the real decoder at the right times, and pellux-render
// feeding TestParams, whose output's blue shows the loudest element it was given.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "required_program.h"
#include "subprocess.h"
#include "tools/common/audio_spectrum.h"

namespace {

namespace fs = std::filesystem;
using namespace audiospectrum;

constexpr double kPi = 3.14159265358979323846;
constexpr double kNyquist = kSampleRate / 2.0;

// The element of N that a tone of `hertz` falls in: elements are linear in frequency.
int elementOf(double hertz, int elements) {
  return static_cast<int>(std::floor(hertz / (kNyquist / elements)));
}

int loudest(const std::vector<float>& values) {
  return static_cast<int>(std::max_element(values.begin(), values.end()) - values.begin());
}

std::vector<float> tone(int size, double hertz, double amplitude) {
  std::vector<float> samples(static_cast<std::size_t>(size));
  for (int i = 0; i < size; ++i) {
    samples[static_cast<std::size_t>(i)] =
        static_cast<float>(amplitude * std::sin(2.0 * kPi * hertz * i / kSampleRate));
  }
  return samples;
}

TEST(AudioSpectrum, BinsMapLinearlyOntoElements) {
  struct Case {
    std::size_t bins, elements, spike, element;
  };
  // 1024 bins (a 2048-sample window) onto 16, 1024 and 5 elements; a window of 8 bins onto 3.
  const Case cases[] = {{1024, 16, 0, 0},   {1024, 16, 63, 0},   {1024, 16, 64, 1},
                        {1024, 16, 1023, 15}, {1024, 1024, 500, 500}, {1024, 5, 204, 0},
                        {1024, 5, 205, 1},   {1024, 5, 819, 3},   {1024, 5, 820, 4},
                        {8, 3, 2, 0},        {8, 3, 3, 1},        {8, 3, 7, 2}};
  for (const Case& c : cases) {
    std::vector<float> magnitudes(c.bins + 1, 0.0f);
    magnitudes[c.spike] = 0.5f;
    std::vector<float> elements;
    mapToElements(magnitudes, c.elements, elements);
    ASSERT_EQ(elements.size(), c.elements);
    for (std::size_t e = 0; e < c.elements; ++e) {
      EXPECT_EQ(elements[e], e == c.element ? 0.5f : 0.0f)
          << "bin " << c.spike << " of " << c.bins << " onto " << c.elements << ", element " << e;
    }
  }
  // Louder than full scale is clamped; the bin at the Nyquist frequency is left out.
  std::vector<float> magnitudes(1025, 0.0f), elements;
  magnitudes[10] = 3.0f;
  magnitudes[1024] = 1.0f;
  mapToElements(magnitudes, 16, elements);
  EXPECT_EQ(elements[0], 1.0f);
  EXPECT_EQ(elements[15], 0.0f);
}

TEST(AudioSpectrum, WindowGrowsForManyElements) {
  EXPECT_EQ(windowSizeFor(16), kMinWindow);
  EXPECT_EQ(windowSizeFor(1024), kMinWindow);
  EXPECT_EQ(windowSizeFor(1025), 2 * kMinWindow);
  EXPECT_EQ(windowSizeFor(0xFFFFFFFFu), static_cast<int>(2 * kMaxElements));
}

TEST(AudioSpectrum, ToneLevelsFollowTheScale) {
  SpectrumAnalyzer analyzer(kMinWindow);
  const double binHertz = static_cast<double>(kSampleRate) / kMinWindow;
  struct Case {
    double bin;  // the tone's frequency in bins: whole on a bin, half between two
    double amplitude;
    float low, high;  // the loudest magnitude expected
  };
  const Case cases[] = {{100.0, 1.0, 0.99f, 1.01f},
                        {100.0, 0.5, 0.495f, 0.505f},
                        {700.0, 0.1, 0.099f, 0.101f},
                        {100.5, 1.0, 0.84f, 0.86f}};  // the Hann window's loss between bins
  for (const Case& c : cases) {
    const std::vector<float>& m =
        analyzer.analyze(tone(kMinWindow, c.bin * binHertz, c.amplitude));
    ASSERT_EQ(m.size(), static_cast<std::size_t>(kMinWindow / 2 + 1));
    const int peak = loudest(m);
    EXPECT_NEAR(peak, c.bin, 0.5) << "tone at bin " << c.bin;
    EXPECT_GE(m[static_cast<std::size_t>(peak)], c.low) << "tone at bin " << c.bin;
    EXPECT_LE(m[static_cast<std::size_t>(peak)], c.high) << "tone at bin " << c.bin;
    for (std::size_t k = 0; k < m.size(); ++k) {
      // The Hann window's side lobes; a plain (rectangular) window leaks 0.07 there.
      if (std::abs(static_cast<double>(k) - c.bin) > 4.0) {
        ASSERT_LT(m[k], 0.01f * c.amplitude) << "bin " << k << " far from a tone at " << c.bin;
      }
    }
  }
  const std::vector<float>& silent = analyzer.analyze(std::vector<float>(kMinWindow, 0.0f));
  EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0.0f);
}

// A fresh folder for each test, removed after it.
class AudioFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    PELLUX_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
    const fs::path base = fs::temp_directory_path();
    std::string pattern = (base / "pellux-audio-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }

  std::string path(const std::string& name) const { return (fs::path(folder) / name).string(); }

  // Runs ffmpeg with `args` after its quiet flags; the test fails when it does.
  void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    const rendertest::RunResult run = rendertest::runProgram(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // Stereo at 48 kHz (the reader makes one channel at its own rate): a full-scale 3 kHz
  // tone for the first second, silence, then 12 kHz at half scale from 7 s to 8 s.
  void makeTones(const std::string& name) {
    ffmpeg({"-f", "lavfi", "-i",
            "aevalsrc=if(lt(t\\,1)\\,sin(2*PI*3000*t)\\,if(gte(t\\,7)\\,0.5*sin(2*PI*12000*t)\\,"
            "0)):s=48000:d=8:c=stereo",
            "-c:a", "pcm_f32le", path(name)});
  }

  std::string folder;
};

TEST_F(AudioFiles, ReaderFindsEachToneAtItsTime) {
  makeTones("tones.wav");
  AudioReader reader;
  std::string error;
  ASSERT_TRUE(reader.open(path("tones.wav"), error)) << error;
  SpectrumAnalyzer analyzer(kMinWindow);
  std::vector<float> window(kMinWindow), elements;
  struct Step {
    double seconds;  // the end of the window; in the order read (back and far ahead too)
    double hertz;    // the tone expected; 0 for silence
    float level;
  };
  const Step steps[] = {{0.0, 0, 0.0f},     {0.5, 3000, 1.0f},  {0.99, 3000, 1.0f},
                        {3.0, 0, 0.0f},     {7.5, 12000, 0.5f}, {0.6, 3000, 1.0f},
                        {7.9, 12000, 0.5f}, {9.0, 0, 0.0f},     {0.3, 3000, 1.0f}};
  for (const Step& step : steps) {
    ASSERT_TRUE(reader.window(step.seconds, window, error)) << error;
    const std::vector<float>& magnitudes = analyzer.analyze(window);
    for (int count : {16, 512}) {
      mapToElements(magnitudes, static_cast<std::size_t>(count), elements);
      const float peak = *std::max_element(elements.begin(), elements.end());
      if (step.hertz == 0) {
        EXPECT_LT(peak, 1e-4f) << "silence at " << step.seconds << " s";
        continue;
      }
      EXPECT_EQ(loudest(elements), elementOf(step.hertz, count))
          << step.hertz << " Hz at " << step.seconds << " s onto " << count << " elements";
      EXPECT_NEAR(peak, step.level, 0.16f * step.level)
          << step.hertz << " Hz at " << step.seconds << " s onto " << count << " elements";
    }
  }
  EXPECT_NEAR(reader.length(), 8.0, 0.01);
}

TEST_F(AudioFiles, ReaderReportsAFileWithoutSound) {
  ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=16x16:d=1", "-frames:v", "1", path("red.png")});
  AudioReader reader;
  std::string error;
  ASSERT_TRUE(reader.open(path("red.png"), error));
  std::vector<float> window(kMinWindow);
  EXPECT_FALSE(reader.window(0.5, window, error));
  EXPECT_NE(error.find("cannot decode the sound of"), std::string::npos) << error;
  EXPECT_FALSE(reader.isOpen());
}

// pellux-render with TestParams: "Spectrum" has 16 elements; the output's blue is
// (loudest + 0.5) / 16, or the tint's 0.4 while it has heard only silence.
TEST_F(AudioFiles, RenderFeedsTheSpectrumOfEachFrame) {
  // Two seconds at 10 frames per second: 3 kHz for the first, 12 kHz at half scale after.
  ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=32x18:r=10:d=2", "-f", "lavfi", "-i",
          "aevalsrc=if(lt(t\\,1)\\,sin(2*PI*3000*t)\\,0.5*sin(2*PI*12000*t)):s=48000:d=2",
          "-c:v", "ffv1", "-c:a", "pcm_s16le", "-shortest", path("clip.mkv")});
  ffmpeg({"-f", "lavfi", "-i", "color=c=gray:s=32x18:d=1", "-frames:v", "1", path("grey.png")});
  makeTones("tones.wav");
  constexpr int kTint = 102;  // 0.4 of 255
  const int low = elementOf(3000, 16), high = elementOf(12000, 16);
  struct Case {
    std::vector<std::string> args;
    int frame;
    int element;  // -1: silence
    const char* said;
  };
  const std::vector<Case> cases = {
      {{path("clip.mkv")}, 5, low, "heard the sound of"},
      {{path("clip.mkv")}, 15, high, "heard the sound of"},
      {{path("clip.mkv"), "--start", "1"}, 5, high, "heard the sound of"},
      {{path("grey.png"), "--frames", "10", "--fps", "10"}, 5, -1, "heard silence"},
      {{path("grey.png"), "--frames", "10", "--fps", "10", "--audio", path("tones.wav")}, 5, low,
       "heard the sound of"},
  };
  int run = 0;
  for (const Case& c : cases) {
    const std::string out = path("run" + std::to_string(run++));
    std::vector<std::string> args = {PELLUX_RENDER_PATH, "--plugin", PELLUX_TEST_PARAMS, "-o",
                                     out + "/f_%02d.png"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const rendertest::RunResult result = rendertest::runProgram(args);
    const std::string shown = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
    ASSERT_EQ(result.exitCode, 0) << shown << ": " << result.err;
    EXPECT_NE(result.err.find(std::string("\"Spectrum\" ") + c.said), std::string::npos)
        << shown << ": " << result.err;
    host::Image frame;
    std::string error;
    char name[16];
    std::snprintf(name, sizeof name, "/f_%02d.png", c.frame);
    ASSERT_TRUE(host::loadImage(out + name, frame, error)) << error;
    const int blue = frame.rgba[2];
    if (c.element < 0) {
      EXPECT_EQ(blue, kTint) << shown;
    } else {
      EXPECT_EQ(blue * 16 / 255, c.element) << shown << ": blue " << blue;
    }
  }
  // A sound file that holds no sound is refused before any work.
  const rendertest::RunResult refused =
      rendertest::runProgram({PELLUX_RENDER_PATH, "--plugin", PELLUX_TEST_PARAMS, path("grey.png"),
                              "--audio", path("grey.png"), "-o", path("refused.png")});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("holds no sound"), std::string::npos) << refused.err;
  EXPECT_FALSE(fs::exists(path("refused.png")));
}

}  // namespace
