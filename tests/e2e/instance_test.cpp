// An instance's life as a host drives it: instantiate, set, read and display values,
// the per-instance calls, deinstantiate, and calls with handles that are not live.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "e2e_fixture.h"
#include "parameter_table.h"

namespace e2e {
namespace {

using InstanceTest = PluginTest;

constexpr std::uint32_t kStyle = 0, kLines = 1;

// Compares every GL binding the host tracks, including the 2D texture on units 0 to 3.
void expectSameState(const host::GlState& a, const host::GlState& b) {
  EXPECT_EQ(a.program, b.program);
  EXPECT_EQ(a.activeTextureUnit, b.activeTextureUnit);
  for (int unit = 0; unit < 4; ++unit) EXPECT_EQ(a.texture2D[unit], b.texture2D[unit]) << unit;
  EXPECT_EQ(a.vertexArray, b.vertexArray);
  EXPECT_EQ(a.arrayBuffer, b.arrayBuffer);
  EXPECT_EQ(a.blend, b.blend);
  EXPECT_EQ(a.drawFramebuffer, b.drawFramebuffer);
  EXPECT_EQ(a.readFramebuffer, b.readFramebuffer);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.viewport[i], b.viewport[i]) << "viewport " << i;
}

// Code 17 with a null and with a made-up instance must both fail and leave all 64 x 36 = 2304
// target pixels at the sentinel.
TEST_F(InstanceTest, ProcessBeforeAnyInstanceFails) {
  host::Framebuffer& target = makeTarget();
  host::Texture& input = makeInput();
  Frame frame(input, target);
  int notAnInstance = 0;
  EXPECT_EQ(lib->callPtr(17, &frame.record, nullptr).uintValue, host::kFail);
  EXPECT_EQ(lib->callPtr(17, &frame.record, &notAnInstance).uintValue, host::kFail);
  EXPECT_EQ(countSentinelPixels(target), kWidth * kHeight);
}

TEST_F(InstanceTest, InstantiateHandsOutARealHandleAndKeepsHostState) {
  const host::GlState before = host::readGlState();
  const host::Viewport viewport{0, 0, kWidth, kHeight};
  // Code 18 is called directly instead of through instantiate so the raw pointer can be checked:
  // non-zero, and its low 32 bits not the failure value.
  void* handle = lib->callPtr(18, &viewport).pointerValue;
  const auto bits = reinterpret_cast<std::uintptr_t>(handle);
  EXPECT_NE(bits, 0u);
  EXPECT_NE(static_cast<std::uint32_t>(bits), host::kFail);
  // Stored in instances so that TearDown deinstantiates it if an expectation below stops the test
  // early.
  instances.emplace_back();
  instances.back().lib = lib;
  instances.back().handle = handle;
  {
    SCOPED_TRACE("after code 18");
    expectSameState(host::readGlState(), before);
  }
  EXPECT_EQ(instances.back().deinstantiate(), host::kSuccess);
  {
    SCOPED_TRACE("after code 19");
    expectSameState(host::readGlState(), before);
  }
}

// A null viewport is refused, and the whole pointer-sized answer must equal 0xFFFFFFFF, the
// failure value with the upper half zero.
TEST_F(InstanceTest, RefusedInstantiateAnswersFailureWithAZeroUpperHalf) {
  const host::Mixed result = lib->callPtr(18, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(result.pointerValue),
            static_cast<std::uintptr_t>(0xFFFFFFFFu));
}

TEST_F(InstanceTest, FreshInstanceStartsFromTheTableDefaults) {
  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  const std::vector<ParameterRow>& table = parameterTable();
  for (std::uint32_t i = 0; i < table.size(); ++i) {
    // Exact float equality: a fresh instance must hold each default unchanged.
    EXPECT_EQ(instance.getFloat(i), table[i].defaultValue) << table[i].name;
  }
  struct Case {
    std::uint32_t index;
    const char* text;
  };
  const Case displays[] = {{kStyle, "Dot Waves"}, {kLines, "150.00"}, {2, "0.90"},
                           {10, "Vivid"},         {12, "0.36"},       {17, "Black"},
                           {20, "1.00"}};
  for (const Case& c : displays) EXPECT_EQ(instance.display(c.index), c.text) << c.index;
}

TEST_F(InstanceTest, SetValuesAreClampedReadBackAndDisplayed) {
  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  struct Case {
    std::uint32_t index;
    float sent, stored;
    const char* display;
  };
  // Lines is clamped to 30..500 and Style to 0..9; a Style value inside the range is stored
  // unrounded.
  const Case cases[] = {
      {kLines, 1000.0f, 500.0f, "500.00"},
      {kLines, 10.0f, 30.0f, "30.00"},
      {kLines, 222.5f, 222.5f, "222.50"},
      {kStyle, 9.7f, 9.0f, "Glitch Scan"},   // past the last option
      {kStyle, -2.0f, 0.0f, "Dot Waves"},
      {kStyle, 2.6f, 2.6f, "Ridge Lines"},   // kept unrounded, shown as the nearest option
      {kStyle, 2.49f, 2.49f, "Neon Lines"},
      {12, 1.5f, 1.0f, "1.00"},              // "Color A_green"
      {14, -0.5f, 0.0f, "0.00"},             // "Color B"
      {17, 3.0f, 3.0f, "White"},             // "Background"
      {20, 0.36f, 0.36f, "0.36"},            // "Mix"
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("parameter " + std::to_string(c.index) + " set to " + std::to_string(c.sent));
    EXPECT_EQ(instance.setFloat(c.index, c.sent), host::kSuccess);
    EXPECT_FLOAT_EQ(instance.getFloat(c.index), c.stored);
    EXPECT_EQ(instance.display(c.index), c.display);
  }
}

TEST_F(InstanceTest, InvalidSetsFailAndKeepTheValue) {
  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  // A known value is set first, so a refused set that changed it would show.
  ASSERT_EQ(instance.setFloat(kLines, 222.0f), host::kSuccess);
  const float refused[] = {std::numeric_limits<float>::quiet_NaN(),
                           std::numeric_limits<float>::infinity(),
                           -std::numeric_limits<float>::infinity()};
  for (float value : refused) {
    EXPECT_EQ(instance.setFloat(kLines, value), host::kFail) << value;
    EXPECT_FLOAT_EQ(instance.getFloat(kLines), 222.0f) << value;
  }
  // kParamCount (21) is the first index past the list.
  EXPECT_EQ(instance.setFloat(kParamCount, 1.0f), host::kFail);
  EXPECT_EQ(instance.setFloat(0xFFFFFFFF, 1.0f), host::kFail);
  // Code 8 with a null record must fail for a live instance.
  EXPECT_EQ(lib->callPtr(8, nullptr, instance.handle).uintValue, host::kFail);
  EXPECT_EQ(lib->call(7, kParamCount, instance.handle).pointerValue, nullptr);
  // Code 9 past the list answers zero bits, which read as 0.0f.
  EXPECT_EQ(lib->call(9, kParamCount, instance.handle).uintValue, 0u);  // reads as 0.0
  EXPECT_EQ(instance.display(kLines), "222.00");
}

TEST_F(InstanceTest, PerInstanceCallsAnswerAsAHostExpects) {
  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  EXPECT_EQ(instance.setTime(2.5), host::kSuccess);
  // Codes 20, 38 and 23 with a null record fail even though the same calls with a record succeed.
  EXPECT_EQ(lib->callPtr(20, nullptr, instance.handle).uintValue, host::kFail);
  EXPECT_EQ(instance.setBeat(128.0f, 0.25f), host::kSuccess);
  EXPECT_EQ(lib->callPtr(38, nullptr, instance.handle).uintValue, host::kFail);
  EXPECT_EQ(instance.resize(32, 18), host::kSuccess);
  EXPECT_EQ(lib->callPtr(23, nullptr, instance.handle).uintValue, host::kFail);
  // Input index 0 answers 1, and index 1, past the only input, fails.
  EXPECT_EQ(lib->call(16, 0, instance.handle).uintValue, 1u);  // the one input is used
  EXPECT_EQ(lib->call(16, 1, instance.handle).uintValue, host::kFail);
  // Retired and unassigned codes fail for an instance too.
  for (std::uint32_t code : {1u, 3u, 11u, 12u, 14u, 24u, 30u, 52u, 1000u}) {
    EXPECT_EQ(lib->call(code, 0, instance.handle).uintValue, host::kFail) << "code " << code;
  }
}

TEST_F(InstanceTest, CallsOnHandlesThatAreNotLiveAreRefused) {
  host::Framebuffer& target = makeTarget();
  host::Texture& input = makeInput();
  host::Instance& instance = instantiate();
  ASSERT_NE(instance.handle, nullptr);
  void* dead = instance.handle;
  ASSERT_EQ(instance.deinstantiate(), host::kSuccess);
  // deinstantiate clears the handle, which is why TearDown skips this instance.
  EXPECT_EQ(instance.handle, nullptr);

  int notAnInstance = 0;
  struct Case {
    const char* what;
    void* handle;
  };
  const Case cases[] = {{"deinstantiated", dead}, {"made up", &notAnInstance}, {"null", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A hand-built Instance lets each bad handle reach the library through the usual host calls.
    host::Instance stale;
    stale.lib = lib;
    stale.handle = c.handle;
    EXPECT_EQ(stale.process(input, target), host::kFail);
    EXPECT_EQ(stale.setFloat(kLines, 100.0f), host::kFail);
    EXPECT_EQ(lib->call(7, kLines, c.handle).pointerValue, nullptr);
    EXPECT_EQ(stale.setTime(1.0), host::kFail);
    EXPECT_EQ(stale.deinstantiate(), host::kFail);
  }
  // None of the refused process calls drew into the target.
  EXPECT_EQ(countSentinelPixels(target), kWidth * kHeight);
}

TEST_F(InstanceTest, InstantiateDeinstantiateCyclesKeepWorking) {
  host::Framebuffer& target = makeTarget();
  host::Texture& input = makeInput();
  for (int cycle = 0; cycle < 5; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    // A local instance, not in the fixture's deque, so TearDown never sees it; ASSERT stops the
    // test at the first refused cycle.
    host::Instance instance;
    ASSERT_TRUE(instance.instantiate(*lib, kWidth, kHeight));
    EXPECT_EQ(instance.process(input, target), host::kSuccess);
    EXPECT_EQ(instance.deinstantiate(), host::kSuccess);
  }
}

}  // namespace
}  // namespace e2e
