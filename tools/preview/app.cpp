// What pellux-preview does as a host: opens plug-ins and inputs, sends parameters, processes
// frames into its output framebuffer, saves snapshots and records clips. Every failure ends
// up as a message in the window; nothing here ends the program.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>

#include "app.h"
#include "host/tempo.h"
#include "tools/common/crash_guard.h"
#include "tools/common/executable.h"
#include "tools/common/ffmpeg.h"
#include "tools/common/params.h"
#include "tools/common/preset.h"
#include "tools/common/test_pictures.h"
#include "tools/common/rules.h"
#include "tools/common/text.h"

namespace preview {

namespace {

using tooltext::quotedName;

// The window list holds at most this many messages; older ones remain only in the stderr copy.
constexpr std::size_t kMessagesKept = 6;

// Every message is printed to stderr, with "error: " in front for errors, and then queued for the
// window. The queue is bounded: once a push makes it longer than kMessagesKept, the front (oldest)
// entry is erased, so the seventh message pushes out the first.
void keep(Messages& messages, const std::string& text, bool error) {
  std::fprintf(stderr, "pellux-preview: %s%s\n", error ? "error: " : "", text.c_str());
  messages.lines.push_back({text, error});
  if (messages.lines.size() > kMessagesKept) messages.lines.erase(messages.lines.begin());
}

// 1920 and 1080 give "1920x1080", the form used both in messages and as the --window and --size
// values on a restart command line.
std::string sizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// What the plug-in's FFT parameters hear: --audio, else the video's own sound, else
// silence; said each time it changes.
void chooseSound(App& app) {
  audiospectrum::SpectrumFeed& spectrum = app.spectrum;
  // Marked as chosen before any early return, so processFrame asks only once; openPlugin and
  // openInput clear the flag to make it ask again.
  app.soundChosen = true;
  // No FFT parameter on the plug-in: nothing to feed, so nothing is opened or said.
  if (!spectrum.wanted()) return;
  const Input& input = app.input;
  std::string source = app.options.audio;
  // --audio always wins; a video's own file is used only when probing found an audio stream in it.
  if (source.empty() && input.kind == InputKind::Video && input.videoFacts.hasAudio) {
    source = input.source;
  }
  // Already listening to the same source: the stream keeps running and nothing is said again.
  if (!source.empty() && spectrum.listening() && source == app.soundSource) return;
  // The old stream stops before another starts, and soundSource is cleared so that a failure below
  // leaves no name for the early return above to match next time.
  spectrum.stopListening();
  spectrum.loop = true;  // a sound shorter than the input starts again
  app.soundSource.clear();
  if (source.empty()) {
    app.messages.info(spectrum.hearsText() + " silence: the input has no sound (give one with "
                      "--audio FILE)");
    return;
  }
  std::string error;
  audiospectrum::StreamFacts facts;
  // Only the --audio file is probed here, since a video's file already passed the hasAudio test;
  // any text the probe leaves in error also stops the listening below.
  if (source == app.options.audio && audiospectrum::probeStreams(source, facts, error) &&
      !facts.hasAudio) {
    error = "--audio " + source + " holds no sound";
  }
  // listen is tried only when nothing has gone wrong so far; either failure leaves the spectrum on
  // silence.
  if (!error.empty() || !spectrum.listen(source, error)) {
    app.messages.error(error + "; " + spectrum.hearsText() + " silence");
    return;
  }
  // Remembered only on success, for the same-source check above.
  app.soundSource = source;
  app.messages.info(spectrum.hearsText() + " the sound of " + source);
}

// The time of the frame shown on the sound's clock: a video's place in its file, else the
// host's clock.
double soundSeconds(const App& app) {
  const Input& input = app.input;
  // Frame 90 of a 30 fps video gives 3.0 s, so the spectrum follows the video's position rather
  // than the host clock; an unknown rate (0) falls back to hostSeconds.
  if (input.kind == InputKind::Video && input.videoFacts.frameRate > 0.0) {
    return static_cast<double>(input.video.takenIndex) / input.videoFacts.frameRate;
  }
  return app.hostSeconds;
}

// "pellux-snapshot-20261217-051500.png" in the working folder, with "-2", "-3", ... after
// the time when a file of that name is already there.
std::string timestampedName(const char* prefix, const char* extension) {
  // Stamped to the second, so two saves within one second would share a name; the loop below tells
  // them apart.
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string name = std::string(prefix) + stamp + extension;
  // The first taken name gets "-2", then "-3", and so on until no file of that name exists.
  for (int n = 2; std::filesystem::exists(name); ++n) {
    name = std::string(prefix) + stamp + "-" + std::to_string(n) + extension;
  }
  return name;
}

// A case-blind test on the ending only ("FX.SO" counts); openDroppedFile sends every other file to
// the input.
bool isPluginFile(const std::string& path) {
  const std::string lower = tooltext::lowerCase(path);
  for (const char* ending : {".so", ".dll", ".dylib", ".bundle"}) {
    const std::size_t n = std::strlen(ending);
    if (lower.size() >= n && lower.compare(lower.size() - n, n, ending) == 0) return true;
  }
  return false;
}

// Only these three endings are pictures; openInputFile treats every other path as a video.
bool isPictureFile(const std::string& path) {
  const std::string lower = tooltext::lowerCase(path);
  for (const char* ending : {".png", ".jpg", ".jpeg"}) {
    const std::size_t n = std::strlen(ending);
    if (lower.size() >= n && lower.compare(lower.size() - n, n, ending) == 0) return true;
  }
  return false;
}

// Points the input's read framebuffer at its current texture, for the side-by-side view.
void attachInputView(Input& input) {
  // The framebuffer is made once per input and kept; each later call only attaches the current
  // texture id. Rebinding read framebuffer 0 afterwards leaves the default framebuffer bound for
  // reading.
  if (!input.readFbo) glGenFramebuffers(1, &input.readFbo);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, input.readFbo);
  glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                         input.texture.id, 0);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// Same size as the texture already there: the pixels replace it in place, and the id and read
// framebuffer stay. Unpack alignment is set to 1 for the upload and put back to the GL default of
// 4.
bool uploadInput(Input& input, const std::uint8_t* rgba, int width, int height) {
  if (input.texture.id && input.texture.width == width && input.texture.height == height) {
    glBindTexture(GL_TEXTURE_2D, input.texture.id);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    return true;
  }
  // A first upload or a new size goes through create, which gives a new texture id, so the read
  // framebuffer has to be attached again. False only when create fails.
  if (!input.texture.create(rgba, width, height)) return false;
  attachInputView(input);
  return true;
}

// The test card at the composition size; it scrolls sideways while playing. Input B's is
// mirrored, so that a mixer shows what it does with the two.
void makeCard(App& app, Input& input) {
  // Made at the composition size, not at any size of its own, so setComposition has to make it
  // again.
  host::Image card = testpictures::makeTestCard(app.width, app.height);
  if (input.mirrored) {
    // Mirroring swaps 4-byte pixels from both ends inward: for a width of 5, pixel 0 swaps with 4
    // and 1 with 3, while 2 stays put.
    const std::size_t rowBytes = static_cast<std::size_t>(card.width) * 4;
    for (int y = 0; y < card.height; ++y) {
      std::uint8_t* row = card.rgba.data() + rowBytes * y;
      for (int left = 0, right = card.width - 1; left < right; ++left, --right) {
        std::swap_ranges(row + left * 4, row + left * 4 + 4, row + right * 4);
      }
    }
  }
  // Rows flipped for GL, whose textures start at the bottom row; input.card keeps this unscrolled
  // copy as the source for scrollCard.
  input.card = host::flipRows(card).rgba;
  input.cardOffset = 0;
  uploadInput(input, input.card.data(), app.width, app.height);
}

void scrollCard(App& app, Input& input) {
  const int width = app.width, height = app.height;
  // A card made at another size is left alone, which keeps the copies below from reading past its
  // end.
  if (input.card.size() != static_cast<std::size_t>(width) * height * 4) return;
  // Moves width/400 pixels per frame, at least 1: a 1920-wide card moves 4 pixels and wraps at its
  // width.
  input.cardOffset = (input.cardOffset + std::max(1, width / 400)) % width;
  // rows is reused as the scratch buffer, sized once to the card.
  input.rows.resize(input.card.size());
  const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
  const std::size_t shift = static_cast<std::size_t>(input.cardOffset) * 4;
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* from = input.card.data() + rowBytes * y;
    std::uint8_t* to = input.rows.data() + rowBytes * y;
    // Each row is turned left by the offset: for a width of 8 and an offset of 3, pixels 3..7 come
    // first and then 0..2.
    std::memcpy(to, from + shift, rowBytes - shift);
    std::memcpy(to + rowBytes - shift, from, shift);
  }
  uploadInput(input, input.rows.data(), width, height);
}

