#pragma once
// Pieces of pellux-bench shared by its files, one file per mode: options.cpp (the command
// line), measure.cpp (the per-style table), breakdown.cpp, scale.cpp, live.cpp (what a host
// feels, each measurement in a child process), call_trace.cpp (GL
// calls under apitrace), any_plugin.cpp (what it knows of the loaded plug-in, and the
// tables for a plug-in other than ours) and report.cpp. The benchmark sees the plug-in only through the
// headless host, as a video host does: the built library file and its plugMain.

#include <climits>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/session.h"
#include "tools/common/gl_calls.h"
#include "tools/common/params.h"

namespace bench {

struct Size {
  int width = 0, height = 0;
};
std::string sizeText(Size size);

constexpr std::uint32_t kStyleParam = 0;
constexpr Size kReferenceSize{1920, 1080};
constexpr Size kLargeSize{3840, 2160};

// ---- the command line ----
enum class TraceMode { Also, Only, Off };
enum class Report { Frames, Breakdown, Scale, Live };

struct Options {
  std::string pluginPath;
  std::vector<Size> sizes;
  int frames = 0;  // 0: by size
  int warmups = 1;
  std::string styles = "all";
  std::string imagePath;
  std::vector<std::string> params;  // --set "NAME=VALUE" as given
  TraceMode trace = TraceMode::Also;
  Report report = Report::Frames;
  bool sizesGiven = false;
  bool stylesGiven = false;
  int traceFrames = 4;  // the first one after each style change is reported apart
  Size traceSize{320, 180};
  bool traceChild = false;  // the run under apitrace
  int churnCycles = 20;     // --live: instantiate -> frame -> release cycles per thread
  std::string liveChild;    // --live: the one measurement this run makes, as a child
  std::vector<std::string> pluginPaths;  // --live: every --plugin given, compared in turn
  std::vector<std::string> liveInputs;   // --live: "exact", "padded", "mipmapped"
  bool help = false;
};

// Fills `options` from the arguments after the program name; false with a message.
bool parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);
std::string usageText();
int usageError(const std::string& message);  // prints it as every tool does; returns 2

// Style numbers from "all" or a list of numbers and names (any case). Without --styles, the
// breakdown takes the plug-in's default style and its last one.
bool resolveStyles(const Options& options, const host::ParamInfo& style, std::vector<int>& out,
                   std::string& error);
// "NAME=VALUE" items (NAME may be the parameter's index) into values for every instance.
// `hasStyles`: the style is not among them (--styles chooses it).
bool resolveParams(const std::vector<std::string>& items,
                   const std::vector<host::ParamInfo>& params, bool hasStyles,
                   std::vector<params::ParamValue>& out, std::string& error);

// Measured frames per case at `size`: --frames, else 7 (5 above the reference size).
int framesFor(const Options& options, Size size);

// ---- the loaded plug-in ----
// What a host reads of it (its info record and input counts). The per-style table, the
// breakdown and the scale table are made for our effect's styles; any other effect, mixer
// or source gets the frame cost of its parameters as set.
struct PluginFacts : host::PluginFacts {
  bool ours = false;  // our effect, by its identifier
  // Textures a process call hands the plug-in: none to a source, two to a mixer.
  int inputs() const { return static_cast<int>(minimumInputs); }
};
// The facts of the opened plug-in; false, with a reason, for one the bench cannot time
// (more than two inputs). The info record was checked as it was opened.
bool takePluginFacts(const host::PluginSession& hosted, PluginFacts& out, std::string& error);
// What the plug-in writes to the host's log, printed as it comes.
void printPluginLog(const std::string& plugin, const std::string& message);
// "an effect", "a mixer", "a source".
std::string typeWithArticle(std::uint32_t type);
// The line that says the tables made for our effect are left out for this plug-in.
std::string leftOutLine(const PluginFacts& plugin);

