// What pellux-bench knows of the loaded plug-in, read through plugMain as any host reads
// it, and the GL state a process call leaves: the parts that work for every plug-in.
#include <cstdio>
#include <cstring>

#include "bench.h"
#include "tools/common/rules.h"
#include "tools/common/text.h"

namespace bench {

namespace {

using tooltext::quotedName;

// The identifier our effect registers: the per-style tables are made for its styles.
const char* const kOurEffectId = "PLQV";

}  // namespace

bool takePluginFacts(const host::PluginSession& hosted, PluginFacts& out, std::string& error) {
  // Assigning through the base reference copies only the host's facts, so `ours` is set on the
  // next line rather than by the copy.
  static_cast<host::PluginFacts&>(out) = hosted.facts;
  out.ours = out.identifier == kOurEffectId;
  // Zero, one or two inputs pass, matching the two textures a Stage holds (input and inputB).
  if (out.minimumInputs > 2) {
    error = quotedName(out.name) + " needs " + std::to_string(out.minimumInputs) +
            " inputs; pellux-bench gives at most two";
    return false;
  }
  return true;
}

void printPluginLog(const std::string& plugin, const std::string& message) {
  std::fprintf(stderr, "pellux-bench: %s\n", tooltext::pluginSays(plugin, message).c_str());
}

std::string typeWithArticle(std::uint32_t type) {
  return toolrules::withArticle(host::pluginTypeName(type));
}

std::string leftOutLine(const PluginFacts& plugin) {
  return "Left out for " + quotedName(plugin.name) + ", " + typeWithArticle(plugin.type) +
         ": the per-style table, the breakdown,\nthe instance table and the targets, made for "
         "this project's effect (identifier " + std::string(kOurEffectId) + ").";
}

namespace {

// `changed` holds one difference per line, each printed indented under the heading. For "a\nb" the
// loop prints "a", moves `from` to 2, then finds no newline and prints "b"; a trailing newline
// ends the loop without an empty line.
void printChanges(const std::string& when, const std::string& changed) {
  std::printf("  %s: %s\n", when.c_str(), changed.empty() ? "nothing changed" : "changed:");
  std::size_t from = 0;
  while (from < changed.size()) {
    const std::size_t end = changed.find('\n', from);
    std::printf("    %s\n", changed.substr(from, end - from).c_str());
    from = end == std::string::npos ? changed.size() : end + 1;
  }
}

}  // namespace

bool printStateLeft(const Session& session, const std::vector<params::ParamValue>& settings,
                    const Options& options, std::string& error) {
  constexpr int kLaterFrame = 3;
  const Size size = options.traceSize;
  Stage stage;
  host::Instance instance;
  // The stage is built from the benchmark's scene at the traced size with as many inputs as the
  // plug-in takes; `ok` gates every later step.
  bool ok = stage.create(nullptr, size, error, session.plugin.inputs());
  const host::GlState promised = host::stateForCall(session.initialGl, stage.target);
  std::printf(
      "\n3b. GL state the plug-in leaves otherwise than promised, at %s: read after the\n"
      "    instantiate call and the process calls of frame 1 and frame %d of a fresh\n"
      "    instance, against the state before the plug-in's first call (the host's\n"
      "    target bound, its viewport set).\n\n",
      sizeText(size).c_str(), kLaterFrame);
  if (ok) {
    // Binding the target first recreates the promised state, so the next difference shows only
    // what earlier calls left.
    stage.target.bind();
    // What earlier calls of this run left is shown apart, so it is not taken for the
    // instantiate call's.
    const std::string earlier = host::glStateDifferences(promised, host::readGlState());
    if (!earlier.empty()) printChanges("before instantiate, left by earlier calls", earlier);
    ok = instantiateWith(session.hosted.lib, size, session.hosted.params, settings, instance,
                         error);
    if (ok) printChanges("instantiate", host::glStateDifferences(promised, host::readGlState()));
  }
  // Frame 2 is processed but not printed, so frame 3 is a later frame than the first; a failed
  // call stops the loop.
  for (int frame = 1; ok && frame <= kLaterFrame; ++frame) {
    ok = processFrame(session.hosted.facts, instance, stage) == host::kSuccess;
    if (!ok) error = "the process call failed while reading the GL state it leaves";
    // Skips printing for a failed call and for any frame between the first and the last.
    if (!ok || (frame != 1 && frame != kLaterFrame)) continue;
    printChanges("frame " + std::to_string(frame),
                 host::glStateDifferences(promised, host::readGlState()));
  }
  // Clean-up runs whether or not a step failed; deinstantiate is called only when instantiate
  // produced a handle.
  host::finishGl();
  if (instance.handle) instance.deinstantiate();
  stage.release();
  return ok;
}

}  // namespace bench
