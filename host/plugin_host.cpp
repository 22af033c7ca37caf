// Talking to the plug-in: the calls a host makes through plugMain, with the records of
// the interface filled as a host fills them. No GL here.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/library_platform.h"

namespace host {

namespace {

// Wraps a 32-bit number in a Mixed for the codes that take an integer argument.
Mixed uintInput(std::uint32_t value) {
  Mixed m;
  m.pointerValue = nullptr;  // the upper half is zero, though a plug-in must not read it
  m.uintValue = value;
  return m;
}

// Copies the bits without converting the value, so 1.0f becomes 0x3F800000, and bitsFloat turns it
// back; memcpy avoids type-punning through a pointer cast.
std::uint32_t floatBits(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float bitsFloat(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The text a pointer answer names; empty for a failure.
std::string textOf(Mixed answer) {
  // answeredPointer turns a null answer and a FAIL answer into null, so both give an empty string
  // and nothing is read at 0xFFFFFFFF.
  const void* text = answeredPointer(answer);
  return text ? std::string(static_cast<const char*>(text)) : std::string();
}

// Per thread, so that a crash in one thread names that thread's call; static TLS of the
// program itself, which a signal handler may read.
thread_local volatile std::uint32_t tCallInFlight = kNoCallInFlight;

// Marks the call under way for the length of one plugMain call.
Mixed tracked(PlugMainFn plugMain, std::uint32_t code, Mixed input, void* instance) {
  // Saves the value it replaces and restores it afterwards, so calls nested inside one another
  // unwind to the outer code rather than to kNoCallInFlight.
  const std::uint32_t outer = tCallInFlight;
  tCallInFlight = code;
  const Mixed result = plugMain(code, input, instance);
  tCallInFlight = outer;
  return result;
}

// An option parameter's names and values, of the library (null instance) or an instance.
void readOptionsOf(const PluginLibrary& lib, void* instance, ParamInfo& p) {
  // Clears first, so reading the options again replaces the lists instead of appending to them.
  p.options.clear();
  p.optionValues.clear();
  // A FAIL count stops the loop before its first pass, so no options are listed.
  const std::uint32_t elements = lib.call(code::kGetNumParameterElements, p.index, instance).uintValue;
  for (std::uint32_t e = 0; elements != kFail && e < elements; ++e) {
    const ElementQuery element{p.index, e};
    p.options.push_back(textOf(lib.callPtr(code::kGetParameterElementName, &element, instance)));
    // Without a value (FAIL), an option stands for its place in the list.
    const std::uint32_t value = lib.callPtr(code::kGetParameterElementValue, &element, instance).uintValue;
    // Without a value, the third option (e = 2) stands for 2.0; otherwise the answer's bits are
    // read as a float.
    p.optionValues.push_back(value == kFail ? static_cast<float>(e) : bitsFloat(value));
  }
}

// Thumbnails beyond this side are refused rather than allocated on a plug-in's word.
constexpr std::uint32_t kMaxThumbnailSide = 4096;

}  // namespace

// Gives the code of the plugMain call under way on the calling thread, or kNoCallInFlight between
// calls.
std::uint32_t callInFlight() { return tCallInFlight; }

const void* answeredPointer(Mixed answer) {
  // Compares only the low 32 bits with FAIL, so on 64-bit a pointer whose low half is 0xFFFFFFFF
  // counts as a refusal, as null does.
  const auto bits = reinterpret_cast<std::uintptr_t>(answer.pointerValue);
  return bits == 0 || static_cast<std::uint32_t>(bits) == kFail ? nullptr : answer.pointerValue;
}

// Parameters of these two types pass strings by pointer, where other types pass float bits.
bool isTextType(std::uint32_t type) { return type == paramtype::kText || type == paramtype::kFile; }

PluginFacts readPluginFacts(const PluginLibrary& lib) {
  PluginFacts facts;
  // Code 0 answers with a pointer to the info record. If it fails, the facts keep their defaults,
  // but the capability questions below still run.
  const auto* info = static_cast<const PluginInfoRecord*>(answeredPointer(lib.call(code::kGetInfo, 0)));
  if (info) {
    // The id and name fields need not end in a nul; strnlen stops at the array's size, so a full
    // four-character id is kept whole.
    facts.identifier = std::string(info->uniqueId, strnlen(info->uniqueId, sizeof info->uniqueId));
    facts.name = std::string(info->name, strnlen(info->name, sizeof info->name));
    facts.type = info->type;
    facts.apiMajor = info->apiMajor;
    facts.apiMinor = info->apiMinor;
  }
  // Only a plain "no" keeps the time away: plug-ins that do not answer get it.
  facts.takesTime = lib.call(code::kGetPluginCaps, capability::kSetTime).uintValue != 0;
  // Without an answer, what the type implies: a mixer blends two, a source draws alone.
  const std::uint32_t implied = facts.type == kMixerPlugin ? 2 : facts.type == kSourcePlugin ? 0 : 1;
  // A FAIL answer falls back to the count the type implies: an effect that fails both questions
  // takes 1 to 1.
  const auto count = [&](std::uint32_t capability) {
    const std::uint32_t answer = lib.call(code::kGetPluginCaps, capability).uintValue;
    return answer == kFail ? implied : answer;
  };
  facts.minimumInputs = count(capability::kMinimumInputFrames);
  // The maximum never ends up below the minimum.
  facts.maximumInputs = std::max(facts.minimumInputs, count(capability::kMaximumInputFrames));
  // Plug-ins that answer unknown capabilities with 0 still take what their type says.
  if (facts.type == kMixerPlugin) facts.minimumInputs = std::max(facts.minimumInputs, implied);
  // A mixer answering 0 and 0 ends with 2 to 2; an effect answering 0 and 0 ends with 0 to 1; a
  // source keeps what it answered.
  if (facts.type != kSourcePlugin) facts.maximumInputs = std::max(facts.maximumInputs, implied);
  return facts;
}

// An unknown type still gets a name that carries its number, such as "plug-in of type 7".
std::string pluginTypeName(std::uint32_t type) {
  switch (type) {
    case kEffectPlugin: return "effect";
    case kMixerPlugin: return "mixer";
    case kSourcePlugin: return "source";
    default: return "plug-in of type " + std::to_string(type);
  }
}

// Code 42 with a null buffer: the size of the thumbnail the plug-in announces, 0 x 0 for none.
ThumbnailRecord announcedThumbnail(const PluginLibrary& lib) {
  // With a null pixel pointer the call asks only for the size, which the plug-in writes into the
  // record.
  ThumbnailRecord size{0, 0, nullptr};
  // Any answer other than success counts as no thumbnail, whatever the record now holds.
  if (lib.callPtr(code::kGetThumbnail, &size).uintValue != kSuccess) return {0, 0, nullptr};
  return size;
}

bool hasThumbnail(const PluginLibrary& lib) {
  const ThumbnailRecord size = announcedThumbnail(lib);
  return size.width != 0 && size.height != 0;
}

// Asks twice, first for the size and then with a buffer of exactly that many words. It fails with
// a message when there is no thumbnail, when it is too large, when the second call fails, or when
// the size changed between the two calls.
bool readThumbnail(const PluginLibrary& lib, Image& out, std::string& error) {
  const ThumbnailRecord size = announcedThumbnail(lib);
  if (size.width == 0 || size.height == 0) {
    error = "the plug-in has no thumbnail";
    return false;
  }
  if (size.width > kMaxThumbnailSide || size.height > kMaxThumbnailSide) {
    error = "the plug-in gives a thumbnail of " + std::to_string(size.width) + "x" +
            std::to_string(size.height) + ", larger than " + std::to_string(kMaxThumbnailSide) +
            " on a side";
    return false;
  }
  // The product is taken in size_t; with the side limit it is at most 4096*4096 = 16,777,216
  // words.
  std::vector<std::uint32_t> words(static_cast<std::size_t>(size.width) * size.height);
  ThumbnailRecord pixels{size.width, size.height, words.data()};
  if (lib.callPtr(code::kGetThumbnail, &pixels).uintValue != kSuccess ||
      pixels.width != size.width || pixels.height != size.height) {
    error = "the plug-in did not hand out the thumbnail it announced";
    return false;
  }
  out.width = static_cast<int>(size.width);
  out.height = static_cast<int>(size.height);
  out.rgba.resize(words.size() * 4);
  for (std::size_t i = 0; i < words.size(); ++i) {
    for (int c = 0; c < 4; ++c) {
      // Shifts by 24 for red down to 0 for alpha, so the word 0xFF8000C0 gives the bytes FF 80 00
      // C0 in RGBA order.
      out.rgba[i * 4 + c] = static_cast<std::uint8_t>(words[i] >> (24 - 8 * c));
    }
  }
  return true;
}

// Unloads any earlier module first, so one library holds at most one module. On failure, module is
// null and the error names the path and the reason.
bool PluginLibrary::load(const std::string& path, std::string& error) {
  unload();
  std::string reason;
  module = openModule(path, reason);
  if (!module) {
    error = "cannot load " + path + ": " + reason;
    return false;
  }
  plugMain = reinterpret_cast<PlugMainFn>(moduleSymbol(module, "plugMain"));
  // SetLogCallback is optional: it stays null when not exported, and its absence does not fail the
  // load.
  setLogCallback = reinterpret_cast<SetLogCallbackFn>(moduleSymbol(module, "SetLogCallback"));
  if (!plugMain) {
    error = path + " exports no plugMain";
    // A module without plugMain is closed again, so a failed load leaves nothing open.
    unload();
    return false;
  }
  return true;
}

// When nothing is loaded it skips the platform call; all three pointers are cleared either way.
void PluginLibrary::unload() {
  if (module) closeModule(module);
  module = nullptr;
  plugMain = nullptr;
  setLogCallback = nullptr;
}

// plugMain is called without a check, so a module must be loaded first.
Mixed PluginLibrary::call(std::uint32_t code, std::uint32_t value, void* instance) const {
  return tracked(plugMain, code, uintInput(value), instance);
}

// Passes a record's address; const is cast away because Mixed holds a plain pointer, and the
// plug-in writes into records such as GetRangeRecord.
Mixed PluginLibrary::callPtr(std::uint32_t code, const void* pointer, void* instance) const {
  Mixed m;
  m.pointerValue = const_cast<void*>(pointer);
  return tracked(plugMain, code, m, instance);
}

// Asks the library, with no instance, for each parameter's description and defaults.
std::vector<ParamInfo> listParameters(const PluginLibrary& lib) {
  std::vector<ParamInfo> params;
  std::uint32_t count = lib.call(code::kGetNumParameters, 0).uintValue;
  if (count == kFail) count = 0;  // a failure, not four billion parameters
  for (std::uint32_t i = 0; i < count; ++i) {
    ParamInfo p;
    p.index = i;
    p.name = textOf(lib.call(code::kGetParameterName, i));
    p.type = lib.call(code::kGetParameterType, i).uintValue;
    // For text and file types the default comes back as a pointer to a string; for the others it
    // comes back as float bits.
    const Mixed defaultValue = lib.call(code::kGetParameterDefault, i);
    if (isTextType(p.type)) {
      p.textDefault = textOf(defaultValue);
    } else {
      p.defaultValue = bitsFloat(defaultValue.uintValue);
    }
    p.usage = lib.call(code::kGetParameterUsage, i).uintValue;
    if (p.usage == kFail) p.usage = kUsageStandard;
    // Only an explicit kHidden hides a parameter; FAIL or any other answer counts as visible.
    p.visible = lib.call(code::kGetParameterVisibility, i).uintValue != kHidden;

    GetRangeRecord range{i, 0.0f, 1.0f};  // kept when the plug-in does not answer
    // The answer is ignored: a plug-in that fails leaves the starting 0 and 1 in place, or
    // whatever it wrote.
    lib.callPtr(code::kGetRange, &range);
    p.min = range.min;
    p.max = range.max;

    char group[256] = {};  // the plug-in may fill all but the last byte without a nul
    StringQuery query{i, group, sizeof group - 1};
    // group stays empty unless the call succeeds; its zeroed last byte, never offered to the
    // plug-in, always ends the string.
    if (lib.callPtr(code::kGetParameterGroup, &query).uintValue == kSuccess) p.group = group;

    // With a null instance the option lists are the library's; Instance::readOptions asks a live
    // instance instead.
    if (p.type == paramtype::kOption) readOptionsOf(lib, nullptr, p);
    if (p.type == paramtype::kBuffer) {
      p.elementCount = lib.call(code::kGetNumParameterElements, i).uintValue;
      // A FAIL count means the buffer parameter has no elements.
      if (p.elementCount == kFail) p.elementCount = 0;
    }
    if (p.type == paramtype::kFile) {
      const std::uint32_t extensions = lib.call(code::kGetNumFileParameterExtensions, i).uintValue;
      for (std::uint32_t e = 0; extensions != kFail && e < extensions; ++e) {
        const ElementQuery extension{i, e};
        const Mixed text = lib.callPtr(code::kGetFileParameterExtension, &extension);
        // An extension answered with null or FAIL is skipped, so the list can be shorter than the
        // count.
        if (answeredPointer(text)) p.fileExtensions.push_back(textOf(text));
      }
    }
    params.push_back(std::move(p));
  }
  return params;
}

// Sets the library and resets framesDriven even when the plug-in refuses; the handle is null after
// a refusal, and the result says whether an instance exists.
bool Instance::instantiate(const PluginLibrary& library, int width, int height) {
  lib = &library;
  framesDriven = 0;
  const Viewport viewport{0, 0, static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(height)};
  // Hosts of both lineages treat null and a low half of 0xFFFFFFFF as a refusal.
  handle = const_cast<void*>(answeredPointer(library.callPtr(code::kInstantiateGl, &viewport)));
  return handle != nullptr;
}

// The float goes in as bits in the record's value. The result is the plug-in's status, or FAIL
// when no library is set.
std::uint32_t Instance::setFloat(std::uint32_t index, float value) {
  if (!lib) return kFail;
  SetParameterRecord record;
  record.index = index;
  record.value = uintInput(floatBits(value));
  return lib->callPtr(code::kSetParameter, &record, handle).uintValue;
}

std::uint32_t Instance::setText(std::uint32_t index, const std::string& text) {
  if (!lib) return kFail;
  SetParameterRecord record;
  record.index = index;
  // Points at the string's own characters, which stay valid for this call.
  record.value.pointerValue = const_cast<char*>(text.c_str());
  return lib->callPtr(code::kSetParameter, &record, handle).uintValue;
}

// Without a library it gives 0.0; a FAIL answer reads as the float with bits 0xFFFFFFFF, a NaN.
float Instance::getFloat(std::uint32_t index) const {
  return lib ? bitsFloat(lib->call(code::kGetParameter, index, handle).uintValue) : 0.0f;
}

std::string Instance::getText(std::uint32_t index) const {
  return lib ? textOf(lib->call(code::kGetParameter, index, handle)) : std::string();
}

// Uses the same bounded buffer as the group query; any failure gives an empty name.
std::string Instance::displayName(std::uint32_t index) const {
  if (!lib) return std::string();
  char name[256] = {};  // the plug-in may fill all but the last byte without a nul
  StringQuery query{index, name, sizeof name - 1};
  return lib->callPtr(code::kGetParameterDisplayName, &query, handle).uintValue == kSuccess
             ? std::string(name)
             : std::string();
}

// Without a library every parameter counts as visible.
bool Instance::visible(std::uint32_t index) const {
  return !lib || lib->call(code::kGetParameterVisibility, index, handle).uintValue != kHidden;
}

void Instance::readOptions(ParamInfo& p) const {
  if (lib) readOptionsOf(*lib, handle, p);
}

// Asks twice: with a null buffer for how many events wait, then with a buffer of at most 4096
// entries. The result is cut to the smaller of the count written and the capacity, so a plug-in
// reporting more than it was given cannot bring in unwritten entries; a failed second call gives
// none.
std::vector<ParameterEvent> Instance::takeEvents() {
  std::vector<ParameterEvent> events;
  if (!lib) return events;
  EventsQuery waiting{0, nullptr};
  if (lib->callPtr(code::kGetParameterEvents, &waiting, handle).uintValue != kSuccess ||
      waiting.count == 0) {
    return events;
  }
  // A plug-in that claims a huge number is not believed beyond a sane buffer.
  events.resize(std::min<std::uint32_t>(waiting.count, 4096));
  EventsQuery query{static_cast<std::uint32_t>(events.size()), events.data()};
  if (lib->callPtr(code::kGetParameterEvents, &query, handle).uintValue != kSuccess) query.count = 0;
  events.resize(std::min<std::size_t>(query.count, events.size()));
  return events;
}

std::string Instance::display(std::uint32_t index) const {
  return lib ? textOf(lib->call(code::kGetParameterDisplay, index, handle)) : std::string();
}

std::uint32_t Instance::setBeat(float bpm, float barPhase) {
  const BeatRecord beat{bpm, barPhase};
  return lib ? lib->callPtr(code::kSetBeatInfo, &beat, handle).uintValue : kFail;
}

// The time goes in as a pointer to a double, in seconds.
std::uint32_t Instance::setTime(double seconds) {
  return lib ? lib->callPtr(code::kSetTime, &seconds, handle).uintValue : kFail;
}

// Sends the value as float bits, as setFloat does; the static_assert in the interface places that
// value at offset 8.
std::uint32_t Instance::setElement(std::uint32_t index, std::uint32_t element, float value) {
  SetElementRecord record{};
  record.param = index;
  record.element = element;
  record.value = uintInput(floatBits(value));
  return lib ? lib->callPtr(code::kSetParameterElementValue, &record, handle).uintValue : kFail;
}

// The rate goes in as a plain integer, not as float bits.
std::uint32_t Instance::setSampleRate(std::uint32_t hertz) {
  return lib ? lib->call(code::kSetSampleRate, hertz, handle).uintValue : kFail;
}

std::uint32_t Instance::resize(int width, int height) {
  const Viewport viewport{0, 0, static_cast<std::uint32_t>(width),
                          static_cast<std::uint32_t>(height)};
  // The viewport always starts at the origin.
  return lib ? lib->callPtr(code::kResize, &viewport, handle).uintValue : kFail;
}

// Binds the target before the call and also passes its id as hostFbo. The allocated size goes in
// as the hardware size, which can be larger than the picture.
std::uint32_t Instance::process(const Texture& input, const Framebuffer& target) {
  if (!lib) return kFail;
  target.bind();
  TextureRecord texture{static_cast<std::uint32_t>(input.width),
                        static_cast<std::uint32_t>(input.height),
                        static_cast<std::uint32_t>(input.allocatedWidth),
                        static_cast<std::uint32_t>(input.allocatedHeight), input.id};
  // The texture record and its one-entry array live on the stack, so their pointers hold only for
  // this call.
  TextureRecord* inputs[1] = {&texture};
  const ProcessRecord record{1, inputs, target.fbo};
  return lib->callPtr(code::kProcessOpenGl, &record, handle).uintValue;
}

std::uint32_t Instance::process(const std::vector<const Texture*>& inputs,
                                const Framebuffer& target) {
  // On the stack: a frame allocates nothing around the plug-in's call.
  constexpr std::size_t kMaxInputs = 8;
  // More than eight inputs give FAIL before any GL state is touched.
  if (!lib || inputs.size() > kMaxInputs) return kFail;
  target.bind();
  std::array<TextureRecord, kMaxInputs> records{};
  std::array<TextureRecord*, kMaxInputs> pointers{};
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Texture& input = *inputs[i];
    records[i] = {static_cast<std::uint32_t>(input.width), static_cast<std::uint32_t>(input.height),
                  static_cast<std::uint32_t>(input.allocatedWidth),
                  static_cast<std::uint32_t>(input.allocatedHeight), input.id};
    pointers[i] = &records[i];
  }
  // An empty input list passes a count of 0 with a null array, rather than a pointer to unused
  // slots.
  const ProcessRecord record{static_cast<std::uint32_t>(inputs.size()),
                             inputs.empty() ? nullptr : pointers.data(), target.fbo};
  return lib->callPtr(code::kProcessOpenGl, &record, handle).uintValue;
}

// The handle is cleared whatever the plug-in answers, so later calls no longer reach the old
// instance.
std::uint32_t Instance::deinstantiate() {
  if (!lib) return kFail;
  const std::uint32_t result = lib->call(code::kDeinstantiateGl, 0, handle).uintValue;
  handle = nullptr;
  return result;
}

}  // namespace host
