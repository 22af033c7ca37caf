// The test plug-ins through the headless host, over raw plugMain as any host sees them:
// what each one is (type, inputs), every parameter type with its default, file extensions,
// visibility, the events an instance raises and what the host reads again after them, the
// thumbnail's words, a mixer given two textures, a source given none. The crashing
// plug-in's process call runs only in a child process.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/session.h"
#include "tests/plugins/broken_records.h"

namespace {

// Parameter types and event flags as the interface numbers them.
enum : std::uint32_t {
  // The tests compare these against the numbers plug-ins answer for code 15; the gaps (10 to 15,
  // 100, 200 to 203) are the interface's own numbering.
  kBoolean = 0, kEvent = 1, kRed = 2, kGreen = 3, kBlue = 4, kStandard = 10, kOption = 11,
  kBuffer = 12, kInteger = 13, kFile = 14, kText = 100, kHue = 200, kSaturation = 201,
  kBrightness = 202, kAlpha = 203
};
// Bits of a parameter event's flags. Test Params' rename raises display name for Amount,
// visibility for Flag, elements for Shape and value for Count.
enum : std::uint64_t { kVisibility = 0x01, kDisplayName = 0x02, kValue = 0x04, kElements = 0x08 };

// Every instance (code 18) and every target is made at this size. pixel() indexes rows with
// kWidth, so any buffer it reads must be 64 pixels wide.
constexpr int kWidth = 64;
constexpr int kHeight = 36;
using Rgba = std::array<int, 4>;
// target() clears each new framebuffer to this colour, so pixelsOff(into, kSentinel, 0) == 0
// proves a call drew nothing.
constexpr Rgba kSentinel = {51, 230, 26, 77};  // no plug-in here draws this

// Results carry a float as its bit pattern in uintValue. memcpy reinterprets the bits without
// breaking aliasing rules; for example, bitsOf(1.0f) read back here is 1.0f.
float asFloat(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The inverse of asFloat, used to send float values through codes 8 and 37 as raw bits.
std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// A null pointer reads as "(null)", so a test can expect that word where a plug-in answers with no
// text, such as an extension one past the last.
std::string text(const host::Mixed& result) {
  return result.pointerValue ? static_cast<const char*>(result.pointerValue) : "(null)";
}

// One GL context for the process and each plug-in file loaded once, as a host keeps them;
// deinitialised and unloaded before the context goes.
struct SharedHost {
  // Made in the environment's SetUp and destroyed last in its TearDown, after every library is
  // gone.
  host::GlContext gl;
  // Whether create succeeded. Each test's SetUp checks it, so a missing context fails every test
  // with the reason in error.
  bool ready = false;
  std::string error;
  // Keyed by path, so each file is loaded and initialised once for the whole run, however many
  // tests use it.
  std::map<std::string, host::PluginLibrary> libraries;
};

// A function-local static: built on first use and shared by the environment and every test.
SharedHost& shared() {
  static SharedHost host;
  return host;
}

class SharedHostEnvironment : public ::testing::Environment {
 public:
  // The result is recorded rather than asserted, so the failure is reported by each test instead
  // of aborting the environment.
  void SetUp() override { shared().ready = shared().gl.create(shared().error); }
  void TearDown() override {
    // Code 2 is sent to each library before it is unloaded, and all of them go before the context
    // is destroyed, as a host would order it.
    for (auto& entry : shared().libraries) {
      entry.second.call(2, 0);
      entry.second.unload();
    }
    // Emptied after unloading so no entry outlives its unloaded library.
    shared().libraries.clear();
    // A context that was never created is not destroyed.
    if (shared().ready) shared().gl.destroy();
  }
};
::testing::Environment* const gEnvironment =
    ::testing::AddGlobalTestEnvironment(new SharedHostEnvironment);

class PluginsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure here stops only this base SetUp; derived fixtures must check HasFatalFailure
    // themselves.
    ASSERT_TRUE(shared().ready) << "no OpenGL 4.1 core context: " << shared().error;
  }

  void TearDown() override {
    // An instance whose code 18 was refused keeps a null handle and is skipped.
    for (host::Instance& instance : instances) {
      if (instance.handle) instance.deinstantiate();
    }
    // GL objects are released per test while the shared context is still alive, so the next test
    // starts with none of them.
    for (host::Texture& texture : textures) texture.release();
    for (host::Framebuffer& target : targets) target.release();
  }

  // Loaded and initialised (code 34) on first use; null, with the failure recorded, else.
  const host::PluginLibrary* load(const char* path) {
    // A second load of the same path returns the cached library, so code 34 runs once per file per
    // process.
    auto found = shared().libraries.find(path);
    if (found != shared().libraries.end()) return &found->second;
    host::PluginLibrary lib;
    std::string error;
    // A load failure is non-fatal here; callers ASSERT_NE the result against null to stop the
    // test.
    if (!lib.load(path, error)) {
      ADD_FAILURE() << path << ": " << error;
      return nullptr;
    }
    // The library is cached even when code 34 fails; only the expectation records it.
    EXPECT_EQ(lib.call(34, 0).uintValue, host::kSuccess) << path;
    // The copy lives in the map; std::map keeps element addresses stable across later inserts, so
    // the returned pointer stays valid until TearDown of the environment.
    return &(shared().libraries[path] = lib);
  }

  host::Instance& instantiate(const host::PluginLibrary& lib) {
    // A deque keeps earlier elements in place on emplace_back, so a test may hold one Instance&
    // while making another.
    instances.emplace_back();
    // EXPECT, not ASSERT, so the instance is returned even when refused; callers check its handle.
    EXPECT_TRUE(instances.back().instantiate(lib, kWidth, kHeight)) << "code 18 refused";
    return instances.back();
  }

