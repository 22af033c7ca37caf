// The whole parameter list as a host reads it through plugMain, row by row against the
// table typed out in parameter_table.h, and every row driven through an instance. Also
// the host codes no other suite calls: usage (32), visibility (45), parameter events (46),
// display names (51) and the thumbnail (42).
#include <cstring>
#include <string>

#include "e2e_fixture.h"
#include "parameter_table.h"

namespace e2e {
namespace {

using ParameterTableTest = PluginTest;
using HostCodeTest = PluginTest;

std::string text(const host::Mixed& result) {
  return result.pointerValue ? static_cast<const char*>(result.pointerValue) : "(null)";
}

TEST_F(ParameterTableTest, HostSeesEveryRowAsTheTableWritesIt) {
  const std::vector<ParameterRow>& table = parameterTable();
  ASSERT_EQ(lib->call(34, 0).uintValue, host::kSuccess);
  ASSERT_EQ(lib->call(4, 0).uintValue, table.size());
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    const ParameterRow& row = table[i];
    SCOPED_TRACE(std::to_string(i) + " " + row.name);
    EXPECT_EQ(text(lib->call(5, i)), row.name);
    EXPECT_EQ(lib->call(15, i).uintValue, row.type);
    EXPECT_EQ(bitsToFloat(lib->call(6, i).uintValue), row.defaultValue);

    // An option list keeps the registry's 0..1 range, which hosts ignore for option lists;
    // its real bounds show in the instance's clamping (the round-trip test below).
    host::GetRangeRecord range{i, -7.0f, -7.0f};
    ASSERT_EQ(lib->callPtr(41, &range).uintValue, host::kSuccess);
    EXPECT_EQ(range.min, row.type == paramtype::kOption ? 0.0f : row.min);
    EXPECT_EQ(range.max, row.type == paramtype::kOption ? 1.0f : row.max);

    char group[32] = {};
    host::StringQuery groupQuery{i, group, sizeof group - 1};
    ASSERT_EQ(lib->callPtr(50, &groupQuery).uintValue, host::kSuccess);
    EXPECT_STREQ(group, row.group);

    ASSERT_EQ(lib->call(31, i).uintValue, row.options.size());
    for (std::uint32_t k = 0; k < row.options.size(); ++k) {
      const host::ElementQuery element{i, k};
      EXPECT_EQ(text(lib->callPtr(35, &element)), row.options[k]) << "element " << k;
      EXPECT_EQ(bitsToFloat(lib->callPtr(36, &element).uintValue), static_cast<float>(k))
          << "element " << k;
    }

    EXPECT_EQ(lib->call(32, i).uintValue, 0u);  // usage: standard, no FFT buffers
    EXPECT_EQ(lib->call(45, i).uintValue, 1u);  // visible
  }
}

TEST_F(ParameterTableTest, EveryRowRoundTripsThroughSetGetAndDisplay) {
  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  const std::vector<ParameterRow>& table = parameterTable();
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    const ParameterRow& row = table[i];
    struct Case {
      float sent, stored;
    };
    // Past both ends, the default, and a value inside that is neither.
    std::vector<Case> cases = {{row.min - 1.0f, row.min},
                               {row.max + 1.0f, row.max},
                               {row.defaultValue, row.defaultValue}};
    if (row.type == paramtype::kOption) {
      for (std::size_t k = 0; k < row.options.size(); ++k) {
        cases.push_back({static_cast<float>(k), static_cast<float>(k)});
      }
    } else {
      const float inside = row.min + 0.3f * (row.max - row.min);
      cases.push_back({inside, inside});
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(row.name) + " set to " + std::to_string(c.sent));
      EXPECT_EQ(instance.setFloat(i, c.sent), host::kSuccess);
      EXPECT_EQ(instance.getFloat(i), c.stored);
      EXPECT_EQ(instance.display(i), expectedDisplay(row, c.stored));
    }
  }
}

