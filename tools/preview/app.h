#pragma once
// The state of a pellux-preview window: the hosted plug-in and its instance, the input, the
// output framebuffer, the transport, readouts, recording and the messages shown to the
// person at the window. The window's GL context is current whenever these are used.

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "host/session.h"
#include "preview_core.h"
#include "tools/common/audio_spectrum.h"
#include "tools/common/ffmpeg.h"
#include "tools/common/output_file.h"
#include "video_source.h"

namespace preview {

// The lines the plug-in writes to the host's log, from whatever thread it writes on, until
// the window's loop shows them.
struct PluginLog {
  std::mutex mutex;
  std::vector<std::string> lines;
};

// Messages shown in the window and printed on standard error.
struct Messages {
  struct Line {
    std::string text;
    bool error;
  };
  std::vector<Line> lines;  // the newest last, a few kept
  int errorCount = 0;
  void info(const std::string& text);
  void error(const std::string& text);
};

// The hosted plug-in: its file, what it reports, and its one instance.
struct Plugin {
  host::PluginSession session;  // its facts and parameter list as first read
  std::string path, name, identifier;
  std::uint32_t type = 0;
  std::uint32_t inputsWanted = 1;  // 0 for a source, 2 for a mixer
  std::vector<host::ParamInfo> params;  // option names as the instance has them now
  std::vector<ParamView> views;         // by index
  std::vector<ControlGroup> groups;
  host::Texture thumbnail;  // none when id is 0
  std::vector<std::string> initialTexts;  // text parameters as first read, by index
  std::vector<std::string> textEdits;     // what the text fields hold, by index
  host::Instance instance;

  bool ready() const { return instance.handle != nullptr; }
};

enum class InputKind { TestCard, Picture, Video, Camera };

// One input: the main one (A), or input B of a mixer.
struct Input {
  Input(const char* inputName, bool mirror) : name(inputName), mirrored(mirror) {}
  std::string name;  // "input" or "input B": in messages, reports and widget keys
  bool mirrored;     // input B's test card, so that the two inputs differ
  std::string field;      // what its path field holds
  InputKind kind = InputKind::TestCard;
  std::string source;            // file or device; empty for the test card
  host::Texture texture;         // premultiplied, bottom row first
  std::uint32_t readFbo = 0;     // reads `texture` for the side-by-side view
  std::vector<std::uint8_t> card;  // the test card as uploaded, before it scrolls
  std::vector<std::uint8_t> rows;  // scratch: one scrolled card or one video frame
  int cardOffset = 0;
  VideoSource video;
  bool videoReported = false;  // its failure or damage has been said
  audiospectrum::StreamFacts videoFacts;  // a video's sound and frame rate
};

struct Readouts {
  double framesPerSecond = 0.0;
  double gpuMs = -1.0;  // < 0: not measured yet
  double cpuMs = 0.0;
  std::string renderer;
  int framesCounted = 0;
  std::chrono::steady_clock::time_point since = std::chrono::steady_clock::now();
  std::uint32_t timer = 0;  // GL_TIME_ELAPSED query
  bool timerPending = false;
};

struct Recording {
  ffmpeg::Pipe pipe;  // the encoding ffmpeg, writing `file` under its temporary name
  outfile::OutputFile file;
  bool active = false;
  std::string path;
  int framesWanted = 0, framesWritten = 0;
};

struct KeyPress {
  int key, mods;  // GLFW codes
};

// With --print-layout the program says on standard output what it did, so that a script
// driving the window waits for the program, never for a time:
//   "applied N WHAT"  the N-th change it applied: "param Mix 0", "param Style Neon Lines",
//                     "popup Style opened", "button Save preset", "preset loaded PATH", ...
//   "hover KEY"       the widget under the pointer is now KEY ("-": none)
//   "active KEY"      the widget the pointer or keyboard holds is now KEY ("-": none)
//   "keys KEYS"       the keys held down are now KEYS, as "ctrl+a" ("-": none)
//   "shown N P"       every change up to N and every frame processed up to P is on screen
// KEY is the key of the widget's "layout KEY x y w h" line.
struct Report {
  long long applied = 0;
  long long swappedApplied = -1, swappedProcessed = -1;  // in the frame swapped last
  long long shownApplied = -1, shownProcessed = -1;      // in the last "shown" line
  std::vector<std::pair<std::uint32_t, std::string>> items;  // this frame's widgets by id
  std::vector<std::string> popups;                           // open this frame
  std::vector<std::string> reportedPopups;
  std::string hovered = "-", active = "-", keys = "-";
};

struct App {
  Options options;
  Messages messages;
  PluginLog pluginLog;
  Plugin plugin;
  Input input{"input", false};
  Input inputB{"input B", true};
  audiospectrum::SpectrumFeed spectrum;  // the plug-in's FFT parameters and what they hear
  std::string soundSource;               // the file they hear; empty: silence
  bool soundChosen = false;  // false: chosen again before the next frame (input or plug-in changed)
  host::GlContext gl;  // the window's context, adopted
  host::Framebuffer output;
  int width = 0, height = 0;  // the composition

