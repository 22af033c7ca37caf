#pragma once
// Where the running program's file is (Linux), so a tool finds the plug-in built beside it.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tooltext {

// The running executable's file; empty when /proc cannot say.
inline std::string executablePath() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  return length > 0 ? std::string(path.data(), static_cast<std::size_t>(length)) : std::string();
}

// The folder of the running executable; "." when /proc cannot say.
inline std::string executableDirectory() {
  const std::string path = executablePath();
  return path.empty() ? "." : std::filesystem::path(path).parent_path().string();
}

}  // namespace tooltext