  // One colour over the picture; the texture may be larger, its unused part zero.
  host::Texture& solid(const Rgba& colour, int allocatedWidth = 0, int allocatedHeight = 0) {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
    // i % 4 picks the channel, so the bytes repeat R, G, B, A for each of the 64 x 36 pixels.
    for (std::size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<std::uint8_t>(colour[i % 4]);
    textures.emplace_back();
    EXPECT_TRUE(textures.back().create(rgba.data(), kWidth, kHeight, allocatedWidth,
                                       allocatedHeight));
    return textures.back();
  }

  host::Framebuffer& target() {
    targets.emplace_back();
    host::Framebuffer& made = targets.back();
    EXPECT_TRUE(made.create(kWidth, kHeight));
    // The sentinel scaled to 0..1 for the clear; for example, 51 becomes 0.2.
    made.clear(kSentinel[0] / 255.0f, kSentinel[1] / 255.0f, kSentinel[2] / 255.0f,
               kSentinel[3] / 255.0f);
    return made;
  }

  // Code 17 with the inputs in the order given (null entries kept), as a host binds the
  // target first.
  static std::uint32_t process(const host::Instance& instance,
                               const std::vector<const host::Texture*>& inputs,
                               const host::Framebuffer& into) {
    // One record per input, empty for a null entry, so records[i] lines up with inputs[i]; records
    // is not resized after this, so the pointers taken below stay valid.
    std::vector<host::TextureRecord> records;
    for (const host::Texture* t : inputs) {
      records.push_back(t ? host::TextureRecord{static_cast<std::uint32_t>(t->width),
                                                static_cast<std::uint32_t>(t->height),
                                                static_cast<std::uint32_t>(t->allocatedWidth),
                                                static_cast<std::uint32_t>(t->allocatedHeight),
                                                t->id}
                          : host::TextureRecord{});
    }
    std::vector<host::TextureRecord*> pointers;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      // A null input stays a null pointer in the array, as the mixer's refusal test needs.
      pointers.push_back(inputs[i] ? &records[i] : nullptr);
    }
    // The target is bound before code 17, as a host does.
    into.bind();
    const host::ProcessRecord record{static_cast<std::uint32_t>(inputs.size()),
                                     inputs.empty() ? nullptr : pointers.data(), into.fbo};
    return instance.lib->callPtr(17, &record, instance.handle).uintValue;
  }

  static Rgba pixel(const std::vector<std::uint8_t>& rgba, int x, int y) {
    // Row-major, four bytes a pixel; for example, (3, 3) starts at (3 * 64 + 3) * 4 = 780.
    const std::size_t at = (static_cast<std::size_t>(y) * kWidth + x) * 4;
    return {rgba[at], rgba[at + 1], rgba[at + 2], rgba[at + 3]};
  }

  // Every pixel of `into` within `tolerance` of `expected` in each channel; the count of
  // pixels that are not.
  static int pixelsOff(const host::Framebuffer& into, const Rgba& expected, int tolerance) {
    const std::vector<std::uint8_t> rgba = into.read();
    int off = 0;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
      for (int c = 0; c < 4; ++c) {
        // The uint8_t values promote to int, so a channel below the expected one gives a negative
        // difference that std::abs folds; the break counts a pixel once however many channels are
        // off.
        if (std::abs(rgba[i + c] - expected[c]) > tolerance) {
          ++off;
          break;
        }
      }
    }
    return off;
  }

  // Deques, so references handed out by instantiate, solid and target stay valid while later ones
  // are added.
  std::deque<host::Instance> instances;
  std::deque<host::Texture> textures;
  std::deque<host::Framebuffer> targets;
};

// ---- every plug-in: what it is ----

struct PluginCase {
  const char* path;
  const char* id;
  const char* name;
  std::uint32_t type;  // 0 effect, 1 source, 2 mixer
  // Used as both the minimum and the maximum input count, and as the first slot that must be
  // refused.
  std::uint32_t inputs;
};

// Each plug-in's path comes from a build definition; the crashing plug-in is listed because only
// its record and instance are used here, not its process call.
const PluginCase kPlugins[] = {
    {PELLUX_TEST_MIXER, "PTMX", "Test Mixer", 2, 2},
    {PELLUX_TEST_SOURCE, "PTSR", "Test Source", 1, 0},
    {PELLUX_TEST_PARAMS, "PTPA", "Test Params", 0, 1},
    {PELLUX_TEST_THUMBNAIL, "PTTN", "Test Thumbnail", 0, 1},
    {PELLUX_TEST_CRASH, "PTCR", "Test Crash", 0, 1},
    {PELLUX_TEST_CLOCK, "PTCK", "Test Clock", 1, 0},
};

using RecordTest = PluginsTest;

TEST_F(RecordTest, EachReportsItsIdentityTypeAndInputCounts) {
  for (const PluginCase& c : kPlugins) {
    SCOPED_TRACE(c.name);
    const host::PluginLibrary* lib = load(c.path);
    ASSERT_NE(lib, nullptr);
    // Code 0 answers a pointer to the info record.
    const auto* info = static_cast<const host::PluginInfoRecord*>(lib->call(0, 0).pointerValue);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->apiMajor, 2u);
    // The identifier is four characters with no terminator, hence the explicit length.
    EXPECT_EQ(std::string(info->uniqueId, 4), c.id);
    // strnlen bounds the read, so a name that fills the whole field without a terminator still
    // compares correctly.
    EXPECT_EQ(std::string(info->name, strnlen(info->name, sizeof info->name)), c.name);
    EXPECT_EQ(info->type, c.type);
    EXPECT_NE(lib->call(13, 0).pointerValue, nullptr);
    EXPECT_EQ(lib->call(10, 10).uintValue, c.inputs);  // minimum inputs
    EXPECT_EQ(lib->call(10, 11).uintValue, c.inputs);  // maximum inputs

    // An instance calls each of its inputs in use, and no slot past them.
    const host::Instance& instance = instantiate(*lib);
    for (std::uint32_t slot = 0; slot < c.inputs; ++slot) {
      EXPECT_EQ(lib->call(16, slot, instance.handle).uintValue, 1u) << "slot " << slot;
    }
    // One past the last input must fail; for a source with no inputs that is slot 0.
    EXPECT_EQ(lib->call(16, c.inputs, instance.handle).uintValue, host::kFail);
  }
}

// ---- Test Params: every parameter type ----

enum ParamIndex : std::uint32_t {
  // Must follow the order of the plug-in's own parameter list; the tests address parameters by
  // these numbers, and a shifted entry would test the wrong parameter.
  kAmount, kFlag, kRename, kShape, kTintRed, kTintGreen, kTintBlue, kGlowHue,
  kGlowSaturation, kGlowBrightness, kGlowAlpha, kCount, kSecret, kCaption, kPicture,
  kSpectrum
};