// ---- timing ----
// One timed frame.
struct FrameTime {
  double wallMs = 0.0;        // from the call to the finished frame
  double processCpuMs = 0.0;  // CPU time of every thread (the driver's workers too) in that span
  double callCpuUs = 0.0;     // the calling thread's CPU time in the frame's calls alone
};

// A ratio to the copy pass over the repeats of a case: the median, and the lowest and
// highest repeat.
struct Ratio {
  double median = 0.0, low = 0.0, high = 0.0;
};

// Medians over the measured frames of one case (a style, or the copy pass, at one size).
// The per-style table also fills the ratios, from the case's repeats.
struct CaseFigures {
  double wallMs = 0.0;
  double processCpuMs = 0.0;
  double callCpuUs = 0.0;
  double callCpuMaxUs = 0.0;
  Ratio wallRatio, cpuRatio;
};
constexpr int kRepeats = 3;  // runs of each case in the per-style table, interleaved

struct SizeFigures {
  Size size;
  int frames = 0;
  CaseFigures copy;
  std::vector<CaseFigures> styles;  // in the order of the chosen styles
  bool haveMixZero = false;
  CaseFigures mixZero;  // the first chosen style with Mix at 0
};

double wallSeconds();
double median(std::vector<double> values);
Ratio ratioOver(const std::vector<double>& repeats);
CaseFigures medians(const std::vector<FrameTime>& frames);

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

// ---- the measured runs ----
struct Session {
  host::GlContext gl;
  host::GlState initialGl;  // read on the new context, before the plug-in's first call
  host::PluginSession hosted;  // the plug-in as opened: library, facts, parameters
  PluginFacts plugin;
  CopyPass copy;
};

// The input pictures and output target of one size.
struct Stage {
  host::Texture input;   // also what the copy pass reads, whatever the plug-in takes
  host::Texture inputB;  // a mixer's second input: the test card
  host::Framebuffer target;
  int inputCount = 1;    // textures handed to the plug-in: 0, 1 or 2

  // `loaded` scaled to the size, or the benchmark's scene when null.
  bool create(const host::Image* loaded, Size size, std::string& error, int inputs = 1);
  void release();
  // What a process call gets: the first `inputCount` of input and inputB.
  std::vector<const host::Texture*> inputs() const;
};

// The next frame of `instance` from the stage's inputs into its target, driven as every tool
// drives one (host::driveFrame): its host time advances by PELLUX_FIXED_DT per frame. The
// process call's answer.
std::uint32_t processFrame(const host::PluginFacts& facts, host::Instance& instance,
                           const Stage& stage);
// The same frame, timed and finished before the clocks stop.
bool timePluginFrame(const host::PluginFacts& facts, host::Instance& instance,
                     const Stage& stage, FrameTime& out);
FrameTime timeCopyFrame(const CopyPass& copy, const host::Texture& input,
                        const host::Framebuffer& target);
// An instance at `size` with the settings applied, each as its parameter's type takes it.
bool instantiateWith(const host::PluginLibrary& lib, Size size,
                     const std::vector<host::ParamInfo>& params,
                     const std::vector<params::ParamValue>& settings, host::Instance& instance,
                     std::string& error);
// One case: warm-up frames, then `frames` plug-in frames, each after a copy frame (so both
// see the same conditions on a shared machine) whose times go to `copyFrames`.
bool measureCase(const host::PluginFacts& facts, const CopyPass& copy, host::Instance& instance,
                 const Stage& stage, int frames, int warmups, std::vector<FrameTime>& copyFrames,
                 CaseFigures& out);

// The per-style table at one size: every chosen style, then the first of them with Mix at
// `mixParam` 0 (when not negative). For a plug-in other than ours, `styles` is {0} and
// names its one case, its parameters as set.
bool measureSize(Session& session, const host::Image* loaded, Size size,
                 const std::vector<int>& styles, const std::vector<params::ParamValue>& settings,
                 int mixParam, const Options& options, SizeFigures& out, std::string& error);

