// --list and --thumbnail.
#include "plugin_report.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "tools/common/crash_guard.h"
#include "tools/common/rules.h"
#include "frame_io.h"
#include "tools/common/output_file.h"
#include "tools/common/text.h"

namespace render {

namespace {

using tooltext::quotedName;

// The words name only the maximum, e.g. 1 and 1 gives "takes one input", 0 and 0 "takes no input",
// and 1 and 2 gives "takes 1 to 2 inputs".
std::string inputWords(const host::PluginFacts& facts) {
  const auto count = [](std::uint32_t n) {
    return n == 0 ? std::string("no input") : n == 1 ? std::string("one input")
                                                     : std::to_string(n) + " inputs";
  };
  if (facts.minimumInputs == facts.maximumInputs) return "takes " + count(facts.maximumInputs);
  return "takes " + std::to_string(facts.minimumInputs) + " to " + count(facts.maximumInputs);
}

// Display names need an instance, and an instance a GL context (code 51 answers per
// instance). Empty when none could be made; `why` says so.
std::vector<std::string> instanceDisplayNames(const host::PluginLibrary& lib,
                                              const std::vector<host::ParamInfo>& params,
                                              std::string& why) {
  std::vector<std::string> names;
  host::GlContext gl;
  // The names are left empty when no context can be made; `create` fills `why` with the reason.
  if (!gl.create(why)) return names;
  host::Instance instance;
  // The 64x64 size is only there to get an instance. Names are pushed in `params` order, so the
  // Nth name belongs to the Nth parameter.
  if (instance.instantiate(lib, 64, 64)) {
    for (const host::ParamInfo& p : params) names.push_back(instance.displayName(p.index));
    // The instance is released while the context still exists; the context is destroyed afterwards
    // on both paths.
    instance.deinstantiate();
  } else {
    why = "the plug-in refused to instantiate";
  }
  gl.destroy();
  return names;
}

}  // namespace

std::string describePlugin(const host::PluginLibrary& lib, const host::PluginFacts& facts,
                           const std::vector<host::ParamInfo>& params, const std::string& path) {
  std::string text = quotedName(facts.name) + " (" + quotedName(facts.identifier) + "), " +
                     toolrules::withArticle(host::pluginTypeName(facts.type)) + " that " +
                     inputWords(facts) + ": " + std::to_string(params.size()) + " parameter" +
                     (params.size() == 1 ? "" : "s") + " (" + path + ")\n";
  // With no parameters there is nothing to name, so no context or instance is made and the heading
  // stands alone.
  if (params.empty()) return text;
  std::string why;
  const std::vector<std::string> names = instanceDisplayNames(lib, params, why);
  // Empty names give the table without display names, with this note saying why.
  if (names.empty()) text += "(display names not shown: " + why + ")\n";
  return text + "\n" + formatParameterTable(params, names);
}

int writeThumbnail(const host::PluginLibrary& lib, const std::string& path, Overwrite overwrite,
                   std::string& error) {
  const std::string lowered = tooltext::lowerCase(path);
  // The name is lowercased, so ".PNG" passes too. At least one character must come before the
  // extension, so a bare ".png" is refused.
  if (lowered.size() < 5 || lowered.compare(lowered.size() - 4, 4, ".png") != 0) {
    error = "--thumbnail writes a PNG: give a name ending in .png, got " + quotedName(path);
    return kExitUsage;
  }
  outfile::OutputFile file;
  // The output is opened before the plug-in is asked for its picture. A refused overwrite
  // therefore stops first, and its refusal becomes the exit code.
  if (!file.open(path, outputPolicy(overwrite), outfile::Inputs(), error)) {
    return refusalExitCode(file.refusal());
  }
  host::Image thumbnail;
  if (!host::readThumbnail(lib, thumbnail, error)) return kExitFailure;
  const std::string png = host::encodePng(thumbnail);
  // The file is committed only if the write succeeded; either failure gives kExitFailure.
  return file.write(png.data(), png.size(), error) && file.commit(error) ? kExitOk
                                                                         : kExitFailure;
}

}  // namespace render
