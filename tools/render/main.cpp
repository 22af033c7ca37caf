// pellux-render: loads the built plug-in file, drives it through plugMain as a host does on
// a headless GL context, and renders pictures, picture sequences or videos into PNGs, PNG
// sequences or videos (through ffmpeg). Decoding, rendering and encoding run on their own
// threads; the read-back goes through two pixel-pack buffers.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "frame_io.h"
#include "host/host.h"
#include "render_core.h"
#include "tools/common/executable.h"
#include "tools/common/preset.h"

namespace {

using presets::quotedName;
using render::InputKind;
using render::OutputKind;
using Clock = std::chrono::steady_clock;

constexpr int kExitInterrupted = 130;  // as a shell reports a process ended by Ctrl-C

std::atomic<bool> interruptRequested{false};

void onInterrupt(int) { interruptRequested = true; }

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "pellux-render: %s\n", message.c_str());
  return code;
}

void warn(const std::string& message) {
  std::fprintf(stderr, "pellux-render: warning: %s\n", message.c_str());
}

double secondsSince(Clock::time_point from) {
  return std::chrono::duration<double>(Clock::now() - from).count();
}

// The progress bar, drawn only on a terminal; the time left comes from the frame count.
struct Progress {
  bool shown = false;
  int total = 0;  // 0: unknown

  void update(int done, double seconds) {
    if (!shown) return;
    if (total <= 0) {
      std::fprintf(stderr, "\r%d frames  %.1f s ", done, seconds);
    } else {
      const int width = 30;
      const int filled = std::min(width, done * width / total);
      std::string bar(static_cast<std::size_t>(filled), '#');
      bar.resize(static_cast<std::size_t>(width), '.');
      const double left = done > 0 ? seconds / done * std::max(0, total - done) : 0.0;
      std::fprintf(stderr, "\r[%s] %d/%d frames  %.1f s  %.1f s left ", bar.c_str(), done, total,
                   seconds, left);
    }
    std::fflush(stderr);
  }
  void clear() {
    if (shown) std::fprintf(stderr, "\r%78s\r", "");
  }
};

struct Session {
  host::PluginLibrary lib;
  bool libraryInitialised = false;
  host::GlContext gl;
  host::Texture input;
  host::Framebuffer target;
  host::PixelPackPair pack;
  host::Fence processed;
  std::vector<host::Instance> instances;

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
    }
    // As a host quits: deinitialise, unload, then drop the context.
    if (libraryInitialised) lib.call(host::code::kDeinitialise, 0);
    libraryInitialised = false;
    lib.unload();
    gl.destroy();
  }
};

// What the frames are made of, as the input gives it.
struct InputPlan {
  render::FrameSource source;
  render::MediaInfo video;  // for a video input
  bool moving = false;      // a new picture every frame (sequence, video)
};