// "1 parameter", "16 parameters".
std::string counted(std::size_t n, const std::string& thing) {
  // Only a plain "s" is added, so 0 gives "0 parameters".
  return std::to_string(n) + " " + thing + (n == 1 ? "" : "s");
}

// Said when an input chosen by name is one the plug-in does not take: a source makes its
// own picture, and only a mixer takes input B.
void sayInputUnused(App& app, const Input& input) {
  const Plugin& plugin = app.plugin;
  // Nothing is said without a plug-in, for the test card (the host's own picture), or for an input
  // that has no texture.
  if (!plugin.ready() || input.kind == InputKind::TestCard || !input.texture.id) return;
  // Comparing addresses tells which of the two inputs this is.
  if (&input == &app.input && plugin.inputsWanted == 0) {
    app.messages.info("the input is not used: " + quotedName(plugin.name) +
                      " is a source and makes its own picture");
  }
  if (&input == &app.inputB && plugin.inputsWanted < 2) {
    app.messages.info("input B is not used: " + quotedName(plugin.name) + " is " +
                      toolrules::withArticle(host::pluginTypeName(plugin.type)) + " and takes " +
                      (plugin.inputsWanted == 0 ? "no input" : "one input"));
  }
}

// What the instance shows of each parameter now: display names, visibility, option names.
// Read when it is made, since a new instance starts from the plug-in's own defaults.
void readInstanceState(Plugin& plugin) {
  // plugin.views must already hold one entry per parameter, indexed by p.index; openPlugin assigns
  // it before calling here.
  for (host::ParamInfo& p : plugin.params) {
    ParamView& view = plugin.views[p.index];
    view.label = plugin.instance.displayName(p.index);
    if (view.label.empty()) view.label = p.name;
    view.visible = plugin.instance.visible(p.index);
    // readOptions rewrites p's option list in place, so the buildControls call after the loop sees
    // the instance's options, not the session's.
    if (p.type == kOption) plugin.instance.readOptions(p);
  }
  plugin.groups = buildControls(plugin.params);
}

// The inputs the plug-in takes, the least it asks for; an effect or mixer that asks for
// none still gets the input it works on. A mixer's input B starts as the test card.
void takeInputs(App& app) {
  Plugin& plugin = app.plugin;
  const std::uint32_t least = plugin.session.facts.minimumInputs;
  // A source reporting 0 wants 0 inputs, an effect reporting 0 still gets 1, and a mixer reporting
  // 2 wants 2.
  plugin.inputsWanted = std::max<std::uint32_t>(least, plugin.type == host::kSourcePlugin ? 0 : 1);
  // processFrame returns early for such a plug-in, so it is said once here, when the plug-in
  // opens.
  if (plugin.inputsWanted > 2) {
    app.messages.error(quotedName(plugin.name) + " wants " + std::to_string(plugin.inputsWanted) +
                       " inputs; this window gives at most two (input and input B), so it "
                       "processes no frame");
  }
  // Input B becomes the test card only if it never had a texture; a picture chosen for it earlier
  // stays.
  if (plugin.inputsWanted == 2 && !app.inputB.texture.id) {
    openInput(app, app.inputB, InputKind::TestCard, "");
  }
  sayInputUnused(app, app.input);
  sayInputUnused(app, app.inputB);
}

