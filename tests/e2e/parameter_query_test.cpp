// The parameter queries at their edges: indices that do not exist, null or short query
// records, the group buffer's limit, and queries in any order around deinitialise. The
// list itself, row by row, is checked in parameter_table_test.cpp.
#include <cstring>
#include <string>
#include <vector>

#include "e2e_fixture.h"

namespace e2e {
namespace {

using ParameterQueryTest = PluginTest;

constexpr std::uint32_t kStyle = 0, kLines = 1, kMix = 20;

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
