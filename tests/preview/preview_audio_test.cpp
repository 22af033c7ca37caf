// pellux-preview feeding the FFT parameter of TestParams, whose output's blue shows the
// loudest element it was given ((element + 0.5) / 16 of 255; the tint's 102 for silence).
// With --fixed-step the host's clock, and so the sound's time on the test card, is exact
// at every frame; a video's own sound is judged on a tone that lasts the whole clip.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "desktop.h"
#include "required_program.h"
#include "subprocess.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWindowWidth = 800, kWindowHeight = 450;

// Element of 16 over 0 to 22050 Hz.
int elementOf(double hertz) { return static_cast<int>(hertz / (22050.0 / 16)); }

class PreviewAudio : public ::testing::Test {
 protected:
  void SetUp() override {
    PELLUX_REQUIRE_PROGRAM("Xvfb", "xvfb");
    PELLUX_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
    std::string pattern = (fs::temp_directory_path() / "pellux-preview-audio-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder = pattern;
    ASSERT_TRUE(desktop::start(screen, kWindowWidth, kWindowHeight)) << screen.error;
  }
  void TearDown() override {
    desktop::stop(screen);
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
  }

  std::string path(const std::string& name) const { return (fs::path(folder) / name).string(); }

  void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"});
    const rendertest::RunResult run = rendertest::runProgram(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }

  // Runs the preview for `frames` frames and gives the blue in the middle of the window
  // (the output fills the view there) after the last; -1 on failure. `said` must be on
  // its standard error.
  int blueAfter(std::vector<std::string> args, int frames, const std::string& said) {
    const std::string shot = path("shot" + std::to_string(++runs) + ".png");
    const std::string count = std::to_string(frames);
    args.insert(args.begin(), {PELLUX_PREVIEW_PATH, PELLUX_TEST_PARAMS, "--size", "320x180",
                               "--window", "800x450", "--screenshot-after", count,
                               "--screenshot", shot, "--quit-after", count});
    desktop::Program program;
    std::string error;
    if (!desktop::launch(program, args, error)) {
      ADD_FAILURE() << error;
      return -1;
    }
    const bool ended = desktop::waitForExit(program, 120.0);
    const std::string err = desktop::readErr(program);
    desktop::end(program);
    EXPECT_TRUE(ended) << err;
    EXPECT_EQ(program.exitCode, 0) << err;
    EXPECT_NE(err.find(said), std::string::npos) << err;
    EXPECT_EQ(err.find("error"), std::string::npos) << err;
    host::Image image;
    if (!host::loadImage(shot, image, error)) {
      ADD_FAILURE() << error;
      return -1;
    }
    const std::size_t middle =
        (static_cast<std::size_t>(image.height / 2) * image.width + image.width / 2) * 4;
    return image.rgba[middle + 2];
  }

  desktop::Screen screen;
  std::string folder;
  int runs = 0;
};

TEST_F(PreviewAudio, FftParameterHearsTheSoundAtTheFrameShown) {
  // 3 kHz for the first second, then 12 kHz at half scale.
  ffmpeg({"-f", "lavfi", "-i",
          "aevalsrc=if(lt(t\\,1)\\,sin(2*PI*3000*t)\\,0.5*sin(2*PI*12000*t)):s=48000:d=2",
          "-c:a", "pcm_s16le", path("tones.wav")});
  // A clip whose sound is 6 kHz throughout, longer than the run (its first frame, at 0 s,
  // has no sound before it).
  ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=64x36:r=25:d=6", "-f", "lavfi", "-i",
          "sine=frequency=6000:sample_rate=48000:duration=6", "-c:v", "ffv1", "-c:a",
          "pcm_s16le", "-shortest", path("clip.mkv")});
  const std::string hears = "the FFT parameter \"Spectrum\" hears ";
  struct Case {
    std::vector<std::string> args;
    int frames;
    int element;  // -1: silence
    std::string said;
  };
  // The clock reads 0.1 s per frame: frame 5 at 0.5 s, frame 15 at 1.5 s.
  const std::vector<Case> cases = {
      {{"--audio", path("tones.wav"), "--fixed-step", "0.1"}, 5, elementOf(3000),
       hears + "the sound of " + path("tones.wav")},
      {{"--audio", path("tones.wav"), "--fixed-step", "0.1"}, 15, elementOf(12000),
       hears + "the sound of " + path("tones.wav")},
      {{"--input", path("clip.mkv")}, 40, elementOf(6000),
       hears + "the sound of " + path("clip.mkv")},
      {{"--fixed-step", "0.1"}, 5, -1, hears + "silence"},
  };
  for (const Case& c : cases) {
    const int blue = blueAfter(c.args, c.frames, c.said);
    if (c.element < 0) {
      EXPECT_EQ(blue, 102) << c.args[0] << " after " << c.frames << " frames";
    } else {
      EXPECT_EQ(blue * 16 / 255, c.element)
          << c.args[0] << " after " << c.frames << " frames: blue " << blue;
    }
  }
}

}  // namespace
