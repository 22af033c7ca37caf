#pragma once
// The FreeFrame GL 2.1 binary interface as the plug-in side sees it: the mixed union,
// the records that cross plugMain, function codes and constants. Layouts are those of a
// 64-bit build; the static_asserts below pin them.

#include <cstddef>
#include <cstdint>

using FFUInt32 = std::uint32_t;
using FFResult = std::uint32_t;

// Eight bytes: an unsigned 32-bit value in the low half, or a pointer.
union FFMixed {
  FFUInt32 UIntValue;
  void* PointerValue;
};

using FFInstanceID = void*;

constexpr FFResult FF_SUCCESS = 0;
constexpr FFResult FF_FAIL = 0xFFFFFFFF;
constexpr FFUInt32 FF_TRUE = 1;
constexpr FFUInt32 FF_FALSE = 0;

// Function codes.
enum : FFUInt32 {
  FF_GET_INFO = 0,
  FF_INITIALISE_OLD = 1,  // pre-2.0; must be refused
  FF_DEINITIALISE = 2,
  FF_GET_NUM_PARAMETERS = 4,
  FF_GET_PARAMETER_NAME = 5,
  FF_GET_PARAMETER_DEFAULT = 6,
  FF_GET_PARAMETER_DISPLAY = 7,
  FF_SET_PARAMETER = 8,
  FF_GET_PARAMETER = 9,
  FF_GET_PLUGIN_CAPS = 10,
  FF_GET_EXTENDED_INFO = 13,
  FF_GET_PARAMETER_TYPE = 15,
  FF_GET_INPUT_STATUS = 16,
  FF_PROCESS_OPENGL = 17,
  FF_INSTANTIATE_GL = 18,
  FF_DEINSTANTIATE_GL = 19,
  FF_SET_TIME = 20,
  FF_CONNECT = 21,
  FF_DISCONNECT = 22,
  FF_RESIZE = 23,
  FF_GET_NUM_PARAMETER_ELEMENTS = 31,
  FF_GET_PARAMETER_USAGE = 32,
  FF_GET_PLUGIN_SHORT_NAME = 33,
  FF_INITIALISE_V2 = 34,
  FF_GET_PARAMETER_ELEMENT_NAME = 35,
  FF_GET_PARAMETER_ELEMENT_VALUE = 36,
  FF_SET_PARAMETER_ELEMENT_VALUE = 37,
  FF_SET_BEATINFO = 38,
  FF_SET_HOSTINFO = 39,
  FF_SET_SAMPLERATE = 40,
  FF_GET_RANGE = 41,
  FF_GET_THUMBNAIL = 42,
  FF_GET_NUM_FILE_PARAMETER_EXTENSIONS = 43,
  FF_GET_FILE_PARAMETER_EXTENSION = 44,
  FF_GET_PARAMETER_VISIBILITY = 45,
  FF_GET_PARAMETER_EVENTS = 46,
  FF_GET_NUM_ELEMENT_SEPARATORS = 47,
  FF_GET_SEPARATOR_ELEMENT_INDEX = 48,
  FF_ENABLE_PLUGIN_CAP = 49,
  FF_GET_PARAM_GROUP = 50,
  FF_GET_PARAM_DISPLAY_NAME = 51,
};

// Capabilities (code 10).
enum : FFUInt32 {
  FF_CAP_SET_TIME = 5,
  FF_CAP_MINIMUM_INPUT_FRAMES = 10,
  FF_CAP_MAXIMUM_INPUT_FRAMES = 11,
  FF_CAP_TOP_LEFT_TEXTURE_ORIENTATION = 16,
};

// Parameter types (code 15). Red, green and blue in a row make one colour; so do hue,
// saturation, brightness and alpha. An older host lineage gave 11 the meaning "alpha"; every
// FFGL 2 host reads 11 as an option list and 203 as alpha, which is what we report.
enum : FFUInt32 {
  FF_TYPE_BOOLEAN = 0,
  FF_TYPE_EVENT = 1,
  FF_TYPE_RED = 2,
  FF_TYPE_GREEN = 3,
  FF_TYPE_BLUE = 4,
  FF_TYPE_STANDARD = 10,
  FF_TYPE_OPTION = 11,
  FF_TYPE_BUFFER = 12,   // values arrive one element at a time (code 37)
  FF_TYPE_INTEGER = 13,  // a whole number in a float, range from code 41
  FF_TYPE_FILE = 14,     // a path, handed over like text
  FF_TYPE_TEXT = 100,
  FF_TYPE_HUE = 200,
  FF_TYPE_SATURATION = 201,
  FF_TYPE_BRIGHTNESS = 202,
  FF_TYPE_ALPHA = 203,
};

// Parameter usage (code 32).
enum : FFUInt32 {
  FF_USAGE_STANDARD = 0,
  FF_USAGE_FFT = 1,  // a buffer the host fills with a magnitude spectrum
};

// Plug-in types (plug-in info record).
enum : FFUInt32 {
  FF_EFFECT = 0,
  FF_SOURCE = 1,
  FF_MIXER = 2,
};

