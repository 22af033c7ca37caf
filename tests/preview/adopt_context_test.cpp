// The host on a context the program made current, as pellux-preview uses it with its
// window's context: it drives the plug-in there and leaves the context to its owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include "host/host.h"
#include "host/session.h"

namespace {

constexpr int kWidth = 32, kHeight = 18;

TEST(HostOnACurrentContext, DrivesThePluginAndLeavesTheContextToItsOwner) {
  std::string error;
  host::GlContext owner;  // stands for the window's context
  ASSERT_TRUE(owner.create(error)) << error;
  host::GlContext adopted;
  ASSERT_TRUE(adopted.adoptCurrent(error)) << error;

  host::PluginSession plugin;
  ASSERT_EQ(plugin.open(PELLUX_PLUGIN_PATH, nullptr, error), host::OpenFault::None) << error;
  const host::PluginLibrary& lib = plugin.lib;
  const std::vector<host::ParamInfo>& params = plugin.params;
  ASSERT_FALSE(params.empty());
  host::Instance instance;
  ASSERT_TRUE(instance.instantiate(lib, kWidth, kHeight));
  // Mix 0 gives back the input, so the frame shows the plug-in really ran on this context.
  for (const host::ParamInfo& p : params) {
    if (p.name == "Mix") {
      EXPECT_EQ(instance.setFloat(p.index, 0.0f), host::kSuccess);
    }
  }
  std::vector<std::uint8_t> picture(kWidth * kHeight * 4);
  for (int i = 0; i < kWidth * kHeight; ++i) {
    picture[i * 4 + 0] = static_cast<std::uint8_t>(i * 7);
    picture[i * 4 + 1] = static_cast<std::uint8_t>(255 - i);
    picture[i * 4 + 2] = static_cast<std::uint8_t>(i * 3);
    picture[i * 4 + 3] = 255;
  }
  host::Texture input;
  host::Framebuffer target;
  ASSERT_TRUE(input.create(picture.data(), kWidth, kHeight));
  ASSERT_TRUE(target.create(kWidth, kHeight));
  target.clear(1.0f, 0.0f, 1.0f, 1.0f);
  EXPECT_EQ(instance.process(input, target), host::kSuccess);
  const std::vector<std::uint8_t> out = target.read();
  int worst = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    worst = std::max(worst, std::abs(int(out[i]) - int(picture[i])));
  }
  EXPECT_LE(worst, 1);

  instance.deinstantiate();
  plugin.close();
  input.release();
  target.release();

  adopted.destroy();  // the owner's context is still current: it can be adopted again
  EXPECT_TRUE(adopted.adoptCurrent(error)) << error;
  owner.destroy();
  EXPECT_FALSE(adopted.adoptCurrent(error));
  EXPECT_NE(error.find("no OpenGL context is current"), std::string::npos) << error;
}

// An OpenGL ES 3 context made current on Mesa's surfaceless platform (Mesa answers any
// desktop core request with its newest version, so ES is the older context at hand); null
// when the driver gives none.
EGLContext makeOlderContext(EGLDisplay& display) {
  auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!getPlatformDisplay) return EGL_NO_CONTEXT;
  display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA,
                               reinterpret_cast<void*>(EGL_DEFAULT_DISPLAY), nullptr);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr) ||
      !eglBindAPI(EGL_OPENGL_ES_API)) {
    return EGL_NO_CONTEXT;
  }
  const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE,
                                  EGL_PBUFFER_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint count = 0;
  if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count < 1) {
    return EGL_NO_CONTEXT;
  }
  const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_NONE};
  EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
  if (context != EGL_NO_CONTEXT &&
      !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    eglDestroyContext(display, context);
    return EGL_NO_CONTEXT;
  }
  return context;
}

TEST(HostOnACurrentContext, RefusesAContextBelowOpenGl41) {
  EGLDisplay display = EGL_NO_DISPLAY;
  EGLContext older = makeOlderContext(display);
  if (older == EGL_NO_CONTEXT) {
    GTEST_SKIP() << "the driver gives no OpenGL ES 3 context (EGL error 0x" << std::hex
                 << eglGetError() << ")";
  }
  host::GlContext adopted;
  std::string error;
  EXPECT_FALSE(adopted.adoptCurrent(error));
  EXPECT_EQ(error.rfind("the current context is OpenGL 3.", 0), 0u) << error;
  EXPECT_NE(error.find("; plug-ins need 4.1 or newer"), std::string::npos) << error;
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  eglDestroyContext(display, older);
  eglBindAPI(EGL_OPENGL_API);
}

}  // namespace
