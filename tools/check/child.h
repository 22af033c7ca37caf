#pragma once
// What the checks of a child process share: the watchdog on every plug-in call, the call
// guard that turns an exception into a finding, and a host with its context, input and
// target.
#include <cstdint>
#include <string>
#include <vector>

#include "check.h"
#include "host/session.h"

namespace check {

// Arms the watchdog for one call: when it has not returned within the timeout, the
// finding is printed and the process ends. `frame` -1 for a call of no frame.
void callStarts(std::uint32_t code, long long frame);
void callEnds();
void startWatchdog(double timeoutSeconds);

// Words for a call code: "process call", "set parameter call", "the call with code 13".
std::string callWords(std::uint32_t code);

// Prints the finding of an exception that left plugMain and ends the process.
[[noreturn]] void exceptionLeft(std::uint32_t code, long long frame, const std::string& what);

// Runs `call` (one plugMain call of `code`) under the watchdog; an exception that leaves
// the plug-in is printed as a finding and ends the process.
template <typename Call>
auto guarded(std::uint32_t code, long long frame, Call call) -> decltype(call()) {
  callStarts(code, frame);
  try {
    auto answer = call();
    callEnds();
    return answer;
  } catch (const std::exception& e) {
    exceptionLeft(code, frame, e.what());
  } catch (...) {
    exceptionLeft(code, frame, "");
  }
  return decltype(call())();
}

void finding(const std::string& call, long long frame, const std::string& evidence);
void figure(const std::string& text);

// The host of a GL check: a context, the plug-in opened and initialised, inputs as its type
// takes them and a target.
struct CheckHost {
  host::GlContext gl;
  host::PluginSession session;
  host::Texture inputA, inputB;
  host::Framebuffer target;
  std::vector<const host::Texture*> inputs;
  int width = 0, height = 0;
  host::GlState initialGl;  // read on the new context, before the plug-in's first call

  // False after printing the finding that says why.
  bool open(const Options& options);
  void close();
  // The input pictures of a check, at a size (the same every time).
  bool makeInputs(host::Texture& a, host::Texture& b, int width, int height,
                  int paddedWidth = 0, int paddedHeight = 0) const;
  int inputCount() const;
};

// Instantiate at the size of `target`, under the guard, with `target` bound as for every
// call.
bool instantiate(CheckHost& h, host::Instance& instance, const host::Framebuffer& target);
// One frame at `seconds` into `target` (the host's own by default): SUCCESS or the answer.
std::uint32_t processFrame(CheckHost& h, host::Instance& instance, long long frame,
                           double seconds, const host::Framebuffer* target = nullptr,
                           const std::vector<const host::Texture*>* inputs = nullptr);
void deinstantiate(host::Instance& instance);

// Median and the given quantile (0..1) of a list of times.
double quantile(std::vector<double> values, double q);
double nowMs();

// The GL checks.
void checkCalls(const Options& options);
void checkGlState(const Options& options);
void checkLeaks(const Options& options);
void checkTime(const Options& options);
void checkUntidy(const Options& options);
void checkDeterminism(const Options& options);

}  // namespace check