struct ParamRow {
  const char* name;
  std::uint32_t type;
  float defaultValue;
  const char* defaultText;  // text and file parameters
  // The range code 41 answers; parameters without a range of their own report 0 to 1.
  float min, max;
  const char* group;
  // Option names in order; each element's value is expected to equal its index.
  std::vector<const char*> options;
  std::vector<const char*> extensions;
  std::uint32_t bufferSize;  // elements of a buffer parameter
  std::uint32_t usage;       // 1: the host fills the buffer with a spectrum
  bool visible;
};

// Built once on first use; rows are in parameter index order and the count must equal code 4's
// answer.
const std::vector<ParamRow>& paramRows() {
  static const std::vector<ParamRow> rows = {
      {"Amount", kStandard, 0.25f, nullptr, 0, 1, "Numbers", {}, {}, 0, 0, true},
      {"Flag", kBoolean, 1.0f, nullptr, 0, 1, "", {}, {}, 0, 0, true},
      {"Rename", kEvent, 0.0f, nullptr, 0, 1, "", {}, {}, 0, 0, true},
      {"Shape", kOption, 1.0f, nullptr, 0, 1, "", {"Circle", "Square"}, {}, 0, 0, true},
      {"Tint Red", kRed, 0.8f, nullptr, 0, 1, "Tint", {}, {}, 0, 0, true},
      {"Tint Green", kGreen, 0.6f, nullptr, 0, 1, "Tint", {}, {}, 0, 0, true},
      {"Tint Blue", kBlue, 0.4f, nullptr, 0, 1, "Tint", {}, {}, 0, 0, true},
      {"Glow Hue", kHue, 0.5f, nullptr, 0, 1, "Glow", {}, {}, 0, 0, true},
      {"Glow Saturation", kSaturation, 0.75f, nullptr, 0, 1, "Glow", {}, {}, 0, 0, true},
      {"Glow Brightness", kBrightness, 1.0f, nullptr, 0, 1, "Glow", {}, {}, 0, 0, true},
      {"Glow Alpha", kAlpha, 1.0f, nullptr, 0, 1, "Glow", {}, {}, 0, 0, true},
      {"Count", kInteger, 3.0f, nullptr, 1, 8, "Numbers", {}, {}, 0, 0, true},
      {"Secret", kStandard, 0.0f, nullptr, -1, 1, "", {}, {}, 0, 0, false},
      {"Caption", kText, 0.0f, "hello", 0, 1, "", {}, {}, 0, 0, true},
      {"Picture", kFile, 0.0f, "default.png", 0, 1, "", {}, {"png", "jpg"}, 0, 0, true},
      {"Spectrum", kBuffer, 0.0f, nullptr, 0, 1, "", {}, {}, 16, 1, true},
  };
  return rows;
}

class ParamsPluginTest : public PluginsTest {
 protected:
  void SetUp() override {
    PluginsTest::SetUp();
    // The base SetUp's ASSERT only returns from that function, so its fatal failure is checked
    // here before loading.
    if (HasFatalFailure()) return;
    lib = load(PELLUX_TEST_PARAMS);
    ASSERT_NE(lib, nullptr);
  }

  // Sends the 32 bits unchanged through code 8, so a test can send the integer 1 instead of the
  // bits of 1.0f.
  std::uint32_t setBits(void* handle, std::uint32_t index, std::uint32_t bits) const {
    host::SetParameterRecord record{};
    record.index = index;
    record.value.pointerValue = nullptr;
    record.value.uintValue = bits;
    return lib->callPtr(8, &record, handle).uintValue;
  }

  // Text goes through the same code 8, as a pointer; a null pointer is sent unchanged.
  std::uint32_t setText(void* handle, std::uint32_t index, const char* value) const {
    host::SetParameterRecord record{};
    record.index = index;
    record.value.pointerValue = const_cast<char*>(value);
    return lib->callPtr(8, &record, handle).uintValue;
  }

  std::uint32_t setElement(void* handle, std::uint32_t param, std::uint32_t element,
                           float value) const {
    // Code 37 takes the buffer parameter, the element within it, and the float as its bits.
    host::SetElementRecord record{param, element, {}};
    record.value.pointerValue = nullptr;
    record.value.uintValue = bitsOf(value);
    return lib->callPtr(37, &record, handle).uintValue;
  }

  // The display name the host reads (code 51), "untouched" when nothing was written.
  std::string displayName(void* handle, std::uint32_t index) const {
    // The prefilled word shows whether the plug-in wrote anything. The capacity is one less than
    // the array, so the last byte, zero from initialisation, always remains a terminator.
    char buffer[32] = "untouched";
    host::StringQuery query{index, buffer, sizeof buffer - 1};
    EXPECT_EQ(lib->callPtr(51, &query, handle).uintValue, host::kSuccess) << index;
    return buffer;
  }

  std::uint32_t pendingEvents(void* handle) const {
    // A null array reads only the pending count, and the test below shows it removes nothing.
    host::EventsQuery query{99, nullptr};
    EXPECT_EQ(lib->callPtr(46, &query, handle).uintValue, host::kSuccess);
    return query.count;
  }

  const host::PluginLibrary* lib = nullptr;
};