// The plug-in's thumbnail as a texture for the panel, or a word why there is none.
void showThumbnail(App& app) {
  Plugin& plugin = app.plugin;
  host::Image thumbnail;
  std::string why;
  // Most plug-ins have none: only a malformed one is worth a message.
  if (!host::hasThumbnail(plugin.session.lib)) return;
  if (!host::readThumbnail(plugin.session.lib, thumbnail, why)) {
    app.messages.error("the thumbnail is not shown: " + why);
    return;
  }
  // Straight alpha, as the interface blends what it draws.
  const host::Image upload = host::flipRows(thumbnail);
  if (!plugin.thumbnail.create(upload.rgba.data(), upload.width, upload.height)) {
    app.messages.error("cannot upload the " + sizeText(upload.width, upload.height) +
                       " thumbnail");
  }
}

// A value as a report names it: an option by its name.
std::string valueWords(const host::ParamInfo& p, float value) {
  // Options with names are written by name; anything else uses %g, so 0.5 gives "0.5" and 0.00001
  // gives "1e-05".
  if (p.type == kOption && !p.options.empty()) return optionWords(p, value);
  char number[32];
  std::snprintf(number, sizeof number, "%g", static_cast<double>(value));
  return number;
}

// The value the plug-in holds now, as a report names it.
std::string heldValue(const Plugin& plugin, const host::ParamInfo& p) {
  // Text and file parameters are read back as text, and every other type as a float.
  if (p.type == kText || p.type == kFile) return plugin.instance.getText(p.index);
  return valueWords(p, plugin.instance.getFloat(p.index));
}

// Comma-separated, with nothing before the first word; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

}  // namespace

// The session is marked stale first, so even a refused value makes keepSessionForCrash read
// everything again. The refusal line reaches stdout only under --print-layout, since reportApplied
// checks that itself.
void sendValue(App& app, std::uint32_t index, float value) {
  app.sessionStale = true;
  const host::ParamInfo& p = app.plugin.params[index];
  if (app.plugin.instance.setFloat(index, value) != host::kSuccess) {
    app.messages.error("the plug-in refused a value for " + quotedName(p.name));
    reportApplied(app, "param " + p.name + " refused");
    return;
  }
  // An event is momentary: the plug-in may have let it go already, so what was sent is said.
  const std::string what = p.type == kEvent ? valueWords(p, value) : heldValue(app.plugin, p);
  if (app.options.printLayout) reportApplied(app, "param " + p.name + " " + what);
}

// Drains the instance's queued events. Each flag is tested on its own, so a single event can
// update the label, the visibility, the options and the value together.
void honourEvents(App& app) {
  Plugin& plugin = app.plugin;
  if (!plugin.ready()) return;
  app.sessionStale = true;  // the plug-in may change its own values
  bool optionsChanged = false;
  for (const host::ParameterEvent& event : plugin.instance.takeEvents()) {
    if (event.param >= plugin.params.size()) continue;  // no such parameter: nothing to read
    host::ParamInfo& p = plugin.params[event.param];
    ParamView& view = plugin.views[event.param];
    const std::string what = "event " + p.name + " ";
    if (event.flags & host::eventflag::kDisplayName) {
      view.label = plugin.instance.displayName(p.index);
      if (view.label.empty()) view.label = p.name;
      reportApplied(app, what + "display name " + view.label);
    }
    if (event.flags & host::eventflag::kVisibility) {
      view.visible = plugin.instance.visible(p.index);
      reportApplied(app, what + (view.visible ? "shown" : "hidden"));
    }
    if ((event.flags & host::eventflag::kOptionElements) && p.type == kOption) {
      plugin.instance.readOptions(p);
      optionsChanged = true;
      reportApplied(app, what + "options " + joined(p.options));
    }
    if (event.flags & host::eventflag::kValue) {
      // The panel's edit copy takes the plug-in's new text, so the next edit starts from what the
      // plug-in holds.
      if (p.type == kText || p.type == kFile) plugin.textEdits[p.index] = plugin.instance.getText(p.index);
      const std::string held = heldValue(plugin, p);
      // exactOption giving options.size() marks a value no listed option holds; that value is also
      // said in the window, since a list control has nothing to show for it.
      if (p.type == kOption && exactOption(p, plugin.instance.getFloat(p.index)) == p.options.size()) {
        app.messages.info(quotedName(plugin.name) + " set " + quotedName(p.name) + " to " + held);
      }
      reportApplied(app, what + "value " + held);
    }
  }
  // A list that gained or lost all its options changes the kind of its control.
  if (optionsChanged) plugin.groups = buildControls(plugin.params);
}

// No result is checked here, and the text is reported as sent.
void sendText(App& app, std::uint32_t index, const std::string& text) {
  app.sessionStale = true;
  app.plugin.instance.setText(index, text);
  reportApplied(app, "text " + app.plugin.params[index].name + " " + text);
}

// Prints "applied N WHAT" with a running count that starts at 1, and only under --print-layout.
// Flushing each line lets a reader on a pipe see it at once.
void reportApplied(App& app, const std::string& what) {
  if (!app.options.printLayout) return;
  std::printf("applied %lld %s\n", ++app.report.applied, what.c_str());
  std::fflush(stdout);
}

// Prints a line regardless of --print-layout. The counts taken at one call are printed at the
// next, and only when they differ from those printed last: if the applied count is 3 and the frame
// count 10 at call k, then call k+1 prints "shown 3 10". A negative swappedApplied prints nothing.
void reportShown(App& app) {
  Report& r = app.report;
  if (r.swappedApplied >= 0 &&
      (r.swappedApplied != r.shownApplied || r.swappedProcessed != r.shownProcessed)) {
    std::printf("shown %lld %lld\n", r.swappedApplied, r.swappedProcessed);
    std::fflush(stdout);
    r.shownApplied = r.swappedApplied;
    r.shownProcessed = r.swappedProcessed;
  }
  r.swappedApplied = r.applied;
  r.swappedProcessed = app.framesProcessed;
}

