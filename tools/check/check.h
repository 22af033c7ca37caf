#pragma once
// pellux-check: a conformance report for any FFGL plug-in. Each check runs in a child
// process of this program (the same file, started again with --child CHECK), so a plug-in
// that crashes or hangs becomes a finding of that check and the report is still written.
// A child speaks in lines on its standard output:
//   finding<TAB>CALL<TAB>FRAME<TAB>EVIDENCE   what is wrong; FRAME -1 when no frame
//   figure<TAB>TEXT                           what was measured, kept in the report
#include <cstdint>
#include <string>
#include <vector>

#include "host/session.h"

namespace check {

// The checks in the order they run. The GL calls a frame makes (counted however the plug-in
// loads GL) will join as a check of its own once the counting is shared by the tools.
#define CHECK_LIST(X)                                                                         \
  X(Info, "info", "info record and parameters",                                              \
    "an info record or parameter table a host cannot take; a value it is handed unchecked")  \
  X(Calls, "calls", "every call returns",                                                    \
    "a crash, an exception or a wait inside a call; a FAIL from a call the plug-in must take") \
  X(GlState, "gl-state", "GL state left as the interface promises",                          \
    "state set for drawing and not put back on every way out of the call")                   \
  X(Leaks, "leaks", "no GL objects or memory left behind",                                   \
    "objects made per frame or per instance and never deleted (deinstantiate misses one)")   \
  X(Time, "time", "calls and first frames in time",                                          \
    "shaders compiled or resources made on the first frame instead of at instantiate")       \
  X(Untidy, "untidy-host", "hosts that are not tidy",                                        \
    "state assumed at its default instead of set; the host's pending GL error taken or "     \
    "tripped on; the picture read outside its part of a padded texture")                     \
  X(Determinism, "determinism", "the same frame twice gives the same pixels",                \
    "the picture depends on a wall clock, random numbers or memory left uninitialised")      \
  X(WindowsDll, "windows-dll", "Windows DLL imports only system libraries",                  \
    "a C or C++ runtime DLL linked dynamically; link it statically")

enum class CheckId {
#define CHECK_ENUM(id, key, title, hint) id,
  CHECK_LIST(CHECK_ENUM)
#undef CHECK_ENUM
};

struct CheckInfo {
  CheckId id;
  const char* key;    // "gl-state": --child, JSON and JUnit names
  const char* title;  // what passing means
  const char* hint;   // the usual cause of a failure
};
const std::vector<CheckInfo>& allChecks();
const CheckInfo* findCheck(const std::string& key);

struct Options {
  std::string pluginPath;
  std::string junitPath, jsonPath;
  int cycles = 10;    // instantiate -> process -> deinstantiate, for the leak check
  int frames = 30;    // frames of one instance, for the leak and time checks
  int width = 320, height = 180;
  double timeoutSeconds = 10.0;  // the longest a single call may take
  std::string child;  // the check a child runs; empty in the parent
};

// One thing found wrong: the call, its frame (-1: none) and the evidence.
struct Finding {
  std::string call;
  long long frame = -1;
  std::string evidence;
};

enum class Outcome { Pass, Fail, Skipped };

struct CheckResult {
  const CheckInfo* info = nullptr;
  Outcome outcome = Outcome::Pass;
  std::vector<Finding> findings;
  std::vector<std::string> figures;
  std::string skippedBecause;
  double seconds = 0.0;
};

// ---- the child side ----
// Runs one check on the plug-in and prints its lines; the exit status is 0 when the check
// ran to its end, whatever it found.
int runChild(const Options& options);
void printFinding(const Finding& finding);
void printFigure(const std::string& text);

// The checks that need no GL context.
void checkInfo(const Options& options);
void checkWindowsDll(const Options& options);
// Whether the file is a Windows DLL (it starts with the PE "MZ" header).
bool isWindowsDll(const std::string& path);

// ---- the parent side ----
// Every check, each in its own child; a check after a crash, a hang or an unusable record
// is skipped, naming why.
std::vector<CheckResult> runChecks(const Options& options);

// ---- the report ----
std::string textReport(const std::vector<CheckResult>& results, const std::string& plugin,
                       bool colour);
std::string jsonReport(const std::vector<CheckResult>& results, const std::string& plugin);
std::string junitReport(const std::vector<CheckResult>& results, const std::string& plugin);
// "process call, frame 3" / "instantiate call" / "the record".
std::string whereText(const Finding& finding);

}  // namespace check
