// What pellux-bench knows of the loaded plug-in, read through plugMain as any host reads
// it, and the GL state a process call leaves: the parts that work for every plug-in.
#include <cstdio>
#include <cstring>

#include "bench.h"

namespace bench {

namespace {

// The identifier our effect registers: the per-style tables are made for its styles.
const char* const kOurEffectId = "PLQV";

std::string fixedText(const char* text, std::size_t size) {
  return std::string(text, strnlen(text, size));
}

}  // namespace

bool readPluginFacts(const host::PluginLibrary& lib, PluginFacts& out, std::string& error) {
  const auto* info =
      static_cast<const host::PluginInfoRecord*>(lib.call(host::code::kGetInfo, 0).pointerValue);
  if (!info) {
    error = "the plug-in gives no information record (code 0)";
    return false;
  }
  out.id = fixedText(info->uniqueId, sizeof info->uniqueId);
  out.name = fixedText(info->name, sizeof info->name);
  out.type = info->type;
  out.ours = out.id == kOurEffectId;
  if (typeWord(out.type).empty()) {
    error = "the plug-in's type is " + std::to_string(out.type) +
            ", which is neither an effect, a mixer nor a source";
    return false;
  }
  return true;
}

std::string typeWord(std::uint32_t type) {
  switch (type) {
    case host::kEffectPlugin: return "effect";
    case host::kMixerPlugin: return "mixer";
    case host::kSourcePlugin: return "source";
    default: return std::string();
  }
}

std::string typeWithArticle(std::uint32_t type) {
  return (type == host::kEffectPlugin ? "an " : "a ") + typeWord(type);
}

int inputCountFor(std::uint32_t type) {
  if (type == host::kSourcePlugin) return 0;
  return type == host::kMixerPlugin ? 2 : 1;
}

std::string leftOutLine(const PluginFacts& plugin) {
  return "Left out for " + plugin.name + ", " + typeWithArticle(plugin.type) +
         ": the per-style table, the breakdown,\nthe instance table and the targets, made for "
         "this project's effect (identifier " + std::string(kOurEffectId) + ").";
}

bool printStateLeft(const Session& session, const std::vector<params::ParamValue>& settings,
                    const Options& options, std::string& error) {
  constexpr int kLaterFrame = 3;
  const Size size = options.traceSize;
  Stage stage;
  host::Instance instance;
  bool ok = stage.create(nullptr, size, error, inputCountFor(session.plugin.type)) &&
            instantiateWith(session.lib, size, settings, instance, error);
  std::printf(
      "\n3b. GL state a process call leaves changed, at %s: read before and after the call\n"
      "    (the host's target bound, its viewport set), frame 1 of a fresh instance and\n"
      "    frame %d.\n\n",
      sizeText(size).c_str(), kLaterFrame);
  for (int frame = 1; ok && frame <= kLaterFrame; ++frame) {
    stage.target.bind();
    const host::GlState before = host::readGlState();
    ok = callProcess(session.lib, instance.handle, stage) == host::kSuccess;
    const std::string changed = host::glStateDifferences(before, host::readGlState());
    if (!ok) error = "the process call failed while reading the GL state it leaves";
    if (!ok || (frame != 1 && frame != kLaterFrame)) continue;
    std::printf("  frame %d: %s\n", frame, changed.empty() ? "nothing changed" : "changed:");
    std::size_t from = 0;
    while (from < changed.size()) {
      const std::size_t end = changed.find('\n', from);
      std::printf("    %s\n", changed.substr(from, end - from).c_str());
      from = end == std::string::npos ? changed.size() : end + 1;
    }
  }
  host::finishGl();
  if (instance.handle) instance.deinstantiate();
  stage.release();
  return ok;
}

}  // namespace bench