TEST_F(HostCodeTest, UsageAndVisibilityFailPastTheList) {
  ASSERT_EQ(lib->call(34, 0).uintValue, host::kSuccess);
  for (std::uint32_t bad : {kParamCount, 0xFFFFFFFFu}) {
    EXPECT_EQ(lib->call(32, bad).uintValue, host::kFail) << bad;
    EXPECT_EQ(lib->call(45, bad).uintValue, host::kFail) << bad;
  }
}

TEST_F(HostCodeTest, ParameterEventsAreNeverPendingAndNeedALiveInstance) {
  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  // A host's own set is no event: the plug-in never changes a parameter by itself.
  ASSERT_EQ(instance.setFloat(1, 222.0f), host::kSuccess);

  host::EventsQuery countOnly{99, nullptr};
  EXPECT_EQ(lib->callPtr(46, &countOnly, instance.handle).uintValue, host::kSuccess);
  EXPECT_EQ(countOnly.count, 0u);

  host::ParameterEvent events[4];
  std::memset(events, 0xAB, sizeof events);
  host::EventsQuery withBuffer{4, events};
  EXPECT_EQ(lib->callPtr(46, &withBuffer, instance.handle).uintValue, host::kSuccess);
  EXPECT_EQ(withBuffer.count, 0u);
  EXPECT_EQ(events[0].param, 0xABABABABu);  // nothing written

  EXPECT_EQ(lib->callPtr(46, nullptr, instance.handle).uintValue, host::kFail);
  void* dead = instance.handle;
  ASSERT_EQ(instance.deinstantiate(), host::kSuccess);
  for (void* handle : {dead, static_cast<void*>(nullptr)}) {
    host::EventsQuery query{4, events};
    EXPECT_EQ(lib->callPtr(46, &query, handle).uintValue, host::kFail);
  }
}

TEST_F(HostCodeTest, DisplayNamesWriteNothingAndCheckTheirQuery) {
  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  char buffer[16];
  const auto query = [&](std::uint32_t index, char* address, std::uint32_t max, void* handle) {
    std::strcpy(buffer, "untouched");
    host::StringQuery q{index, address, max};
    return lib->callPtr(51, &q, handle).uintValue;
  };
  // No parameter has a display name apart from its name: success, nothing written.
  for (std::uint32_t i = 0; i < kParamCount; ++i) {
    EXPECT_EQ(query(i, buffer, sizeof buffer - 1, instance.handle), host::kSuccess) << i;
    EXPECT_STREQ(buffer, "untouched") << i;
  }
  EXPECT_EQ(query(kParamCount, buffer, sizeof buffer - 1, instance.handle), host::kFail);
  EXPECT_EQ(query(0, nullptr, sizeof buffer - 1, instance.handle), host::kFail);
  EXPECT_EQ(query(0, buffer, 0, instance.handle), host::kFail);
  EXPECT_EQ(lib->callPtr(51, nullptr, instance.handle).uintValue, host::kFail);
  // Display names belong to an instance: a global call is refused.
  EXPECT_EQ(query(0, buffer, sizeof buffer - 1, nullptr), host::kFail);
  EXPECT_STREQ(buffer, "untouched");
}

TEST_F(HostCodeTest, NoThumbnailIsOffered) {
  // Asked first without a buffer, as a host does to learn the size, then with one.
  host::ThumbnailRecord size{160, 120, nullptr};
  EXPECT_EQ(lib->callPtr(42, &size).uintValue, host::kFail);
  EXPECT_EQ(size.width, 0u);
  EXPECT_EQ(size.height, 0u);

  std::uint32_t pixels[4] = {7, 7, 7, 7};
  host::ThumbnailRecord withBuffer{2, 2, pixels};
  EXPECT_EQ(lib->callPtr(42, &withBuffer).uintValue, host::kFail);
  EXPECT_EQ(withBuffer.width, 0u);
  EXPECT_EQ(withBuffer.height, 0u);
  for (std::uint32_t p : pixels) EXPECT_EQ(p, 7u);

  EXPECT_EQ(lib->callPtr(42, nullptr).uintValue, host::kFail);
}

}  // namespace
}  // namespace e2e
