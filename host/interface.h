#pragma once
// The FFGL 2.1 interface as a host reads it: function codes, parameter types and the
// records that cross plugMain. The host library, the tools and the end-to-end tests take
// every code and record from here. The plug-in keeps its own definitions in ffgl/ on
// purpose and this file never includes them: two independent readings of the interface
// catch each other's mistakes.

#include <cstddef>
#include <cstdint>

namespace host {

union Mixed {
  std::uint32_t uintValue;
  void* pointerValue;
};
using PlugMainFn = Mixed (*)(std::uint32_t code, Mixed input, void* instance);
using LogCallbackFn = void (*)(const char* message);
using SetLogCallbackFn = void (*)(LogCallbackFn callback);

constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kFail = 0xFFFFFFFF;

// Function codes: the first argument of plugMain.
namespace code {
constexpr std::uint32_t kGetInfo = 0;
constexpr std::uint32_t kInitialiseOld = 1;  // before 2.0; a 2.x plug-in refuses it
constexpr std::uint32_t kDeinitialise = 2;
constexpr std::uint32_t kProcessFrameCpu = 3;  // before 2.0; refused
constexpr std::uint32_t kGetNumParameters = 4;
constexpr std::uint32_t kGetParameterName = 5;
constexpr std::uint32_t kGetParameterDefault = 6;
constexpr std::uint32_t kGetParameterDisplay = 7;
constexpr std::uint32_t kSetParameter = 8;
constexpr std::uint32_t kGetParameter = 9;
constexpr std::uint32_t kGetPluginCaps = 10;
constexpr std::uint32_t kGetExtendedInfo = 13;
constexpr std::uint32_t kGetParameterType = 15;
constexpr std::uint32_t kGetInputStatus = 16;
constexpr std::uint32_t kProcessOpenGl = 17;
constexpr std::uint32_t kInstantiateGl = 18;
constexpr std::uint32_t kDeinstantiateGl = 19;
constexpr std::uint32_t kSetTime = 20;
constexpr std::uint32_t kConnect = 21;
constexpr std::uint32_t kDisconnect = 22;
constexpr std::uint32_t kResize = 23;
constexpr std::uint32_t kGetNumParameterElements = 31;
constexpr std::uint32_t kGetParameterUsage = 32;
constexpr std::uint32_t kGetPluginShortName = 33;
constexpr std::uint32_t kInitialise = 34;
constexpr std::uint32_t kGetParameterElementName = 35;
constexpr std::uint32_t kGetParameterElementValue = 36;
constexpr std::uint32_t kSetParameterElementValue = 37;
constexpr std::uint32_t kSetBeatInfo = 38;
constexpr std::uint32_t kSetHostInfo = 39;
constexpr std::uint32_t kSetSampleRate = 40;
constexpr std::uint32_t kGetRange = 41;
constexpr std::uint32_t kGetThumbnail = 42;
constexpr std::uint32_t kGetNumFileParameterExtensions = 43;
constexpr std::uint32_t kGetFileParameterExtension = 44;
constexpr std::uint32_t kGetParameterVisibility = 45;
constexpr std::uint32_t kGetParameterEvents = 46;
constexpr std::uint32_t kGetNumElementSeparators = 47;
constexpr std::uint32_t kGetSeparatorElementIndex = 48;
constexpr std::uint32_t kEnablePluginCap = 49;
constexpr std::uint32_t kGetParameterGroup = 50;
constexpr std::uint32_t kGetParameterDisplayName = 51;
}  // namespace code

// Capabilities asked with code 10.
namespace capability {
constexpr std::uint32_t kSetTime = 5;
constexpr std::uint32_t kMinimumInputFrames = 10;
constexpr std::uint32_t kMaximumInputFrames = 11;
constexpr std::uint32_t kTopLeftTextureOrientation = 16;
}  // namespace capability

// Parameter types, as code 15 answers.
namespace paramtype {
constexpr std::uint32_t kBoolean = 0;
constexpr std::uint32_t kEvent = 1;
constexpr std::uint32_t kRed = 2;
constexpr std::uint32_t kGreen = 3;
constexpr std::uint32_t kBlue = 4;
constexpr std::uint32_t kXPosition = 5;
constexpr std::uint32_t kYPosition = 6;
constexpr std::uint32_t kStandard = 10;
constexpr std::uint32_t kOption = 11;
constexpr std::uint32_t kBuffer = 12;
constexpr std::uint32_t kInteger = 13;
constexpr std::uint32_t kFile = 14;
constexpr std::uint32_t kText = 100;
constexpr std::uint32_t kHue = 200;
constexpr std::uint32_t kSaturation = 201;
constexpr std::uint32_t kBrightness = 202;
constexpr std::uint32_t kAlpha = 203;
}  // namespace paramtype

// Plug-in types in the info record.
constexpr std::uint32_t kEffectPlugin = 0;
constexpr std::uint32_t kSourcePlugin = 1;
constexpr std::uint32_t kMixerPlugin = 2;

// Parameter usage, as code 32 answers.
constexpr std::uint32_t kUsageStandard = 0;
constexpr std::uint32_t kUsageFft = 1;

// Visibility, as code 45 answers.
constexpr std::uint32_t kVisible = 1;
constexpr std::uint32_t kHidden = 0;

// Bits of one parameter event (code 46): what the plug-in changed on its own.
namespace eventflag {
constexpr std::uint64_t kVisibility = 0x01;
constexpr std::uint64_t kDisplayName = 0x02;
constexpr std::uint64_t kValue = 0x04;
constexpr std::uint64_t kOptionElements = 0x08;
}  // namespace eventflag

struct Viewport {
  std::uint32_t x, y, width, height;
};
struct TextureRecord {
  std::uint32_t width, height, hardwareWidth, hardwareHeight, handle;
};
struct ProcessRecord {
  std::uint32_t numInputTextures;
  TextureRecord** inputTextures;
  std::uint32_t hostFbo;
};
struct SetParameterRecord {
  std::uint32_t index;
  Mixed value;
};
struct BeatRecord {
  float bpm, barPhase;
};
struct GetRangeRecord {
  std::uint32_t index;
  float min, max;
};
// Codes 35, 36 and 44 (file extension: element is the extension's index).
struct ElementQuery {
  std::uint32_t param, element;
};
// Code 37: one element of a buffer parameter, float bits in the value.
struct SetElementRecord {
  std::uint32_t param, element;
  Mixed value;
};
// Code 42: asked first with a null buffer for the size, then with width*height
// 32-bit words, each red in the top byte down to alpha in the lowest.
struct ThumbnailRecord {
  std::uint32_t width, height;
  std::uint32_t* pixels;
};
// Code 46: with a null buffer the plug-in writes how many events wait; with a
// buffer, count is its capacity in and the number written out.
struct ParameterEvent {
  std::uint32_t param;
  std::uint64_t flags;
};
struct EventsQuery {
  std::uint32_t count;
  ParameterEvent* events;
};
struct StringQuery {
  std::uint32_t index;
  char* address;
  std::uint32_t maxToWrite;
};
struct PluginInfoRecord {
  std::uint32_t apiMajor, apiMinor;
  char uniqueId[4];
  char name[16];
  std::uint32_t type;
};
struct ExtendedInfoRecord {
  std::uint32_t major, minor;
  const char* description;
  const char* about;
  std::uint32_t extendedDataSize;
  void* extendedData;
};

static_assert(sizeof(SetElementRecord) == 16 && offsetof(SetElementRecord, value) == 8);
static_assert(sizeof(ThumbnailRecord) == 16 && offsetof(ThumbnailRecord, pixels) == 8);
static_assert(sizeof(ParameterEvent) == 16 && offsetof(ParameterEvent, flags) == 8);
static_assert(sizeof(EventsQuery) == 16 && offsetof(EventsQuery, events) == 8);

}  // namespace host