void Messages::info(const std::string& text) { keep(*this, text, false); }

void Messages::error(const std::string& text) {
  // errorCount counts every error, including those the bounded list has since dropped.
  ++errorCount;
  keep(*this, text, true);
}

void closePlugin(App& app) {
  app.sessionStale = true;
  Plugin& plugin = app.plugin;
  // The instance goes before its session, since it was made from the session's library.
  if (plugin.instance.handle) plugin.instance.deinstantiate();
  plugin.instance = host::Instance{};
  // An empty parameter list stops the spectrum feed, and so any sound.
  app.spectrum.setUp({});  // no parameters: nothing to feed, no sound
  plugin.session.close();
  plugin.thumbnail.release();
  // Flushes lines the plug-in logged while being torn down, before the reset clears everything.
  showPluginLog(app);  // what it said as it went
  // Only the path survives the reset to Plugin{}; every other field goes back to its default.
  const std::string path = plugin.path;
  plugin = Plugin{};
  plugin.path = path;
}

void showPluginLog(App& app) {
  std::vector<std::string> lines;
  {
    // The lines are swapped out under the lock and printed after it is released, so a plug-in
    // logging through keepLine is blocked only for the swap.
    std::lock_guard<std::mutex> lock(app.pluginLog.mutex);
    lines.swap(app.pluginLog.lines);
  }
  for (const std::string& line : lines) app.messages.info(line);
}

bool openPlugin(App& app, const std::string& path) {
  // Closing first means a failure below leaves no plug-in open, only its path.
  closePlugin(app);
  Plugin& plugin = app.plugin;
  plugin.path = path;
  std::string error;
  PluginLog& log = app.pluginLog;
  // Each log line is stored already formatted as ""NAME" says: MESSAGE" and shown later by
  // showPluginLog.
  const auto keepLine = [&log](const std::string& name, const std::string& message) {
    std::lock_guard<std::mutex> lock(log.mutex);
    log.lines.push_back(tooltext::pluginSays(name, message));
  };
  if (plugin.session.open(path, keepLine, error) != host::OpenFault::None) {
    // Whatever the plug-in logged before failing is shown before the error itself.
    showPluginLog(app);
    app.messages.error(error);
    reportApplied(app, "plugin refused " + path);
    return false;
  }
  const host::PluginFacts& facts = plugin.session.facts;
  plugin.name = facts.name;
  plugin.identifier = facts.identifier;
  plugin.type = facts.type;
  plugin.params = plugin.session.params;
  plugin.groups = buildControls(plugin.params);
  // Instantiated at the current composition size; on refusal, closePlugin resets everything except
  // the path.
  if (!plugin.instance.instantiate(plugin.session.lib, app.width, app.height)) {
    app.messages.error(quotedName(plugin.name) + " refused to instantiate at " +
                       sizeText(app.width, app.height));
    closePlugin(app);
    reportApplied(app, "plugin refused " + path);
    return false;
  }
  // Sized before readInstanceState, which indexes these views by parameter index.
  plugin.views.assign(plugin.params.size(), ParamView{});
  for (host::ParamInfo& p : plugin.params) {
    if (p.type == kFile) plugin.views[p.index].extensions = p.fileExtensions;
  }
  readInstanceState(plugin);
  // The texts right after instantiation are what resetParameter goes back to; textEdits starts as
  // a copy of them.
  plugin.initialTexts.assign(plugin.params.size(), std::string());
  for (const host::ParamInfo& p : plugin.params) {
    if (p.type == kText || p.type == kFile) plugin.initialTexts[p.index] = plugin.instance.getText(p.index);
  }
  plugin.textEdits = plugin.initialTexts;
  // setUp returning true means the plug-in has FFT parameters; clearing soundChosen makes the next
  // processFrame choose a sound.
  if (app.spectrum.setUp(plugin.params)) {
    app.spectrum.introduce(plugin.instance);
    app.soundSource.clear();
    app.soundChosen = false;
  } else if (!app.options.audio.empty()) {
    app.messages.info("--audio is not used: " + quotedName(plugin.name) + " has no FFT parameter");
  }
  app.pluginField = path;
  showPluginLog(app);
  app.messages.info("opened " + quotedName(plugin.name) + " (" +
                    toolrules::withArticle(host::pluginTypeName(plugin.type)) + ", " +
                    counted(plugin.params.size(), "parameter") + ") from " + path);
  takeInputs(app);
  showThumbnail(app);
  reportApplied(app, "plugin opened " + path);
  // Opened again after it crashed: its values as they were before the crash.
  if (!app.restoredValues.empty() && path == app.crashedPlugin) {
    loadPresetFile(app, app.restoredValues);
    std::remove(app.restoredValues.c_str());
    app.restoredValues.clear();
    app.crashLine.clear();
  }
  return true;
}

void closeInput(Input& input) {
  // The texture is kept, so the last picture stays on screen until something new is uploaded.
  input.video.close();
  input.videoReported = false;
}

