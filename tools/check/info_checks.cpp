// The checks of what a plug-in says about itself: its info record, capabilities and
// parameters, the values a host may hand it unchecked, its answers to calls it does not
// know; and the imports of a Windows DLL, read from the file.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include "child.h"
#include "tools/common/rules.h"
#include "tools/common/text.h"

namespace check {

namespace {

// Scans the seventeen listed host::paramtype constants. Any other type value counts as unknown,
// and checkParameterTable then skips the default check for that parameter.
bool knownType(std::uint32_t type) {
  namespace t = host::paramtype;
  for (std::uint32_t known : {t::kBoolean, t::kEvent, t::kRed, t::kGreen, t::kBlue,
                              t::kXPosition, t::kYPosition, t::kStandard, t::kOption, t::kBuffer,
                              t::kInteger, t::kFile, t::kText, t::kHue, t::kSaturation,
                              t::kBrightness, t::kAlpha}) {
    if (type == known) return true;
  }
  return false;
}

// Parameters whose value is one float a host sets and shows.
bool takesFloat(const host::ParamInfo& p) {
  // Excludes whatever host::isTextType reports as text, plus buffers and events. Every other type
  // counts, so checkOddValues feeds it NaN, infinities and far out-of-range values.
  return !host::isTextType(p.type) && p.type != host::paramtype::kBuffer &&
         p.type != host::paramtype::kEvent;
}

std::string named(const host::ParamInfo& p) {
  // Gives the subject of every parameter finding, the index and then the quoted name, so a finding
  // still points at one parameter when the name is empty or repeated.
  return "parameter " + std::to_string(p.index) + " " + tooltext::quotedName(p.name);
}

void checkCapabilities(const host::PluginFacts& facts) {
  // Built once and shared by the finding and the figure, for example "inputs 1 to 1".
  const std::string counts = "inputs " + std::to_string(facts.minimumInputs) + " to " +
                             std::to_string(facts.maximumInputs);
  // The branches are exclusive by plug-in type, so there is at most one capability finding: a
  // source needing any input, a mixer taking fewer than two, or an effect taking none. A mixer
  // with maximum 1 gives "a mixer that takes inputs 1 to 1". The figure below is written in every
  // case.
  if (facts.type == host::kSourcePlugin && facts.minimumInputs > 0) {
    finding("capability call", -1, "a source that needs " + counts);
  } else if (facts.type == host::kMixerPlugin && facts.maximumInputs < 2) {
    finding("capability call", -1, "a mixer that takes " + counts);
  } else if (facts.type == host::kEffectPlugin && facts.maximumInputs < 1) {
    finding("capability call", -1, "an effect that takes " + counts);
  }
  figure(toolrules::withArticle(host::pluginTypeName(facts.type)) + " speaking FFGL " +
         std::to_string(facts.apiMajor) + "." + std::to_string(facts.apiMinor) + ", " + counts +
         (facts.takesTime ? ", takes the host time" : ""));
}

void checkParameterTable(const std::vector<host::ParamInfo>& params) {
  // Every name is inserted, empty ones too, and insert's second is false for a repeat. So the
  // later holders of a name are reported, not the first, and a second unnamed parameter gets both
  // findings.
  std::set<std::string> names;
  for (const host::ParamInfo& p : params) {
    if (p.name.empty()) finding("parameter name call", -1, named(p) + " has no name");
    if (!names.insert(p.name).second) {
      finding("parameter name call", -1, named(p) + " has the name of an earlier one");
    }
    if (!knownType(p.type)) {
      finding("parameter type call", -1, named(p) + " has unknown type " + std::to_string(p.type));
      // With an unknown type there is no way to tell which default rule applies, so the rest of
      // the checks for this parameter are skipped.
      continue;
    }
    if (p.type == host::paramtype::kOption) {
      // An empty options list is reported on its own. Only when options exist is the default
      // looked up among optionValues, by exact float equality.
      const bool listed = std::find(p.optionValues.begin(), p.optionValues.end(),
                                    p.defaultValue) != p.optionValues.end();
      if (p.options.empty()) {
        finding("option list call", -1, named(p) + " is an option parameter without options");
      } else if (!listed) {
        finding("parameter default call", -1, named(p) + " has a default that is none of its options");
      }
    } else if (takesFloat(p) && !(p.min <= p.defaultValue && p.defaultValue <= p.max)) {
      finding("parameter default call", -1,
              named(p) + " has its default " + std::to_string(p.defaultValue) + " outside " +
                  std::to_string(p.min) + " to " + std::to_string(p.max));
    }
  }
  // Counts every parameter, including those that had findings.
  figure(std::to_string(params.size()) + " parameters");
}

// Whether `value` is one a host can show for `p` after it was handed something odd.
bool saneValue(const host::ParamInfo& p, float value) {
  // NaN and infinities are never acceptable, whatever the type.
  if (!std::isfinite(value)) return false;
  if (p.type == host::paramtype::kOption) {
    // An option parameter without optionValues accepts any finite value. Otherwise the value must
    // equal one listed value exactly, with no slack.
    return p.optionValues.empty() ||
           std::find(p.optionValues.begin(), p.optionValues.end(), value) != p.optionValues.end();
  }
  // The slack is 1e-4 of the range, with at least 1e-4. For range 0 to 100 the slack is 0.01, so
  // 100.005 passes and 100.02 does not.
  const float slack = 1e-4f * std::max(1.0f, std::fabs(p.max - p.min));
  return value >= p.min - slack && value <= p.max + slack;
}

// Values a host may pass on unchecked (from a controller, a preset, a script), then the
// default back; what the plug-in holds after each must stay a value it can use.
void checkOddValues(CheckHost& h, host::Instance& instance) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  for (const host::ParamInfo& p : h.session.params) {
    if (!takesFloat(p)) continue;
    // The span is at least 1, so even a zero-width range gets far values. For range 0 to 1 the
    // last two odd values are 11 and -10.
    const float span = std::max(1.0f, p.max - p.min);
    const float odd[] = {nan, inf, -inf, p.max + 10.0f * span, p.min - 10.0f * span};
    const char* words[] = {"NaN", "infinity", "minus infinity", "far above its range",
                           "far below its range"};
    // k indexes both odd and words, so the two arrays must keep the same length and order.
    for (int k = 0; k < 5; ++k) {
      // What is judged is what getFloat returns next, not what the set call answers.
      guarded(host::code::kSetParameter, -1, [&] { return instance.setFloat(p.index, odd[k]); });
      const float held = guarded(host::code::kGetParameter, -1,
                                 [&] { return instance.getFloat(p.index); });
      if (!saneValue(p, held)) {
        finding("set parameter call", -1,
                named(p) + " holds " + std::to_string(held) + " after being set to " + words[k]);
        // Stops at the first unusable value, so each parameter gets at most one such finding. The
        // default is still restored below.
        break;
      }
    }
    // Restores the default first, so the display text is asked for at a known value rather than
    // whatever the odd values left behind.
    guarded(host::code::kSetParameter, -1,
            [&] { return instance.setFloat(p.index, p.defaultValue); });
    const std::string shown = guarded(host::code::kGetParameterDisplay, -1,
                                      [&] { return instance.display(p.index); });
    // Only an empty string is reported; the text itself is not checked.
    if (shown.empty()) finding("parameter display call", -1, named(p) + " gives no display text");
  }
}

// Codes a 2.x plug-in must refuse, and queries past the end of its parameter list: each
// answered FAIL (or a null pointer), nothing else.
void checkRefusals(CheckHost& h) {
  const host::PluginLibrary& lib = h.session.lib;
  // Each code is sent with argument 0 and must answer exactly kFail. The literal 9999 is sent
  // alongside the two named codes.
  for (std::uint32_t code : {host::code::kInitialiseOld, host::code::kProcessFrameCpu, 9999u}) {
    const std::uint32_t answer = guarded(code, -1, [&] { return lib.call(code, 0).uintValue; });
    if (answer != host::kFail) {
      finding(callWords(code), -1, "answered " + std::to_string(answer) + ", not FAIL, to a code "
                                   "a 2.x plug-in must refuse");
    }
  }
  // The first index past the list; with 4 parameters it is 4.
  const std::uint32_t past = static_cast<std::uint32_t>(h.session.params.size());
  const host::Mixed name = guarded(host::code::kGetParameterName, -1,
                                   [&] { return lib.call(host::code::kGetParameterName, past); });
  // Any non-null pointer counts as a name given; its text is not read.
  if (host::answeredPointer(name) != nullptr) {
    finding("parameter name call", -1, "gave a name for parameter " + std::to_string(past) +
                                           ", past the end of its list");
  }
  // A value for an instance not made yet, as a host restoring a preset early sends it.
  for (const host::ParamInfo& p : h.session.params) {
    if (!takesFloat(p)) continue;
    // The float's bytes are copied into uintValue rather than converted, so 0.5f is not turned
    // into 0.
    host::SetParameterRecord record{p.index, {0}};
    const float value = p.defaultValue;
    std::memcpy(&record.value.uintValue, &value, sizeof value);
    guarded(host::code::kSetParameter, -1,
            [&] { return lib.callPtr(host::code::kSetParameter, &record, nullptr); });
    // Only the first float-taking parameter gets this call.
    break;
  }
}

}  // namespace

