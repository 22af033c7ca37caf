// pellux-render: loads the built plug-in file, drives it through plugMain as a host does on
// a headless GL context, and renders pictures, picture sequences or videos into PNGs, PNG
// sequences or videos (through ffmpeg). The work runs in stages: probe (the input, the
// plug-in, the values and the plan), then decode, render and encode side by side
// (stages.h), and the summary.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "frame_io.h"
#include "host/host.h"
#include "host/session.h"
#include "input_filters.h"
#include "output_plan.h"
#include "render_core.h"
#include "stages.h"
#include "plugin_report.h"
#include "second_input.h"
#include "tools/common/audio_spectrum.h"
#include "tools/common/crash_guard.h"
#include "tools/common/executable.h"
#include "tools/common/output_file.h"
#include "tools/common/preset.h"

namespace {

using presets::quotedName;
using render::InputKind;
using render::OutputKind;
using Clock = std::chrono::steady_clock;

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "pellux-render: %s\n", message.c_str());
  return code;
}

void warn(const std::string& message) {
  std::fprintf(stderr, "pellux-render: warning: %s\n", message.c_str());
}

// What the plug-in writes to the host's log, as it comes.
void printPluginLog(const std::string& plugin, const std::string& message) {
  std::fprintf(stderr, "pellux-render: %s\n", tooltext::pluginSays(plugin, message).c_str());
}

struct Session {
  host::PluginSession plugin;
  host::GlContext gl;
  host::Texture input;
  host::Texture secondInput;
  host::Framebuffer target;
  host::PixelPackPair pack;
  host::Fence processed;
  std::vector<host::Instance> instances;
  audiospectrum::SpectrumFeed spectrum;  // the sound of the plug-in's FFT parameters

  void release() {
    for (host::Instance& instance : instances) {
      if (instance.handle) instance.deinstantiate();
    }
    instances.clear();
    if (gl.context) {
      processed.wait();
      pack.release();
      target.release();
      input.release();
      secondInput.release();
    }
    // As a host quits: let go of the plug-in, then drop the context.
    plugin.close();
    gl.destroy();
  }
};

// What the frames are made of, as the input gives it.
struct InputPlan {
  render::FrameSource source;
  render::MediaInfo video;  // for a video input, a sequence's first picture, a still
  bool moving = false;      // a new picture every frame (sequence, video)
  render::SecondInput second;  // a mixer's input B
  render::DecodePlan decode;  // how ffmpeg reads a video or a sequence
};

// Reads the input enough to plan: a picture's pixels, a sequence's first picture and
// length, a video's description. Exit code, or 0.
int openInput(const render::Options& options, InputPlan& in, std::string& error) {
  render::FrameSource& source = in.source;
  source.kind = render::inputKindOf(options.input);
  source.path = options.input;
  if (!render::checkInputName(options.input, source.kind, error)) return render::kExitFailure;
  if (options.inputStartNumber >= 0 && source.kind != InputKind::PictureSequence) {
    error = "--input-start-number gives the first number of a numbered input sequence "
            "(frames/%04d.png)";
    return render::kExitUsage;
  }
  host::Image picture;
  switch (source.kind) {
    case InputKind::TestCard:
      return 0;
    case InputKind::PictureSequence:
      if (!render::findSequence(options.input, options.inputStartNumber, options.allowGaps, source,
                                error) ||
          !render::probeVideo(render::numberedFileName(source.pattern, source.first), in.video,
                              error)) {
        return render::kExitFailure;
      }
      in.moving = true;
      render::displaySize(in.video, source.width, source.height);
      return 0;
    case InputKind::Picture:
      // A picture that stands upright only by its EXIF orientation is turned by ffmpeg.
      if (render::pictureOrientation(options.input) == 1) {
        if (!host::loadImage(options.input, picture, error)) return render::kExitFailure;
        break;
      }
      [[fallthrough]];
    case InputKind::Video:
      if (!render::probeVideo(options.input, in.video, error)) return render::kExitFailure;
      if (in.video.stillImage) {
        in.video.orientation = render::pictureOrientation(options.input);
        if (render::orientationTurns(in.video.orientation)) {
          std::swap(in.video.width, in.video.height);
        }
        if (!render::decodeStill(options.input, in.video,
                                 render::orientationFilter(in.video.orientation), in.video.width,
                                 in.video.height, picture, error)) {
          return render::kExitFailure;
        }
        source.kind = InputKind::Picture;
      } else {
        in.moving = true;
        source.width = in.video.width;
        source.height = in.video.height;
        return 0;
      }
      break;
  }
  source.width = picture.width;
  source.height = picture.height;
  if (source.kind == InputKind::Picture) {
    source.still = host::flipRows(host::premultiplied(picture));
  }
  return 0;
}

// What the probe stage found out, for the stages after it.
struct Job {
  std::string pluginPath, pluginId, pluginName;
  host::PluginFacts facts;
  std::size_t inputCount = 1;  // textures each process call gets: 0, 1 or 2
  std::vector<std::string> notes;  // for the summary: what was given but not used
  std::vector<host::ParamInfo> params;
  std::vector<presets::Track> tracks;
  const host::ParamInfo* style = nullptr;  // the "Style" option, for the contact sheet
  render::RenderPlan plan;
  std::size_t instanceCount = 1;
  render::SheetLayout layout;  // the contact sheet's tiles, on...
  host::Image sheetBase;       // ...labels on a plain background
  ffmpeg::AudioSource audio;
  std::string audioNote;
  std::string timecodeNote;
  std::string alphaNote;
  std::string spectrumNote;  // what the FFT parameters hear
};

