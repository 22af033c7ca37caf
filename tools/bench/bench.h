#pragma once
// Pieces of pellux-bench shared by its files. The benchmark sees the plug-in only through
// the headless host, as a video host does: the built library file and its plugMain.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"

namespace bench {

struct Size {
  int width = 0, height = 0;
};

// ---- the input picture ----
// An opaque scene of gradients and shapes, laid out in picture heights so that every size
// shows the same scene (dark and bright parts, edges, fine stripes); top row first.
host::Image makeTestPicture(int width, int height);
// Nearest-neighbour scaling: enough to feed a loaded picture to any output size.
host::Image scaledTo(const host::Image& image, int width, int height);

// ---- the instance ----
// A parameter value that every instance gets right after it was made.
struct ParamSetting {
  std::uint32_t index = 0;
  float value = 0.0f;
};

// Code 17 with one input into `target`, the record filled as a host fills it. The caller
// binds the target first, so only plugMain runs inside.
std::uint32_t callProcess(const host::PluginLibrary& lib, void* instance,
                          const host::Texture& input, const host::Framebuffer& target);

// ---- the reference pass ----
// The cheapest honest full-screen pass: one triangle that samples the input and writes
// it to the target. The frame costs are given as multiples of it.
struct CopyPass {
  std::uint32_t program = 0;
  std::uint32_t vertexArray = 0;
  int maxUvLocation = -1;

  bool create(std::string& error);
  // Binds `target` as a host does, draws, and puts back the bindings it changed to the
  // defaults a plug-in expects. Does not wait for the GPU.
  void draw(const host::Texture& input, const host::Framebuffer& target) const;
  void release();
};

// "renderer, GL version" of the current context.
std::string rendererDescription();

// ---- GL calls per frame, counted in an apitrace dump ----
struct FrameCalls {
  int style = 0;
  int frame = 0;  // 1 for the first frame after the style was set
  int calls = 0;
  int uniformSetters = 0;
  std::map<std::string, int> queries;  // "glGetIntegerv(GL_VIEWPORT)" -> count
  std::map<std::string, int> others;   // calls outside the expected set -> count
};

// The traced side, run as the child of apitrace: per style, `frames` process calls at
// `size`, each bracketed by debug markers that name the style and the frame.
bool runMarkedFrames(const host::PluginLibrary& lib, const std::vector<int>& styles,
                     const std::vector<ParamSetting>& settings, int frames, Size size,
                     std::string& error);

// Reads the text of `apitrace dump` (one call per line) and returns the calls between each
// pair of frame markers.
std::vector<FrameCalls> parseDump(const std::string& dumpText);

// Runs this program (`selfPath`) with `childArguments` under `apitrace trace --api egl`,
// dumps the trace and parses it. False with a reason when apitrace is missing (`missing`
// set) or any step fails.
bool traceCalls(const std::string& selfPath, const std::vector<std::string>& childArguments,
                std::vector<FrameCalls>& out, bool& missing, std::string& error);

}  // namespace bench
