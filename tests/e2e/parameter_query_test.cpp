// The parameter list as a host reads it: names, types, defaults in real units, ranges,
// groups and option names, and what the queries answer for indices that do not exist.
#include <cstring>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

using ParameterQueryTest = PluginTest;

constexpr std::uint32_t kStyle = 0, kLines = 1, kColorMode = 10, kBackground = 17, kMix = 20;

TEST_F(ParameterQueryTest, ListsTwentyOneParametersWithRealUnits) {
  const std::vector<host::ParamInfo> params = host::listParameters(*lib);
  ASSERT_EQ(params.size(), kParamCount);

  struct Case {
    std::uint32_t index;
    const char* name;
    std::uint32_t type;
    float defaultValue, min, max;
    const char* group;
  };
  const Case cases[] = {
      {1, "Lines", 10, 150.0f, 30.0f, 500.0f, "Lines"},
      {2, "Wave Amount", 10, 0.9f, 0.0f, 4.0f, "Lines"},
      {3, "Wave Size", 10, 1.0f, 0.15f, 4.0f, "Lines"},
      {6, "Thickness", 10, 0.9f, 0.1f, 1.6f, "Lines"},
      {9, "Gamma", 10, 1.0f, 0.4f, 2.5f, "Lines"},
      {11, "Color A", 2, 1.0f, 0.0f, 1.0f, "Color"},
      {12, "Color A_green", 3, 0.36f, 0.0f, 1.0f, "Color"},
      {13, "Color A_blue", 4, 0.75f, 0.0f, 1.0f, "Color"},
      {14, "Color B", 2, 0.2f, 0.0f, 1.0f, "Color"},
      {15, "Color B_green", 3, 0.95f, 0.0f, 1.0f, "Color"},
      {16, "Color B_blue", 4, 1.0f, 0.0f, 1.0f, "Color"},
      {18, "Glow", 10, 0.15f, 0.0f, 1.0f, "Color"},
      {19, "Twinkle", 10, 0.35f, 0.0f, 1.0f, "Color"},
      {20, "Mix", 10, 1.0f, 0.0f, 1.0f, "Output"},
  };
  for (const Case& c : cases) {
    const host::ParamInfo& p = params[c.index];
    SCOPED_TRACE("parameter " + std::to_string(c.index));
    EXPECT_EQ(p.index, c.index);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.type, c.type);
    EXPECT_FLOAT_EQ(p.defaultValue, c.defaultValue);
    EXPECT_FLOAT_EQ(p.min, c.min);
    EXPECT_FLOAT_EQ(p.max, c.max);
    EXPECT_EQ(p.group, c.group);
    EXPECT_TRUE(p.options.empty());
  }

  // Every name is unique: hosts identify and save parameters by name.
  for (std::size_t i = 0; i < params.size(); ++i) {
    for (std::size_t j = i + 1; j < params.size(); ++j) {
      EXPECT_NE(params[i].name, params[j].name) << i << " and " << j;
    }
  }
}

TEST_F(ParameterQueryTest, OptionParametersNameEveryElement) {
  const std::vector<host::ParamInfo> params = host::listParameters(*lib);
  ASSERT_EQ(params.size(), kParamCount);

  struct Case {
    std::uint32_t index;
    const char* name;
    float defaultValue;
    const char* group;
    std::vector<std::string> options;
  };
  const Case cases[] = {
      {kStyle, "Style", 0.0f, "Lines",
       {"Dot Waves", "Line Waves", "Neon Lines", "Ridge Lines", "Dash Waves", "Vertical Waves",
        "Diagonal Waves", "Circle Waves", "LED Dots", "Glitch Scan"}},
      {kColorMode, "Color Mode", 1.0f, "Color",
       {"Original", "Vivid", "Mono", "Gradient", "Rainbow"}},
      {kBackground, "Background", 0.0f, "Color",
       {"Black", "Dim Picture", "Transparent", "White"}},
  };
  for (const Case& c : cases) {
    const host::ParamInfo& p = params[c.index];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(p.name, c.name);
    EXPECT_EQ(p.type, 11u);
    EXPECT_EQ(p.group, c.group);
    EXPECT_FLOAT_EQ(p.defaultValue, c.defaultValue);
    EXPECT_EQ(p.options, c.options);
    // An option's value is its index, so the default names exactly one element.
    ASSERT_EQ(p.optionValues.size(), c.options.size());
    for (std::size_t k = 0; k < p.optionValues.size(); ++k) {
      EXPECT_EQ(p.optionValues[k], static_cast<float>(k)) << "element " << k;
    }
  }
  // No other parameter is an option list.
  int optionCount = 0;
  for (const host::ParamInfo& p : params) optionCount += p.type == 11 ? 1 : 0;
  EXPECT_EQ(optionCount, 3);
}

