#pragma once
// What pellux-render tells of a plug-in without rendering: --list (what it is and its
// parameters) and --thumbnail (its own picture as a PNG).

#include <string>
#include <vector>

#include "host/host.h"
#include "render_core.h"

namespace render {

// The heading (name, identifier, type in words, inputs, file) and the parameter table. The
// display names come from an instance on a small headless context, as a host shows them;
// when none can be made the table says so and leaves them out.
std::string describePlugin(const host::PluginLibrary& lib, const host::PluginFacts& facts,
                           const std::vector<host::ParamInfo>& params, const std::string& path);

// Writes the plug-in's thumbnail (code 42) to `path`, a PNG, through the tools' one writer;
// an existing file only with Overwrite::Replace. Exit code, or 0.
int writeThumbnail(const host::PluginLibrary& lib, const std::string& path, Overwrite overwrite,
                   std::string& error);

}  // namespace render
