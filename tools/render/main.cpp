// pellux-render: loads the built plug-in file, drives it through plugMain as a host does on
// a headless GL context, and writes PNGs, PNG sequences or videos (through ffmpeg).
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "host/host.h"
#include "render_core.h"
#include "video_pipe.h"

namespace {

using render::OutputKind;

int fail(int code, const std::string& message) {
  std::fprintf(stderr, "pellux-render: %s\n", message.c_str());
  return code;
}

std::string executableDirectory() {
  std::vector<char> path(4096);
  const ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) return ".";
  return std::filesystem::path(std::string(path.data(), static_cast<std::size_t>(length)))
      .parent_path()
      .string();
}

std::string pluginName(const host::PluginLibrary& lib) {
  const auto* info = static_cast<const host::PluginInfoRecord*>(lib.call(0, 0).pointerValue);
  if (!info) return "plug-in";
  // The record's name has 16 bytes and need not end with a nul.
  return std::string(info->name, strnlen(info->name, sizeof info->name));
}

bool makeParentDirectory(const std::string& file, std::string& error) {
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  if (parent.empty()) return true;
  std::error_code code;
  std::filesystem::create_directories(parent, code);
  if (code) {
    error = "cannot create the folder " + parent.string() + ": " + code.message();
    return false;
  }
  return true;
}

// Where frames go: PNG files, or ffmpeg's standard input.
struct FrameSink {
  render::RenderPlan plan;
  int sheetWidth = 0, sheetHeight = 0;  // the size of a written frame
  render::VideoPipe video;

  bool open(std::string& error) {
    const std::string& file =
        plan.target.kind == OutputKind::PngSequence ? plan.target.prefix : plan.target.path;
    if (!makeParentDirectory(file, error)) return false;
    if (!render::isVideo(plan.target.kind)) return true;
    const std::vector<std::string> args = render::ffmpegArguments(
        plan.target.kind, plan.target.path, sheetWidth, sheetHeight, plan.fps);
    return video.start(args, error);
  }

  bool write(const host::Image& frame, int index, std::string& error) {
    switch (plan.target.kind) {
      case OutputKind::Png:
        if (!host::writePng(plan.target.path, frame)) {
          error = "cannot write " + plan.target.path;
          return false;
        }
        return true;
      case OutputKind::PngSequence: {
        const std::string file = render::sequenceFileName(plan.target, index);
        if (!host::writePng(file, frame)) {
          error = "cannot write " + file;
          return false;
        }
        return true;
      }
      case OutputKind::Mp4:
      case OutputKind::Gif:
        return video.write(frame.rgba.data(), frame.rgba.size(), error);
    }
    return false;
  }

  bool close(std::string& error) {
    return render::isVideo(plan.target.kind) ? video.finish(error) : true;
  }
};

// The progress bar, drawn only on a terminal.
struct Progress {
  bool shown = false;
  int total = 0;

