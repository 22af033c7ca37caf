#pragma once
// The flags a tool's --help shows, each by its first name ("-o" for "-o, --output FILE"):
// for the tests that hand every one of them to the tool's parser.
#include <sstream>
#include <string>
#include <vector>

inline std::vector<std::string> flagsShownIn(const std::string& help) {
  std::vector<std::string> flags;
  std::istringstream lines(help);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("  -", 0) == 0) flags.push_back(line.substr(2, line.find_first_of(" ,", 2) - 2));
  }
  return flags;
}
