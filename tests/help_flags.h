#pragma once
// The flags a tool's --help shows, each handed to the tool's parser: a table entry without
// a destination fails its parse by name ("... without a destination"), whatever the value.
#include <sstream>
#include <string>
#include <vector>

// Each flag --help shows, by its first name ("-o" for "-o, --output FILE").
inline std::vector<std::string> flagsShownIn(const std::string& help) {
  std::vector<std::string> flags;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) != 0) continue;
    flags.push_back(line.substr(2, line.find_first_of(" ,", 2) - 2));
  }
  return flags;
}

// The flags of `help` that `parse(arguments, error)` finds without a destination.
template <typename Parse>
std::vector<std::string> flagsWithoutDestination(const std::string& help, Parse parse) {
  std::vector<std::string> lacking;
  for (const std::string& flag : flagsShownIn(help)) {
    std::string error;
    parse(std::vector<std::string>{flag, "1"}, error);
    if (error.find("without a destination") != std::string::npos) lacking.push_back(flag);
  }
  return lacking;
}