// Global queries, with no instance: each row must match the library's registry.
TEST_F(ParamsPluginTest, HostListsEveryTypeWithItsDefaultRangeGroupAndChoices) {
  const std::vector<ParamRow>& rows = paramRows();
  ASSERT_EQ(lib->call(4, 0).uintValue, rows.size());
  for (std::uint32_t i = 0; i < rows.size(); ++i) {
    const ParamRow& row = rows[i];
    SCOPED_TRACE(row.name);
    EXPECT_EQ(text(lib->call(5, i)), row.name);
    EXPECT_EQ(lib->call(15, i).uintValue, row.type);
    if (row.defaultText) {
      // A text or file default comes back as a pointer to the text, not as float bits.
      EXPECT_EQ(text(lib->call(6, i)), row.defaultText);  // a pointer, not float bits
    } else {
      EXPECT_EQ(asFloat(lib->call(6, i).uintValue), row.defaultValue);
    }
    // Prefilled with -7 so an unanswered query cannot pass as a real range.
    host::GetRangeRecord range{i, -7.0f, -7.0f};
    ASSERT_EQ(lib->callPtr(41, &range).uintValue, host::kSuccess);
    EXPECT_EQ(range.min, row.min);
    EXPECT_EQ(range.max, row.max);
    char group[32] = {};
    // The group array starts zeroed, so a parameter without a group must leave it empty to match
    // "".
    host::StringQuery groupQuery{i, group, sizeof group - 1};
    ASSERT_EQ(lib->callPtr(50, &groupQuery).uintValue, host::kSuccess);
    EXPECT_STREQ(group, row.group);

    // Code 31 answers the buffer's size for a buffer and the option count otherwise, zero for most
    // rows.
    const std::uint32_t elements = row.type == kBuffer ? row.bufferSize
                                                       : static_cast<std::uint32_t>(row.options.size());
    EXPECT_EQ(lib->call(31, i).uintValue, elements);
    for (std::uint32_t k = 0; k < row.options.size(); ++k) {
      const host::ElementQuery element{i, k};
      EXPECT_EQ(text(lib->callPtr(35, &element)), row.options[k]);
      EXPECT_EQ(asFloat(lib->callPtr(36, &element).uintValue), static_cast<float>(k));
    }

    EXPECT_EQ(lib->call(43, i).uintValue, row.extensions.size());
    // Runs one past the last extension, which must answer no text and read as "(null)".
    for (std::uint32_t k = 0; k <= row.extensions.size(); ++k) {
      const host::ElementQuery extension{i, k};
      const std::string expected = k < row.extensions.size() ? row.extensions[k] : "(null)";
      EXPECT_EQ(text(lib->callPtr(44, &extension)), expected) << "extension " << k;
    }
    EXPECT_EQ(lib->call(32, i).uintValue, row.usage);
    EXPECT_EQ(lib->call(45, i).uintValue, row.visible ? 1u : 0u);
  }
  const std::uint32_t past = static_cast<std::uint32_t>(rows.size());
  // One past the list: code 43 answers zero extensions, code 44 with no query at all answers null,
  // and code 45 answers FAIL rather than 0.
  EXPECT_EQ(lib->call(43, past).uintValue, 0u);
  EXPECT_EQ(lib->callPtr(44, nullptr).pointerValue, nullptr);
  EXPECT_EQ(lib->call(45, past).uintValue, host::kFail);
}

TEST_F(ParamsPluginTest, AnInstanceStartsAtEveryDefault) {
  const host::Instance& instance = instantiate(*lib);
  ASSERT_NE(instance.handle, nullptr);
  const std::vector<ParamRow>& rows = paramRows();
  for (std::uint32_t i = 0; i < rows.size(); ++i) {
    const ParamRow& row = rows[i];
    SCOPED_TRACE(row.name);
    const host::Mixed value = lib->call(9, i, instance.handle);
    if (row.defaultText) {
      EXPECT_EQ(text(value), row.defaultText);
    } else {
      EXPECT_EQ(asFloat(value.uintValue), row.defaultValue);
    }
    // Only Count has a display name from the start; every other query leaves "untouched".
    EXPECT_EQ(displayName(instance.handle, i), i == kCount ? "How Many" : "untouched");
    EXPECT_EQ(lib->call(45, i, instance.handle).uintValue, row.visible ? 1u : 0u);
  }
  EXPECT_EQ(pendingEvents(instance.handle), 0u);
  // Every spectrum element starts at zero, which the plug-in shows as silence.
  EXPECT_EQ(instance.display(kSpectrum), "silent");
}