// ---- the probe stage ----

// Everything that can be checked without the plug-in or GL comes first: the input's name
// and its contents. Every file the run reads is noted, so that no output replaces one.
// Exit code, or 0.
int probeInput(const render::Options& options, InputPlan& in, render::OutputFiles& output,
               std::string& error) {
  render::RenderPlan early;
  if (!render::planOutput(options, early, error)) return render::kExitUsage;
  if (const int code = openInput(options, in, error)) return code;
  const ffmpeg::Codec* codec = early.video.codec;
  if (codec && !ffmpeg::hasEncoder(codec->encoder, error)) {
    error = "cannot write " + quotedName(early.target.path) + " as " + codec->name + ": " + error;
    return render::kExitFailure;
  }
  const render::FrameSource& source = in.source;
  if (source.kind == InputKind::PictureSequence) {
    for (const long long n : source.present) {
      output.inputs.add(render::numberedFileName(source.pattern, n));
    }
  } else {
    output.inputs.add(options.input);
  }
  for (const std::string* path : {&options.input2, &options.audioPath, &options.presetPath}) {
    output.inputs.add(*path);
  }
  return 0;
}

// Claims every file the plan writes, before any work: none is an input, none exists unless
// -y, none is being written by another run. A part of a render (--segment) answers only for
// its own frames of a sequence; any other render for every file of the pattern. Exit code,
// or 0.
int claimOutputs(const render::Options& options, const Job& job, render::OutputFiles& output,
                 std::string& error) {
  const render::RenderPlan& plan = job.plan;
  outfile::Range owned;
  if (options.segment.count > 0) {
    owned.first = plan.target.startNumber + job.plan.shape.leadIn;
    owned.count = std::max(1, plan.frames);
  }
  return output.claim(plan.target, owned, options.savePresetPath, error);
}

int loadPlugin(const render::Options& options, Session& session, Job& job, std::string& error) {
  job.pluginPath = !options.pluginPath.empty()
                       ? options.pluginPath
                       : tooltext::executableDirectory() + "/" + PELLUX_PLUGIN_FILE;
  const host::OpenFault fault = session.plugin.open(job.pluginPath, printPluginLog, error);
  if (fault != host::OpenFault::None) {
    if (fault == host::OpenFault::File && options.pluginPath.empty()) {
      error += " (name another plug-in file with --plugin PATH)";
    }
    return render::kExitFailure;
  }
  job.params = session.plugin.params;
  job.facts = session.plugin.facts;
  job.pluginId = job.facts.identifier;
  job.pluginName = job.facts.name;
  return 0;
}

// "the mixer "Test Mixer"": the plug-in as messages name it.
std::string pluginWords(const Job& job) {
  return "the " + host::pluginTypeName(job.facts.type) + " " + quotedName(job.pluginName);
}

// The inputs the plug-in takes, against those given: a mixer needs --input2, a source
// uses none; what is given and not used becomes a note. Exit code, or 0.
int matchInputs(const render::Options& options, InputPlan& in, Job& job, std::string& error) {
  const host::PluginFacts& facts = job.facts;
  if (facts.minimumInputs > 2) {
    error = pluginWords(job) + " needs " + std::to_string(facts.minimumInputs) +
            " inputs; pellux-render gives at most two (INPUT and --input2)";
    return render::kExitFailure;
  }
  if (facts.minimumInputs == 2 && options.input2.empty()) {
    error = pluginWords(job) + " needs two inputs; give the second with --input2 FILE (the "
            "first is INPUT, or the test card without one)";
    return render::kExitUsage;
  }
  // A source draws alone, whatever inputs it would accept.
  const std::size_t taken = facts.type == host::kSourcePlugin ? 0 : facts.maximumInputs;
  job.inputCount = std::min<std::size_t>(taken, options.input2.empty() ? 1 : 2);
  if (job.inputCount == 0 && !options.input.empty()) {
    job.notes.push_back("the input " + quotedName(options.input) + " is not used: " +
                        pluginWords(job) + " takes no input");
    // Nothing is decoded; the plan follows --size, --fps and the length given.
    in.source.kind = InputKind::TestCard;
    in.source.width = in.source.height = 0;
    in.source.still = host::Image();
    in.video = render::MediaInfo();
    in.moving = false;
  }
  if (!options.input2.empty() && job.inputCount < 2) {
    job.notes.push_back("--input2 " + quotedName(options.input2) + " is not used: " +
                        pluginWords(job) + " takes " +
                        (taken == 0 ? "no input" : "one input"));
  }
  if (job.inputCount == 2 && !in.second.open(options.input2, error)) return render::kExitFailure;
  return 0;
}