// The capability, table and refusal checks use only session data and library calls. The odd-value
// check needs an instance. deinstantiate runs even when instantiate failed, and close runs even
// when open failed.
void checkInfo(const Options& options) {
  CheckHost h;
  if (h.open(options)) {
    checkCapabilities(h.session.facts);
    checkParameterTable(h.session.params);
    checkRefusals(h);
    host::Instance instance;
    if (instantiate(h, instance, h.target)) checkOddValues(h, instance);
    deinstantiate(instance);
  }
  h.close();
}

// ---- Windows DLLs ----

namespace {

// DLLs every Windows installation has; anything else must travel with the plug-in, and a
// host that does not find it skips the plug-in (error 126).
bool systemDll(std::string name) {
  // Lower-cased so that, for example, "KERNEL32.DLL" matches the set.
  name = tooltext::lowerCase(name);
  static const std::set<std::string> system = {
      "kernel32.dll", "user32.dll",   "gdi32.dll",    "opengl32.dll", "advapi32.dll",
      "shell32.dll",  "ole32.dll",    "oleaut32.dll", "ws2_32.dll",   "winmm.dll",
      "msvcrt.dll",   "ucrtbase.dll", "ntdll.dll",    "shlwapi.dll",  "version.dll",
      "bcrypt.dll",   "crypt32.dll",  "imm32.dll",    "comdlg32.dll", "dwmapi.dll"};
  // rfind with position 0 is a starts-with test for the api-ms-win- family.
  return system.count(name) > 0 || name.rfind("api-ms-win-", 0) == 0;
}

// Returns 0 when the four bytes would run past the end, so a truncated file yields zeros instead
// of a read outside the string. Bytes are taken in the machine's own order.
std::uint32_t readU32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  if (at + 4 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 4);
  return value;
}