TEST_F(ParamsPluginTest, ValuesAreKeptAsTheHostSetsThem) {
  host::Instance& instance = instantiate(*lib);
  ASSERT_NE(instance.handle, nullptr);
  struct Case {
    const char* what;
    std::uint32_t index;
    std::uint32_t sentBits;
    float stored;
  };
  // Traced through the plug-in's stored(): the bits 1u make a tiny non-zero float, so the boolean
  // is on; 7 is clamped to 1 because Shape has two elements; 2.6 rounds to 3; 100 is clamped to
  // Count's maximum, 8.
  const Case cases[] = {
      {"a boolean sent as the integer 1", kFlag, 1u, 1.0f},
      {"a boolean switched off", kFlag, bitsOf(0.0f), 0.0f},
      {"an option past the last", kShape, bitsOf(7.0f), 1.0f},
      {"an option below the first", kShape, bitsOf(-3.0f), 0.0f},
      {"an integer between two", kCount, bitsOf(2.6f), 3.0f},
      {"an integer past its range", kCount, bitsOf(100.0f), 8.0f},
      {"a red past one", kTintRed, bitsOf(1.5f), 1.0f},
      {"an alpha below zero", kGlowAlpha, bitsOf(-1.0f), 0.0f},
      {"a hue inside", kGlowHue, bitsOf(0.125f), 0.125f},
      {"a negative value in a range that has them", kSecret, bitsOf(-0.5f), -0.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(setBits(instance.handle, c.index, c.sentBits), host::kSuccess);
    EXPECT_EQ(instance.getFloat(c.index), c.stored);
  }
  // The last Shape case left 0, so its display is element 0's name.
  EXPECT_EQ(instance.display(kShape), "Circle");

  // A value that is no number is refused and changes nothing.
  ASSERT_EQ(instance.setFloat(kAmount, 0.4f), host::kSuccess);
  // NaN is refused before anything is stored, so Amount keeps 0.4.
  EXPECT_EQ(instance.setFloat(kAmount, std::numeric_limits<float>::quiet_NaN()), host::kFail);
  EXPECT_EQ(instance.getFloat(kAmount), 0.4f);

  // Text and paths are copied during the call: the host's buffer is its own again after.
  char caption[] = "abc";
  ASSERT_EQ(setText(instance.handle, kCaption, caption), host::kSuccess);
  // Changing the host's buffer after the call must not reach the stored caption.
  caption[0] = 'X';
  EXPECT_EQ(text(lib->call(9, kCaption, instance.handle)), "abc");
  EXPECT_EQ(instance.display(kCaption), "abc");
  ASSERT_EQ(setText(instance.handle, kPicture, "clips/a.jpg"), host::kSuccess);
  EXPECT_EQ(text(lib->call(9, kPicture, instance.handle)), "clips/a.jpg");
  // A null text is stored as the empty string.
  ASSERT_EQ(setText(instance.handle, kCaption, nullptr), host::kSuccess);
  EXPECT_EQ(text(lib->call(9, kCaption, instance.handle)), "");
}

TEST_F(ParamsPluginTest, FiringRenameRaisesOneEventPerChangedParameter) {
  host::Instance& instance = instantiate(*lib);
  ASSERT_NE(instance.handle, nullptr);
  ASSERT_EQ(instance.setFloat(kRename, 1.0f), host::kSuccess);
  // Rename raises four events: Amount, Flag, Shape and Count.
  EXPECT_EQ(pendingEvents(instance.handle), 4u);
  EXPECT_EQ(pendingEvents(instance.handle), 4u);  // asking the count takes nothing

  host::ParameterEvent events[4];
  // The 0xAB fill makes any entry the plug-in did not write recognisable.
  std::memset(events, 0xAB, sizeof events);
  // Room for three: the first three come back in the order raised, and Count's event stays queued.
  host::EventsQuery query{3, events};  // room for three: the fourth waits
  ASSERT_EQ(lib->callPtr(46, &query, instance.handle).uintValue, host::kSuccess);
  ASSERT_EQ(query.count, 3u);
  const host::ParameterEvent first[] = {{kAmount, kDisplayName}, {kFlag, kVisibility}, {kShape, kElements}};
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(events[i].param, first[i].param) << i;
    EXPECT_EQ(events[i].flags, first[i].flags) << i;
  }
  // Four 0xAB bytes read as one 32-bit word.
  EXPECT_EQ(events[3].param, 0xABABABABu);  // past the room given: not written
  EXPECT_EQ(pendingEvents(instance.handle), 1u);
  query = {4, events};
  // The second read drains the one left, after which none is pending.
  ASSERT_EQ(lib->callPtr(46, &query, instance.handle).uintValue, host::kSuccess);
  ASSERT_EQ(query.count, 1u);
  EXPECT_EQ(events[0].param, kCount);
  EXPECT_EQ(events[0].flags, kValue);
  EXPECT_EQ(pendingEvents(instance.handle), 0u);

  // What the host reads again after those events.
  EXPECT_EQ(displayName(instance.handle, kAmount), "Strength");
  EXPECT_EQ(lib->call(45, kFlag, instance.handle).uintValue, 0u);
  EXPECT_EQ(lib->call(31, kShape, instance.handle).uintValue, 3u);
  const host::ElementQuery star{kShape, 2};
  EXPECT_EQ(text(lib->callPtr(35, &star, instance.handle)), "Star");
  EXPECT_EQ(asFloat(lib->callPtr(36, &star, instance.handle).uintValue), 2.0f);
  EXPECT_EQ(instance.getFloat(kCount), 8.0f);
  // Shape now has three elements, so 2 is kept instead of clamped to 1.
  ASSERT_EQ(instance.setFloat(kShape, 2.0f), host::kSuccess);
  EXPECT_EQ(instance.getFloat(kShape), 2.0f);

  // Holding the button, or pressing it again, changes nothing more.
  for (float press : {1.0f, 0.0f, 1.0f}) {
    ASSERT_EQ(instance.setFloat(kRename, press), host::kSuccess);
  }
  EXPECT_EQ(pendingEvents(instance.handle), 0u);
}

TEST_F(ParamsPluginTest, ChangesBelongToTheInstanceThatMadeThem) {
  host::Instance& renamed = instantiate(*lib);
  // Made after renamed; the deque keeps renamed's reference valid.
  const host::Instance& other = instantiate(*lib);
  ASSERT_NE(renamed.handle, nullptr);
  ASSERT_NE(other.handle, nullptr);
  ASSERT_EQ(renamed.setFloat(kRename, 1.0f), host::kSuccess);

  EXPECT_EQ(pendingEvents(other.handle), 0u);
  EXPECT_EQ(displayName(other.handle, kAmount), "untouched");
  EXPECT_EQ(lib->call(45, kFlag, other.handle).uintValue, 1u);
  EXPECT_EQ(lib->call(31, kShape, other.handle).uintValue, 2u);
  EXPECT_EQ(other.getFloat(kCount), 3.0f);
  // Global queries answer the registry.
  EXPECT_EQ(lib->call(45, kFlag).uintValue, 1u);
  EXPECT_EQ(lib->call(31, kShape).uintValue, 2u);

  // A handle that is gone gets the registry's answers, and no events.
  void* gone = renamed.handle;
  ASSERT_EQ(renamed.deinstantiate(), host::kSuccess);
  EXPECT_EQ(lib->call(45, kFlag, gone).uintValue, 1u);
  host::EventsQuery query{0, nullptr};
  // Event queries on a handle that is gone fail instead of answering zero.
  EXPECT_EQ(lib->callPtr(46, &query, gone).uintValue, host::kFail);
}

TEST_F(ParamsPluginTest, SpectrumElementsReachThePlugin) {
  const host::Instance& instance = instantiate(*lib);
  ASSERT_NE(instance.handle, nullptr);
  ASSERT_EQ(setElement(instance.handle, kSpectrum, 5, 0.9f), host::kSuccess);
  ASSERT_EQ(setElement(instance.handle, kSpectrum, 2, 0.3f), host::kSuccess);
  // 0.9 at element 5 beats 0.3 at element 2.
  EXPECT_EQ(instance.display(kSpectrum), "peak 5");
  ASSERT_EQ(setElement(instance.handle, kSpectrum, 15, 1.5f), host::kSuccess);
  EXPECT_EQ(instance.display(kSpectrum), "peak 15");

  struct Refused {
    const char* what;
    std::uint32_t param, element;
    float value;
  };
  // Sixteen elements make 15 the last valid one, so element 16 must be refused; each case must
  // fail and leave everything as it was.
  const Refused refused[] = {
      {"an element past the last", kSpectrum, 16, 9.0f},
      {"a parameter that is no buffer", kAmount, 0, 9.0f},
      {"a parameter past the list", 99, 0, 9.0f},
      {"a value that is no number", kSpectrum, 3, std::numeric_limits<float>::infinity()},
  };
  for (const Refused& r : refused) {
    EXPECT_EQ(setElement(instance.handle, r.param, r.element, r.value), host::kFail) << r.what;
  }
  EXPECT_EQ(setElement(nullptr, kSpectrum, 3, 9.0f), host::kFail) << "no instance";
  EXPECT_EQ(lib->callPtr(37, nullptr, instance.handle).uintValue, host::kFail);
  // The refused calls changed nothing: the peak and Amount keep their earlier values.
  EXPECT_EQ(instance.display(kSpectrum), "peak 15");
  EXPECT_EQ(instance.getFloat(kAmount), 0.25f);
}