// Parameter values: --set flags before --preset, the preset, then --set flags after it.
int resolveValues(const render::Options& options, Job& job, std::string& error) {
  std::vector<presets::Track> later;
  const auto split =
      options.settings.begin() + static_cast<std::ptrdiff_t>(options.settingsBeforePreset);
  if (!render::resolveTracks({options.settings.begin(), split}, job.params, job.tracks, error) ||
      !render::resolveTracks({split, options.settings.end()}, job.params, later, error)) {
    return render::kExitUsage;
  }
  if (!options.presetPath.empty()) {
    presets::Preset preset;
    std::vector<std::string> warnings;
    presets::ReadProblem problem;
    const bool loaded = presets::loadPreset(options.presetPath, job.pluginId, job.params, preset,
                                            warnings, problem);
    for (const std::string& warning : warnings) warn(warning);
    error = problem.error;
    if (!loaded) return render::kExitUsage;
    render::overlayTracks(job.tracks, preset.tracks);
  }
  render::overlayTracks(job.tracks, later);

  job.style = render::findOptionParam(job.params, "Style");
  if (!options.contactSheet) return 0;
  if (!job.style) {
    error = "--contact-sheet shows every option of a \"Style\" option parameter, which " +
            pluginWords(job) + " does not have";
    return render::kExitFailure;
  }
  for (const presets::Track& track : job.tracks) {
    if (track.index != job.style->index) continue;
    error = "--contact-sheet shows every \"Style\"; leave out --set Style=... and Style in the "
            "preset";
    return render::kExitUsage;
  }
  return 0;
}

// The contact sheet's frame: a tile per style, labelled, on a plain background.
void layOutSheet(Job& job) {
  const render::RenderPlan& plan = job.plan;
  job.layout = render::layoutContactSheet(static_cast<int>(job.instanceCount), plan.width,
                                          plan.height);
  job.sheetBase = render::filledImage(job.layout.width, job.layout.height,
                                      render::kSheetBackground);
  for (std::size_t k = 0; k < job.instanceCount; ++k) {
    render::drawLabel(job.sheetBase, job.layout.labels[k], job.style->options[k],
                      job.layout.labelScale, render::kLabelColor);
  }
}

// Where the first frame written is in the input's video, in seconds from the file's start:
// its first video frame at or after --start.
double firstFrameSeconds(const render::Options& options, const render::MediaInfo& video) {
  return std::max(video.videoStart - video.startTime, options.startSeconds);
}

// The output's audio: every track of a video input, cut as the frames are; and its
// timecode, moved on to the first frame written.
void planAudio(const render::Options& options, const InputPlan& in, Job& job) {
  const render::MediaInfo& video = in.video;
  render::RenderPlan& plan = job.plan;
  const ffmpeg::Container* container = plan.target.container;
  if (in.source.kind != InputKind::Video || !container) return;
  const double intoVideo = firstFrameSeconds(options, video) - (video.videoStart - video.startTime);
  const long long firstFrame =
      static_cast<long long>(std::ceil(intoVideo * video.fps - 1e-3)) + plan.shape.leadIn;
  render::planTimecode(video, firstFrame, plan.video, job.timecodeNote);
  const bool cut = options.durationSeconds > 0.0 || options.frames > 0 || options.segment.count > 0;
  // A loop's fade takes frames of its own.
  const long long frames = plan.frames + job.plan.shape.loopFade;
  job.audio.path = options.input;
  // The first frame written is the input's first video frame at or after --start (and a
  // segment's lead-in): the audio is cut there, so that it keeps its place against the
  // picture even where its stream starts later or earlier than the video's.
  job.audio.start = firstFrameSeconds(options, video) +
                    static_cast<double>(job.plan.shape.leadIn) / plan.fps;
  job.audio.duration = (cut || job.plan.shape.loopFade > 0) && frames > 0 ? frames / plan.fps : 0.0;
  job.audio.loopFade = static_cast<double>(job.plan.shape.loopFade) / plan.fps;
  job.audio.exact = options.segment.count > 0;
  render::planAudioTracks(video, *container, job.audio, job.audioNote);
  if (job.audio.copy.empty()) job.audio.path.clear();
}

// The plug-in's FFT parameters hear --audio, else the input video's sound, else silence.
int planSpectrum(const render::Options& options, const InputPlan& in, Session& session, Job& job,
                 std::string& error) {
  audiospectrum::SpectrumFeed& spectrum = session.spectrum;
  if (!spectrum.setUp(job.params)) {
    if (!options.audioPath.empty()) warn("--audio is not used: the plug-in has no FFT parameter");
    return 0;
  }
  std::string source = options.audioPath;
  if (!source.empty()) {
    audiospectrum::StreamFacts facts;
    if (!audiospectrum::probeStreams(source, facts, error)) return render::kExitFailure;
    if (!facts.hasAudio) {
      error = "--audio " + quotedName(source) + " holds no sound";
      return render::kExitUsage;
    }
  } else if (in.source.kind == InputKind::Video && in.video.hasAudio) {
    source = options.input;
  }
  if (source.empty() && job.inputCount == 0 && !options.input.empty()) {
    // The input was set aside with its sound: said so, not that it has none.
    job.spectrumNote = spectrum.parametersText() + " heard silence: the input " +
                       quotedName(options.input) + " is not used, since " + pluginWords(job) +
                       " takes no input (--audio " + quotedName(options.input) +
                       " gives it its sound)";
    return 0;
  }
  if (source.empty()) {
    const std::string input = options.input.empty() ? "the test card" : quotedName(options.input);
    job.spectrumNote = spectrum.parametersText() + " heard silence: " + input +
                       " has no sound (name one with --audio FILE)";
    return 0;
  }
  spectrum.startSeconds = options.startSeconds;
  if (!spectrum.listen(source, error)) return render::kExitFailure;
  job.spectrumNote = spectrum.parametersText() + " heard the sound of " + quotedName(source);
  return 0;
}

