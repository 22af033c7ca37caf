#pragma once
// The rules every tool keeps alike, each written once: the limits of what they take, their
// exit codes and how a noun gets its article. (The bar phase a host sends is host/tempo.h.)
#include <string>

namespace toolrules {

// Pixels on each side of a frame, a composition or a window.
constexpr int kMaxSide = 16384;
// Frames one render writes at most.
constexpr int kMaxFrames = 100000;

// Exit codes, as ffmpeg's tools and a shell give them.
constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;       // the input, the plug-in, GL, a file or ffmpeg failed
constexpr int kExitUsage = 2;         // the command line asked for something invalid
constexpr int kExitInterrupted = 130;  // stopped by Ctrl-C (128 + SIGINT)
// A plug-in that crashed the tool with `signal`.
constexpr int exitForSignal(int signal) { return 128 + signal; }

// "an effect", "a mixer", "an option", "an x position", "a plug-in of type 7".
inline std::string withArticle(const std::string& noun) {
  const char first = noun.empty() ? 'a' : noun[0];
  return (std::string("aeiox").find(first) != std::string::npos ? "an " : "a ") + noun;
}

}  // namespace toolrules