  // transport
  bool playing = true;
  bool stepRequested = false;
  double hostSeconds = 0.0;  // the host's clock: advances only while frames are processed
  double bpm = 120.0;
  TapTempo tapTempo;
  std::chrono::steady_clock::time_point lastProcess{};
  long long framesProcessed = 0;
  long long processFailures = 0;
  host::Frame frame;  // reused each frame

  // view
  bool sideBySide = false;
  bool actualSize = false;
  Rect viewArea;  // the window's part between the panels, top-left origin

  Readouts readouts;
  Recording recording;
  int recordSeconds = 5;
  double recordFps = 30.0;

  // the fields of the session panel
  std::string pluginField, presetField = "pellux-preset.json";
  int customSize[2] = {1280, 720};
  std::vector<std::string> cameras;
  std::vector<std::string> droppedFiles;
  std::vector<KeyPress> pressedKeys;

  std::map<std::string, std::string> printedLayout;  // --print-layout: last line per widget
  Report report;

  // surviving a crash of the plug-in: the program starts again with this session
  std::string crashLine;       // the crash this window started again after; empty for none
  std::string crashedPlugin;   // the file that crashed, until it is opened again
  std::string restoredValues;  // the file of its values then, applied when it is opened again
  std::string sessionPath;     // where the values go on a crash
  std::string sessionValues;   // the plug-in's values as last kept (a preset's text)
  bool sessionStale = true;    // the values changed since they were kept
};

// ---- app.cpp: plug-in, input, frames ----
bool openPlugin(App& app, const std::string& path);
void closePlugin(App& app);
// Shows what the plug-in wrote to the log since the last call.
void showPluginLog(App& app);
void openInput(App& app, Input& input, InputKind kind, const std::string& source);
// A picture or video file by its name.
void openInputFile(App& app, Input& input, const std::string& path);
void closeInput(Input& input);
bool setComposition(App& app, int width, int height);
// Brings in a new video frame or moves the test card on; true when the input changed.
bool advanceInput(App& app, Input& input, bool playing);
void processFrame(App& app);
// Asks the plug-in for its parameter events (code 46) and reads again what each changed:
// display name, visibility, value, option names. Each change is reported as applied.
void honourEvents(App& app);
// Sends a value; a refusal becomes a message. Either way it is reported as applied.
void sendValue(App& app, std::uint32_t index, float value);
void sendText(App& app, std::uint32_t index, const std::string& text);
// Prints "applied N WHAT" (--print-layout).
void reportApplied(App& app, const std::string& what);
// After each swap: prints "shown N P" for the frame swapped before this one, which the
// screen now holds.
void reportShown(App& app);
// Reads the GPU time of the last timed process call once the GL has it.
void collectGpuTime(Readouts& readouts);
// Sends every parameter its default (text parameters their first text).
void resetAll(App& app);
void resetParameter(App& app, std::uint32_t index);
// Every parameter to a new value (soak): the first calls sweep the extremes, then values
// are drawn at random from `seed`. `call` counts the calls.
void randomizeParameters(App& app, std::uint32_t& seed, long long& call);
void saveSnapshot(App& app);
// Keeps what a start after a crash in the plug-in needs ready in the crash guard: the
// arguments that bring this session back (plug-in file, inputs, size, view, transport) and
// the plug-in's values, read again only when they changed. Called before each frame's
// calls, so a crash finds the session as it was before the action that caused it.
void keepSessionForCrash(App& app);
// At the start of a window that started again after a crash: the crash said in the
// messages, the plug-in left closed until the person opens it again.
void showCrash(App& app);
void startRecording(App& app);
void stopRecording(App& app);
void openDroppedFile(App& app, const std::string& path);
// Presets by parameter name (tools/common): what could not be applied as it was is said.
void savePresetFile(App& app, const std::string& path);
void loadPresetFile(App& app, const std::string& path);
void releaseAll(App& app);

// ---- panels.cpp: the interface ----
// Draws both panels; true when a parameter changed (the frame should be processed).
bool drawPanels(App& app, int windowWidth, int windowHeight);
// Prints "layout KEY x y w h" when the rectangle of KEY changed (--print-layout).
void printLayout(App& app, const std::string& key, const Rect& rect);
// Prints the "hover", "active", "keys" and popup lines for this frame's interface.
void reportInterface(App& app);

// ---- display_sync.cpp ----
// Waits until the X server has carried out every request of this program, swaps included.
void waitForDisplay();

}  // namespace preview
