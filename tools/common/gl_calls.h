#pragma once
// The plug-in's GL calls per frame, by name, as apitrace records them: a tool runs itself
// again under `apitrace trace --api egl`; that run marks each frame it wants counted and
// routes the plug-in's own GL lookups; the tool reads the marked frames back from the
// trace.
//
// apitrace sees what goes through the process's global symbols (a plug-in's linked GL
// functions, eglGetProcAddress) and a dlopen of libGL.so.1 or libEGL.so.1, which it
// redirects to itself. A plug-in with its own loader that takes its functions with dlsym
// from libOpenGL.so.0 calls the driver past it, and one that asks glXGetProcAddress finds
// nothing in an EGL trace. routeLookups makes every plug-in file the host loads from then on
// look its GL functions up through the process's eglGetProcAddress, whichever route it
// takes: its imports of dlsym, eglGetProcAddress and glXGetProcAddress(ARB) (and those of
// the libraries its loading brought in, GL's own aside) are pointed at one lookup of ours.
// What stays unseen, and is named by `incomplete`: lookups made while the file was being
// loaded (its constructors run before the routing), and files that could not be routed.
//
// For a second tool: call routeLookups before opening the plug-in in the traced run, wrap
// each frame in markBegin/markEnd (and markIncomplete once, if incompleteReason says so),
// and read the frames back with traceProgram in the tool.

#include <map>
#include <string>
#include <vector>

namespace glcalls {

// ---- in the traced run ----

// From now on, the plug-in files the host loads look their GL functions up through the
// process's eglGetProcAddress. Linux on x86-64 and AArch64; elsewhere it only notes why the
// count is incomplete.
void routeLookups();
// Why the count may miss calls of the files loaded so far; empty when nothing is known
// missing.
std::string incompleteReason();
// Marks in the GL command stream (glDebugMessageInsert, which apitrace records): the calls
// between markBegin and markEnd are one frame, named by `label`. False when the context
// has no glDebugMessageInsert.
bool markBegin(const std::string& label);
void markEnd();
// Carries incompleteReason() into the trace, for the tool to say.
void markIncomplete(const std::string& reason);

// ---- in the tool ----

struct MarkedFrame {
  std::string label;
  // The calls as apitrace dumps them, one per entry: "glGetIntegerv(pname = GL_VIEWPORT, ...)".
  std::vector<std::string> calls;
};

struct Trace {
  std::vector<MarkedFrame> frames;
  std::string incomplete;  // the traced run's reason, empty when none
};

// Runs `command` (its program searched on PATH) under `apitrace trace --api egl`, dumps the
// trace and reads its marked frames. False with a reason when apitrace is missing
// (`missing` set), the run fails or it marked no frame.
bool traceProgram(const std::vector<std::string>& command, Trace& out, bool& missing,
                  std::string& error);
// The reading of `apitrace dump` text.
Trace parseDump(const std::string& dumpText);
// "glGetIntegerv" of a dumped call.
std::string callName(const std::string& call);
// Each function's calls in the frame.
std::map<std::string, int> countByName(const MarkedFrame& frame);

}  // namespace glcalls