TEST_F(ParamsPluginTest, OutputIsTheTintWithTheGlowAlpha) {
  host::Instance& instance = instantiate(*lib);
  ASSERT_NE(instance.handle, nullptr);
  const host::Texture& input = solid({10, 20, 30, 255});
  const host::Framebuffer& into = target();
  ASSERT_EQ(process(instance, {&input}, into), host::kSuccess);
  // Default tint 0.8, 0.6, 0.4 and glow alpha 1 give 204, 153, 102, 255; the silent spectrum
  // leaves blue as the tint's.
  EXPECT_EQ(pixelsOff(into, {204, 153, 102, 255}, 1), 0);

  ASSERT_EQ(instance.setFloat(kTintRed, 0.0f), host::kSuccess);
  ASSERT_EQ(instance.setFloat(kGlowAlpha, 0.5f), host::kSuccess);
  ASSERT_EQ(process(instance, {&input}, into), host::kSuccess);
  // Alpha 0.5 is 127.5 of 255; the tolerance of 1 admits either rounding.
  EXPECT_EQ(pixelsOff(into, {0, 153, 102, 128}, 1), 0);
}

// ---- Test Thumbnail ----

using ThumbnailTest = PluginsTest;

TEST_F(ThumbnailTest, HostReadsTheSizeThenTheWordsTopRowFirst) {
  const host::PluginLibrary* lib = load(PELLUX_TEST_THUMBNAIL);
  ASSERT_NE(lib, nullptr);
  // A null pixel pointer asks only for the size.
  host::ThumbnailRecord size{0, 0, nullptr};
  ASSERT_EQ(lib->callPtr(42, &size).uintValue, host::kSuccess);
  ASSERT_EQ(size.width, 160u);
  ASSERT_EQ(size.height, 120u);

  // Guard words after the buffer the size asked for.
  const std::size_t count = static_cast<std::size_t>(size.width) * size.height;
  // Four guard words past the size asked for must stay untouched after the fill.
  std::vector<std::uint32_t> words(count + 4, 0xDEADBEEFu);
  host::ThumbnailRecord pixels{0, 0, words.data()};
  ASSERT_EQ(lib->callPtr(42, &pixels).uintValue, host::kSuccess);
  EXPECT_EQ(pixels.width, 160u);
  EXPECT_EQ(pixels.height, 120u);
  // Row-major with row 0 at the top; each word holds red, green, blue and alpha from the most
  // significant byte down.
  const auto at = [&](std::size_t x, std::size_t y) { return words[y * size.width + x]; };
  EXPECT_EQ(at(0, 0), 0xFF0000FFu);      // top left: red
  EXPECT_EQ(at(159, 0), 0x00FF00FFu);    // top right: green
  EXPECT_EQ(at(0, 119), 0x0000FFFFu);    // bottom left: blue
  EXPECT_EQ(at(159, 119), 0xFFFFFFFFu);  // bottom right: white
  for (std::size_t i = count; i < words.size(); ++i) EXPECT_EQ(words[i], 0xDEADBEEFu);

  // Red in the word's most significant byte: on a little-endian machine the bytes of the
  // green pixel lie alpha, blue, green, red.
  const std::uint32_t one = 1;
  // The first byte of the integer 1 is 1 only on a little-endian machine.
  if (*reinterpret_cast<const std::uint8_t*>(&one) == 1) {
    std::uint8_t bytes[4];
    std::memcpy(bytes, &words[159], 4);
    // The green word 0x00FF00FF in memory there is FF, 00, FF, 00.
    EXPECT_EQ((Rgba{bytes[0], bytes[1], bytes[2], bytes[3]}), (Rgba{0xFF, 0x00, 0xFF, 0x00}));
  }
  // No record at all is refused.
  EXPECT_EQ(lib->callPtr(42, nullptr).uintValue, host::kFail);
}

TEST_F(ThumbnailTest, PlugInsWithoutOneAnswerFailureAndNoSize) {
  const host::PluginLibrary* lib = load(PELLUX_TEST_MIXER);
  ASSERT_NE(lib, nullptr);
  // Prefilled, so the zeros below show the plug-in reset them.
  host::ThumbnailRecord size{160, 120, nullptr};
  EXPECT_EQ(lib->callPtr(42, &size).uintValue, host::kFail);
  EXPECT_EQ(size.width, 0u);
  EXPECT_EQ(size.height, 0u);
}

TEST_F(ThumbnailTest, ItsEffectPassesTheInputThrough) {
  const host::PluginLibrary* lib = load(PELLUX_TEST_THUMBNAIL);
  ASSERT_NE(lib, nullptr);
  const host::Instance& instance = instantiate(*lib);
  ASSERT_NE(instance.handle, nullptr);
  // The picture sits in an 80 x 48 allocation; a pass-through that read past 64 x 36 would bring
  // zeros into the output.
  const host::Texture& input = solid({90, 160, 30, 255}, 80, 48);
  const host::Framebuffer& into = target();
  ASSERT_EQ(process(instance, {&input}, into), host::kSuccess);
  EXPECT_EQ(pixelsOff(into, {90, 160, 30, 255}, 1), 0);
}

// ---- Test Mixer ----

using MixerTest = PluginsTest;

