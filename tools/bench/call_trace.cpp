// Counting the plug-in's GL calls per frame: this program runs itself under apitrace
// (tools/common/gl_calls), marks each process call, and sorts the calls of each marked
// frame into the report's columns.
#include <cstdio>
#include <cstring>
#include <set>

#include "bench.h"
#include "tools/common/gl_calls.h"

namespace bench {

namespace {

// What a frame of the plug-in is expected to call, queries aside.
const std::set<std::string> kExpectedCalls = {
    "glBindFramebuffer", "glViewport",  "glUseProgram",    "glActiveTexture", "glBindTexture",
    "glUniform1i",       "glUniform1f", "glUniform2f",     "glUniform3f",     "glBindVertexArray",
    "glDrawArrays",      "glDisable",   "glBlendEquation", "glBlendFunc",     "glBindBuffer",
    "glColorMask"};

// True when `text` begins with `prefix`; a `text` shorter than the prefix compares only its own
// characters, so it fails, and an empty prefix always matches.
bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// "glGetIntegerv(GL_VIEWPORT)" from a dumped call with a pname argument, else the name.
std::string queryKey(const std::string& name, const std::string& line) {
  // Only the first "pname = " in the dumped line is used; 8 skips exactly those characters, and
  // the value runs to the next comma or closing parenthesis, or to the end of the line when
  // neither follows (npos then serves as the substring length). E.g. "glGetIntegerv(pname =
  // GL_VIEWPORT, params = ...)" gives "glGetIntegerv(GL_VIEWPORT)".
  const std::size_t at = line.find("pname = ");
  if (at == std::string::npos) return name;
  const std::size_t from = at + 8;
  const std::size_t to = line.find_first_of(",)", from);
  return name + "(" + line.substr(from, to == std::string::npos ? to : to - from) + ")";
}

}  // namespace

bool runMarkedFrames(const Session& session, const std::vector<int>& styles,
                     const std::vector<params::ParamValue>& settings, int frames, Size size,
                     std::string& error) {
  // A non-empty reason is recorded before any frame runs.
  const std::string incomplete = glcalls::incompleteReason();
  if (!incomplete.empty()) glcalls::markIncomplete(incomplete);
  Stage stage;
  host::Instance instance;
  // The instance is made only once the stage exists; either failure leaves its message in `error`,
  // which then gets the set-up prefix.
  bool ok = stage.create(nullptr, size, error, session.plugin.inputs()) &&
            instantiateWith(session.hosted.lib, size, session.hosted.params, settings, instance,
                            error);
  if (!ok) error = "could not set up the traced instance: " + error;
  // Every loop stops on the first failure, and the style is set only when `session.plugin.ours`.
  for (std::size_t s = 0; ok && s < styles.size(); ++s) {
    if (session.plugin.ours) instance.setFloat(kStyleParam, static_cast<float>(styles[s]));
    for (int frame = 1; ok && frame <= frames; ++frame) {
      stage.target.bind();
      // The label must keep the "style=%d frame=%d" shape that sortCalls parses back out of each
      // marked frame.
      if (!glcalls::markBegin("style=" + std::to_string(styles[s]) +
                              " frame=" + std::to_string(frame))) {
        error = "glDebugMessageInsert is not available";
        ok = false;
        // Leaves the frame loop; the style loop then stops because `ok` is false.
        break;
      }
      const std::uint32_t result = processFrame(session.hosted.facts, instance, stage);
      glcalls::markEnd();
      // finishGl comes after markEnd, so its call falls outside the marked frame.
      host::finishGl();
      if (result != host::kSuccess) {
        error = "process call failed in the traced run";
        ok = false;
      }
    }
  }
  // Runs on every path, including failures part-way through set-up.
  if (instance.handle) instance.deinstantiate();
  stage.release();
  return ok;
}

// Each marked frame becomes one FrameCalls: every call adds to `calls`; any glUniform* also adds
// to `uniformSetters`; a glGet* call is counted under its queryKey, and any other name missing
// from kExpectedCalls is counted in `others`. If the label does not match the sscanf format,
// `style` and `frame` keep their default values.
std::vector<FrameCalls> sortCalls(const glcalls::Trace& trace) {
  std::vector<FrameCalls> frames;
  for (const glcalls::MarkedFrame& marked : trace.frames) {
    FrameCalls frame;
    std::sscanf(marked.label.c_str(), "style=%d frame=%d", &frame.style, &frame.frame);
    for (const std::string& call : marked.calls) {
      const std::string name = glcalls::callName(call);
      ++frame.calls;
      if (startsWith(name, "glUniform")) ++frame.uniformSetters;
      if (startsWith(name, "glGet")) {
        ++frame.queries[queryKey(name, call)];
      } else if (kExpectedCalls.count(name) == 0) {
        ++frame.others[name];
      }
    }
    frames.push_back(frame);
  }
  return frames;
}

// The child is this program (`selfPath`) with `childArguments`, traced by traceProgram; on failure
// `out` and `incomplete` are left untouched and `missing` and `error` hold what traceProgram set.
bool traceCalls(const std::string& selfPath, const std::vector<std::string>& childArguments,
                std::vector<FrameCalls>& out, std::string& incomplete, bool& missing,
                std::string& error) {
  std::vector<std::string> command = {selfPath};
  command.insert(command.end(), childArguments.begin(), childArguments.end());
  glcalls::Trace trace;
  if (!glcalls::traceProgram(command, trace, missing, error)) return false;
  out = sortCalls(trace);
  incomplete = trace.incomplete;
  return true;
}

}  // namespace bench
