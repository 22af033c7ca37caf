#pragma once
// The one way every tool opens and drives a plug-in: a session (load, check the info
// record, route the plug-in's log, initialise once, read its facts and parameters; close
// in the reverse order) and one call per frame (host time, tempo, parameter values, buffer
// elements, process). What a tool computes for a frame (keyframes, a spectrum) it hands
// over as data; the calls and their order are here only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/host.h"

namespace host {

// Receives each line the plug-in writes to the host's log, with the name it goes by. It may
// be called on any thread the plug-in writes from, one line at a time.
using PluginLogSink = std::function<void(const std::string& plugin, const std::string& message)>;

// Why an open failed: the file (not loadable, no plugMain), its info record, or its
// initialisation.
enum class OpenFault { None, File, Record, Initialise };

// What keeps a host from taking an info record (code 0's answer), worded for the person
// running any tool; empty when the record is fine. Its name and identifier are read up to
// 16 and 4 bytes, since the interface lets a full-length one go without a nul.
std::string infoRecordFault(const PluginInfoRecord* info);

struct PluginSession {
  PluginLibrary lib;
  PluginFacts facts;
  std::vector<ParamInfo> params;
  bool initialised = false;
  int logRoute = -1;  // the log route taken (session.cpp), -1 for none

  // Loads `path`, checks its info record, hands it `log` (when it exports SetLogCallback),
  // initialises it once and reads its facts and parameters. On a fault everything taken is
  // given back and `error` says why.
  OpenFault open(const std::string& path, const PluginLogSink& log, std::string& error);
  // Deinitialises, takes the log route back and unloads. Its instances must be gone.
  void close();
};

// A parameter value a frame carries (code 8): a float, or a text for text and file
// parameters.
struct FrameValue {
  std::uint32_t index = 0;
  float value = 0.0f;
  bool isText = false;
  std::string text;
};

// The elements of a buffer parameter a frame fills (code 37), an FFT parameter's spectrum.
struct FrameElements {
  std::uint32_t index = 0;
  std::vector<float> values;
};

// Everything a host hands an instance for one frame, in the order it is sent.
struct Frame {
  double seconds = 0.0;  // the frame's own time: the host time (code 20)
  double bpm = 0.0;      // above 0: tempo and bar phase (code 38)
  float barPhase = 0.0f;
  std::vector<FrameValue> values;
  std::vector<FrameElements> elements;
  std::vector<const Texture*> inputs;  // none for a source, two for a mixer
};

// What the plug-in answered.
struct FrameOutcome {
  std::uint32_t processed = kFail;  // code 17's answer; FAIL when it was not called
  int refusedValue = -1;            // the first value refused (its place in Frame::values)
  // Element lists refused: the place in Frame::elements and the element; each list stops
  // at its first refusal.
  std::vector<std::pair<std::size_t, std::uint32_t>> refusedElements;
};

// One frame of `instance` into `target`. The host time goes only to a plug-in that takes
// it (`facts.takesTime`). A refused value stops the frame before it is processed; refused
// elements do not. Each process call counts in `instance.framesDriven`.
FrameOutcome driveFrame(Instance& instance, const PluginFacts& facts, const Frame& frame,
                        const Framebuffer& target);

// Sends `values` in order (code 8); the place of the first one refused, or -1.
int sendValues(Instance& instance, const std::vector<FrameValue>& values);

}  // namespace host
