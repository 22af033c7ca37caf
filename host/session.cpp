// The plug-in session and the frame drive (session.h).
#include "host/session.h"

#include <cstring>
#include <mutex>
#include <utility>

namespace host {

namespace {

// ---- the plug-in's log ----
// SetLogCallback takes a bare function, with no pointer back to whoever set it, so each
// open session takes one of a few routes: a function of its own that knows its slot. A
// plug-in may write from any thread, and a session may close meanwhile, so each slot has a
// lock held while a line is delivered.
constexpr int kRouteCount = 8;

struct LogSlot {
  std::mutex mutex;
  bool taken = false;
  std::string name;  // the plug-in's, for each line
  PluginLogSink sink;
};

LogSlot& slotOf(int k) {
  static LogSlot slots[kRouteCount];
  return slots[k];
}

void deliver(int k, const char* message) {
  LogSlot& slot = slotOf(k);
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (!slot.taken || !slot.sink || !message) return;
  std::string text(message);
  // A plug-in that names itself (ours does, for hosts that show no name) is not named twice.
  const std::string own = slot.name + ": ";
  if (!slot.name.empty() && text.compare(0, own.size(), own) == 0) text.erase(0, own.size());
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  slot.sink(slot.name, text);
}

template <int K>
void logRoute(const char* message) {
  deliver(K, message);
}

const LogCallbackFn kRouteFunctions[kRouteCount] = {logRoute<0>, logRoute<1>, logRoute<2>, logRoute<3>,
                                             logRoute<4>, logRoute<5>, logRoute<6>, logRoute<7>};

// A free route for `name`, or -1 when every one is taken (the plug-in then keeps its own
// way of reporting).
int takeLogRoute(const std::string& name, const PluginLogSink& sink) {
  for (int k = 0; k < kRouteCount; ++k) {
    LogSlot& slot = slotOf(k);
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.taken) continue;
    slot.taken = true;
    slot.name = name;
    slot.sink = sink;
    return k;
  }
  return -1;
}

void giveBackLogRoute(int k) {
  LogSlot& slot = slotOf(k);
  std::lock_guard<std::mutex> lock(slot.mutex);
  slot.taken = false;
  slot.name.clear();
  slot.sink = nullptr;
}

std::string fixedText(const char* field, std::size_t size) {
  return std::string(field, strnlen(field, size));
}

}  // namespace

std::string infoRecordFault(const PluginInfoRecord* info) {
  if (!info) return "gives no information record: it is not an FFGL plug-in";
  if (info->apiMajor != 2) {
    return "speaks FFGL " + std::to_string(info->apiMajor) + "." + std::to_string(info->apiMinor) +
           "; this host speaks FFGL 2";
  }
  if (info->type != kEffectPlugin && info->type != kSourcePlugin && info->type != kMixerPlugin) {
    return "is a plug-in of type " + std::to_string(info->type) +
           ", which is neither an effect, a source nor a mixer";
  }
  return std::string();
}

OpenFault PluginSession::open(const std::string& path, const PluginLogSink& log,
                              std::string& error) {
  close();
  if (!lib.load(path, error)) return OpenFault::File;
  const auto* info = static_cast<const PluginInfoRecord*>(answeredPointer(lib.call(code::kGetInfo, 0)));
  const std::string fault = infoRecordFault(info);
  if (!fault.empty()) {
    error = path + " " + fault;
    close();
    return OpenFault::Record;
  }
  // The log first, so that what the plug-in says while it initialises reaches the tool.
  if (lib.setLogCallback && log) {
    logRoute = takeLogRoute(fixedText(info->name, sizeof info->name), log);
    if (logRoute >= 0) lib.setLogCallback(kRouteFunctions[logRoute]);
  }
  if (lib.call(code::kInitialise, 0).uintValue != kSuccess) {
    error = path + " refused to initialise";
    close();
    return OpenFault::Initialise;
  }
  initialised = true;
  facts = readPluginFacts(lib);
  params = listParameters(lib);
  return OpenFault::None;
}

void PluginSession::close() {
  // As a host lets go: deinitialise (whatever it says then still reaches the log), take the
  // log back, unload.
  if (initialised) lib.call(code::kDeinitialise, 0);
  initialised = false;
  if (logRoute >= 0) {
    if (lib.setLogCallback) lib.setLogCallback(nullptr);
    giveBackLogRoute(logRoute);
  }
  logRoute = -1;
  lib.unload();
  facts = PluginFacts();
  params.clear();
}

int sendValues(Instance& instance, const std::vector<FrameValue>& values) {
  for (std::size_t k = 0; k < values.size(); ++k) {
    const FrameValue& v = values[k];
    const std::uint32_t result =
        v.isText ? instance.setText(v.index, v.text) : instance.setFloat(v.index, v.value);
    if (result != kSuccess) return static_cast<int>(k);
  }
  return -1;
}

FrameOutcome driveFrame(Instance& instance, const PluginFacts& facts, const Frame& frame,
                        const Framebuffer& target) {
  FrameOutcome outcome;
  // Answers to the time and the tempo are not checked: both are optional to a plug-in.
  if (facts.takesTime) instance.setTime(frame.seconds);
  if (frame.bpm > 0.0) instance.setBeat(static_cast<float>(frame.bpm), frame.barPhase);
  outcome.refusedValue = sendValues(instance, frame.values);
  if (outcome.refusedValue >= 0) return outcome;
  for (std::size_t k = 0; k < frame.elements.size(); ++k) {
    const FrameElements& list = frame.elements[k];
    for (std::uint32_t e = 0; e < list.values.size(); ++e) {
      if (instance.setElement(list.index, e, list.values[e]) != kSuccess) {
        outcome.refusedElements.emplace_back(k, e);
        break;
      }
    }
  }
  outcome.processed = instance.process(frame.inputs, target);
  ++instance.framesDriven;
  return outcome;
}

}  // namespace host
