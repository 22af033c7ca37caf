// The plug-in calls of pellux-preview that host::Instance does not make, each filled as a
// host fills its record and each answer checked before it is used.
#include "plugin_calls.h"

#include <algorithm>
#include <cstring>

namespace preview {

namespace {

// Wraps the plug-in calls that host::Instance does not make. Each one fills a query record, calls
// through the library's call or callPtr with its code, and checks the answer against kFail,
// kSuccess or kHidden before using it. Numbers come back as raw 32-bit words and are read as
// floats with bitsFloat. Strings come back as pointers, and textOrEmpty copies them at once.
// takeEvents and readThumbnail call twice: first for a count or size, then again with a buffer
// sized from that answer. processInputs binds the target and passes the process call one record
// for each input texture, in order.
float bitsFloat(std::uint32_t bits) {
  float value;
  // memcpy reads the word's bits as a float without breaking aliasing rules: 0x3F800000 gives
  // 1.0f.
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string textOrEmpty(const void* text) {
  // A null pointer gives an empty string. Otherwise the text is copied, so the plug-in's pointer
  // is not kept.
  return text ? std::string(static_cast<const char*>(text)) : std::string();
}

// The largest thumbnail taken: far above the 160 x 120 hosts show, far below a size whose
// buffer could not be had.
constexpr std::uint32_t kThumbnailSideLimit = 4096;

}  // namespace

std::string pluginKind(std::uint32_t type) {
  if (type == host::kEffectPlugin) return "effect";
  if (type == host::kMixerPlugin) return "mixer";
  if (type == host::kSourcePlugin) return "source";
  // Any other type is shown by number, for example "plug-in of type 7".
  return "plug-in of type " + std::to_string(type);
}

std::uint32_t inputsOfType(std::uint32_t type) {
  if (type == host::kSourcePlugin) return 0;
  // Any type other than source or mixer counts as taking one input.
  return type == host::kMixerPlugin ? 2 : 1;
}

long long inputCapability(const host::PluginLibrary& lib, std::uint32_t capability) {
  const std::uint32_t answer = lib.call(host::code::kGetPluginCaps, capability).uintValue;
  // kFail becomes -1, which no answer can be, because a long long holds every 32-bit value as
  // well.
  return answer == host::kFail ? -1 : static_cast<long long>(answer);
}

std::string displayName(const host::Instance& instance, std::uint32_t index) {
  // The plug-in writes at most maxToWrite characters and may leave out the nul.
  char text[256] = {};
  // The limit leaves the last byte of the zeroed buffer untouched, so the copy below always finds
  // a terminator.
  host::StringQuery query{index, text, sizeof text - 1};
  const std::uint32_t result =
      instance.lib->callPtr(host::code::kGetParameterDisplayName, &query, instance.handle).uintValue;
  // Any result other than kSuccess gives an empty name, even if text was written.
  return result == host::kSuccess ? std::string(text) : std::string();
}

bool isVisible(const host::Instance& instance, std::uint32_t index) {
  // Every answer other than kHidden, including a failure, counts as visible.
  return instance.lib->call(host::code::kGetParameterVisibility, index, instance.handle).uintValue !=
         host::kHidden;
}

void readOptions(const host::Instance& instance, host::ParamInfo& p) {
  const host::PluginLibrary& lib = *instance.lib;
  const std::uint32_t count =
      lib.call(host::code::kGetNumParameterElements, p.index, instance.handle).uintValue;
  // Both lists are cleared first, so a failed count leaves no stale options.
  p.options.clear();
  p.optionValues.clear();
  if (count == host::kFail) return;
  for (std::uint32_t e = 0; e < count; ++e) {
    const host::ElementQuery element{p.index, e};
    // Names and values are pushed in pairs, so position k means the same option in both. A null
    // name becomes an empty string and keeps the pairs aligned.
    p.options.push_back(textOrEmpty(
        lib.callPtr(host::code::kGetParameterElementName, &element, instance.handle).pointerValue));
    p.optionValues.push_back(bitsFloat(
        lib.callPtr(host::code::kGetParameterElementValue, &element, instance.handle).uintValue));
  }
}

std::string textValue(const host::Instance& instance, std::uint32_t index) {
  return textOrEmpty(
      instance.lib->call(host::code::kGetParameter, index, instance.handle).pointerValue);
}

std::vector<std::string> fileExtensions(const host::PluginLibrary& lib, std::uint32_t index) {
  std::vector<std::string> extensions;
  // The count is asked of the library, not of an instance, so no handle is passed.
  const std::uint32_t count = lib.call(host::code::kGetNumFileParameterExtensions, index).uintValue;
  if (count == host::kFail) return extensions;
  for (std::uint32_t e = 0; e < count; ++e) {
    const host::ElementQuery query{index, e};
    const std::string extension =
        textOrEmpty(lib.callPtr(host::code::kGetFileParameterExtension, &query).pointerValue);
    // Empty extensions are left out, so the result can be shorter than the count.
    if (!extension.empty()) extensions.push_back(extension);
  }
  return extensions;
}

std::vector<host::ParameterEvent> takeEvents(const host::Instance& instance, std::size_t most) {
  std::vector<host::ParameterEvent> events;
  // The first call passes no buffer and only learns how many events wait.
  host::EventsQuery query{0, nullptr};
  const host::PluginLibrary& lib = *instance.lib;
  if (lib.callPtr(host::code::kGetParameterEvents, &query, instance.handle).uintValue !=
          host::kSuccess ||
      query.count == 0 || most == 0) {
    return events;
  }
  // The buffer takes the smaller of the two: 5 waiting with `most` 3 gives room for 3.
  events.resize(std::min<std::size_t>(query.count, most));
  query.count = static_cast<std::uint32_t>(events.size());
  query.events = events.data();
  if (lib.callPtr(host::code::kGetParameterEvents, &query, instance.handle).uintValue !=
      host::kSuccess) {
    // A refusal on the second call returns nothing, not a partial list.
    return {};
  }
  // A count above the room given would read past what the plug-in wrote.
  events.resize(std::min<std::size_t>(query.count, events.size()));
  return events;
}

bool readThumbnail(const host::PluginLibrary& lib, host::Image& out, std::string& why) {
  // The first call passes a zero size and no buffer, to learn the thumbnail's size.
  host::ThumbnailRecord size{0, 0, nullptr};
  if (lib.callPtr(host::code::kGetThumbnail, &size).uintValue != host::kSuccess ||
      size.width == 0 || size.height == 0) {
    why.clear();  // none, as most plug-ins
    return false;
  }
  // Either side alone can exceed the limit: 5000x100 is refused.
  if (size.width > kThumbnailSideLimit || size.height > kThumbnailSideLimit) {
    why = "its thumbnail of " + std::to_string(size.width) + "x" + std::to_string(size.height) +
          " pixels is larger than " + std::to_string(kThumbnailSideLimit) + " on a side";
    return false;
  }
  // The product is taken in size_t. Within the limit, it is at most 4096 × 4096 words.
  std::vector<std::uint32_t> words(static_cast<std::size_t>(size.width) * size.height);
  host::ThumbnailRecord pixels{size.width, size.height, words.data()};
  if (lib.callPtr(host::code::kGetThumbnail, &pixels).uintValue != host::kSuccess) {
    why = "it refused to hand over its thumbnail";
    return false;
  }
  // Sizes written back that differ from the ones asked would not match the buffer, so the
  // thumbnail is refused.
  if (pixels.width != size.width || pixels.height != size.height) {
    why = "its thumbnail changed size between the two calls";
    return false;
  }
  out.width = static_cast<int>(size.width);
  out.height = static_cast<int>(size.height);
  out.rgba.resize(words.size() * 4);
  // Each pixel one native word: red in the top byte, alpha in the lowest.
  for (std::size_t i = 0; i < words.size(); ++i) {
    // Word 0xFF000080 gives red 255, green 0, blue 0 and alpha 128.
    out.rgba[i * 4 + 0] = static_cast<std::uint8_t>(words[i] >> 24);
    out.rgba[i * 4 + 1] = static_cast<std::uint8_t>(words[i] >> 16);
    out.rgba[i * 4 + 2] = static_cast<std::uint8_t>(words[i] >> 8);
    out.rgba[i * 4 + 3] = static_cast<std::uint8_t>(words[i]);
  }
  return true;
}

std::uint32_t processInputs(const host::Instance& instance,
                            const std::vector<const host::Texture*>& inputs,
                            const host::Framebuffer& target) {
  // Without a library, kFail is returned before anything is bound.
  if (!instance.lib) return host::kFail;
  target.bind();
  std::vector<host::TextureRecord> records;
  for (const host::Texture* t : inputs) {
    records.push_back({static_cast<std::uint32_t>(t->width), static_cast<std::uint32_t>(t->height),
                       static_cast<std::uint32_t>(t->allocatedWidth),
                       static_cast<std::uint32_t>(t->allocatedHeight), t->id});
  }
  // The pointers are taken only after `records` is complete, so no later push_back can move the
  // records they point to.
  std::vector<host::TextureRecord*> pointers;
  for (host::TextureRecord& record : records) pointers.push_back(&record);
  const host::ProcessRecord record{static_cast<std::uint32_t>(pointers.size()),
                                   pointers.empty() ? nullptr : pointers.data(), target.fbo};
  return instance.lib->callPtr(host::code::kProcessOpenGl, &record, instance.handle).uintValue;
}

}  // namespace preview