TEST_F(MixerTest, BlendsTheTwoInputsInTheOrderGiven) {
  const host::PluginLibrary* lib = load(PELLUX_TEST_MIXER);
  ASSERT_NE(lib, nullptr);
  host::Instance& instance = instantiate(*lib);
  ASSERT_NE(instance.handle, nullptr);
  const Rgba red = {200, 40, 0, 255};
  const Rgba blue = {0, 60, 220, 255};
  // The red picture sits in a larger texture whose unused part is zero: a mixer that reads
  // past the picture darkens the edges.
  const host::Texture& a = solid(red, 80, 48);
  const host::Texture& b = solid(blue);
  struct Case {
    const char* what;
    const host::Texture* first;
    const host::Texture* second;
    float mix;
    Rgba expected;
  };
  // The quarter case worked: 200*0.75 + 0 = 150, 40*0.75 + 60*0.25 = 45, 0 + 220*0.25 = 55. The
  // last case swaps the inputs, so mix 0 then shows blue.
  const Case cases[] = {
      {"mix 0 shows the first", &a, &b, 0.0f, red},
      {"mix 1 shows the second", &a, &b, 1.0f, blue},
      {"a quarter of the second", &a, &b, 0.25f, {150, 45, 55, 255}},
      {"the first is the record's first", &b, &a, 0.0f, blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const host::Framebuffer& into = target();
    // Parameter 0 is the mixer's Mix.
    ASSERT_EQ(instance.setFloat(0, c.mix), host::kSuccess);
    ASSERT_EQ(process(instance, {c.first, c.second}, into), host::kSuccess);
    EXPECT_EQ(pixelsOff(into, c.expected, 2), 0);
  }
}

TEST_F(MixerTest, RefusesAFrameWithoutBothInputsAndDrawsNothing) {
  const host::PluginLibrary* lib = load(PELLUX_TEST_MIXER);
  ASSERT_NE(lib, nullptr);
  const host::Instance& instance = instantiate(*lib);
  ASSERT_NE(instance.handle, nullptr);
  const host::Texture& a = solid({200, 40, 0, 255});
  const host::Framebuffer& into = target();
  // No inputs, one input, and two with either one null: each frame must be refused.
  const std::vector<std::vector<const host::Texture*>> frames = {{}, {&a}, {&a, nullptr},
                                                                 {nullptr, &a}};
  for (const auto& inputs : frames) {
    EXPECT_EQ(process(instance, inputs, into), host::kFail) << inputs.size() << " inputs";
  }
  EXPECT_EQ(lib->callPtr(17, nullptr, instance.handle).uintValue, host::kFail);
  // The whole target still holds the sentinel, so no refused frame drew anything.
  EXPECT_EQ(pixelsOff(into, kSentinel, 0), 0);
}

// ---- Test Source ----

using SourceTest = PluginsTest;

TEST_F(SourceTest, DrawsItsQuadrantsWithNoInputAndIgnoresOneGiven) {
  const host::PluginLibrary* lib = load(PELLUX_TEST_SOURCE);
  ASSERT_NE(lib, nullptr);
  host::Instance& instance = instantiate(*lib);
  ASSERT_NE(instance.handle, nullptr);
  const host::Texture& stray = solid({10, 20, 30, 255});
  struct Case {
    const char* what;
    float brightness;
    std::vector<const host::Texture*> inputs;
    int full;  // the level of a lit channel
  };
  // Half brightness gives 0.5 * 255 = 127.5, read back as 128 within a tolerance of 1.
  const Case cases[] = {
      {"no input", 1.0f, {}, 255},
      {"half brightness", 0.5f, {}, 128},
      {"an input it does not read", 1.0f, {&stray}, 255},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const host::Framebuffer& into = target();
    ASSERT_EQ(instance.setFloat(0, c.brightness), host::kSuccess);
    ASSERT_EQ(process(instance, c.inputs, into), host::kSuccess);
    const std::vector<std::uint8_t> rgba = into.read();  // bottom row first
    const int f = c.full;
    const struct {
      int x, y;
      Rgba colour;
    } spots[] = {{16, 9, {f, 0, 0, 255}},   // bottom left: red
                 {48, 9, {0, f, 0, 255}},   // bottom right: green
                 {16, 27, {0, 0, f, 255}},  // top left: blue
                 {48, 27, {f, f, f, 255}}}; // top right: white
    for (const auto& spot : spots) {
      const Rgba seen = pixel(rgba, spot.x, spot.y);
      for (int ch = 0; ch < 4; ++ch) {
        EXPECT_NEAR(seen[ch], spot.colour[ch], 1) << spot.x << "," << spot.y << " channel " << ch;
      }
    }
  }
}

// ---- the session every tool opens a plug-in with (host/session.h) ----

using SessionTest = PluginsTest;

TEST_F(SessionTest, RefusesABrokenInfoRecordWithOneReasonAndTakesAFullLengthName) {
  for (const BrokenRecord& broken : kBrokenRecords) {
    SCOPED_TRACE(broken.name);
    host::PluginSession session;
    std::string error;
    // Every broken record must fail as a record fault, with an error of the path, a space and the
    // row's reason.
    EXPECT_EQ(session.open(broken.path, nullptr, error), host::OpenFault::Record);
    EXPECT_EQ(error, std::string(broken.path) + " " + broken.reason);
    // The streamed text is the failure message: a refused plug-in that kept plugMain set would be
    // reported as still loaded.
    EXPECT_EQ(session.lib.plugMain, nullptr) << "a refused plug-in stays loaded";
  }
  host::PluginSession session;
  std::string error;
  ASSERT_EQ(session.open(PELLUX_TEST_LONG_NAME, nullptr, error), host::OpenFault::None) << error;
  // A name that fills its whole field must be read in full.
  EXPECT_EQ(session.facts.name, kFullLengthName);
  EXPECT_EQ(session.params.size(), 3u);
  session.close();
}

// Two plug-ins open at once, each with its own log: every line reaches its own tool's log,
// under the name in its info record, including what it says while being closed down.
TEST_F(SessionTest, RoutesEachPluginsLogUnderItsName) {
  // The sink records lines without locking because the plug-ins log only during their calls, all
  // made on this thread.
  std::vector<std::string> lines;  // one thread here: the plug-ins log inside their calls
  const host::PluginLogSink keep = [&lines](const std::string& name, const std::string& text) {
    lines.push_back(name + " | " + text);
  };
  host::PluginSession clock, longName;
  std::string error;
  ASSERT_EQ(clock.open(PELLUX_TEST_CLOCK, keep, error), host::OpenFault::None) << error;
  ASSERT_EQ(longName.open(PELLUX_TEST_LONG_NAME, keep, error), host::OpenFault::None) << error;
  host::Instance& first = instantiate(clock.lib);
  host::Instance& second = instantiate(longName.lib);
  ASSERT_NE(first.handle, nullptr);
  ASSERT_NE(second.handle, nullptr);
  // Each line carries the name from its own plug-in's record, in the order the instances were
  // made.
  EXPECT_EQ(lines, (std::vector<std::string>{"Test Clock | made an instance at 64x36",
                                             "Sixteen Chars Ok | made an instance at 64x36"}));
  first.deinstantiate();
  second.deinstantiate();
  clock.close();
  longName.close();
  // Closed, the routes are free for the next sessions.
  lines.clear();
  ASSERT_EQ(clock.open(PELLUX_TEST_CLOCK, keep, error), host::OpenFault::None) << error;
  instantiate(clock.lib).deinstantiate();
  EXPECT_EQ(lines, std::vector<std::string>{"Test Clock | made an instance at 64x36"});
  clock.close();
}

// The host time reaches the plug-in before each process call, from the frame's own time: the
// red of Test Clock is its fractional part, and a frame without a later time fails.
TEST_F(SessionTest, DriveFrameSendsTheFramesTimeBeforeProcessing) {
  host::PluginSession clock;
  std::string error;
  ASSERT_EQ(clock.open(PELLUX_TEST_CLOCK, nullptr, error), host::OpenFault::None) << error;
  EXPECT_TRUE(clock.facts.takesTime);
  host::Instance& instance = instantiate(clock.lib);
  const host::Framebuffer& into = target();
  host::Frame frame;
  for (const double seconds : {0.25, 1.5, 2.75}) {
    frame.seconds = seconds;
    EXPECT_EQ(host::driveFrame(instance, clock.facts, frame, into).processed, host::kSuccess);
    // Red is the fractional part scaled to 255: 0.25 gives lround(63.75) = 64, 1.5 gives 128, 2.75
    // gives 191.
    const int red = static_cast<int>(std::lround((seconds - std::floor(seconds)) * 255.0));
    EXPECT_EQ(pixelsOff(into, {red, 128, 64, 255}, 1), 0) << seconds << " s";
  }
  // The frame keeps 2.75 seconds, so this call has no later time and must fail.
  EXPECT_EQ(host::driveFrame(instance, clock.facts, frame, into).processed, host::kFail)
      << "the same time twice";
  // Four frames were driven, the refused one included.
  EXPECT_EQ(instance.framesDriven, 4);
  instance.deinstantiate();
  clock.close();
}

// Values go before the process call and a refused one stops the frame; buffer elements
// reach the plug-in (the loudest shows in the blue of Test Params).
TEST_F(SessionTest, DriveFrameSendsValuesAndElementsAndStopsAtARefusal) {
  const host::PluginLibrary* lib = load(PELLUX_TEST_PARAMS);
  ASSERT_NE(lib, nullptr);
  const host::PluginFacts facts = host::readPluginFacts(*lib);
  host::Instance& instance = instantiate(*lib);
  const host::Texture& input = solid({10, 20, 30, 255});
  const host::Framebuffer& into = target();
  host::Frame frame;
  frame.inputs = {&input};
  host::FrameValue red;
  red.index = kTintRed;
  red.value = 0.0f;
  host::FrameValue refused;
  refused.index = kAmount;
  refused.value = std::numeric_limits<float>::quiet_NaN();
  frame.values = {red, refused};
  const host::FrameOutcome stopped = host::driveFrame(instance, facts, frame, into);
  // refusedValue is the position in frame.values, 1 for the NaN, not the parameter's index, which
  // for Amount is 0.
  EXPECT_EQ(stopped.refusedValue, 1);
  EXPECT_EQ(stopped.processed, host::kFail);
  // The refusal stopped the frame before its process call, so the sentinel is untouched.
  EXPECT_EQ(pixelsOff(into, kSentinel, 0), 0) << "a frame with a refused value was drawn";

  frame.values = {red};
  host::FrameElements spectrum;
  spectrum.index = kSpectrum;
  spectrum.values.assign(16, 0.0f);
  spectrum.values[5] = 1.0f;
  frame.elements = {spectrum};
  const host::FrameOutcome drawn = host::driveFrame(instance, facts, frame, into);
  EXPECT_EQ(drawn.refusedValue, -1);
  EXPECT_TRUE(drawn.refusedElements.empty());
  EXPECT_EQ(drawn.processed, host::kSuccess);
  const Rgba seen = pixel(into.read(), 3, 3);
  EXPECT_EQ(seen[0], 0) << "the tint's red was not sent";
  // Element 5 is the loudest, so blue is (5 + 0.5) / 16 * 255, about 88; the red tint was sent as
  // 0.
  EXPECT_NEAR(seen[2], 5.5 / 16 * 255, 1) << "the spectrum did not reach the plug-in";
}

// Code 7 answering FAIL (the pointer value 0xFFFFFFFF) is a failure, not a text to read.
TEST_F(SessionTest, ADisplayTextOfFailReadsAsNone) {
  host::PluginSession session;
  std::string error;
  ASSERT_EQ(session.open(PELLUX_TEST_CLOCK_NO_DISPLAY, nullptr, error), host::OpenFault::None)
      << error;
  host::Instance& instance = instantiate(session.lib);
  // A display call that answers FAIL must read as the empty string, not as text at that address.
  EXPECT_EQ(instance.display(0), "");
  instance.deinstantiate();
  session.close();
}

// ---- Test Crash ----

// Run in a child process: the crash must be real for the hosts' crash handling to be tested.
// Linux only: under Wine the crashed child did not come back within the suite's timeout,
// so the Windows build loads the plug-in and reads its record (above) but never runs its
// process call.
#if !defined(_WIN32)
using CrashPluginDeathTest = PluginsTest;

TEST_F(CrashPluginDeathTest, ItsFirstProcessCallTakesTheProcessDown) {
  // The threadsafe style runs the death test's child as a fresh run of the test binary, which sets
  // up its own context and loads the plug-in again.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const host::PluginLibrary* lib = load(PELLUX_TEST_CRASH);
  ASSERT_NE(lib, nullptr);
  const host::Instance& instance = instantiate(*lib);
  ASSERT_NE(instance.handle, nullptr);
  const host::Texture& input = solid({10, 20, 30, 255});
  const host::Framebuffer& into = target();
  // An empty pattern accepts any output; only the child's abnormal end is checked.
  EXPECT_DEATH(process(instance, {&input}, into), "");
}
#endif

}  // namespace