  void update(int done, double seconds) {
    if (!shown) return;
    const int width = 30;
    const int filled = total > 0 ? done * width / total : width;
    std::string bar(static_cast<std::size_t>(filled), '#');
    bar.resize(static_cast<std::size_t>(width), '.');
    const double eta = done > 0 ? seconds / done * (total - done) : 0.0;
    std::fprintf(stderr, "\r[%s] %d/%d frames  %.1f s  eta %.1f s ", bar.c_str(), done, total,
                 seconds, eta);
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
  std::vector<host::Instance> instances;

  void release() {
    for (host::Instance& instance : instances) {
      if (instance.handle) instance.deinstantiate();
    }
    instances.clear();
    target.release();
    input.release();
    // As a host quits: deinitialise, unload, then drop the context.
    if (libraryInitialised) lib.call(2, 0);
    libraryInitialised = false;
    lib.unload();
    gl.destroy();
  }
};

int run(const render::Options& options, Session& session) {
  std::string error;
  const std::string pluginPath = !options.pluginPath.empty()
                                     ? options.pluginPath
                                     : executableDirectory() + "/" + PELLUX_PLUGIN_FILE;
  if (!session.lib.load(pluginPath, error)) {
    if (options.pluginPath.empty()) error += " (name another plug-in file with --plugin PATH)";
    return fail(render::kExitFailure, error);
  }
  const std::vector<host::ParamInfo> params = host::listParameters(session.lib);
  session.libraryInitialised = true;
  if (params.empty()) {
    return fail(render::kExitFailure,
                pluginPath + " did not initialise or lists no parameters");
  }
  if (options.list) {
    std::printf("%s: %zu parameters (%s)\n\n%s", pluginName(session.lib).c_str(), params.size(),
                pluginPath.c_str(), render::formatParameterTable(params).c_str());
    return render::kExitOk;
  }

  std::vector<render::ParamValue> values;
  if (!render::resolveSettings(options.settings, params, values, error)) {
    return fail(render::kExitUsage, error);
  }
  const host::ParamInfo* style = render::findOptionParam(params, "Style");
  if (options.contactSheet) {
    if (!style) return fail(render::kExitFailure, "the plug-in has no \"Style\" option");
    for (const render::ParamValue& v : values) {
      if (v.index == style->index) {
        return fail(render::kExitUsage,
                    "--contact-sheet shows every \"Style\"; leave out --set Style=...");
      }
    }
  }

  host::Image picture;
  if (!options.input.empty() && !host::loadImage(options.input, picture, error)) {
    return fail(render::kExitFailure, error);
  }
  render::RenderPlan plan;
  if (!render::planRender(options, picture.width, picture.height, plan, error)) {
    return fail(render::kExitUsage, error);
  }
  if (options.input.empty()) picture = render::makeTestCard(plan.width, plan.height);

  // Before the first processed frame: the plug-in reads it once per process.
  setenv("PELLUX_FIXED_DT", render::fixedStepText(plan.step).c_str(), 1);

  if (!session.gl.create(error)) return fail(render::kExitFailure, "no OpenGL context: " + error);
  const host::Image upload = host::flipRows(host::premultiplied(picture));
  if (!session.input.create(upload.rgba.data(), upload.width, upload.height)) {
    return fail(render::kExitFailure, "cannot upload the " + std::to_string(picture.width) +
                                          "x" + std::to_string(picture.height) + " input");
  }
  if (!session.target.create(plan.width, plan.height)) {
    return fail(render::kExitFailure, "cannot create a " + std::to_string(plan.width) + "x" +
                                          std::to_string(plan.height) + " framebuffer");
  }

  // One instance, or one per style for the contact sheet, each with the same settings.
  const std::size_t instanceCount = options.contactSheet ? style->options.size() : 1;
  session.instances.resize(instanceCount);
  for (std::size_t k = 0; k < instanceCount; ++k) {
    host::Instance& instance = session.instances[k];
    if (!instance.instantiate(session.lib, plan.width, plan.height)) {
      return fail(render::kExitFailure, "the plug-in refused to instantiate at " +
                                            std::to_string(plan.width) + "x" +
                                            std::to_string(plan.height));
    }
    std::vector<render::ParamValue> instanceValues = values;
    if (options.contactSheet) {
      const float value = k < style->optionValues.size() ? style->optionValues[k] : float(k);
      instanceValues.push_back({style->index, value});
    }
    for (const render::ParamValue& v : instanceValues) {
      if (instance.setFloat(v.index, v.value) != host::kSuccess) {
        return fail(render::kExitFailure, "the plug-in refused a value for \"" +
                                              params[v.index].name + "\"");
      }
    }
  }

  render::SheetLayout layout;
  host::Image sheetBase;
  FrameSink sink;
  sink.plan = plan;
  sink.sheetWidth = plan.width;
  sink.sheetHeight = plan.height;
  if (options.contactSheet) {
    layout = render::layoutContactSheet(static_cast<int>(instanceCount), plan.width, plan.height);
    sheetBase = render::filledImage(layout.width, layout.height, render::kSheetBackground);
    for (std::size_t k = 0; k < instanceCount; ++k) {
      render::drawLabel(sheetBase, layout.labels[k], style->options[k], layout.labelScale,
                        render::kLabelColor);
    }
    sink.sheetWidth = layout.width;
    sink.sheetHeight = layout.height;
  }
  if (!sink.open(error)) return fail(render::kExitFailure, error);

  Progress progress;
  progress.total = plan.frames;
  progress.shown = isatty(STDERR_FILENO) && plan.frames > 1;
  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  double firstFrameMs = 0.0;
  auto secondsSince = [](Clock::time_point from) {
    return std::chrono::duration<double>(Clock::now() - from).count();
  };

  bool ok = true;
  for (int frame = 0; ok && frame < plan.frames; ++frame) {
    const Clock::time_point frameStart = Clock::now();
    // A single PNG keeps only the last frame; the others still advance the clock.
    const bool keep = plan.target.kind != OutputKind::Png || frame == plan.frames - 1;
    host::Image out = options.contactSheet ? sheetBase : host::Image();
    for (std::size_t k = 0; ok && k < instanceCount; ++k) {
      host::Instance& instance = session.instances[k];
      if (plan.bpm > 0.0) {
        instance.setBeat(static_cast<float>(plan.bpm), render::barPhaseAt(frame, plan.step, plan.bpm));
      }
      if (instance.process(session.input, session.target) != host::kSuccess) {
        error = "the plug-in failed to process frame " + std::to_string(frame);
        ok = false;
        break;
      }
      if (!keep) {
        host::finishGl();
        continue;
      }
      const std::vector<std::uint8_t> pixels = session.target.read();
      if (options.contactSheet) {
        render::compositeTile(out, pixels, plan.width, plan.height, layout.tiles[k]);
      } else if (render::isVideo(plan.target.kind)) {
        out = render::overBlackFromReadback(pixels, plan.width, plan.height);
      } else {
        out = render::straightFromReadback(pixels, plan.width, plan.height);
      }
    }
    if (ok && keep) ok = sink.write(out, frame, error);
    if (frame == 0) firstFrameMs = secondsSince(frameStart) * 1000.0;
    progress.update(frame + 1, secondsSince(start));
  }
  progress.clear();
  std::string closeError;
  const bool closed = sink.close(closeError);
  if (!ok) return fail(render::kExitFailure, closed ? error : error + "; " + closeError);
  if (!closed) return fail(render::kExitFailure, closeError);

  const double seconds = secondsSince(start);
  const int outWidth = options.contactSheet ? layout.width : plan.width;
  const int outHeight = options.contactSheet ? layout.height : plan.height;
  std::fprintf(stderr,
               "pellux-render: %d frame%s %dx%d%s -> %s: %.2f s, %.1f ms per frame (first %.1f "
               "ms)\n",
               plan.frames, plan.frames == 1 ? "" : "s", outWidth, outHeight,
               options.contactSheet ? " (contact sheet)" : "", plan.target.path.c_str(), seconds,
               seconds * 1000.0 / plan.frames, firstFrameMs);
  return render::kExitOk;
}

}  // namespace

int main(int argc, char** argv) {
  // A dying ffmpeg must show up as a failed write, not end this process.
  std::signal(SIGPIPE, SIG_IGN);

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
  const int code = run(options, session);
  session.release();
  return code;
}
