// The shader assembler without GL: include markers, the #version line, the variant
// switches and the constants shared with C++, as the library and the build-time check
// both assemble every stage.

#include <gtest/gtest.h>

#include <string>

#include "shaders/shader_assembly.h"
#include "shaders/shader_constants.h"
#include "shaders/shader_sources.h"

namespace {

// Only the first occurrence of the marker is replaced, wherever it stands in a line. Later
// occurrences and markers of other snippets stay as they are.
TEST(ExpandInclude, ReplacesOnlyTheFirstMarkerInPlace) {
  struct Case {
    const char* what;
    const char* source;
    const char* marker;
    const char* expected;
  };
  // The "two markers" case keeps the second marker, and the "inside a line" case shows that
  // surrounding text on the same line survives.
  const Case cases[] = {
      {"no marker", "#version 410 core\nvoid main() {}\n", "//#include common",
       "#version 410 core\nvoid main() {}\n"},
      {"marker on its line", "#version 410 core\n//#include common\nrest\n", "//#include common",
       "#version 410 core\n<SNIPPET>\nrest\n"},
      {"two markers", "//#include common\nmid\n//#include common\n", "//#include common",
       "<SNIPPET>\nmid\n//#include common\n"},
      {"inside a line", "a //#include common b", "//#include common", "a <SNIPPET> b"},
      {"marker of another snippet", "x\n//#include nothing\n", "//#include common",
       "x\n//#include nothing\n"},
      {"marker at the very end", "x//#include geom", "//#include geom", "x<SNIPPET>"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(expandInclude(c.source, c.marker, "<SNIPPET>"), c.expected) << c.what;
  }
  // The inserted text is not searched again.
  EXPECT_EQ(expandInclude("A//#include common", "//#include common", "//#include common!"),
            "A//#include common!");
}

// The defines go after the first newline. When the source has no newline, one is added after the
// version line before the defines.
TEST(InsertAfterVersion, DefinesGoRightAfterTheFirstLine) {
  EXPECT_EQ(insertAfterVersion("#version 410 core\nvoid main() {}\n", "#define A 1\n"),
            "#version 410 core\n#define A 1\nvoid main() {}\n");
  // A source of one line gets its line end, so the switches still stand on lines of their own.
  EXPECT_EQ(insertAfterVersion("#version 410 core", "#define A 1\n"),
            "#version 410 core\n#define A 1\n");
}

// A family of -1 omits LINE_FAMILY entirely. The mark always gives LINE_MARK, and the third
// argument set to true appends INPUT_AT_PIXELS.
TEST(VariantSwitches, FamilyOnlyWhenTheProgramIsBuiltForOne) {
  EXPECT_EQ(variantSwitches(-1, quivrant::kDots), "#define LINE_MARK 1\n");
  EXPECT_EQ(variantSwitches(quivrant::kDiagonal, quivrant::kLines),
            "#define LINE_FAMILY 2\n#define LINE_MARK 0\n");
  EXPECT_EQ(variantSwitches(quivrant::kCircles, quivrant::kDashes, true),
            "#define LINE_FAMILY 3\n#define LINE_MARK 2\n#define INPUT_AT_PIXELS\n");
}

TEST(AssembleStage, VersionConstantsSwitchesThenTheFileWithItsIncludes) {
  const std::string source = "#version 410 core\n//#include common\n//#include geom\nOWN\n";
  const std::string switches = "#define LINE_MARK 2\n";
  const std::string text = assembleStage(source.c_str(), switches);

  const std::string version = "#version 410 core\n";
  const std::string rest = switches + "#line 2\n" + shaders::kCommon + "\n" + shaders::kGeom +
                           "\nOWN\n";
  // Only the prefix and the suffix are fixed here. Whatever lies between them is compared against
  // the constants list below.
  ASSERT_EQ(text.compare(0, version.size(), version), 0) << text;
  ASSERT_GE(text.size(), version.size() + rest.size());
  EXPECT_EQ(text.substr(text.size() - rest.size()), rest);

  // Between them, one #define per shared constant, with the value C++ reads.
  const std::string prelude =
      text.substr(version.size(), text.size() - version.size() - rest.size());
  struct Constant {
    const char* name;
    std::string value;
  };
  // The order of these rows is the order of the defines. The last two give their values as literal
  // text, so those defines must read exactly "0.5" and "0.001".
  const Constant constants[] = {
      {"kHorizontal", std::to_string(quivrant::kHorizontal)},
      {"kVertical", std::to_string(quivrant::kVertical)},
      {"kDiagonal", std::to_string(quivrant::kDiagonal)},
      {"kCircles", std::to_string(quivrant::kCircles)},
      {"kLines", std::to_string(quivrant::kLines)},
      {"kDots", std::to_string(quivrant::kDots)},
      {"kDashes", std::to_string(quivrant::kDashes)},
      {"kBackgroundBlack", std::to_string(quivrant::kBackgroundBlack)},
      {"kBackgroundDim", std::to_string(quivrant::kBackgroundDim)},
      {"kBackgroundTransparent", std::to_string(quivrant::kBackgroundTransparent)},
      {"kBackgroundWhite", std::to_string(quivrant::kBackgroundWhite)},
      {"kColorOriginal", std::to_string(quivrant::kColorOriginal)},
      {"kColorVivid", std::to_string(quivrant::kColorVivid)},
      {"kColorMono", std::to_string(quivrant::kColorMono)},
      {"kColorGradient", std::to_string(quivrant::kColorGradient)},
      {"kColorRainbow", std::to_string(quivrant::kColorRainbow)},
      {"kMaskColumnsPerBlock", std::to_string(quivrant::kMaskColumnsPerBlock)},
      {"kColourLayer", std::to_string(quivrant::kColourLayer)},
      {"kDisplacementLayer", std::to_string(quivrant::kDisplacementLayer)},
      {"kGridLayers", std::to_string(quivrant::kGridLayers)},
      {"kSlopeProbe", "0.5"},
      {"kOff", "0.001"},
  };
  std::string expected;
  for (const Constant& c : constants) {
    expected += "#define " + std::string(c.name) + " " + c.value + "\n";
  }
  EXPECT_EQ(prelude, expected);
}

// Family 0 with the lines mark stands in for any variant. Every shipped stage must come out with
// no include marker left and with the version line first.
TEST(AssembleStage, EveryEffectSourceLosesItsMarkers) {
  for (const char* source : {shaders::kFullscreenVert, shaders::kQuivrantSample,
                             shaders::kQuivrantMask, shaders::kQuivrantMain,
                             shaders::kQuivrantCopy}) {
    const std::string text = assembleStage(source, variantSwitches(0, quivrant::kLines));
    EXPECT_EQ(text.find("//#include"), std::string::npos) << source;
    EXPECT_EQ(text.find("#version 410 core\n"), 0u) << source;
  }
}

}  // namespace
