// The host on a context the program made current, as pellux-preview uses it with its
// window's context: it drives the plug-in there and leaves the context to its owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host.h"

namespace {

constexpr int kWidth = 32, kHeight = 18;

TEST(HostOnACurrentContext, DrivesThePluginAndLeavesTheContextToItsOwner) {
  std::string error;
  host::GlContext owner;  // stands for the window's context
  ASSERT_TRUE(owner.create(error)) << error;
  host::GlContext adopted;
  ASSERT_TRUE(adopted.adoptCurrent(error)) << error;

  host::PluginLibrary lib;
  ASSERT_TRUE(lib.load(PELLUX_PLUGIN_PATH, error)) << error;
  const std::vector<host::ParamInfo> params = host::listParameters(lib);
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
  lib.call(2, 0);
  lib.unload();
  input.release();
  target.release();

  adopted.destroy();  // the owner's context is still current: it can be adopted again
  EXPECT_TRUE(adopted.adoptCurrent(error)) << error;
  owner.destroy();
  EXPECT_FALSE(adopted.adoptCurrent(error));
  EXPECT_NE(error.find("no OpenGL context is current"), std::string::npos) << error;
}

}  // namespace