// A picture of another aspect than the output's, letterboxed or cropped by ffmpeg.
int reshapePicture(const render::Options& options, InputPlan& in, render::RenderPlan& plan,
                   std::string& error) {
  render::FrameSource& source = in.source;
  const bool fits = render::sameAspect(source.width, source.height, plan.width, plan.height);
  if (fits || options.fit == render::Fit::Stretch) {
    const std::string upright = render::orientationNote(in.video.orientation);
    if (!upright.empty()) plan.inputNotes.push_back(upright);
    if (!fits) plan.inputNotes.push_back(render::stretchNote(plan.width, plan.height));
    return 0;
  }
  if (!in.video.hasVideo && !render::probeVideo(options.input, in.video, error)) {
    return render::kExitFailure;
  }
  const render::DecodePlan decode = render::planVideoFilters(options, in.video, "", plan.width,
                                                             plan.height, plan.inputNotes);
  host::Image picture;
  if (!render::decodeStill(options.input, in.video, decode.filters, decode.width, decode.height,
                           picture, error)) {
    return render::kExitFailure;
  }
  source.width = picture.width;
  source.height = picture.height;
  source.still = host::flipRows(host::premultiplied(picture));
  return 0;
}

// Input B, read as input A is and fitted to A's frames; what was done becomes a note.
bool planSecondInput(const render::Options& options, InputPlan& in, Job& job,
                     std::string& error) {
  std::vector<std::string> notes;
  if (!in.second.plan(options, job.plan.rate, in.source.width, in.source.height, notes, error)) {
    return false;
  }
  std::string said;
  for (const std::string& note : notes) said += (said.empty() ? "" : "; ") + note;
  if (!said.empty()) job.notes.push_back("input B " + quotedName(options.input2) + ": " + said);
  return true;
}

// Keyframes no frame reaches are said; a video that runs to its unknown end reaches all.
void noteLateKeys(Job& job) {
  const render::RenderPlan& plan = job.plan;
  const long long rendered = plan.frameLimit > 0
                                 ? plan.frameLimit
                                 : (plan.frames > 0 ? plan.shape.leadIn + plan.frames : 0);
  if (rendered <= 0) return;
  const std::string late =
      render::keysPastTheEnd(job.tracks, job.params, static_cast<double>(rendered - 1) / plan.fps);
  if (!late.empty()) job.notes.push_back(late);
}

// Frames travel in 16 bits (rgba64le pipes, RGBA16 textures) when the input or the output
// codec carries more than 8 bits, so that a 10-bit gradient keeps its levels, or --depth 16
// says; 8-bit work stays on the faster 8-bit path. Pictures, PNG and GIF outputs, the
// contact sheet and a loop's crossfade stay 8-bit. False when --depth 16 cannot be.
bool planDepth(const render::Options& options, InputPlan& in, render::RenderPlan& plan,
               std::string& error) {
  const ffmpeg::Codec* codec = plan.video.codec;
  const bool decoded = in.source.kind == InputKind::Video ||
                       in.source.kind == InputKind::PictureSequence;
  const bool deepInput = decoded && ffmpeg::isDeepPixelFormat(in.video.pixelFormat);
  const bool deepOutput = codec && ffmpeg::keepsDeep(*codec);
  const bool possible = codec && !options.contactSheet && plan.shape.loopFade == 0;
  if (options.depth == 16 && !possible) {
    error = "--depth 16 needs a video output (not PNG or GIF), without --contact-sheet or "
            "--loop-crossfade";
    return false;
  }
  plan.video.deep = possible && (options.depth == 16 || (options.depth == 0 &&
                                                         (deepInput || deepOutput)));
  in.source.deep = plan.video.deep && decoded;
  if (plan.video.deep) {
    plan.inputNotes.push_back(
        std::string("frames in 16 bits: ") +
        (options.depth == 16 ? std::string("--depth 16")
         : deepInput         ? "its pixel format, " + in.video.pixelFormat + ", has more than 8"
                             : std::string(codec->name) + " keeps more than 8"));
  } else if (options.depth == 8 && (deepInput || deepOutput)) {
    plan.inputNotes.push_back("frames in 8 bits (--depth 8)");
  }
  return true;
}

// The plan (size, rate and length from the input unless the command line says), and how
// the input is read for it.
int planFrames(const render::Options& options, InputPlan& in, Job& job, std::string& error) {
  render::FrameSource& source = in.source;
  render::RenderPlan& plan = job.plan;
  render::InputFacts facts;
  facts.kind = source.kind;
  facts.width = source.width;
  facts.height = source.height;
  facts.video = in.video;
  facts.sequenceLength = source.count;
  if (!render::planRender(options, facts, plan, error)) return render::kExitUsage;
  if (!planDepth(options, in, plan, error)) return render::kExitUsage;
  const bool deep = plan.video.deep;
  if (source.kind == InputKind::PictureSequence) {
    source.first += plan.sequenceSkip;
    source.count = plan.sequenceCount;
    const auto missing = source.count - static_cast<long long>(source.present.size());
    if (options.allowGaps && missing > 0) {
      plan.inputNotes.push_back("the sequence misses " + std::to_string(missing) +
                                (missing == 1 ? " number" : " numbers") +
                                ": each picture is held until the next");
    }
    in.decode = render::planVideoFilters(options, in.video, "", plan.width, plan.height,
                                         plan.inputNotes, deep);
    // Every picture at the first one's size, whatever its own: the frames in the pipe keep
    // one size when ffmpeg rebuilds its filters for a picture of another size or format.
    in.decode.filters = "scale=w=" + std::to_string(in.video.width) + ":h=" +
                        std::to_string(in.video.height) + "," + in.decode.filters;
    source.width = in.decode.width;
    source.height = in.decode.height;
  } else if (source.kind == InputKind::Video) {
    in.decode = render::planVideoFilters(options, in.video, plan.rate, plan.width, plan.height,
                                         plan.inputNotes, deep);
    source.width = in.decode.width;
    source.height = in.decode.height;
  } else if (source.kind == InputKind::Picture) {
    if (const int code = reshapePicture(options, in, plan, error)) return code;
  } else if (source.kind == InputKind::TestCard && job.inputCount > 0) {
    source.still = host::flipRows(render::makeTestCard(plan.width, plan.height));
    source.width = plan.width;
    source.height = plan.height;
  }
  if (job.inputCount == 2 && !planSecondInput(options, in, job, error)) {
    return render::kExitFailure;
  }
  noteLateKeys(job);
  job.instanceCount = options.contactSheet ? job.style->options.size() : 1;
  if (options.contactSheet) layOutSheet(job);
  job.alphaNote = render::planAlpha(!options.contactSheet &&
                                        render::choosesTransparent(job.tracks, job.params),
                                    job.plan.target.kind, job.plan.video);
  planAudio(options, in, job);
  return 0;
}