// Reads the input enough to plan: a picture's pixels, a sequence's first picture and
// length, a video's description. Exit code, or 0.
int openInput(const render::Options& options, InputPlan& in, std::string& error) {
  render::FrameSource& source = in.source;
  source.kind = render::inputKindOfName(options.input);
  source.path = options.input;
  if (!render::checkInputName(options.input, source.kind, error)) return render::kExitFailure;
  host::Image picture;
  switch (source.kind) {
    case InputKind::TestCard:
      return 0;
    case InputKind::Picture:
      if (!host::loadImage(options.input, picture, error)) return render::kExitFailure;
      break;
    case InputKind::PictureSequence:
      if (!render::findSequence(options.input, source.pattern, source.first, source.count, error) ||
          !host::loadImage(render::numberedFileName(source.pattern, source.first), picture,
                           error)) {
        return render::kExitFailure;
      }
      in.moving = true;
      break;
    case InputKind::Video:
      if (!render::probeVideo(options.input, in.video, error)) return render::kExitFailure;
      if (in.video.stillImage) {
        if (!render::decodeStill(options.input, in.video, picture, error)) {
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

// The frames a sequence gives after --start and --duration, at the plan's rate.
bool cutSequence(const render::Options& options, double fps, render::FrameSource& source,
                 std::string& error) {
  const long long skip = std::llround(options.startSeconds * fps);
  if (skip >= source.count) {
    error = "--start is past the end of the sequence (" + std::to_string(source.count) +
            " pictures at " + render::fixedStepText(fps) + " per second)";
    return false;
  }
  source.first += skip;
  source.count -= skip;
  if (options.durationSeconds > 0.0) {
    source.count =
        std::min(source.count, std::max(1LL, std::llround(options.durationSeconds * fps)));
  }
  return true;
}

int run(const render::Options& options, Session& session, render::OutputFile& output) {
  std::string error;

  // Everything that can be checked without the plug-in or GL comes first: the input's
  // name, the output's place, the input's contents.
  render::RenderPlan early;
  if (!options.list && !render::planRender(options, 0, 0, early, error)) {
    return fail(render::kExitUsage, error);
  }
  InputPlan in;
  if (!options.list) {
    if (const int code = openInput(options, in, error)) return fail(code, error);
    if (!output.prepare(early.target, error)) return fail(render::kExitFailure, error);
  }

  const std::string pluginPath = !options.pluginPath.empty()
                                     ? options.pluginPath
                                     : tooltext::executableDirectory() + "/" + PELLUX_PLUGIN_FILE;
  if (!session.lib.load(pluginPath, error)) {
    if (options.pluginPath.empty()) error += " (name another plug-in file with --plugin PATH)";
    return fail(render::kExitFailure, error);
  }
  const std::vector<host::ParamInfo> params = host::listParameters(session.lib);
  session.libraryInitialised = true;
  if (params.empty()) {
    return fail(render::kExitFailure,
                quotedName(pluginPath) + " did not initialise or lists no parameters");
  }
  const std::string pluginId = presets::pluginIdentifier(session.lib);
  const std::string pluginName = presets::pluginDisplayName(session.lib);
  if (options.list) {
    std::printf("%s: %zu parameters (%s)\n\n%s", pluginName.c_str(), params.size(),
                pluginPath.c_str(), render::formatParameterTable(params).c_str());
    return render::kExitOk;
  }

  // Parameter values: --set flags before --preset, the preset, then --set flags after it.
  std::vector<presets::Track> tracks, later;
  const auto split =
      options.settings.begin() + static_cast<std::ptrdiff_t>(options.settingsBeforePreset);
  if (!render::resolveTracks({options.settings.begin(), split}, params, tracks, error) ||
      !render::resolveTracks({split, options.settings.end()}, params, later, error)) {
    return fail(render::kExitUsage, error);
  }
  if (!options.presetPath.empty()) {
    presets::Preset preset;
    std::vector<std::string> warnings;
    presets::ReadProblem problem;
    const bool loaded =
        presets::loadPreset(options.presetPath, pluginId, params, preset, warnings, problem);
    for (const std::string& warning : warnings) warn(warning);
    if (!loaded) return fail(render::kExitUsage, problem.error);
    render::overlayTracks(tracks, preset.tracks);
  }
  render::overlayTracks(tracks, later);

  const host::ParamInfo* style = render::findOptionParam(params, "Style");
  if (options.contactSheet) {
    if (!style) return fail(render::kExitFailure, "the plug-in has no \"Style\" option");
    for (const presets::Track& track : tracks) {
      if (track.index == style->index) {
        return fail(render::kExitUsage,
                    "--contact-sheet shows every \"Style\"; leave out --set Style=... and "
                    "Style in the preset");
      }
    }
  }

  // The plan: size, rate and length from the input unless the command line says.
  render::FrameSource& source = in.source;
  render::RenderPlan plan;
  const bool planned = source.kind == InputKind::Video
                           ? render::planVideoRender(options, in.video, plan, error)
                           : render::planRender(options, source.width, source.height, plan, error);
  if (!planned) return fail(render::kExitUsage, error);
  long long frameLimit = plan.frames;  // 0: until the input ends
  if (source.kind == InputKind::PictureSequence) {
    if (!cutSequence(options, plan.fps, source, error)) return fail(render::kExitUsage, error);
    if (options.frames <= 0 && plan.target.kind != OutputKind::Png) {
      plan.frames = static_cast<int>(std::min<long long>(source.count, 100000));
    }
    frameLimit = plan.frames;
  } else if (source.kind == InputKind::Video) {
    frameLimit = options.frames > 0 || plan.target.kind == OutputKind::Png ? plan.frames : 0;
  }
  if (source.kind == InputKind::TestCard) {
    source.still = host::flipRows(render::makeTestCard(plan.width, plan.height));
    source.width = plan.width;
    source.height = plan.height;
  }

  const std::size_t instanceCount = options.contactSheet ? style->options.size() : 1;

  // The contact sheet's frame: labelled tiles on a plain background.
  render::SheetLayout layout;
  host::Image sheetBase;
  render::FrameSink sink;
  sink.file = &output;
  sink.width = plan.width;
  sink.height = plan.height;
  if (options.contactSheet) {
    layout = render::layoutContactSheet(static_cast<int>(instanceCount), plan.width, plan.height);
    sheetBase = render::filledImage(layout.width, layout.height, render::kSheetBackground);
    for (std::size_t k = 0; k < instanceCount; ++k) {
      render::drawLabel(sheetBase, layout.labels[k], style->options[k], layout.labelScale,
                        render::kLabelColor);
    }
    sink.width = layout.width;
    sink.height = layout.height;
    sink.readbacks = false;
  }

  ffmpeg::AudioSource audio;
  std::string audioNote;
  if (source.kind == InputKind::Video && in.video.hasAudio && plan.target.kind == OutputKind::Mp4) {
    audio.path = options.input;
    audio.start = options.startSeconds;
    const bool cut = options.durationSeconds > 0.0 || options.frames > 0;
    audio.duration = cut && plan.frames > 0 ? plan.frames / plan.fps : 0.0;
    audio.copy = render::mp4HoldsAudio(in.video.audioCodec);
    audioNote = audio.copy ? "audio copied (" + in.video.audioCodec + ")"
                           : "audio re-encoded to AAC (from " + in.video.audioCodec + ")";
  }

  // ffmpeg starts now, so that its start-up overlaps ours: everything it could refuse has
  // been checked.
  if (source.kind == InputKind::Video) {
    const std::string rate = in.video.variableRate || options.fps > 0.0 ? plan.rate : "";
    if (!source.decoder.start(ffmpeg::decodeArguments(options.input, options.startSeconds,
                                                      options.durationSeconds, frameLimit, rate),
                              false, error)) {
      return fail(render::kExitFailure, error);
    }
  }
  // On every early return from here on, the ffmpeg children are killed and reaped as
  // their pipes are dropped.
  if (!sink.open(plan.rate, audio, error)) return fail(render::kExitFailure, error);

  // GL and the plug-in's instances, while ffmpeg starts up.
  auto setUpRendering = [&]() -> int {
    // Before the first processed frame: the plug-in reads it once per process.
    setenv("PELLUX_FIXED_DT", render::fixedStepText(plan.step).c_str(), 1);

    if (!session.gl.create(error)) return fail(render::kExitFailure, "no OpenGL context: " + error);
    if (!session.input.create(in.moving ? nullptr : source.still.rgba.data(), source.width,
                              source.height)) {
      return fail(render::kExitFailure, "cannot upload the " + std::to_string(source.width) + "x" +
                                            std::to_string(source.height) + " input");
    }
    if (!session.target.create(plan.width, plan.height) ||
        !session.pack.create(plan.width, plan.height)) {
      return fail(render::kExitFailure, "cannot create a " + std::to_string(plan.width) + "x" +
                                            std::to_string(plan.height) + " framebuffer");
    }

    // One instance, or one per style for the contact sheet, each with the same settings.
    session.instances.resize(instanceCount);
    for (std::size_t k = 0; k < instanceCount; ++k) {
      host::Instance& instance = session.instances[k];
      if (!instance.instantiate(session.lib, plan.width, plan.height)) {
        return fail(render::kExitFailure, "the plug-in refused to instantiate at " +
                                              std::to_string(plan.width) + "x" +
                                              std::to_string(plan.height));
      }
      if (!render::applyTracks(instance, tracks, params, 0.0, false, error)) {
        return fail(render::kExitFailure, error);
      }
      if (options.contactSheet) {
        const float value = k < style->optionValues.size() ? style->optionValues[k] : float(k);
        instance.setFloat(style->index, value);
      }
    }
    if (!options.savePresetPath.empty()) {
      // The values the plug-in holds now, and the keyframes that will move some of them.
      std::vector<float> values;
      for (const host::ParamInfo& p : params) {
        values.push_back(session.instances[0].getFloat(p.index));
      }
      presets::Preset preset = presets::presetFromValues(pluginId, pluginName, params, values);
      std::vector<presets::Track> moving;
      for (const presets::Track& track : tracks) {
        if (track.keys.size() > 1) moving.push_back(track);
      }
      render::overlayTracks(preset.tracks, moving);
      if (options.contactSheet) {
        preset.tracks.erase(
            std::remove_if(preset.tracks.begin(), preset.tracks.end(),
                           [&](const presets::Track& t) { return t.index == style->index; }),
            preset.tracks.end());
      }
      if (!presets::savePreset(options.savePresetPath, preset, params, error)) {
        return fail(render::kExitFailure, error);
      }
    }
    return 0;
  };
  if (const int code = setUpRendering()) return code;

  // Threads feed the render loop and drain it, unless --serial asks for one thing at a time.
  const bool overlap = !options.serial;
  const bool singlePicture = plan.target.kind == OutputKind::Png;
  const std::size_t outputBytes =
      static_cast<std::size_t>(sink.width) * static_cast<std::size_t>(sink.height) * 4;
  render::Channel<std::vector<std::uint8_t>> decoded, decodedSpare, encoded, encodedSpare;
  decodedSpare.capacity = encodedSpare.capacity = 8;
  std::string decodeError, encodeError;
  bool decodeFault = false;
  std::atomic<bool> encodeFailed{false};
  std::thread decodeThread, encodeThread;
  if (overlap && in.moving) {
    decodeThread = std::thread([&] {
      for (long long i = 0; frameLimit == 0 || i < frameLimit; ++i) {
        std::vector<std::uint8_t> pixels;
        decodedSpare.tryPop(pixels);
        const render::Pull pulled = source.next(pixels, decodeError);
        decodeFault = pulled == render::Pull::Fault;
        if (pulled != render::Pull::Frame || !decoded.push(std::move(pixels))) break;
      }
      decoded.close();
    });
  }
  if (overlap && !singlePicture) {
    encodeThread = std::thread([&] {
      std::vector<std::uint8_t> pixels;
      for (long long index = 0; encoded.pop(pixels); ++index) {
        if (!encodeFailed && !sink.write(pixels, index, encodeError)) encodeFailed = true;
        encodedSpare.push(std::move(pixels));
      }
    });
  }
  std::vector<std::uint8_t> lastFrame;  // a single PNG keeps only the last frame
  auto spareOutputBuffer = [&] {
    std::vector<std::uint8_t> pixels;
    if (!encodedSpare.tryPop(pixels)) pixels.resize(outputBytes);
    return pixels;
  };
  auto emit = [&](std::vector<std::uint8_t>&& pixels, long long index) {
    if (singlePicture) {
      lastFrame = std::move(pixels);
    } else if (overlap) {
      encoded.push(std::move(pixels));
    } else if (!sink.write(pixels, index, encodeError)) {
      encodeFailed = true;
    }
  };

  Progress progress;
  progress.total = plan.frames;
  progress.shown = isatty(STDERR_FILENO) && plan.frames != 1;
  const Clock::time_point start = Clock::now();
  double pluginSeconds = 0.0;
  std::vector<std::uint8_t> inputPixels;
  const bool packed = overlap && !options.contactSheet;
  bool ok = true, interrupted = false;
  long long rendered = 0;
  for (; frameLimit == 0 || rendered < frameLimit; ++rendered) {
    if (interruptRequested) {
      interrupted = true;
      break;
    }
    if (encodeFailed) break;
    if (in.moving) {
      if (overlap) {
        if (!decoded.pop(inputPixels)) break;
      } else {
        const render::Pull pulled = source.next(inputPixels, decodeError);
        decodeFault = pulled == render::Pull::Fault;
        if (pulled != render::Pull::Frame) break;
      }
      session.input.update(inputPixels.data());
      if (overlap) decodedSpare.push(std::move(inputPixels));
    }
    const double seconds = static_cast<double>(rendered) / plan.fps;
    std::vector<std::uint8_t> sheet =
        options.contactSheet ? sheetBase.rgba : std::vector<std::uint8_t>();
    for (std::size_t k = 0; ok && k < instanceCount; ++k) {
      host::Instance& instance = session.instances[k];
      if (!render::applyTracks(instance, tracks, params, seconds, true, error)) {
        ok = false;
        break;
      }
      if (plan.bpm > 0.0) {
        instance.setBeat(static_cast<float>(plan.bpm),
                         render::barPhaseAt(static_cast<int>(rendered), plan.step, plan.bpm));
      }
      // The plug-in's time: from the call until the GPU has finished what it asked for.
      const Clock::time_point called = Clock::now();
      if (instance.process(session.input, session.target) != host::kSuccess) {
        error = "the plug-in failed to process frame " + std::to_string(rendered);
        ok = false;
        break;
      }
      session.processed.insert();
      if (packed) {
        // Frame n goes into one buffer while frame n - 1 is copied out of the other.
        session.pack.start(session.target, static_cast<int>(rendered % 2));
        std::vector<std::uint8_t> previous;
        if (rendered > 0) {
          previous = spareOutputBuffer();
          session.pack.copy(static_cast<int>((rendered - 1) % 2), previous.data());
        }
        session.processed.wait();
        pluginSeconds += secondsSince(called);
        if (rendered > 0) emit(std::move(previous), rendered - 1);
        continue;
      }
      session.processed.wait();
      pluginSeconds += secondsSince(called);
      std::vector<std::uint8_t> pixels = session.target.read();
      if (options.contactSheet) {
        host::Image composed{layout.width, layout.height, std::move(sheet)};
        render::compositeTile(composed, pixels, plan.width, plan.height, layout.tiles[k]);
        sheet = std::move(composed.rgba);
      } else {
        emit(std::move(pixels), rendered);
      }
    }
    if (!ok) break;
    if (options.contactSheet) emit(std::move(sheet), rendered);
    progress.update(static_cast<int>(rendered + 1), secondsSince(start));
  }
  if (packed && rendered > 0) {
    std::vector<std::uint8_t> last = spareOutputBuffer();
    session.pack.copy(static_cast<int>((rendered - 1) % 2), last.data());
    emit(std::move(last), rendered - 1);
  }
  progress.clear();

  // Wind down: the decoder is ended if frames are left, the encoder finishes the file.
  const bool stoppedEarly = interrupted || !ok || encodeFailed;
  decoded.close();
  if (stoppedEarly) source.decoder.stop();
  if (decodeThread.joinable()) decodeThread.join();
  std::string decoderMessage, decoderFailure;
  const bool decoderClean = source.kind != InputKind::Video ||
                            source.decoder.finish(decoderMessage, decoderFailure) || stoppedEarly;
  encoded.close();
  if (encodeThread.joinable()) encodeThread.join();
  if (singlePicture && !lastFrame.empty() && !sink.write(lastFrame, 0, encodeError)) {
    encodeFailed = true;
  }
  std::string closeError;
  const bool closed = sink.close(closeError);

  if (!ok) return fail(render::kExitFailure, error);
  if (interrupted && rendered == 0) {
    return fail(kExitInterrupted, "stopped by Ctrl-C before the first frame; nothing written");
  }
  if (decodeFault) return fail(render::kExitFailure, decodeError);
  if (encodeFailed || !closed) {
    return fail(render::kExitFailure,
                !closed && encodeError.find("stopped reading") != std::string::npos
                    ? closeError
                    : (encodeError.empty() ? closeError : encodeError));
  }
  if (rendered == 0 && !interrupted) {
    return fail(
        render::kExitFailure,
        quotedName(options.input) + " holds no video frames that ffmpeg can decode" +
            (decoderMessage.empty()
                 ? std::string()
                 : " (ffmpeg: " + quotedName(decoderMessage.substr(0, decoderMessage.find('\n'))) +
                       ")"));
  }
  if (!output.commit(error)) return fail(render::kExitFailure, error);

  const double wall = secondsSince(start);
  const int frames = static_cast<int>(rendered);
  std::string notes;
  if (options.contactSheet) notes += " (contact sheet)";
  std::fprintf(stderr,
               "pellux-render: %d frame%s %dx%d%s -> %s: %.2f s, %.1f frames per second, %.1f "
               "ms per frame, %.0f%% of the time in the plug-in%s\n",
               frames, frames == 1 ? "" : "s", sink.width, sink.height, notes.c_str(),
               quotedName(plan.target.path).c_str(), wall, frames / wall,
               wall * 1000.0 / std::max(1, frames), 100.0 * pluginSeconds / wall,
               overlap ? "" : " (serial)");
  if (source.kind == InputKind::Video) {
    std::string facts = "input " + std::to_string(in.video.width) + "x" +
                        std::to_string(in.video.height) + " at " + in.video.rate + " fps";
    if (in.video.variableRate) {
      char rate[32];
      std::snprintf(rate, sizeof rate, "%.3f", plan.fps);
      facts +=
          std::string("; its frame rate varies: rendered at its average rate, ") + rate + " fps";
    }
    if (!audioNote.empty()) facts += "; " + audioNote;
    std::fprintf(stderr, "pellux-render: %s\n", facts.c_str());
  }
  if (interrupted) {
    return fail(kExitInterrupted, "stopped by Ctrl-C: " + quotedName(plan.target.path) +
                                      " holds the " + std::to_string(frames) + " frames rendered");
  }
  // Decoding errors with frames missing mean a damaged file; errors on a file that gave
  // every frame its description promised are only reported.
  const std::string decoderSaid = decoderMessage.substr(0, decoderMessage.find('\n'));
  const bool framesMissing = frameLimit == 0 && plan.frames > 0 && rendered < plan.frames;
  if (!decoderClean || (!decoderMessage.empty() && framesMissing)) {
    return fail(render::kExitFailure,
                quotedName(options.input) + " is damaged or cut short (ffmpeg: " +
                    quotedName(decoderSaid) + "); " + quotedName(plan.target.path) + " holds the " +
                    std::to_string(frames) + " frames that decoded");
  }
  if (!decoderMessage.empty()) warn("ffmpeg reported while decoding: " + quotedName(decoderSaid));
  return render::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // A dying ffmpeg must show up as a failed write, not end this process.
  std::signal(SIGPIPE, SIG_IGN);
  // Ctrl-C finishes the file with the frames rendered so far; a second one ends at once.
  struct sigaction interrupt {};
  interrupt.sa_handler = onInterrupt;
  interrupt.sa_flags = SA_RESTART | SA_RESETHAND;
  sigemptyset(&interrupt.sa_mask);
  sigaction(SIGINT, &interrupt, nullptr);
  sigaction(SIGTERM, &interrupt, nullptr);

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
  render::OutputFile output;
  const int code = run(options, session, output);
  output.discard();  // nothing once committed; the unfinished file otherwise
  session.release();
  return code;
}
