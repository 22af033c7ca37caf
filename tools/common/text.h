#pragma once
// Small text helpers the tools share for their arguments and messages.
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace tooltext {

inline std::string lowerCase(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Without leading and trailing blanks and tabs.
inline std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// A whole decimal number, digits only (no sign, no blanks), that fits a long long.
inline bool parseWhole(const std::string& text, long long& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || !std::isdigit(static_cast<unsigned char>(text[0]))) {
    return false;
  }
  out = value;
  return true;
}

// A finite decimal number, nothing after it.
inline bool parseReal(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value)) return false;
  out = value;
  return true;
}

// The text of a number that reads back as the same double (PELLUX_FIXED_DT for a step).
inline std::string fixedStepText(double step) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", step);
  return text;
}

// `text` in double quotes, with control bytes, quotes, backslashes and bytes that are not
// UTF-8 written as escapes, so a name can never drive the terminal it is printed on.
std::string quotedName(const std::string& text);
// Free text from elsewhere (a plug-in's log line) made as safe to print: the same escapes,
// but quotes, backslashes, line ends and tabs stay as they are.
std::string printable(const std::string& text);
// A line of a plug-in's log as every tool prints it: ""NAME" says: MESSAGE".
std::string pluginSays(const std::string& plugin, const std::string& message);

// " (did you mean "Neon Lines"?)" when `wanted` is close to one of `names` (letters
// swapped, missing or extra; case aside; or a part of the name); empty otherwise.
std::string didYouMean(const std::string& wanted, const std::vector<std::string>& names);

}  // namespace tooltext