// ffmpeg starts now, so that its start-up overlaps ours: everything it could refuse has been
// checked. On every early return from here on, the ffmpeg children are killed and reaped as
// their pipes are dropped.
int startPipes(const render::Options& options, InputPlan& in, const Job& job,
               render::FrameSink& sink, std::string& error) {
  const render::RenderPlan& plan = job.plan;
  ffmpeg::DecodeInput input;
  if (in.source.kind == InputKind::Video) {
    input.path = options.input;
    input.start = options.startSeconds;
    input.duration = options.durationSeconds;
    input.frameLimit = job.plan.frameLimit;
    input.filters = in.decode.filters;
    input.codec = in.video.videoCodec;
  } else if (in.source.kind == InputKind::PictureSequence) {
    if (!render::sequenceDecodeInput(in.source, plan.rate, in.decode.filters, input, error)) {
      return render::kExitFailure;
    }
    input.frameLimit = std::min<long long>(input.frameLimit, job.plan.frameLimit);
  }
  input.deep = in.source.deep;
  if (!input.path.empty() &&
      !in.source.decoder.start(ffmpeg::decodeArguments(input), false, error)) {
    return render::kExitFailure;
  }
  if (job.inputCount == 2 && !in.second.start(error)) return render::kExitFailure;
  return sink.open(plan.rate, job.audio, error) ? 0 : render::kExitFailure;
}

// The values the plug-in holds now, and the keyframes that will move some of them, into the
// preset's file (renamed into place with the output).
bool savePreset(const render::Options& options, Session& session, const Job& job,
                render::OutputFiles& output, std::string& error) {
  std::vector<float> values;
  std::vector<std::string> texts;
  presets::readValues(session.instances[0], job.params, values, texts);
  presets::Preset preset =
      presets::presetFromValues(job.pluginId, job.pluginName, job.params, values, texts);
  std::vector<presets::Track> moving;
  for (const presets::Track& track : job.tracks) {
    // Events fire and are gone: a preset holds no event.
    const bool held = presets::holdsType(job.params[track.index].type);
    if (track.keys.size() > 1 && held) moving.push_back(track);
  }
  render::overlayTracks(preset.tracks, moving);
  if (options.contactSheet) {
    preset.tracks.erase(
        std::remove_if(preset.tracks.begin(), preset.tracks.end(),
                       [&](const presets::Track& t) { return t.index == job.style->index; }),
        preset.tracks.end());
  }
  const std::string text = presets::formatPreset(preset, job.params);
  return output.preset.write(text.data(), text.size(), error);
}

// GL and the plug-in's instances, while ffmpeg starts up: one instance, or one per style
// for the contact sheet, each with the same settings. Exit code, or 0.
int setUpRendering(const render::Options& options, Session& session, const InputPlan& in,
                   const Job& job, render::OutputFiles& output, std::string& error) {
  const render::RenderPlan& plan = job.plan;
  const render::FrameSource& source = in.source;
  // Before the first processed frame: the plug-in reads it once per process.
  setenv("PELLUX_FIXED_DT", render::fixedStepText(plan.step).c_str(), 1);
  const std::string size = std::to_string(plan.width) + "x" + std::to_string(plan.height);
  if (!session.gl.create(error)) {
    error = "no OpenGL context: " + error;
    return render::kExitFailure;
  }
  session.input.deep = source.deep;
  session.target.deep = session.pack.deep = plan.video.deep;
  if (job.inputCount > 0 && !session.input.create(in.moving ? nullptr : source.still.rgba.data(),
                                                   source.width, source.height)) {
    error = "cannot upload the " + std::to_string(source.width) + "x" +
            std::to_string(source.height) + " input";
    return render::kExitFailure;
  }
  const render::FrameSource& second = in.second.source;
  if (job.inputCount == 2 &&
      !session.secondInput.create(in.second.moving() ? nullptr : second.still.rgba.data(),
                                  second.width, second.height)) {
    error = "cannot upload the " + std::to_string(second.width) + "x" +
            std::to_string(second.height) + " second input";
    return render::kExitFailure;
  }
  if (!session.target.create(plan.width, plan.height) ||
      !session.pack.create(plan.width, plan.height)) {
    error = "cannot create a framebuffer of " + size;
    return render::kExitFailure;
  }
  session.instances.resize(job.instanceCount);
  for (std::size_t k = 0; k < job.instanceCount; ++k) {
    host::Instance& instance = session.instances[k];
    if (!instance.instantiate(session.plugin.lib, plan.width, plan.height)) {
      error = "the plug-in refused to instantiate at " + size;
      return render::kExitFailure;
    }
    session.spectrum.introduce(instance);
    if (!render::applyTracks(instance, job.tracks, job.params, 0.0, false, error)) {
      return render::kExitFailure;
    }
    if (options.contactSheet) {
      instance.setFloat(job.style->index, params::optionValue(*job.style, k));
    }
  }
  if (!options.savePresetPath.empty() && !savePreset(options, session, job, output, error)) {
    return render::kExitFailure;
  }
  return 0;
}