// The draw pass's parts left out, from the breakdown build of the plug-in.
bool runBreakdown(Session& session, const host::Image* loaded, const std::vector<int>& styles,
                  const std::vector<std::string>& names,
                  const std::vector<params::ParamValue>& settings, const Options& options,
                  std::string& error);
// Several instances in one context, and the first frame after a style or colour-mode
// change (`params`: the plug-in's list, where the colour mode is found by name).
bool runScale(Session& session, const host::Image* loaded, const std::vector<int>& styles,
              const std::vector<host::ParamInfo>& params,
              const std::vector<params::ParamValue>& settings, const Options& options,
              std::string& error);
// --live: each measurement in a child process of this program with Mesa's shader cache off,
// its rows printed as one table. Exit code: 1 when a child crashed or failed.
int runLive(const Session& session, const Options& options);
// The child's side: the measurement `options.liveChild` names, its figures on standard output.
bool runLiveChild(const Session& session, const host::Image* loaded, const Options& options,
                  const std::vector<params::ParamValue>& settings, std::string& error);
// The GL state the instantiate call and the process calls of a fresh instance's first frame
// and a later one leave otherwise than the interface promises (the context's state before
// the plug-in's first call, the host's target bound), at the traced size.
bool printStateLeft(const Session& session, const std::vector<params::ParamValue>& settings,
                    const Options& options, std::string& error);

// ---- GL calls per frame, counted in an apitrace dump (tools/common/gl_calls) ----
struct FrameCalls {
  int style = 0;
  int frame = 0;  // 1 for the first frame after the style was set
  int calls = 0;
  int uniformSetters = 0;
  std::map<std::string, int> queries;  // "glGetIntegerv(GL_VIEWPORT)" -> count
  std::map<std::string, int> others;   // calls outside the expected set -> count
};

// The traced side, run as the child of apitrace: per style, `frames` process calls at
// `size`, each bracketed by debug markers that name the style and the frame. Another
// plug-in than ours has the one case {0}, its style left alone.
bool runMarkedFrames(const Session& session, const std::vector<int>& styles,
                     const std::vector<params::ParamValue>& settings, int frames, Size size,
                     std::string& error);

// The calls of each marked frame of a trace, sorted into the report's columns.
std::vector<FrameCalls> sortCalls(const glcalls::Trace& trace);

// Runs this program (`selfPath`) with `childArguments` under apitrace and sorts the marked
// frames' calls. `incomplete` says why the count may miss calls (empty when nothing is
// known missing). False with a reason when apitrace is missing (`missing` set) or any step
// fails.
bool traceCalls(const std::string& selfPath, const std::vector<std::string>& childArguments,
                std::vector<FrameCalls>& out, std::string& incomplete, bool& missing,
                std::string& error);

// ---- the report ----
struct CallSummary {
  bool measured = false;
  int lowCalls = INT_MAX, highCalls = 0;
  int lowUniforms = INT_MAX, highUniforms = 0;
  bool onlyViewportQuery = true;
  bool noOtherCalls = true;
  int stylesWithoutFrames = 0;  // styles the trace holds no later frame of
};

// `rowTitle` heads the rows: "style", or "plug-in" for the one row of another plug-in.
void printFrameCosts(const std::vector<SizeFigures>& sizes, const std::vector<int>& styles,
                     const std::vector<std::string>& names, int warmups,
                     const std::string& rowTitle);
void printCpuTimes(const SizeFigures& figures, const std::vector<int>& styles,
                   const std::vector<std::string>& names, const std::string& rowTitle);
CallSummary printCallCounts(const std::vector<FrameCalls>& frames, const std::vector<int>& styles,
                            const std::vector<std::string>& names, const Options& options,
                            const std::string& rowTitle);
// `defaults`: no --param was given, so the targets apply as they are stated.
void printTargets(const std::vector<SizeFigures>& sizes, const std::vector<int>& styles,
                  const std::vector<std::string>& names, int defaultStyle, bool defaults,
                  const CallSummary* calls);
const SizeFigures* findSize(const std::vector<SizeFigures>& sizes, Size size);

}  // namespace bench