TEST_F(ParameterQueryTest, IndicesPastTheListAnswerFailure) {
  ASSERT_EQ(lib->call(34, 0).uintValue, host::kSuccess);
  ASSERT_EQ(lib->call(4, 0).uintValue, kParamCount);
  for (std::uint32_t bad : {kParamCount, 0xFFFFFFFFu}) {
    SCOPED_TRACE("index " + std::to_string(bad));
    EXPECT_EQ(lib->call(5, bad).pointerValue, nullptr);           // name
    EXPECT_EQ(lib->call(15, bad).uintValue, host::kFail);         // type
    EXPECT_EQ(lib->call(6, bad).uintValue, host::kFail);          // default
    EXPECT_EQ(lib->call(31, bad).uintValue, 0u);                  // element count

    host::GetRangeRecord range{bad, -7.0f, -7.0f};
    EXPECT_EQ(lib->callPtr(41, &range).uintValue, host::kFail);

    char group[8] = "unset";
    host::StringQuery groupQuery{bad, group, sizeof group - 1};
    EXPECT_EQ(lib->callPtr(50, &groupQuery).uintValue, host::kFail);
    EXPECT_STREQ(group, "unset");

    const host::ElementQuery element{bad, 0};
    EXPECT_EQ(lib->callPtr(35, &element).pointerValue, nullptr);
    EXPECT_EQ(lib->callPtr(36, &element).uintValue, host::kFail);
  }
  // A real option parameter with an element past its list.
  const host::ElementQuery pastStyles{kStyle, 10};
  EXPECT_EQ(lib->callPtr(35, &pastStyles).pointerValue, nullptr);
  EXPECT_EQ(lib->callPtr(36, &pastStyles).uintValue, host::kFail);
  // Element queries on a parameter that has no elements.
  const host::ElementQuery linesElement{kLines, 0};
  EXPECT_EQ(lib->callPtr(35, &linesElement).pointerValue, nullptr);
}

TEST_F(ParameterQueryTest, NullQueryRecordsFailWithoutACrash) {
  ASSERT_EQ(lib->call(34, 0).uintValue, host::kSuccess);
  EXPECT_EQ(lib->callPtr(35, nullptr).pointerValue, nullptr);
  EXPECT_EQ(lib->callPtr(36, nullptr).uintValue, host::kFail);
  EXPECT_EQ(lib->callPtr(41, nullptr).uintValue, host::kFail);
  EXPECT_EQ(lib->callPtr(50, nullptr).uintValue, host::kFail);
  // A group query with no buffer, or no room in it.
  host::StringQuery noBuffer{kLines, nullptr, 16};
  EXPECT_EQ(lib->callPtr(50, &noBuffer).uintValue, host::kFail);
  char buffer[4] = "abc";
  host::StringQuery noRoom{kLines, buffer, 0};
  EXPECT_EQ(lib->callPtr(50, &noRoom).uintValue, host::kFail);
  EXPECT_STREQ(buffer, "abc");
}

TEST_F(ParameterQueryTest, GroupQueryWritesNoMoreThanItsLimit) {
  // The limit excludes the terminator: a group longer than the limit is cut without one.
  char buffer[8];
  std::memset(buffer, '#', sizeof buffer);
  host::StringQuery query{kMix, buffer, 3};
  ASSERT_EQ(lib->callPtr(50, &query).uintValue, host::kSuccess);
  EXPECT_EQ(std::string(buffer, 3), "Out");
  EXPECT_EQ(buffer[3], '#');

  std::memset(buffer, '#', sizeof buffer);
  query.maxToWrite = 7;
  ASSERT_EQ(lib->callPtr(50, &query).uintValue, host::kSuccess);
  EXPECT_STREQ(buffer, "Output");
  EXPECT_EQ(buffer[7], '#');
}

TEST_F(ParameterQueryTest, QueriesWorkInAnyOrderAndAfterDeinitialise) {
  // A host may query before initialising, and scan by initialising, querying and
  // deinitialising while it keeps the library loaded.
  EXPECT_EQ(lib->call(4, 0).uintValue, kParamCount);
  ASSERT_EQ(lib->call(34, 0).uintValue, host::kSuccess);
  const char* nameBefore = static_cast<const char*>(lib->call(5, kLines).pointerValue);
  ASSERT_NE(nameBefore, nullptr);
  EXPECT_EQ(lib->call(2, 0).uintValue, host::kSuccess);
  ASSERT_EQ(lib->call(34, 0).uintValue, host::kSuccess);
  EXPECT_EQ(lib->call(4, 0).uintValue, kParamCount);
  // Strings handed out earlier stay valid while the library is loaded.
  EXPECT_STREQ(nameBefore, "Lines");
  EXPECT_STREQ(static_cast<const char*>(lib->call(5, kLines).pointerValue), "Lines");
  EXPECT_FLOAT_EQ(bitsToFloat(lib->call(6, kLines).uintValue), 150.0f);
  EXPECT_EQ(host::listParameters(*lib).size(), kParamCount);
}

}  // namespace
}  // namespace e2e