void openInput(App& app, Input& input, InputKind kind, const std::string& source) {
  // The old reader closes before the new source is tried.
  closeInput(input);
  std::string error;
  if (kind == InputKind::Picture) {
    host::Image picture;
    if (!host::loadImage(source, picture, error)) {
      app.messages.error(error);
      reportApplied(app, input.name + " refused " + source);
      return;  // the previous input stays
    }
    // Premultiplied and flipped for GL before upload.
    const host::Image upload = host::flipRows(host::premultiplied(picture));
    if (!uploadInput(input, upload.rgba.data(), upload.width, upload.height)) {
      app.messages.error("cannot upload the " + sizeText(picture.width, picture.height) +
                         " picture " + source);
      reportApplied(app, input.name + " refused " + source);
      return;
    }
  } else if (kind == InputKind::Video || kind == InputKind::Camera) {
    if (!input.video.open(source, kind == InputKind::Camera, app.width, app.height, error)) {
      app.messages.error(error);
      reportApplied(app, input.name + " refused " + source);
      return;
    }
    input.videoFacts = audiospectrum::StreamFacts();
    // Probed only for files, not cameras; a failed probe leaves the facts empty (no audio, frame
    // rate 0), and error is not shown.
    if (kind == InputKind::Video) audiospectrum::probeStreams(source, input.videoFacts, error);
    // Black until the first frame arrives.
    input.rows.assign(static_cast<std::size_t>(app.width) * app.height * 4, 0);
    uploadInput(input, input.rows.data(), app.width, app.height);
  } else {
    makeCard(app, input);
  }
  input.kind = kind;
  input.source = source;
  input.field = source;
  // Every kind but Video clears the facts, so a camera or picture never lends a sound or a frame
  // rate.
  if (kind != InputKind::Video) input.videoFacts = audiospectrum::StreamFacts();
  // Only the main input can supply the video's sound, so only it makes the sound be chosen again.
  if (&input == &app.input) app.soundChosen = false;  // the sound may be its video's
  app.messages.info(input.name + ": " +
                    (kind == InputKind::TestCard ? std::string("the test card") : source));
  sayInputUnused(app, input);
  reportApplied(app, input.name + " opened " +
                         (kind == InputKind::TestCard ? std::string("the test card") : source));
}

void openInputFile(App& app, Input& input, const std::string& path) {
  // Anything that is not a png or jpg goes to the video reader, which reports files it cannot
  // open.
  openInput(app, input, isPictureFile(path) ? InputKind::Picture : InputKind::Video, path);
}

bool setComposition(App& app, int width, int height) {
  stopRecording(app);  // a clip keeps one frame size
  host::Framebuffer resized;
  // The new framebuffer is made before the old one is released, so a failure keeps the old size
  // and output.
  if (!resized.create(width, height)) {
    app.messages.error("cannot make a " + sizeText(width, height) + " output framebuffer");
    reportApplied(app, "size refused " + sizeText(width, height));
    return false;
  }
  app.output.release();
  app.output = resized;
  app.width = width;
  app.height = height;
  app.customSize[0] = width;
  app.customSize[1] = height;
  Plugin& plugin = app.plugin;
  // An in-place resize is tried first.
  if (plugin.ready() && plugin.instance.resize(width, height) != host::kSuccess) {
    // The plug-in cannot change size in place: a new instance with the same values.
    std::vector<float> values;
    // Values are read into a vector indexed by parameter index before the old instance goes.
    for (const host::ParamInfo& p : plugin.params) values.push_back(plugin.instance.getFloat(p.index));
    plugin.instance.deinstantiate();
    if (!plugin.instance.instantiate(plugin.session.lib, width, height)) {
      app.messages.error(quotedName(plugin.name) + " refused to instantiate at " + sizeText(width, height));
    } else {
      readInstanceState(plugin);
      app.spectrum.introduce(plugin.instance);
      for (const host::ParamInfo& p : plugin.params) {
        if (p.type == kText || p.type == kFile) {
          // Texts come from textEdits, which hold the last text sent or received; events and
          // buffers are not restored.
          plugin.instance.setText(p.index, plugin.textEdits[p.index]);
        } else if (p.type != kEvent && p.type != kBuffer) {
          plugin.instance.setFloat(p.index, values[p.index]);
        }
      }
    }
  }
  // Inputs made at the composition size follow it.
  for (Input* input : {&app.input, &app.inputB}) {
    // The test card is made again at the new size.
    if (input->kind == InputKind::TestCard && input->texture.id) makeCard(app, *input);
    if (input->kind == InputKind::Video || input->kind == InputKind::Camera) {
      // Videos and cameras are reopened, since their reader delivers frames at the composition
      // size; pictures keep their own size.
      openInput(app, *input, input->kind, input->source);
    }
  }
  reportApplied(app, "size " + sizeText(width, height));
  return true;
}

bool advanceInput(App& app, Input& input, bool playing) {
  // Returns true only when the input's texture changed during this call.
  if (!input.texture.id) return false;  // never opened: input B of a plug-in that has none
  if (input.kind == InputKind::TestCard) {
    if (playing) scrollCard(app, input);
    // The card changes exactly when playing.
    return playing;
  }
  if (input.kind != InputKind::Video && input.kind != InputKind::Camera) return false;
  // Paused, the picture holds; the reader keeps only the newest frame meanwhile.
  if (playing && input.video.take(input.rows)) {
    uploadInput(input, input.rows.data(), input.video.width, input.video.height);
    return true;
  }
  std::string reason;
  const VideoSource::State state = input.video.status(reason);
  // Reported once; the last frame stays.
  if (state == VideoSource::State::Failed && !input.videoReported) {
    input.videoReported = true;  // said once; the last frame stays
    app.messages.error(input.source + ": " + reason);
  } else if (state == VideoSource::State::Ended && input.kind == InputKind::Video) {
    if (!reason.empty() && !input.videoReported) {
      input.videoReported = true;  // a damaged file: said once, then it loops all the same
      app.messages.error(input.source + " is damaged: " + reason);
    }
    std::string error;
    if (!input.video.open(input.source, false, app.width, app.height, error)) {
      app.messages.error(error);
      // Treated as a picture from then on, so later calls return false without touching the
      // reader.
      input.kind = InputKind::Picture;  // the last frame stays as a still
    }
  } else if (state == VideoSource::State::Ended && !input.videoReported) {
    input.videoReported = true;
    app.messages.error(input.source + ": the camera stopped");
  }
  return false;
}

