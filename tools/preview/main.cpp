// pellux-preview: a window that hosts one FFGL 2.1 plug-in (an effect, a mixer or a source)
// on its own OpenGL 4.1 core context. GLFW makes the window, Dear ImGui draws the panels, host/ speaks to the plug-in.
#include <unistd.h>

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
#define GLFW_INCLUDE_NONE
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include <csignal>
#include <cstdio>
#include <utility>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "app.h"
#include "tools/common/crash_guard.h"
#include "tools/common/executable.h"
#include "tools/common/rules.h"
#include "tools/common/output_file.h"
#include "tools/common/text.h"

namespace {

using preview::App;
using preview::Rect;

void onGlfwError(int code, const char* text) {
  std::fprintf(stderr, "pellux-preview: GLFW error 0x%x: %s\n", code, text);
}

void onDrop(GLFWwindow* window, int count, const char** paths) {
  auto* app = static_cast<App*>(glfwGetWindowUserPointer(window));
  for (int i = 0; i < count; ++i) app->droppedFiles.push_back(paths[i]);
}

// Blits a framebuffer's colour into `to` (top-left origin) of the window's framebuffer.
void blitInto(std::uint32_t fbo, int width, int height, const Rect& to, int windowHeight) {
  if (!fbo || to.width <= 0 || to.height <= 0) return;
  glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
  const bool oneToOne = to.width == width && to.height == height;
  const int bottom = windowHeight - to.y - to.height;
  glBlitFramebuffer(0, 0, width, height, to.x, bottom, to.x + to.width, bottom + to.height,
                    GL_COLOR_BUFFER_BIT, oneToOne ? GL_NEAREST : GL_LINEAR);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

// The output letterboxed in the view, or input | output side by side.
void drawView(App& app, int windowHeight) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glClearColor(0.08f, 0.08f, 0.09f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  Rect outputArea = app.viewArea;
  if (app.sideBySide) {
    Rect inputArea = app.viewArea;
    inputArea.width = app.viewArea.width / 2;
    outputArea.x = inputArea.x + inputArea.width;
    outputArea.width = app.viewArea.width - inputArea.width;
    const host::Texture& in = app.input.texture;
    const Rect inputRect = preview::letterbox(inputArea, in.width, in.height, app.actualSize);
    blitInto(app.input.readFbo, in.width, in.height, inputRect, windowHeight);
    if (app.options.printLayout) preview::printLayout(app, "view-input", inputRect);
  }
  const Rect outputRect = preview::letterbox(outputArea, app.width, app.height, app.actualSize);
  if (app.plugin.ready() && app.framesProcessed > 0) {
    blitInto(app.output.fbo, app.width, app.height, outputRect, windowHeight);
  }
  if (app.options.printLayout) preview::printLayout(app, "view-output", outputRect);
}

bool writeWindow(const std::string& path, int width, int height, std::string& error) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glReadBuffer(GL_BACK);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  // Upright and opaque, as the screen shows it.
  host::Image shot;
  shot.width = width;
  shot.height = height;
  shot.rgba = std::move(pixels);
  shot = host::flipRows(shot);
  for (std::size_t i = 3; i < shot.rgba.size(); i += 4) shot.rgba[i] = 255;
  outfile::Policy replace;
  replace.replace = true;
  return outfile::writeWholeFile(path, host::encodePng(shot), replace, outfile::Inputs(), error);
}

void updateFramesPerSecond(preview::Readouts& r) {
  ++r.framesCounted;
  const auto now = std::chrono::steady_clock::now();
  const double seconds = std::chrono::duration<double>(now - r.since).count();
  if (seconds >= 0.5) {
    r.framesPerSecond = r.framesCounted / seconds;
    r.framesCounted = 0;
    r.since = now;
  }
}

// Key presses are queued as they come: a press and its release can fall between two
// frames, and the interface's own key state would then miss the press.
void onKey(GLFWwindow* window, int key, int, int action, int mods) {
  auto* app = static_cast<App*>(glfwGetWindowUserPointer(window));
  if (action != GLFW_RELEASE) app->pressedKeys.push_back({key, mods});
}

void handleKeys(App& app, GLFWwindow* window) {
  std::vector<preview::KeyPress> pressed;
  pressed.swap(app.pressedKeys);
  if (ImGui::GetIO().WantTextInput) return;  // typing into a field
  for (const preview::KeyPress& press : pressed) {
    const bool control = (press.mods & GLFW_MOD_CONTROL) != 0;
    if (control && press.key == GLFW_KEY_Q) {
      preview::reportApplied(app, "key ctrl+q");
      glfwSetWindowShouldClose(window, GLFW_TRUE);
    }
    if (control) continue;
    if (press.key == GLFW_KEY_SPACE) {
      app.playing = !app.playing;
      preview::reportApplied(app, app.playing ? "key space play" : "key space pause");
    }
    if (press.key == GLFW_KEY_RIGHT && !app.playing) {
      app.stepRequested = true;
      preview::reportApplied(app, "key right step");
    }
    if (press.key == GLFW_KEY_F5) preview::saveSnapshot(app);
  }
}

int run(App& app, GLFWwindow* window) {
  std::uint32_t seed = 2463534242u;
  long long randomizedCalls = 0;
  long long windowFrames = 0;
  bool firstFrame = true;
  bool processedLast = true;
  constexpr long long kWarmUpFrames = 10;
  constexpr int kFramesPerPausedChange = 4;
  std::chrono::steady_clock::time_point rateStart = std::chrono::steady_clock::now();
  while (!glfwWindowShouldClose(window) && !crashguard::stopRequested()) {
    preview::keepSessionForCrash(app);
    // Idle while nothing moves: paused on a still input, the window waits for events.
    const auto moving = [](const preview::Input& input) {
      return input.kind == preview::InputKind::Video || input.kind == preview::InputKind::Camera;
    };
    const bool still = !app.playing && !processedLast && !app.recording.active &&
                       !moving(app.input) && !moving(app.inputB) && !app.options.randomize;
    if (still) {
      glfwWaitEventsTimeout(0.05);
    } else {
      glfwPollEvents();
    }
    std::vector<std::string> dropped;
    dropped.swap(app.droppedFiles);
    for (const std::string& path : dropped) preview::openDroppedFile(app, path);
    // What the plug-in changed of its parameters, drawn in this frame.
    preview::honourEvents(app);

    int windowWidth = 0, windowHeight = 0;
    glfwGetFramebufferSize(window, &windowWidth, &windowHeight);
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    ImGui::NewFrame();
    bool changed = preview::drawPanels(app, windowWidth, windowHeight) || !dropped.empty();
    handleKeys(app, window);
    preview::reportInterface(app);
    const bool changedByHand = changed;
    if (app.options.randomize) {
      preview::randomizeParameters(app, seed, randomizedCalls);
      changed = true;
    }
    bool inputChanged = preview::advanceInput(app, app.input, app.playing);
    inputChanged = preview::advanceInput(app, app.inputB, app.playing) || inputChanged;
    // Paused, a frame is processed only for a change the person should see. A plug-in may
    // need a few frames to show a change (it may show its input while it warms shader
    // programs, or ease a knob over frames), so such a change is processed that many times
    // in a row and the last frame is shown. A step is one frame, and so is every frame with
    // a fixed step, whose frames are to be the ones a render makes.
    const long long processedBefore = app.framesProcessed;
    if (app.playing || changed || inputChanged || app.stepRequested || firstFrame) {
      const bool settle = !app.playing && !app.stepRequested && app.options.fixedStep <= 0.0 &&
                          (changedByHand || inputChanged || firstFrame);
      for (int k = 0; k < (settle ? kFramesPerPausedChange : 1); ++k) preview::processFrame(app);
      firstFrame = firstFrame && !app.plugin.ready();
    }
    processedLast = app.framesProcessed != processedBefore;
    app.stepRequested = false;
    preview::collectGpuTime(app.readouts);

    drawView(app, windowHeight);
    ImGui::Render();
    glViewport(0, 0, windowWidth, windowHeight);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    ++windowFrames;
    if (windowFrames == kWarmUpFrames) rateStart = std::chrono::steady_clock::now();
    if (app.options.screenshotAfter == windowFrames) {
      std::string error;
      if (writeWindow(app.options.screenshotPath, windowWidth, windowHeight, error)) {
        app.messages.info("wrote the window to " + app.options.screenshotPath);
      } else {
        app.messages.error(error);
      }
    }
    glfwSwapBuffers(window);
    if (app.options.printLayout) {
      if (processedLast) {
        std::printf("processed %lld\n", app.framesProcessed);
        std::fflush(stdout);
      }
      // The frame swapped before this one is on the screen once the GL and the X server
      // have done everything asked of them so far.
      glFinish();
      preview::waitForDisplay();
      preview::reportShown(app);
    }
    updateFramesPerSecond(app.readouts);
    if (app.options.quitAfter > 0 && windowFrames >= app.options.quitAfter) break;
  }
  // The rate leaves out the first frames, which build shaders and fill caches.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                       rateStart).count();
  const double rate = windowFrames > kWarmUpFrames && seconds > 0.0
                          ? static_cast<double>(windowFrames - kWarmUpFrames) / seconds
                          : 0.0;
  std::printf("pellux-preview: %lld window frames (%.1f per second), %lld frames processed, "
              "%d errors\n",
              windowFrames, rate, app.framesProcessed, app.messages.errorCount);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // A dying ffmpeg must show up as a failed write, not end this process; so must a file
  // past the size limit (EFBIG).
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
  // A plug-in that crashes is named with the call it was in and the place in its code, and
  // the window starts again with its session and the plug-in closed (keepSessionForCrash).
  // Ctrl-C, SIGTERM and SIGHUP close the window as Ctrl+Q does (a recording under way is
  // finished); a plug-in call that does not return, or a second signal, ends it at once.
  crashguard::install("pellux-preview");
  crashguard::handleStopSignals();
  App app;
  std::string error;
  if (!preview::parseArguments(std::vector<std::string>(argv + 1, argv + argc), app.options,
                               error)) {
    std::fprintf(stderr, "pellux-preview: %s\nTry 'pellux-preview --help'.\n", error.c_str());
    return toolrules::kExitUsage;
  }
  if (app.options.help) {
    std::fputs(preview::usageText().c_str(), stdout);
    return toolrules::kExitOk;
  }
  // Our plug-in reads its fixed step once, before its first frame.
  if (app.options.fixedStep > 0.0) {
    setenv("PELLUX_FIXED_DT", tooltext::fixedStepText(app.options.fixedStep).c_str(), 1);
  }

  glfwSetErrorCallback(onGlfwError);
  if (!glfwInit()) {
    std::fprintf(stderr, "pellux-preview: no window system (is DISPLAY set?)\n");
    return toolrules::kExitFailure;
  }
  glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 4);
  glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 1);
  glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
  glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
  GLFWwindow* window = glfwCreateWindow(app.options.windowWidth, app.options.windowHeight,
                                        "pellux-preview", nullptr, nullptr);
  if (!window) {
    std::fprintf(stderr, "pellux-preview: cannot open a window with OpenGL 4.1 core\n");
    glfwTerminate();
    return toolrules::kExitFailure;
  }
  glfwMakeContextCurrent(window);
  glfwSwapInterval(1);
  glfwSetWindowUserPointer(window, &app);
  glfwSetDropCallback(window, onDrop);
  glfwSetKeyCallback(window, onKey);  // before the interface, which calls it on

  IMGUI_CHECKVERSION();
  ImGui::CreateContext();
  ImGui::GetIO().IniFilename = nullptr;  // the layout is fixed; nothing to remember
  ImGui::StyleColorsDark();
  ImGui_ImplGlfw_InitForOpenGL(window, true);
  ImGui_ImplOpenGL3_Init("#version 410 core");

  int code = 0;
  if (!app.gl.adoptCurrent(error)) {
    std::fprintf(stderr, "pellux-preview: %s\n", error.c_str());
    code = 1;
  } else {
    app.readouts.renderer = std::string(reinterpret_cast<const char*>(glGetString(GL_RENDERER))) +
                            " / OpenGL " +
                            reinterpret_cast<const char*>(glGetString(GL_VERSION));
    app.sideBySide = app.options.sideBySide;
    app.actualSize = app.options.actualSize;
    app.playing = !app.options.paused;
    if (preview::setComposition(app, app.options.width, app.options.height)) {
      const std::string pluginPath = !app.options.pluginPath.empty()
                                         ? app.options.pluginPath
                                         : tooltext::executableDirectory() + "/" + PELLUX_PLUGIN_FILE;
      app.pluginField = pluginPath;
      if (!app.options.afterCrash.empty()) {
        preview::showCrash(app);  // the plug-in stays closed until the person opens it
      } else {
        preview::openPlugin(app, pluginPath);
      }
      if (!app.options.preset.empty()) {
        app.presetField = app.options.preset;
        preview::loadPresetFile(app, app.options.preset);
      }
      if (!app.options.input.empty()) preview::openInputFile(app, app.input, app.options.input);
      if (!app.input.texture.id) preview::openInput(app, app.input, preview::InputKind::TestCard, "");
      // Without a file, a mixer's input B is the test card it opened with.
      if (!app.options.inputB.empty()) {
        preview::openInputFile(app, app.inputB, app.options.inputB);
      }
      code = run(app, window);
      crashguard::finishing();
    } else {
      code = 1;
    }
  }
  preview::releaseAll(app);
  ImGui_ImplOpenGL3_Shutdown();
  ImGui_ImplGlfw_Shutdown();
  ImGui::DestroyContext();
  glfwDestroyWindow(window);
  glfwTerminate();
  if (crashguard::stopSignal() != 0) {
    std::fprintf(stderr, "pellux-preview: stopped by %s\n",
                 crashguard::stopWords(crashguard::stopSignal()));
    return crashguard::stopExitCode();
  }
  return code;
}
