// Counting the plug-in's GL calls per frame: this program runs itself under apitrace,
// marks each process call with debug markers, and reads the calls between the markers
// back from `apitrace dump`.
#include <EGL/egl.h>
#include <GL/glcorearb.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include "bench.h"
#include "tools/common/process.h"

namespace bench {

namespace {

constexpr const char* kBeginMarker = "pellux-bench begin";
constexpr const char* kEndMarker = "pellux-bench end";

// What a frame of the plug-in is expected to call, queries aside.
const std::set<std::string> kExpectedCalls = {
    "glBindFramebuffer", "glViewport",  "glUseProgram",    "glActiveTexture", "glBindTexture",
    "glUniform1i",       "glUniform1f", "glUniform2f",     "glUniform3f",     "glBindVertexArray",
    "glDrawArrays",      "glDisable",   "glBlendEquation", "glBlendFunc",     "glBindBuffer",
    "glColorMask"};

bool startsWith(const std::string& text, const char* prefix) {
  return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// "glGetIntegerv(GL_VIEWPORT)" from a dumped call with a pname argument, else the name.
std::string queryKey(const std::string& name, const std::string& line) {
  const std::size_t at = line.find("pname = ");
  if (at == std::string::npos) return name;
  const std::size_t from = at + 8;
  const std::size_t to = line.find_first_of(",)", from);
  return name + "(" + line.substr(from, to == std::string::npos ? to : to - from) + ")";
}

// Runs `arguments` (searched on PATH, no shell) to its end with stdout and stderr into
// `outputPath`. False when it could not start: `error` says why, `notFound` when it is not
// on PATH.
bool runProgram(const std::vector<std::string>& arguments, const std::string& outputPath,
                toolproc::Exit& ended, bool& notFound, std::string& error) {
  toolproc::Process child;
  toolproc::Streams streams;
  streams.outputPath = outputPath;
  const bool started = child.start(arguments, streams, error);
  notFound = child.notFound();
  if (started) ended = child.wait();
  return started;
}

std::string readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

std::string lastLines(const std::string& text, int count) {
  std::size_t at = text.size();
  while (count-- > 0 && at > 0) {
    at = text.rfind('\n', at - 1);
    if (at == std::string::npos) return text;
  }
  return text.substr(at + 1);
}

}  // namespace

bool runMarkedFrames(const Session& session, const std::vector<int>& styles,
                     const std::vector<params::ParamValue>& settings, int frames, Size size,
                     std::string& error) {
  const auto insertMarker =
      reinterpret_cast<PFNGLDEBUGMESSAGEINSERTPROC>(eglGetProcAddress("glDebugMessageInsert"));
  if (!insertMarker) {
    error = "glDebugMessageInsert is not available";
    return false;
  }
  const auto marker = [insertMarker](const std::string& text) {
    insertMarker(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0,
                 GL_DEBUG_SEVERITY_NOTIFICATION, -1, text.c_str());
  };

  Stage stage;
  host::Instance instance;
  bool ok = stage.create(nullptr, size, error, session.plugin.inputs()) &&
            instantiateWith(session.hosted.lib, size, session.hosted.params, settings, instance,
                            error);
  if (!ok) error = "could not set up the traced instance: " + error;
  for (std::size_t s = 0; ok && s < styles.size(); ++s) {
    if (session.plugin.ours) instance.setFloat(kStyleParam, static_cast<float>(styles[s]));
    for (int frame = 1; ok && frame <= frames; ++frame) {
      stage.target.bind();
      marker(std::string(kBeginMarker) + " style=" + std::to_string(styles[s]) +
             " frame=" + std::to_string(frame));
      const std::uint32_t result = processFrame(session.hosted.facts, instance, stage);
      marker(kEndMarker);
      host::finishGl();
      if (result != host::kSuccess) {
        error = "process call failed in the traced run";
        ok = false;
      }
    }
  }
  if (instance.handle) instance.deinstantiate();
  stage.release();
  return ok;
}

std::vector<FrameCalls> parseDump(const std::string& dumpText) {
  std::vector<FrameCalls> frames;
  FrameCalls current;
  bool inFrame = false;
  std::istringstream lines(dumpText);
  std::string line;
  while (std::getline(lines, line)) {
    // "<call number> <function>(<arguments>)"; anything else is not a call.
    std::size_t at = 0;
    while (at < line.size() && line[at] >= '0' && line[at] <= '9') ++at;
    if (at == 0 || at >= line.size() || line[at] != ' ') continue;
    const std::size_t open = line.find('(', at + 1);
    if (open == std::string::npos) continue;
    const std::string name = line.substr(at + 1, open - at - 1);

    if (name == "glDebugMessageInsert") {
      const std::size_t begin = line.find(kBeginMarker);
      if (begin != std::string::npos) {
        current = FrameCalls{};
        std::sscanf(line.c_str() + begin + std::strlen(kBeginMarker), " style=%d frame=%d",
                    &current.style, &current.frame);
        inFrame = true;
        continue;
      }
      if (line.find(kEndMarker) != std::string::npos) {
        if (inFrame) frames.push_back(current);
        inFrame = false;
        continue;
      }
    }
    if (!inFrame) continue;
    ++current.calls;
    if (startsWith(name, "glUniform")) ++current.uniformSetters;
    if (startsWith(name, "glGet")) {
      ++current.queries[queryKey(name, line)];
    } else if (kExpectedCalls.count(name) == 0) {
      ++current.others[name];
    }
  }
  return frames;
}

bool traceCalls(const std::string& selfPath, const std::vector<std::string>& childArguments,
                std::vector<FrameCalls>& out, bool& missing, std::string& error) {
  missing = false;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellux-bench-XXXXXX";
  if (!mkdtemp(folder.data())) {
    error = "mkdtemp: " + std::string(std::strerror(errno));
    return false;
  }
  const std::string tracePath = folder + "/frames.trace";
  const std::string logPath = folder + "/trace.log";
  const std::string dumpPath = folder + "/dump.txt";

  std::vector<std::string> traced = {"apitrace", "trace",   "--api", "egl",
                                     "-o",       tracePath, selfPath};
  traced.insert(traced.end(), childArguments.begin(), childArguments.end());
  bool notFound = false, ok = false;
  toolproc::Exit ended;
  if (!runProgram(traced, logPath, ended, notFound, error)) {
    missing = notFound;
    if (notFound) error = "apitrace is not on PATH (Debian package apitrace)";
  } else if (!ended.success()) {
    error = "the traced run failed (" + ended.describe() + "); its last output:\n" +
            lastLines(readFile(logPath), 10);
  } else if (!runProgram({"apitrace", "dump", "--color=never", "--multiline=false", tracePath},
                         dumpPath, ended, notFound, error) ||
             !ended.success()) {
    error = "apitrace dump failed" + (ended.success() ? ": " + error : " (" + ended.describe() + ")");
  } else {
    out = parseDump(readFile(dumpPath));
    ok = !out.empty();
    if (!ok) error = "the trace holds no marked frames";
  }
  for (const std::string& path : {tracePath, logPath, dumpPath}) std::remove(path.c_str());
  rmdir(folder.c_str());
  return ok;
}

}  // namespace bench