void processFrame(App& app) {
  Plugin& plugin = app.plugin;
  if (!plugin.ready() || plugin.inputsWanted > 2) return;
  std::vector<const host::Texture*> inputs;
  for (Input* input : {&app.input, &app.inputB}) {
    // Exactly inputsWanted textures are gathered, input first, then input B; a source breaks out
    // at once. A required input without a texture skips the frame.
    if (inputs.size() == plugin.inputsWanted) break;
    if (!input->texture.id) return;
    inputs.push_back(&input->texture);
  }
  using Clock = std::chrono::steady_clock;
  const Clock::time_point now = Clock::now();
  // A positive --fixed-step is used as it is. Otherwise the step is the wall-clock time since the
  // last processed frame (about 0.0167 s at 60 fps), and 0 for the first frame.
  double step = app.options.fixedStep;
  if (step <= 0.0) {
    step = app.framesProcessed == 0 ? 0.0
                                    : std::chrono::duration<double>(now - app.lastProcess).count();
  }
  app.lastProcess = now;
  app.hostSeconds += step;
  // The frame as the plug-in gets it: the host's time, the tempo, the sound. Parameter
  // values go as the person changes them, not with the frame.
  host::Frame& frame = app.frame;
  frame.seconds = app.hostSeconds;
  frame.bpm = app.bpm;
  // A bar phase only with a positive tempo.
  frame.barPhase = app.bpm > 0.0 ? host::barPhase(app.hostSeconds, app.bpm) : 0.0f;
  // Chosen on the first frame after a plug-in or input change, once the input's facts are known.
  if (!app.soundChosen) chooseSound(app);
  app.spectrum.fill(soundSeconds(app), frame);
  frame.inputs = inputs;

  Readouts& readouts = app.readouts;
  if (!readouts.timer) glGenQueries(1, &readouts.timer);
  // One query object: a new measurement starts only when collectGpuTime has taken the previous
  // result, so at most one is in flight.
  const bool timing = !readouts.timerPending;
  if (timing) glBeginQuery(GL_TIME_ELAPSED, readouts.timer);
  const Clock::time_point callStart = Clock::now();
  const host::FrameOutcome outcome =
      host::driveFrame(plugin.instance, plugin.session.facts, frame, app.output);
  const std::uint32_t result = outcome.processed;
  // cpuMs covers only the driveFrame call.
  readouts.cpuMs = std::chrono::duration<double, std::milli>(Clock::now() - callStart).count();
  if (timing) {
    glEndQuery(GL_TIME_ELAPSED);
    readouts.timerPending = true;
  }
  // Back to the default framebuffer for the interface drawn after.
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  ++app.framesProcessed;
  // Refusals noted on this frame may turn into problems, which are shown at once.
  app.spectrum.noteRefusals(outcome);
  for (const std::string& problem : app.spectrum.takeProblems()) app.messages.error(problem);
  showPluginLog(app);
  if (result != host::kSuccess) {
    // Said once per run of failures, not every frame.
    if (app.processFailures++ == 0) app.messages.error(quotedName(plugin.name) + " failed to process a frame");
  } else {
    // A success ends the run of failures, so the next failure is said again.
    app.processFailures = 0;
  }

  if (app.recording.active) {
    Recording& rec = app.recording;
    // The read-back as it is: the encoder turns it upright and drops the alpha of its
    // premultiplied colour, which leaves the picture over black.
    const std::vector<std::uint8_t> pixels = app.output.read();
    std::string error;
    if (!rec.pipe.write(pixels.data(), pixels.size(), error)) {
      app.messages.error("recording " + rec.path + ": " + error);
      stopRecording(app);
    } else if (++rec.framesWritten >= rec.framesWanted) {
      stopRecording(app);
    }
  }
}

// Polls without blocking: if the result is not there yet, the last gpuMs stays and the next call
// tries again. The result comes in nanoseconds and is stored in milliseconds.
void collectGpuTime(Readouts& readouts) {
  if (!readouts.timerPending) return;
  GLint available = 0;
  glGetQueryObjectiv(readouts.timer, GL_QUERY_RESULT_AVAILABLE, &available);
  if (!available) return;
  GLuint64 nanoseconds = 0;
  glGetQueryObjectui64v(readouts.timer, GL_QUERY_RESULT, &nanoseconds);
  readouts.gpuMs = static_cast<double>(nanoseconds) / 1.0e6;
  readouts.timerPending = false;
}

void resetParameter(App& app, std::uint32_t index) {
  Plugin& plugin = app.plugin;
  // Ignored with no plug-in or an index out of range.
  if (!plugin.ready() || index >= plugin.params.size()) return;
  const host::ParamInfo& p = plugin.params[index];
  if (p.type == kText || p.type == kFile) {
    // Text and file parameters return to the texts read right after instantiation.
    plugin.textEdits[index] = plugin.initialTexts[index];
    sendText(app, index, plugin.textEdits[index]);
  } else if (p.type != kEvent && p.type != kBuffer) {
    sendValue(app, index, p.defaultValue);
  }
}

void resetAll(App& app) {
  for (const host::ParamInfo& p : app.plugin.params) resetParameter(app, p.index);
}

