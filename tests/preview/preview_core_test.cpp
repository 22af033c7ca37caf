// The window-free parts of pellux-preview: the panel built from a parameter list, the
// letterboxed view, tap tempo, slider text and the command line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "help_flags.h"
#include "host/tempo.h"
#include "preview_core.h"

namespace {

using preview::ControlKind;

host::ParamInfo param(std::uint32_t index, const char* name, std::uint32_t type,
                      const char* group, std::vector<std::string> options = {}) {
  host::ParamInfo p;
  p.index = index;
  p.name = name;
  p.type = type;
  p.group = group;
  for (std::size_t k = 0; k < options.size(); ++k) p.optionValues.push_back(float(k));
  p.options = std::move(options);
  return p;
}

// A plug-in that is not ours: every kind of parameter, groups that interleave, a colour
// triple, a broken triple, hue/saturation/brightness with and without alpha, red/green/blue
// with alpha, a lone alpha and an option list with no elements.
TEST(PreviewControls, OnePanelFromWhatThePluginReports) {
  const std::vector<host::ParamInfo> params = {
      param(0, "Mode", preview::kOption, "Look", {"Soft", "Hard"}),
      param(1, "Amount", preview::kStandard, "Look"),
      param(2, "Tint", preview::kRed, "Colour"),
      param(3, "Tint_g", preview::kGreen, "Colour"),
      param(4, "Tint_b", preview::kBlue, "Colour"),
      param(5, "Edge", preview::kRed, "Colour"),  // no blue after its green: two sliders
      param(6, "Edge_g", preview::kGreen, "Colour"),
      param(7, "Count", preview::kInteger, "Look"),  // back to the first group
      param(8, "Loose", preview::kStandard, ""),
      param(9, "Hue", preview::kHue, "Colour"),
      param(10, "Sat", preview::kSaturation, "Colour"),
      param(11, "Bri", preview::kBrightness, "Colour"),
      param(12, "Alpha", preview::kAlpha, "Colour"),
      param(13, "Flash", preview::kEvent, ""),
      param(14, "Invert", preview::kBoolean, ""),
      param(15, "Caption", preview::kText, ""),
      param(16, "Empty list", preview::kOption, ""),
      param(17, "Spectrum", preview::kBuffer, ""),
      param(18, "Fill", preview::kRed, "Colour"),
      param(19, "Fill_g", preview::kGreen, "Colour"),
      param(20, "Fill_b", preview::kBlue, "Colour"),
      param(21, "Fill_a", preview::kAlpha, "Colour"),
      param(22, "Glow", preview::kHue, "Colour"),
      param(23, "Glow_s", preview::kSaturation, "Colour"),
      param(24, "Glow_b", preview::kBrightness, "Colour"),
      param(25, "Level", preview::kStandard, "Colour"),
      param(26, "Fade", preview::kAlpha, "Colour"),  // no colour before it: a slider
      param(27, "File", preview::kFile, ""),
  };
  const std::vector<preview::ControlGroup> groups = preview::buildControls(params);
  ASSERT_EQ(groups.size(), 3u);
  EXPECT_EQ(groups[0].name, "Look");
  EXPECT_EQ(groups[1].name, "Colour");
  EXPECT_EQ(groups[2].name, "");

  struct Expected {
    ControlKind kind;
    std::vector<std::uint32_t> indices;
  };
  const std::vector<std::vector<Expected>> expected = {
      {{ControlKind::Combo, {0}}, {ControlKind::Slider, {1}}, {ControlKind::Integer, {7}}},
      {{ControlKind::ColorRgb, {2, 3, 4}},
       {ControlKind::Slider, {5}},
       {ControlKind::Slider, {6}},
       {ControlKind::ColorHsba, {9, 10, 11, 12}},
       {ControlKind::ColorRgb, {18, 19, 20, 21}},
       {ControlKind::ColorHsba, {22, 23, 24}},
       {ControlKind::Slider, {25}},
       {ControlKind::Slider, {26}}},
      {{ControlKind::Slider, {8}},
       {ControlKind::Button, {13}},
       {ControlKind::Checkbox, {14}},
       {ControlKind::Text, {15}},
       {ControlKind::Slider, {16}},
       {ControlKind::Unsupported, {17}},
       {ControlKind::Text, {27}}},
  };
  for (std::size_t g = 0; g < expected.size(); ++g) {
    ASSERT_EQ(groups[g].controls.size(), expected[g].size()) << groups[g].name;
    for (std::size_t k = 0; k < expected[g].size(); ++k) {
      const preview::Control& control = groups[g].controls[k];
      EXPECT_EQ(control.kind, expected[g][k].kind) << control.label;
      EXPECT_EQ(control.indices, expected[g][k].indices) << control.label;
      EXPECT_EQ(control.label, params[control.indices.front()].name);
    }
  }
}

// A control stays while any parameter it drives is visible: a colour with only its alpha
// hidden keeps its picker.
TEST(PreviewControls, HiddenOnlyWhenAllItsParametersAre) {
  preview::Control colour;
  colour.indices = {1, 2, 3, 4};
  std::vector<preview::ParamView> views(5);
  views[4].visible = false;
  EXPECT_TRUE(preview::controlVisible(colour, views));
  for (preview::ParamView& view : views) view.visible = false;
  EXPECT_FALSE(preview::controlVisible(colour, views));
  views[0].visible = true;  // another parameter's
  EXPECT_FALSE(preview::controlVisible(colour, views));
}

TEST(PreviewView, LetterboxKeepsTheAspectAndCentres) {
  struct Case {
    preview::Rect area;
    int width, height;
    bool actualSize;
    preview::Rect expected;
  };
  const Case cases[] = {
      {{100, 0, 800, 900}, 1600, 900, false, {100, 225, 800, 450}},  // bars above and below
      {{0, 50, 1000, 400}, 1280, 720, false, {144, 50, 711, 400}},   // bars left and right
      {{0, 0, 400, 300}, 240, 160, false, {0, 16, 400, 267}},        // scaled up to fill
      {{0, 0, 400, 300}, 240, 160, true, {80, 70, 240, 160}},        // at most 1:1
      {{0, 0, 200, 100}, 1920, 1080, true, {11, 0, 178, 100}},       // too big: still fits
      {{0, 0, 0, 300}, 240, 160, false, {0, 0, 0, 0}},               // no room
  };
  for (const Case& c : cases) {
    const preview::Rect r = preview::letterbox(c.area, c.width, c.height, c.actualSize);
    EXPECT_EQ(r.x, c.expected.x) << c.width << "x" << c.height;
    EXPECT_EQ(r.y, c.expected.y) << c.width << "x" << c.height;
    EXPECT_EQ(r.width, c.expected.width) << c.width << "x" << c.height;
    EXPECT_EQ(r.height, c.expected.height) << c.width << "x" << c.height;
  }
}

TEST(PreviewTempo, TapsGiveTheTempoAndALongPauseStartsOver) {
  preview::TapTempo tempo;
  EXPECT_EQ(tempo.tap(10.0), 0.0);
  EXPECT_DOUBLE_EQ(tempo.tap(10.5), 120.0);
  EXPECT_DOUBLE_EQ(tempo.tap(11.0), 120.0);
  EXPECT_NEAR(tempo.tap(11.4), 60.0 / (1.4 / 3.0), 1e-9);  // the mean of the taps so far
  EXPECT_EQ(tempo.tap(20.0), 0.0);                         // after a pause: one tap only
  EXPECT_NEAR(tempo.tap(20.6), 100.0, 1e-9);

  EXPECT_FLOAT_EQ(host::barPhase(1.0, 120.0), 0.5f);   // two beats of four
  EXPECT_FLOAT_EQ(host::barPhase(2.5, 120.0), 0.25f);  // one bar and one beat
  EXPECT_EQ(host::barPhase(1.0, 0.0), 0.0f);
}

TEST(PreviewSliderText, PercentSignsShowAsTheyAre) {
  EXPECT_EQ(preview::sliderFormat("50%"), "50%%");
  EXPECT_EQ(preview::sliderFormat("%s%n"), "%%s%%n");
  EXPECT_EQ(preview::sliderFormat("0.35"), "0.35");
}

TEST(PreviewCommandLine, OptionsAndTheirFaults) {
  preview::Options o;
  std::string error;
  ASSERT_TRUE(preview::parseArguments({"fx.so", "--size", "640x360", "--fixed-step", "0.04",
                                       "--paused", "--quit-after", "20", "--input2", "b.png"},
                                      o, error))
      << error;
  EXPECT_EQ(o.pluginPath, "fx.so");
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 360);
  EXPECT_DOUBLE_EQ(o.fixedStep, 0.04);
  EXPECT_TRUE(o.paused);
  EXPECT_EQ(o.quitAfter, 20);
  EXPECT_EQ(o.inputB, "b.png");

