// A soak of the real window: pellux-preview at 640x360 with every parameter set to a random
// value every frame, for PELLUX_SOAK_FRAMES frames. It must end cleanly with no error, and
// its resident memory must not grow once it is warm.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"

namespace {

// Resident memory in kB, from /proc; 0 once the process is gone.
long residentKb(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long sizePages = 0, residentPages = 0;
  if (!(statm >> sizePages >> residentPages)) return 0;
  return residentPages * (sysconf(_SC_PAGESIZE) / 1024);
}

long medianOf(const std::vector<long>& samples, std::size_t from, std::size_t to) {
  std::vector<long> part(samples.begin() + static_cast<std::ptrdiff_t>(from),
                         samples.begin() + static_cast<std::ptrdiff_t>(to));
  std::nth_element(part.begin(), part.begin() + static_cast<std::ptrdiff_t>(part.size() / 2),
                   part.end());
  return part[part.size() / 2];
}

TEST(PreviewSoak, RandomParametersEveryFrameNoErrorNoGrowth) {
  desktop::Screen screen;
  if (!desktop::start(screen, 1280, 720)) GTEST_SKIP() << "no virtual screen: " << screen.error;
  const std::string frames = std::to_string(PELLUX_SOAK_FRAMES);
  desktop::Program program;
  std::string error;
  ASSERT_TRUE(desktop::launch(program,
                              {PELLUX_PREVIEW_PATH, PELLUX_PLUGIN_PATH, "--size", "640x360",
                               "--window", "1100x420", "--randomize", "--quit-after", frames},
                              error))
      << error;
  // Sampled on a fixed beat while it runs; the frames go by at an even rate.
  std::vector<long> samples;
  while (desktop::running(program)) {
    const long kb = residentKb(program.pid);
    if (kb > 0) samples.push_back(kb);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string out = desktop::readOut(program);
  const std::string err = desktop::readErr(program);
  desktop::end(program);
  desktop::stop(screen);

  EXPECT_EQ(program.exitCode, 0) << err;
  EXPECT_NE(out.find(frames + " frames processed, 0 errors"), std::string::npos) << out << err;
  EXPECT_EQ(err.find("error"), std::string::npos) << err;
  ASSERT_GE(samples.size(), 20u) << "too few memory samples";
  // The first quarter builds shaders and fills caches (the preview sweeps every option at
  // both ends of every range first); after it, the typical reading of the last quarter must
  // not rise above the second quarter's by more than a small slack. Medians, not peaks: a
  // random parameter change reallocates the plug-in's textures, and for a moment the old
  // and the new one are both resident, which a leak does not resemble.
  const std::size_t quarter = samples.size() / 4;
  const long warm = medianOf(samples, quarter, 2 * quarter);
  const long late = medianOf(samples, 3 * quarter, samples.size());
  std::printf("resident memory: %ld kB warm, %ld kB at the end (%zu samples)\n", warm, late,
              samples.size());
  EXPECT_LE(late - warm, PELLUX_SOAK_SLACK_KB);
}

}  // namespace