// seed and call belong to the caller, so a run continues across calls and repeats exactly from the
// same starting seed.
void randomizeParameters(App& app, std::uint32_t& seed, long long& call) {
  Plugin& plugin = app.plugin;
  if (!plugin.ready()) return;
  auto next = [&seed]() {  // xorshift32: enough to stir values, and the same every run
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    // The top 24 bits scaled by 2^24 give a value in [0, 1).
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
  };
  // The first calls sweep the extremes: every option of every option parameter, with all
  // other values at the bottom, then the top of their ranges. The largest allocations a
  // plug-in makes (its biggest textures, every shader variant) then fall in the warm-up of
  // a soak, and what follows at random can only reuse them.
  std::size_t mostOptions = 1;
  for (const host::ParamInfo& p : plugin.params) mostOptions = std::max(mostOptions, p.options.size());
  // With the longest option list holding 3 options there are 6 sweep calls: call 0 is option 0
  // with everything at the bottom, call 1 option 0 at the top, call 2 option 1 at the bottom, and
  // so on. Without options there are 2 such calls.
  const long long sweepCalls = 2 * static_cast<long long>(mostOptions);
  const bool sweeping = call < sweepCalls;
  const float sweepEnd = static_cast<float>(call % 2);  // 0 bottom, 1 top
  const std::size_t sweepOption = static_cast<std::size_t>(call / 2);
  ++call;
  for (const host::ParamInfo& p : plugin.params) {
    // next() runs during the sweep too, so the seed advances the same way either way.
    float r = next();
    if (sweeping) {
      // An option parameter aims at the middle of option k's share: with 4 options, option 1 gives
      // 0.375. Shorter lists wrap around through the modulo.
      r = p.type == kOption && !p.options.empty()
              ? (static_cast<float>(sweepOption % p.options.size()) + 0.5f) /
                    static_cast<float>(p.options.size())
              : sweepEnd;
    }
    if (p.type == kText || p.type == kFile) {
      // The text depends on the seed, so it also repeats from run to run.
      plugin.instance.setText(p.index, "soak " + std::to_string(seed % 1000));
    } else if (p.type == kOption && !p.options.empty()) {
      // The min keeps r = 1, the top of the sweep, from indexing one past the end.
      const std::size_t k = std::min(p.optionValues.size() - 1,
                                     static_cast<std::size_t>(r * p.optionValues.size()));
      plugin.instance.setFloat(p.index, p.optionValues[k]);
    } else if (p.type == kBoolean || p.type == kEvent) {
      plugin.instance.setFloat(p.index, r < 0.5f ? 0.0f : 1.0f);
    } else if (p.type != kBuffer) {
      // A range whose max is not above its min is treated as 0 to 1.
      const float lo = p.max > p.min ? p.min : 0.0f, hi = p.max > p.min ? p.max : 1.0f;
      plugin.instance.setFloat(p.index, lo + (hi - lo) * r);
    }
  }
}

void saveSnapshot(App& app) {
  // Needs at least one processed frame; before that the framebuffer holds nothing the plug-in
  // drew.
  if (!app.output.fbo || app.framesProcessed == 0) {
    app.messages.error("no output to save yet");
    reportApplied(app, "snapshot refused");
    return;
  }
  const std::string path = timestampedName("pellux-snapshot-", ".png");
  // Converted from the premultiplied read-back to straight alpha for the PNG.
  const host::Image image =
      host::straightFromReadback(app.output.read(), app.width, app.height);
  std::string error;
  if (outfile::writeWholeFile(path, host::encodePng(image), outfile::Policy(), outfile::Inputs(),
                              error)) {
    app.messages.info("saved " + path);
    reportApplied(app, "snapshot saved " + path);
  } else {
    app.messages.error(error);
    reportApplied(app, "snapshot refused " + path);
  }
}

void startRecording(App& app) {
  Recording& rec = app.recording;
  if (rec.active) return;
  rec.path = timestampedName("pellux-record-", ".mp4");
  // Rounded to the nearest frame, at least 1: 2.5 s at 24 fps gives 60 frames.
  rec.framesWanted = std::max(1, static_cast<int>(app.recordSeconds * app.recordFps + 0.5));
  rec.framesWritten = 0;
  std::string error;
  char rate[32];
  std::snprintf(rate, sizeof rate, "%g", app.recordFps);
  // The encoder writes to rec.file's temporary file, which gets the real name only on commit in
  // stopRecording.
  if (!rec.file.open(rec.path, outfile::Policy(), outfile::Inputs(), error)) {
    app.messages.error("cannot record: " + error);
    reportApplied(app, "recording refused " + rec.path);
    return;
  }
  const std::vector<std::string> args =
      ffmpeg::encodeArguments(ffmpeg::VideoFormat::Mp4, rec.file.temporary(), app.width,
                              app.height, rate, /*bottomFirst=*/true, ffmpeg::AudioSource{});
  if (!rec.pipe.start(args, /*feed=*/true, error)) {
    // The temporary file is dropped when the encoder cannot start.
    rec.file.discard();
    app.messages.error("cannot record: " + error);
    reportApplied(app, "recording refused " + rec.path);
    return;
  }
  rec.active = true;
  app.messages.info("recording " + std::to_string(rec.framesWanted) + " frames to " + rec.path);
  reportApplied(app, "recording started " + rec.path);
}

void stopRecording(App& app) {
  Recording& rec = app.recording;
  if (!rec.active) return;
  // Cleared first, so a nested call, such as from processFrame's write-error path, returns at
  // once.
  rec.active = false;
  std::string message, error;
  // Committed only after the encoder finishes; any failure discards the temporary file.
  if (rec.pipe.finish(message, error) && rec.file.commit(message)) {
    app.messages.info("recorded " + std::to_string(rec.framesWritten) + " frames to " + rec.path);
    reportApplied(app, "recording finished " + rec.path);
  } else {
    rec.file.discard();
    reportApplied(app, "recording failed " + rec.path);
    app.messages.error("recording " + rec.path + " failed: " +
                       (error.empty() ? message : error + (message.empty() ? "" : " (" + message + ")")));
  }
}

void openDroppedFile(App& app, const std::string& path) {
  // A dropped plug-in replaces the open one; anything else becomes the main input, never input B.
  if (isPluginFile(path)) {
    openPlugin(app, path);
  } else {
    openInputFile(app, app.input, path);
  }
}

