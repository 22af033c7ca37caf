#pragma once
// The calls pellux-preview makes to a plug-in beyond the ones of host::Instance: the inputs
// it wants, what it shows of a parameter now (display name, visibility, option names, text
// value, file extensions), its events, its thumbnail, and a process call with any number
// of inputs. Codes and records come from host/interface.h.

#include <cstdint>
#include <string>
#include <vector>

#include "host/host.h"

namespace preview {

// "effect", "mixer", "source"; another number as "plug-in of type N".
std::string pluginKind(std::uint32_t type);
// The inputs a plug-in of this type takes: 0 for a source, 2 for a mixer, else 1.
std::uint32_t inputsOfType(std::uint32_t type);

// Capability 10 or 11 (the least or most inputs); -1 when the plug-in does not say.
long long inputCapability(const host::PluginLibrary& lib, std::uint32_t capability);

// Code 51: the display name the instance gives the parameter now; empty when none.
std::string displayName(const host::Instance& instance, std::uint32_t index);
// Code 45 for the instance: false only when the plug-in says hidden.
bool isVisible(const host::Instance& instance, std::uint32_t index);
// Codes 31, 35 and 36 for the instance: the option names and values it has now.
void readOptions(const host::Instance& instance, host::ParamInfo& p);
// Code 9 of a text or file parameter: the text it holds (a pointer, not float bits).
std::string textValue(const host::Instance& instance, std::uint32_t index);
// Codes 43 and 44: a file parameter's extensions as the plug-in gives them.
std::vector<std::string> fileExtensions(const host::PluginLibrary& lib, std::uint32_t index);

// Code 46: the waiting events, asked first for their number (null buffer), then taken, at
// most `most` of them (one per parameter is all a plug-in raises). Empty when none wait or
// the plug-in refuses.
std::vector<host::ParameterEvent> takeEvents(const host::Instance& instance, std::size_t most);

// Code 42: the plug-in's thumbnail, top row first, straight alpha. False when it has none
// (`why` empty) or gives a malformed one (`why` says how).
bool readThumbnail(const host::PluginLibrary& lib, host::Image& out, std::string& why);

// Code 17 with these inputs in this order (none for a source) into `target`, bound and its
// viewport set first as a host does. The plug-in's result.
std::uint32_t processInputs(const host::Instance& instance,
                            const std::vector<const host::Texture*>& inputs,
                            const host::Framebuffer& target);

}  // namespace preview
