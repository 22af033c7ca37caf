// What a host reads before it makes any instance: the plug-in record, the extended
// record, the capabilities, and the codes that must be refused.
#include <cstring>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

using RecordTest = PluginTest;

TEST_F(RecordTest, PluginRecordNamesTheEffect) {
  // Code 0 needs no initialisation first; this is the first call of this process.
  const auto* info = static_cast<const host::PluginInfoRecord*>(lib->call(0, 0).pointerValue);
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->apiMajor, 2u);
  EXPECT_EQ(info->apiMinor, 1u);
  EXPECT_EQ(std::string(info->uniqueId, 4), "PLQV");
  // 15 characters and zero fill in the fixed 16-byte field.
  const char expectedName[16] = "Pellux Quivrant";
  EXPECT_EQ(std::memcmp(info->name, expectedName, 16), 0)
      << std::string(info->name, sizeof info->name);
  EXPECT_EQ(info->type, 0u);
  // The record stays where it is: a second query answers the same one.
  EXPECT_EQ(lib->call(0, 0).pointerValue, info);
}

TEST_F(RecordTest, ExtendedRecordGivesVersionAndTexts) {
  const auto* ext =
      static_cast<const host::ExtendedInfoRecord*>(lib->call(13, 0).pointerValue);
  ASSERT_NE(ext, nullptr);
  EXPECT_EQ(ext->major, 1u);
  EXPECT_EQ(ext->minor, 0u);
  ASSERT_NE(ext->description, nullptr);
  EXPECT_STREQ(ext->description,
               "Picture redrawn with dots and lines on flowing waves: 10 styles, original or "
               "neon colours.");
  ASSERT_NE(ext->about, nullptr);
  EXPECT_STREQ(ext->about, "Orvana - Pellux");
  EXPECT_EQ(ext->extendedDataSize, 0u);
  EXPECT_EQ(ext->extendedData, nullptr);
}

TEST_F(RecordTest, CapabilitiesAnswerAsAnEffectWithOneInput) {
  struct Case {
    std::uint32_t capability;
    std::uint32_t answer;
  };
  const Case cases[] = {
      {5, 0},      // the clock is its own: the host does not drive the animation
      {10, 1},     // minimum number of inputs
      {11, 1},     // maximum number of inputs
      {16, 0},     // no top-left texture orientation
      {0, 0},      // retired CPU formats
      {77, 0},     // unknown: false, not failure
      {0xFFFFFFFF, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lib->call(10, c.capability).uintValue, c.answer) << "capability " << c.capability;
  }
}

TEST_F(RecordTest, RetiredAndUnassignedCodesFail) {
  // 1 must fail so that a pre-2.0 host does not take this for one of its plug-ins.
  std::vector<std::uint32_t> codes = {1, 3, 11, 12, 14, 52, 1000, 0xFFFFFFFF};
  for (std::uint32_t code = 24; code <= 30; ++code) codes.push_back(code);
  for (std::uint32_t code : codes) {
    EXPECT_EQ(lib->call(code, 0).uintValue, host::kFail) << "code " << code;
  }
}

}  // namespace
}  // namespace e2e
