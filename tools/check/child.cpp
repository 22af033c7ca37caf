// The child side: one check per process, its findings and figures as lines on standard
// output. A watchdog thread ends a call that does not return; the crash guard names the
// call a crash happened in.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "child.h"
#include "tools/common/crash_guard.h"
#include "tools/common/test_pictures.h"

namespace check {

namespace {

// The report's lines go here; the plug-in's own standard output goes to standard error, so
// nothing it prints can pass for a finding.
std::FILE* gReport = stdout;

// gCallCode is the call in flight, or kNoCallInFlight between calls, and the watchdog thread reads
// all three values. callStarts stores the frame and the start time before the code, so the
// watchdog never pairs a new code with an old start time.
std::atomic<std::uint32_t> gCallCode{host::kNoCallInFlight};
std::atomic<long long> gCallFrame{-1};
std::atomic<double> gCallStartedMs{0.0};

// Tabs and line ends would break the line protocol.
std::string oneLine(std::string text) {
  // Each tab, line feed and carriage return becomes a space. "a\tb\nc" prints as "a b c", so the
  // parent still splits a line on the protocol's own tabs only.
  for (char& c : text) {
    if (c == '\t' || c == '\n' || c == '\r') c = ' ';
  }
  return text;
}

// "%g" keeps the timeout short in the finding: 10.0 prints as "10", 2.5 as "2.5".
std::string secondsText(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

}  // namespace

double nowMs() {
  using namespace std::chrono;
  return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// The crash guard's names come first. Only codes it has no name for reach the switch, and any
// other code is named by its number.
std::string callWords(std::uint32_t code) {
  if (const char* name = crashguard::callName(code)) return name;
  switch (code) {
    case host::code::kSetParameter: return "set parameter call";
    case host::code::kResize: return "resize call";
    case host::code::kGetParameter: return "get parameter call";
    case host::code::kGetParameterDisplay: return "parameter display call";
    default: return "the call with code " + std::to_string(code);
  }
}

// Each line is flushed at once because the process may end by _exit, which leaves stdio buffers
// unwritten, right after a finding.
void finding(const std::string& call, long long frame, const std::string& evidence) {
  std::fprintf(gReport, "finding\t%s\t%lld\t%s\n", oneLine(call).c_str(), frame,
               oneLine(evidence).c_str());
  std::fflush(gReport);
}

void figure(const std::string& text) {
  std::fprintf(gReport, "figure\t%s\n", oneLine(text).c_str());
  std::fflush(gReport);
}

// The code is stored last. Once the watchdog sees a call in flight, its frame and start time are
// already the new ones.
void callStarts(std::uint32_t code, long long frame) {
  crashguard::setFrame(frame);
  gCallFrame = frame;
  gCallStartedMs = nowMs();
  gCallCode = code;
}

// Only the code is reset. The frame and start time stay behind, but the watchdog ignores them
// while no call is in flight.
void callEnds() {
  gCallCode = host::kNoCallInFlight;
  crashguard::setFrame(-1);
}

void exceptionLeft(std::uint32_t code, long long frame, const std::string& what) {
  finding(callWords(code), frame,
          "an exception left plugMain" + (what.empty() ? std::string() : ": " + what) +
              " (a host in C cannot catch it, and it ends the host)");
  // _exit ends the process at once, with no destructors or atexit handlers. The finding just
  // printed is what the parent reads.
  _exit(0);
}

// The thread polls every 20 ms. A 10 s timeout therefore ends a hung call after between 10.00 and
// about 10.02 s. The thread is detached and lives until the process ends.
void startWatchdog(double timeoutSeconds) {
  std::thread([timeoutSeconds] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      const std::uint32_t code = gCallCode;
      if (code == host::kNoCallInFlight) continue;
      if (nowMs() - gCallStartedMs < timeoutSeconds * 1e3) continue;
      finding(callWords(code), gCallFrame,
              "did not return within " + secondsText(timeoutSeconds) + " s (--timeout)");
      _exit(0);
    }
  }).detach();
}

// The index is ceil(q*n)-1 for q above 0, clamped to n-1. For q = 0 it is 0, the smallest. With n
// = 29, q = 0.5 gives ceil(14.5)-1 = 14, the middle value, and q = 0.99 gives ceil(28.71)-1 = 28,
// the largest. The list is taken by value, so the sort leaves the caller's list as it was.
double quantile(std::vector<double> values, double q) {
  if (values.empty()) return 0.0;
  std::sort(values.begin(), values.end());
  const std::size_t at =
      std::min(values.size() - 1, static_cast<std::size_t>(std::ceil(q * values.size())) -
                                      (q > 0.0 ? 1 : 0));
  return values[at];
}

// ---- the host ----

int CheckHost::inputCount() const {
  const host::PluginFacts& facts = session.facts;
  // A source takes 0 inputs, a mixer 2 and any other type 1. The count is then raised to the
  // plug-in's minimum and capped by its maximum and by 2, the host's two textures. For example, an
  // effect with maximum 0 gets none.
  int count = facts.type == host::kSourcePlugin ? 0 : facts.type == host::kMixerPlugin ? 2 : 1;
  count = std::max(count, static_cast<int>(facts.minimumInputs));
  return std::min({count, static_cast<int>(facts.maximumInputs), 2});
}

bool CheckHost::makeInputs(host::Texture& a, host::Texture& b, int w, int h, int paddedWidth,
                           int paddedHeight) const {
  // Both pictures come from the size alone, so every call at one size yields the same inputs, and
  // the pictures of different situations can be compared.
  const host::Image scene =
      host::flipRows(host::premultiplied(testpictures::makeBenchScene(w, h)));
  const host::Image card = host::flipRows(host::premultiplied(testpictures::makeTestCard(w, h)));
  return a.create(scene.rgba.data(), w, h, paddedWidth, paddedHeight) &&
         b.create(card.rgba.data(), w, h, paddedWidth, paddedHeight);
}

bool CheckHost::open(const Options& options) {
  std::string error;
  width = options.width;
  height = options.height;
  if (!gl.create(error)) {
    finding("", -1, "no GL context for the check: " + error);
    return false;
  }
  // The state is read before the plug-in is loaded, so it is the new context's own. checkGlState
  // builds the promised state from it.
  initialGl = host::readGlState();
  // Opening runs under the watchdog as the initialise call. A hang while loading or initialising
  // is therefore reported like any other call.
  callStarts(host::code::kInitialise, -1);
  const host::OpenFault fault = session.open(options.pluginPath, nullptr, error);
  callEnds();
  if (fault != host::OpenFault::None) {
    // The fault picks what the finding blames: the initialise call, the info record, or the file
    // itself.
    finding(fault == host::OpenFault::Initialise ? "initialise call"
            : fault == host::OpenFault::Record   ? "info record"
                                                 : "the file",
            -1, error);
    return false;
  }
  if (!makeInputs(inputA, inputB, width, height) || !target.create(width, height)) {
    finding("", -1, "the host could not make its input and target textures");
    return false;
  }
  const host::Texture* both[2] = {&inputA, &inputB};
  // The first inputCount textures are used: none for a source, A for an effect, A and B for a
  // mixer.
  inputs.assign(both, both + inputCount());
  target.bind();
  return true;
}

void CheckHost::close() {
  // The textures and target are released while the context still exists. The context is destroyed
  // last, after the plug-in has been deinitialised under the watchdog.
  target.release();
  inputB.release();
  inputA.release();
  callStarts(host::code::kDeinitialise, -1);
  session.close();
  callEnds();
  gl.destroy();
}

bool instantiate(CheckHost& h, host::Instance& instance, const host::Framebuffer& target) {
  target.bind();
  const bool ok = guarded(host::code::kInstantiateGl, -1, [&] {
    return instance.instantiate(h.session.lib, target.width, target.height);
  });
  if (!ok) {
    finding("instantiate call", -1, "answered FAIL at " + std::to_string(target.width) + "x" +
                                        std::to_string(target.height));
  }
  return ok;
}

std::uint32_t processFrame(CheckHost& h, host::Instance& instance, long long frame,
                           double seconds, const host::Framebuffer* target,
                           const std::vector<const host::Texture*>* inputs) {
  host::Frame record;
  record.seconds = seconds;
  // A null target or null inputs picks the host's own, so most callers pass only the frame and
  // time.
  record.inputs = inputs ? *inputs : h.inputs;
  const host::Framebuffer& into = target ? *target : h.target;
  return guarded(host::code::kProcessOpenGl, frame, [&] {
           return host::driveFrame(instance, h.session.facts, record, into);
         }).processed;
}

void deinstantiate(host::Instance& instance) {
  // An instance without a handle is passed over. Callers can therefore call this on every way out,
  // whether or not instantiate succeeded.
  if (!instance.handle) return;
  guarded(host::code::kDeinstantiateGl, -1, [&] { return instance.deinstantiate(); });
}

int runChild(const Options& options) {
  // Our own effect reads a fixed clock step when one is set; a check sees a live host.
  unsetenv("PELLUX_FIXED_DT");
  // stdout is flushed before file descriptor 1 moves, so nothing buffered lands on the wrong
  // stream.
  std::fflush(stdout);
  const int report = dup(STDOUT_FILENO);
  // The real standard output is kept as the report stream, and descriptor 1 now points at standard
  // error. If dup2 fails, gReport stays stdout; if fdopen fails, the next line restores it.
  if (report >= 0 && dup2(STDERR_FILENO, STDOUT_FILENO) >= 0) gReport = fdopen(report, "w");
  if (!gReport) gReport = stdout;
  startWatchdog(options.timeoutSeconds);
  // Each check id runs its own function. Whatever it found, reaching the end returns 0.
  switch (findCheck(options.child)->id) {
    case CheckId::Info: checkInfo(options); break;
    case CheckId::Calls: checkCalls(options); break;
    case CheckId::GlState: checkGlState(options); break;
    case CheckId::Leaks: checkLeaks(options); break;
    case CheckId::Time: checkTime(options); break;
    case CheckId::Untidy: checkUntidy(options); break;
    case CheckId::Determinism: checkDeterminism(options); break;
    case CheckId::WindowsDll: checkWindowsDll(options); break;
  }
  std::fflush(gReport);
  return 0;
}

}  // namespace check
