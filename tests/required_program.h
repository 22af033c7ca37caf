#pragma once
// For suites that need a program from a Debian package (Xvfb, xdotool, ffmpeg). Without it
// the suite fails, naming the package, when CI is set: a CI run that skipped it would pass
// on nothing. Elsewhere it is skipped with the same words.
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

namespace requiredprogram {

inline bool onPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    if (!folder.empty() && access((folder + "/" + program).c_str(), X_OK) == 0) return true;
  }
  return false;
}

inline std::string missing(const std::string& program, const std::string& package) {
  if (onPath(program)) return std::string();
  return program + " is not installed (Debian package " + package +
         "; scripts/install-deps.sh installs it)";
}

}  // namespace requiredprogram

// In a test or SetUp: fails under CI, skips elsewhere, when `program` is not on PATH.
#define PELLUX_REQUIRE_PROGRAM(program, package)                                  \
  do {                                                                           \
    const std::string pelluxMissing = requiredprogram::missing(program, package); \
    if (!pelluxMissing.empty()) {                                                \
      if (std::getenv("CI")) FAIL() << pelluxMissing;                            \
      GTEST_SKIP() << pelluxMissing;                                             \
    }                                                                            \
  } while (false)