// Parameter event flags (code 46), OR-ed per parameter.
enum : std::uint64_t {
  FF_EVENT_FLAG_VISIBILITY = 0x01,
  FF_EVENT_FLAG_DISPLAY_NAME = 0x02,
  FF_EVENT_FLAG_VALUE = 0x04,
  FF_EVENT_FLAG_ELEMENTS = 0x08,
};

struct PluginInfoStruct {
  FFUInt32 APIMajorVersion;
  FFUInt32 APIMinorVersion;
  char PluginUniqueID[4];  // not NUL-terminated
  char PluginName[16];     // not NUL-terminated when all 16 bytes are used
  FFUInt32 PluginType;
};

struct PluginExtendedInfoStruct {
  FFUInt32 PluginMajorVersion;
  FFUInt32 PluginMinorVersion;
  const char* Description;
  const char* About;
  FFUInt32 FreeFrameExtendedDataSize;
  void* FreeFrameExtendedDataBlock;
};

struct SetParameterStruct {
  FFUInt32 ParameterNumber;
  FFMixed NewParameterValue;  // float bits, or a text pointer for text and file types
};

struct FFGLViewportStruct {
  FFUInt32 x, y, width, height;
};

struct FFGLTextureStruct {
  FFUInt32 Width, Height;                  // the picture
  FFUInt32 HardwareWidth, HardwareHeight;  // the allocated texture
  FFUInt32 Handle;                         // GL texture name
};

struct ProcessOpenGLStruct {
  FFUInt32 numInputTextures;
  FFGLTextureStruct** inputTextures;  // array of pointers; entries may be null
  FFUInt32 HostFBO;
};

struct SetBeatinfoStruct {
  float bpm;
  float barPhase;
};

struct SetHostinfoStruct {
  const char* name;
  const char* version;
};

struct GetParameterElementNameStruct {
  FFUInt32 ParameterNumber;
  FFUInt32 ElementNumber;
};
using GetParameterElementValueStruct = GetParameterElementNameStruct;

struct SetParameterElementValueStruct {
  FFUInt32 ParameterNumber;
  FFUInt32 ElementNumber;
  FFMixed NewParameterValue;  // float bits in the low half
};

// Whether hosts expect extensions with a leading dot is not known; ours are registered
// without one ("png"), the form a host can compare after dropping a dot of its own.
struct GetFileParameterExtensionStruct {
  FFUInt32 ParameterNumber;
  FFUInt32 ExtensionNumber;
};

struct RangeStruct {
  float min, max;
};

struct GetRangeStruct {
  FFUInt32 parameterNumber;
  RangeStruct range;
};

// Pixels from the top-left, row by row; each one native 32-bit word with red in the most
// significant byte and alpha in the least. The buffer is null when the host asks the size.
struct GetThumbnailStruct {
  FFUInt32 width, height;
  FFUInt32* rgbaPixelBuffer;
};

struct ParamEventStruct {
  FFUInt32 ParameterNumber;
  std::uint64_t eventFlags;
};

struct GetParamEventsStruct {
  FFUInt32 numEvents;
  ParamEventStruct* events;
};

struct StringBufferStruct {
  char* address;
  FFUInt32 maxToWrite;  // excludes the terminator
};

struct GetStringStruct {
  FFUInt32 parameterNumber;
  StringBufferStruct stringBuffer;
};

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
static_assert(sizeof(FFMixed) == 8, "mixed union is 8 bytes");
static_assert(sizeof(PluginInfoStruct) == 32, "plug-in info is 32 bytes");
static_assert(offsetof(PluginInfoStruct, PluginType) == 28, "plug-in type at 28");
static_assert(sizeof(PluginExtendedInfoStruct) == 40, "extended info is 40 bytes");
static_assert(offsetof(PluginExtendedInfoStruct, FreeFrameExtendedDataBlock) == 32, "");
static_assert(sizeof(SetParameterStruct) == 16, "set-parameter record is 16 bytes");
static_assert(sizeof(FFGLTextureStruct) == 20, "texture record is 20 bytes");
static_assert(sizeof(ProcessOpenGLStruct) == 24, "process record is 24 bytes");
static_assert(offsetof(ProcessOpenGLStruct, HostFBO) == 16, "host framebuffer at 16");
static_assert(sizeof(GetRangeStruct) == 12, "get-range record is 12 bytes");
static_assert(sizeof(GetStringStruct) == 24, "string query is 24 bytes");
static_assert(sizeof(GetParamEventsStruct) == 16, "events query is 16 bytes");
static_assert(sizeof(ParamEventStruct) == 16, "one event is 16 bytes");
static_assert(offsetof(ParamEventStruct, eventFlags) == 8, "event flags at 8");
static_assert(sizeof(SetParameterElementValueStruct) == 16, "set element record is 16 bytes");
static_assert(offsetof(SetParameterElementValueStruct, NewParameterValue) == 8, "value at 8");
static_assert(sizeof(GetFileParameterExtensionStruct) == 8, "extension query is 8 bytes");
static_assert(sizeof(GetThumbnailStruct) == 16, "thumbnail record is 16 bytes");
static_assert(offsetof(GetThumbnailStruct, rgbaPixelBuffer) == 8, "pixel buffer at 8");
#endif
