#pragma once
// Where the running program's file is (Linux), so a tool finds the plug-in built beside it.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace tooltext {

// The folder of the running executable; "." when /proc cannot say.
inline std::string executableDirectory() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return ".";
  return std::filesystem::path(std::string(path.data(), static_cast<std::size_t>(length)))
      .parent_path()
      .string();
}

}  // namespace tooltext