// ---- decode, render and encode ----

// How the stages ended, for the summary.
struct Outcome {
  render::RenderResult render;
  render::DecodeResult decode;
  render::EncodeResult encode;
  std::string decoderMessage;  // what the decoding ffmpeg said
  bool decoderClean = true;    // it ended well, or was stopped on purpose
  bool closed = true;          // the output file was finished
  std::string closeError;
  double seconds = 0.0;
};

render::RenderJob renderJobOf(const render::Options& options, Session& session,
                              InputPlan& in, const Job& job,
                              const render::FrameSink& sink) {
  render::RenderJob r;
  r.plan = &job.plan;
  r.facts = &job.facts;
  r.params = &job.params;
  r.tracks = &job.tracks;
  r.instances = &session.instances;
  r.input = &session.input;
  if (job.inputCount > 0) r.processInputs.push_back(&session.input);
  if (job.inputCount > 1) {
    r.processInputs.push_back(&session.secondInput);
    r.second = &in.second;
    r.secondInput = &session.secondInput;
  }
  r.target = &session.target;
  r.pack = &session.pack;
  r.processed = &session.processed;
  r.spectrum = session.spectrum.wanted() ? &session.spectrum : nullptr;
  r.sheet = options.contactSheet ? &job.layout : nullptr;
  r.progressLines = options.progressLines;
  r.statsPeriod = options.statsPeriod;
  r.sheetBase = &job.sheetBase;
  r.frameLimit = job.plan.frameLimit;
  r.leadIn = job.plan.shape.leadIn;
  r.movingInput = in.moving && job.inputCount > 0;
  r.overlap = !options.serial;
  r.outputBytes = static_cast<std::size_t>(sink.width) * static_cast<std::size_t>(sink.height) *
                  host::pixelBytes(job.plan.video.deep);
  return r;
}

// Runs the three stages (on three threads unless --serial) and winds them down: the decoder
// ends, the encoder finishes the file.
Outcome renderFrames(const render::Options& options, Session& session, InputPlan& in,
                     const Job& job, render::FrameSink& sink) {
  Outcome out;
  const render::RenderJob renderJob = renderJobOf(options, session, in, job, sink);
  const bool singlePicture = job.plan.target.kind == OutputKind::Png;
  render::FrameQueue decoded, encoded;
  std::thread decodeThread, encodeThread;
  if (renderJob.overlap && in.moving) {
    decodeThread = std::thread(
        [&] { render::decodeStage(in.source, job.plan.frameLimit, decoded, out.decode); });
  }
  if (renderJob.overlap && !singlePicture) {
    encodeThread = std::thread([&] { render::encodeStage(sink, encoded, out.encode); });
  }
  const Clock::time_point start = Clock::now();
  out.render = render::renderStage(renderJob, in.source, sink, decoded, encoded, out.decode,
                                   out.encode, crashguard::stopRequested());
  crashguard::finishing();  // no plug-in call from here on: a stop waits for the files
  if (decodeThread.joinable()) decodeThread.join();
  if (encodeThread.joinable()) encodeThread.join();
  const bool stoppedEarly = out.render.interrupted || out.render.failed || out.encode.failed;
  std::string decoderFailure;
  const bool fromFfmpeg = in.source.kind == InputKind::Video ||
                       in.source.kind == InputKind::PictureSequence;
  out.decoderClean = !fromFfmpeg ||
                     in.source.decoder.finish(out.decoderMessage, decoderFailure) ||
                     stoppedEarly;
  if (singlePicture && !out.render.lastFrame.empty() &&
      !sink.write(out.render.lastFrame, 0, out.encode.error)) {
    out.encode.failed = true;
  }
  out.closed = sink.close(out.closeError);
  // The audio was cut for the frames planned; after fewer, it would run on past the picture.
  // A loop's first frames are written only after its end.
  const long long rendered = out.render.rendered - job.plan.shape.loopFade;
  if (out.closed && !job.audio.path.empty() && rendered > 0 &&
      (stoppedEarly || rendered < job.plan.frames)) {
    out.closed = sink.cutAudio(static_cast<double>(rendered) / job.plan.fps, out.closeError);
  }
  out.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  return out;
}

// ---- the summary ----