void savePresetFile(App& app, const std::string& path) {
  Plugin& plugin = app.plugin;
  if (!plugin.ready()) {
    app.messages.error("no plug-in is open: no preset to save");
    reportApplied(app, "preset refused " + path);
    return;
  }
  std::vector<float> values;
  std::vector<std::string> texts;
  // Reads back what the instance holds now, not what the panel last sent.
  presets::readValues(plugin.instance, plugin.params, values, texts);
  const presets::Preset preset =
      presets::presetFromValues(plugin.identifier, plugin.name, plugin.params, values, texts);
  std::string error;
  if (presets::savePreset(path, preset, plugin.params, error)) {
    app.messages.info("saved preset " + path);
    reportApplied(app, "preset saved " + path);
  } else {
    app.messages.error(error);
    reportApplied(app, "preset refused " + path);
  }
}

void loadPresetFile(App& app, const std::string& path) {
  Plugin& plugin = app.plugin;
  if (!plugin.ready()) {
    app.messages.error("no plug-in is open: open one before its preset");
    reportApplied(app, "preset refused " + path);
    return;
  }
  presets::Preset preset;
  std::vector<std::string> warnings;
  presets::ReadProblem problem;
  const bool loaded =
      presets::loadPreset(path, plugin.identifier, plugin.params, preset, warnings, problem,
                          presets::UnknownNames::Skip);
  for (const std::string& warning : warnings) app.messages.info("preset: " + warning);
  if (!loaded) {
    app.messages.error("preset not applied: " + problem.error);
    reportApplied(app, "preset refused " + path);
    return;
  }
  bool moving = false;
  for (const presets::Track& track : preset.tracks) {
    const host::ParamInfo& p = plugin.params[track.index];
    if (params::isText(p)) {
      // Every track is applied at time 0; a text track takes the text of its key at that time.
      plugin.textEdits[track.index] = presets::keyAt(track, 0.0).text;
      sendText(app, track.index, plugin.textEdits[track.index]);
    } else {
      sendValue(app, track.index, presets::valueAt(track, p, 0.0));
    }
    // A track with more than one key changes over time, which this window does not play.
    moving = moving || track.keys.size() > 1;
  }
  app.messages.info("loaded preset " + path + " (" + counted(preset.tracks.size(), "value") +
                    ")");
  if (moving) app.messages.info("the preset's keyframes are shown at their first time");
  reportApplied(app, "preset loaded " + path);
}

void keepSessionForCrash(App& app) {
  // Named once per process from its id, under TMPDIR or /tmp when TMPDIR is unset or empty.
  if (app.sessionPath.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    app.sessionPath = std::string(tmp && *tmp ? tmp : "/tmp") + "/pellux-preview-session-" +
                      std::to_string(getpid()) + ".json";
  }
  const Plugin& plugin = app.plugin;
  // Values are read again only after something marked the session stale; without a plug-in they
  // become empty, and no --session is passed.
  if (app.sessionStale) {
    app.sessionStale = false;
    app.sessionValues.clear();
    if (plugin.ready()) {
      std::vector<float> values;
      std::vector<std::string> texts;
      presets::readValues(plugin.instance, plugin.params, values, texts);
      app.sessionValues = presets::formatPreset(
          presets::presetFromValues(plugin.identifier, plugin.name, plugin.params, values, texts),
          plugin.params);
    }
  }
  const Options& o = app.options;
  // The command line that restarts this window: the same plug-in path (or the typed one), window
  // and composition sizes, inputs and flags.
  std::vector<std::string> arguments = {tooltext::executablePath(),
                                        plugin.ready() ? plugin.path : app.pluginField,
                                        "--window",
                                        sizeText(o.windowWidth, o.windowHeight),
                                        "--size",
                                        sizeText(app.width, app.height)};
  // A camera is not named on the command line: the new window opens the test card there.
  for (const Input* input : {&app.input, &app.inputB}) {
    // Only pictures and video files are passed on; the test card is the default anyway.
    if (input->kind != InputKind::Picture && input->kind != InputKind::Video) continue;
    arguments.insert(arguments.end(), {input == &app.input ? "--input" : "--input2", input->source});
  }
  if (!o.audio.empty()) arguments.insert(arguments.end(), {"--audio", o.audio});
  if (o.fixedStep > 0.0) {
    arguments.insert(arguments.end(), {"--fixed-step", tooltext::fixedStepText(o.fixedStep)});
  }
  if (!app.playing) arguments.push_back("--paused");
  if (app.sideBySide) arguments.push_back("--side-by-side");
  if (app.actualSize) arguments.push_back("--actual-size");
  if (o.printLayout) arguments.push_back("--print-layout");
  if (!app.sessionValues.empty()) arguments.insert(arguments.end(), {"--session", app.sessionPath});
  // When the command cannot be kept ready, it is replaced by an empty one.
  if (!crashguard::restartOnCrash(arguments, app.sessionPath, app.sessionValues)) {
    // Too long to keep ready: a crash then ends the window, as it did before.
    crashguard::restartOnCrash({}, "", "");
  }
}

void showCrash(App& app) {
  // --after-crash's text becomes the window's first error, and the --session file is kept for when
  // that plug-in is opened again.
  app.crashLine = app.options.afterCrash;
  app.crashedPlugin = app.pluginField;
  app.restoredValues = app.options.session;
  app.messages.error(app.crashLine);
  app.messages.info("the plug-in crashed and was unloaded; the window started again with its "
                    "session. Open loads it again" +
                    std::string(app.restoredValues.empty() ? "" : " with its values"));
  reportApplied(app, "restored after crash");
}

void releaseAll(App& app) {
  // A restored session never used is removed at exit.
  if (!app.restoredValues.empty()) std::remove(app.restoredValues.c_str());
  // The recording stops while the plug-in's output is still there, and before the GL objects go.
  stopRecording(app);
  closePlugin(app);
  for (Input* input : {&app.input, &app.inputB}) {
    closeInput(*input);
    if (input->readFbo) glDeleteFramebuffers(1, &input->readFbo);
    input->readFbo = 0;
    input->texture.release();
  }
  app.output.release();
  if (app.readouts.timer) glDeleteQueries(1, &app.readouts.timer);
  app.readouts.timer = 0;
  // The context goes last, since every GL delete before it needs it.
  app.gl.destroy();
}

}  // namespace preview