std::uint16_t readU16(const std::string& bytes, std::size_t at) {
  std::uint16_t value = 0;
  if (at + 2 <= bytes.size()) std::memcpy(&value, bytes.data() + at, 2);
  return value;
}

// The DLL names of the import table; false with a reason for a file that is not a 64-bit
// PE DLL as expected.
bool readImports(const std::string& bytes, std::vector<std::string>& out, std::string& error) {
  // Offset 0x3C of the DOS header holds the file offset of the PE signature; a file too short for
  // it gives 0.
  const std::uint32_t pe = readU32(bytes, 0x3C);
  if (bytes.compare(0, 2, "MZ") != 0 || bytes.compare(pe, 4, std::string("PE\0\0", 4)) != 0) {
    error = "not a Windows PE file";
    return false;
  }
  const std::size_t header = pe + 4;
  // In the COFF header that follows the signature, the section count is at +2 and the
  // optional-header size at +16. The optional header itself starts 20 bytes after the signature.
  const std::uint16_t sections = readU16(bytes, header + 2);
  const std::uint16_t optionalSize = readU16(bytes, header + 16);
  const std::size_t optional = header + 20;
  // 0x20B is the PE32+ magic; 32-bit PE files are refused here.
  if (readU16(bytes, optional) != 0x20B) {
    error = "not a 64-bit (PE32+) file";
    return false;
  }
  // In a PE32+ optional header the data directories start at 112, 8 bytes each. Directory 1, the
  // import table, begins at 120, with its RVA as the first four bytes.
  const std::uint32_t importRva = readU32(bytes, optional + 112 + 8);  // data directory 1
  // The section table follows the optional header in 40-byte entries: virtual size at +8, virtual
  // address at +12, raw size at +16, raw data pointer at +20.
  const std::size_t table = optional + optionalSize;
  auto offsetOf = [&](std::uint32_t rva) -> std::size_t {
    for (std::uint16_t s = 0; s < sections; ++s) {
      const std::size_t at = table + 40u * s;
      const std::uint32_t start = readU32(bytes, at + 12), size = readU32(bytes, at + 8);
      // A section covers the RVA up to the larger of its virtual and raw sizes. The file offset is
      // rva - start + raw pointer, so start 0x2000, raw pointer 0x600 and rva 0x2100 give 0x700.
      if (rva >= start && rva < start + std::max(size, readU32(bytes, at + 16))) {
        return rva - start + readU32(bytes, at + 20);
      }
    }
    // bytes.size() marks an RVA no section holds; both loops below stop on it.
    return bytes.size();
  };
  // Import descriptors are 20 bytes each, with the name RVA at +12. An import RVA of 0 means no
  // imports: the list stays empty and the result is still true.
  for (std::size_t d = offsetOf(importRva); importRva && d + 20 <= bytes.size(); d += 20) {
    const std::uint32_t nameRva = readU32(bytes, d + 12);
    // A zero name RVA marks the descriptor that ends the table.
    if (nameRva == 0) break;
    const std::size_t name = offsetOf(nameRva);
    if (name >= bytes.size()) break;
    // strnlen stops at the end of the file when the name has no terminating zero inside it.
    out.emplace_back(bytes.c_str() + name, strnlen(bytes.c_str() + name, bytes.size() - name));
  }
  return true;
}

}  // namespace

// Looks only at the first two bytes; an empty or unreadable file gives false.
bool isWindowsDll(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  char magic[2] = {};
  return file.read(magic, 2) && magic[0] == 'M' && magic[1] == 'Z';
}

void checkWindowsDll(const Options& options) {
  std::ifstream file(options.pluginPath, std::ios::binary);
  // Reads the whole file. An unreadable file yields no bytes and is then reported as not a PE
  // file.
  const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::vector<std::string> imports;
  std::string error;
  // Parse errors end the check with one finding, and no figure is written.
  if (!readImports(bytes, imports, error)) return finding("the file", -1, error);
  std::string all;
  for (const std::string& name : imports) {
    // The figure lists every import, system ones included, separated by spaces; each non-system
    // DLL also gets its own finding.
    all += (all.empty() ? "" : " ") + name;
    if (!systemDll(name)) {
      finding("the file", -1, "imports " + name + ", which Windows does not have on every machine");
    }
  }
  figure("imports: " + (all.empty() ? std::string("none") : all));
}

}  // namespace check