// The first fault the stages met, in the order a user needs to hear of it; 0 if none.
int firstFault(const render::Options& options, const Job& job, const Outcome& out) {
  const render::RenderResult& r = out.render;
  if (r.failed) return fail(render::kExitFailure, r.error);
  if (r.interrupted && r.rendered == 0) {
    return fail(crashguard::stopExitCode(),
                std::string("stopped by ") + crashguard::stopWords(crashguard::stopSignal()) +
                    " before the first frame; nothing written");
  }
  if (out.decode.fault) return fail(render::kExitFailure, out.decode.error);
  if (job.plan.shape.loopFade > 0 && !r.failed && !r.interrupted &&
      r.rendered < job.plan.frameLimit) {
    return fail(render::kExitFailure,
                quotedName(options.input) + " ended after " + std::to_string(r.rendered) +
                    " frames, before the " + std::to_string(job.plan.frameLimit) +
                    " its length promised; the loop's crossfade needs them all");
  }
  if (out.encode.failed || !out.closed) {
    const std::string& encodeError = out.encode.error;
    return fail(render::kExitFailure,
                !out.closed && encodeError.find("stopped reading") != std::string::npos
                    ? out.closeError
                    : (encodeError.empty() ? out.closeError : encodeError));
  }
  if (r.rendered == 0 && !r.interrupted) {
    const std::string said = out.decoderMessage.substr(0, out.decoderMessage.find('\n'));
    return fail(render::kExitFailure,
                quotedName(options.input) + " holds no video frames that ffmpeg can decode" +
                    (said.empty() ? std::string() : " (ffmpeg: " + quotedName(said) + ")"));
  }
  return 0;
}

void printSummary(const render::Options& options, const InputPlan& in, const Job& job,
                  const render::FrameSink& sink, const Outcome& out) {
  const double wall = out.seconds;
  const int frames = static_cast<int>(std::max(0LL, out.render.rendered - job.plan.shape.loopFade));
  std::fprintf(stderr,
               "pellux-render: %d frame%s %dx%d%s -> %s: %.2f s, %.1f frames per second, %.1f "
               "ms per frame, %.0f%% of the time in the plug-in%s\n",
               frames, frames == 1 ? "" : "s", sink.width, sink.height,
               options.contactSheet ? " (contact sheet)" : "",
               quotedName(job.plan.target.path).c_str(), wall, frames / wall,
               wall * 1000.0 / std::max(1, frames), 100.0 * out.render.pluginSeconds / wall,
               options.serial ? " (serial)" : "");
  std::string notes = job.alphaNote;
  const std::string shape = render::shapeNote(options, job.plan.shape);
  if (!shape.empty()) notes += (notes.empty() ? "" : "; ") + shape;
  if (!notes.empty()) std::fprintf(stderr, "pellux-render: %s\n", notes.c_str());
  if (!job.spectrumNote.empty()) {
    std::fprintf(stderr, "pellux-render: %s\n", job.spectrumNote.c_str());
  }
  const render::MediaInfo& video = in.video;
  std::string facts;
  if (in.source.kind == InputKind::Video) {
    facts = "input " + std::to_string(video.width) + "x" + std::to_string(video.height) + " at " +
            video.rate + " fps";
  }
  for (const std::string& note : job.plan.inputNotes) facts += (facts.empty() ? "" : "; ") + note;
  if (!job.audioNote.empty()) facts += "; " + job.audioNote;
  if (!job.timecodeNote.empty()) facts += "; " + job.timecodeNote;
  if (!facts.empty()) std::fprintf(stderr, "pellux-render: %s\n", facts.c_str());
}

void printNotes(const Job& job) {
  for (const std::string& note : job.notes) std::fprintf(stderr, "pellux-render: %s\n", note.c_str());
}

// What became of the files, for the summary.
struct Finished {
  std::string keptAs;          // where a stopped render's output went; empty: nowhere
  long long staleRemoved = 0;  // files of an earlier sequence that this one did not write
  std::string presetNote;      // a stopped render's preset beside the old one
};

// The files renamed into place: every one when the render is complete. After a stop, each
// takes its name where no file was, and otherwise goes beside the old file, which stays.
bool finishOutputs(const Job& job, bool stopped, render::OutputFiles& output, Finished& done,
                   std::string& error) {
  const bool sequence = job.plan.target.kind == OutputKind::PngSequence;
  if (!stopped) {
    const bool committed = sequence ? output.sequence.commit(done.staleRemoved, error)
                                    : output.file.commit(error);
    return committed && output.preset.commit(error);
  }
  const bool kept = sequence ? output.sequence.keepUnfinished(done.keptAs, error)
                             : output.file.keepUnfinished(done.keptAs, error);
  if (!kept && !error.empty()) return false;
  if (!output.preset.isOpen()) return true;
  std::string presetAs;
  if (!output.preset.keepUnfinished(presetAs, error)) return false;
  if (presetAs != output.preset.path()) {
    done.presetNote = "the preset " + quotedName(output.preset.path()) +
                      " is kept as it was; this render's is " + quotedName(presetAs);
  }
  return true;
}