  struct Bad {
    std::vector<std::string> args;
    const char* says;
  };
  const Bad bad[] = {
      {{"--size"}, "needs a value"},
      {{"--size", "wide"}, ""},
      {{"--fixed-step", "0"}, "--fixed-step"},
      {{"--fixed-step", "0.5"}, "--fixed-step"},
      {{"--quit-after", "-3"}, "--quit-after"},
      {{"--shiny"}, "unknown option --shiny"},
      {{"a.so", "b.so"}, "one plug-in file only"},
      {{"--plugin", "a.so", "b.so"}, "one plug-in file only"},
  };
  for (const Bad& b : bad) {
    preview::Options unused;
    error.clear();
    EXPECT_FALSE(preview::parseArguments(b.args, unused, error)) << b.args[0];
    EXPECT_NE(error.find(b.says), std::string::npos) << error;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace

// Every flag --help shows reaches a destination: a table entry whose destination is empty
// fails its parse by name, whatever the value.
TEST(PreviewCommandLine, EveryFlagInTheHelpHasADestination) {
  const std::string help = preview::usageText();
  EXPECT_GT(flagsShownIn(help).size(), 15u);
  const auto parse = [](const std::vector<std::string>& args, std::string& error) {
    preview::Options options;
    return preview::parseArguments(args, options, error);
  };
  EXPECT_EQ(flagsWithoutDestination(help, parse), std::vector<std::string>());
}