// The file is kept, the summary printed, and what went wrong said. Exit code.
int summarize(const render::Options& options, const InputPlan& in, const Job& job,
              const render::FrameSink& sink, render::OutputFiles& output, const Outcome& out) {
  if (const int code = firstFault(options, job, out)) return code;
  std::string error;
  Finished done;
  if (!finishOutputs(job, out.render.interrupted, output, done, error)) {
    return fail(render::kExitFailure, error);
  }
  printSummary(options, in, job, sink, out);
  printNotes(job);
  if (in.second.restarts > 0) {
    std::fprintf(stderr, "pellux-render: input B %s was shorter: it started again %lld time%s\n",
                 quotedName(options.input2).c_str(), in.second.restarts,
                 in.second.restarts == 1 ? "" : "s");
  }
  for (const std::string& change : out.render.changes) {
    std::fprintf(stderr, "pellux-render: %s\n", change.c_str());
  }
  if (done.staleRemoved > 0) {
    std::fprintf(stderr,
                 "pellux-render: %lld file%s of an earlier render of %s that this one did not "
                 "write again removed\n",
                 done.staleRemoved, done.staleRemoved == 1 ? "" : "s",
                 quotedName(job.plan.target.path).c_str());
  }
  const std::string target = quotedName(job.plan.target.path);
  const std::string frames = std::to_string(out.render.rendered);
  if (out.render.interrupted) {
    if (!done.presetNote.empty()) {
      std::fprintf(stderr, "pellux-render: %s\n", done.presetNote.c_str());
    }
    const std::string stopped =
        std::string("stopped by ") + crashguard::stopWords(crashguard::stopSignal()) + ": ";
    if (done.keptAs.empty()) {
      return fail(crashguard::stopExitCode(), stopped + "none of the " + frames +
                                                  " frames rendered was written yet");
    }
    if (done.keptAs == job.plan.target.path) {
      return fail(crashguard::stopExitCode(),
                  stopped + target + " holds the " + frames + " frames rendered");
    }
    return fail(crashguard::stopExitCode(), stopped + target + " is kept as it was; the " +
                                                frames + " frames rendered are in " +
                                                quotedName(done.keptAs));
  }
  // Decoding errors with frames missing mean a damaged file; errors on a file that gave
  // every frame its description promised are only reported.
  const std::string said = out.decoderMessage.substr(0, out.decoderMessage.find('\n'));
  const bool toTheEnd = job.plan.frameLimit == 0 || in.source.kind == InputKind::PictureSequence;
  const bool framesMissing =
      toTheEnd && job.plan.frames > 0 && out.render.rendered < job.plan.frames;
  if (!out.decoderClean || (!out.decoderMessage.empty() && framesMissing)) {
    return fail(render::kExitFailure, quotedName(options.input) +
                                          " is damaged or cut short (ffmpeg: " + quotedName(said) +
                                          "); " + target + " holds the " + frames +
                                          " frames that decoded");
  }
  if (!out.decoderMessage.empty()) warn("ffmpeg reported while decoding: " + quotedName(said));
  return render::kExitOk;
}

int run(const render::Options& options, Session& session, render::OutputFiles& output) {
  std::string error;
  InputPlan in;
  Job job;
  const bool pluginOnly = options.list || !options.thumbnailPath.empty();
  if (!pluginOnly) {
    if (const int code = probeInput(options, in, output, error)) return fail(code, error);
  }
  if (const int code = loadPlugin(options, session, job, error)) return fail(code, error);
  if (options.list) {
    std::fputs(render::describePlugin(session.plugin.lib, job.facts, job.params, job.pluginPath).c_str(),
               stdout);
    return render::kExitOk;
  }
  if (!options.thumbnailPath.empty()) {
    const int code = render::writeThumbnail(session.plugin.lib, options.thumbnailPath, options.overwrite,
                                            error);
    if (code) return fail(code, error);
    std::fprintf(stderr, "pellux-render: the thumbnail of %s -> %s\n", pluginWords(job).c_str(),
                 quotedName(options.thumbnailPath).c_str());
    return render::kExitOk;
  }
  render::FrameSink sink;
  sink.file = &output;
  int code = matchInputs(options, in, job, error);
  if (!code) code = resolveValues(options, job, error);
  if (!code) code = planFrames(options, in, job, error);
  if (!code) code = planSpectrum(options, in, session, job, error);
  if (!code) code = claimOutputs(options, job, output, error);
  if (code) return fail(code, error);
  sink.width = options.contactSheet ? job.layout.width : job.plan.width;
  sink.height = options.contactSheet ? job.layout.height : job.plan.height;
  sink.readbacks = !options.contactSheet;
  sink.video = job.plan.video;
  const std::string padding = render::paddingNote(sink.video, sink.width, sink.height);
  if (!padding.empty()) job.notes.push_back(padding);
  sink.firstNumber = job.plan.shape.leadIn;
  render::LoopCrossfade loop(job.plan.frameLimit, job.plan.shape.loopFade);
  if (job.plan.shape.loopFade > 0) sink.loop = &loop;
  code = startPipes(options, in, job, sink, error);
  if (!code) code = setUpRendering(options, session, in, job, output, error);
  if (code) return fail(code, error);
  const Outcome out = renderFrames(options, session, in, job, sink);
  for (const std::string& problem : session.spectrum.takeProblems()) warn(problem);
  return summarize(options, in, job, sink, output, out);
}

}  // namespace

int main(int argc, char** argv) {
  // A dying ffmpeg must show up as a failed write, not end this process; so must a file
  // past the size limit (EFBIG), in this process and in the ffmpeg it starts.
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // Ctrl-C, SIGTERM and SIGHUP finish the file with the frames rendered so far, beside an
  // old file rather than over it; a second one, or a plug-in call that does not return,
  // ends the run at once without a file.
  crashguard::install("pellux-render");
  crashguard::handleStopSignals();

  render::Options options;
  std::string error;
  if (!render::parseArguments(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    return fail(render::kExitUsage, error + "\nTry 'pellux-render --help'.");
  }
  if (options.help) {
    std::fputs(render::usageText().c_str(), stdout);
    return render::kExitOk;
  }
  Session session;
  render::OutputFiles output;
  output.overwrite = options.overwrite;
  const int code = run(options, session, output);
  output.discard();  // nothing once renamed into place; the unfinished files otherwise
  session.release();
  return code;
}
