// A soak of the real window: pellux-preview at 640x360 with every parameter set to a random
// value every frame, for PELLUX_SOAK_FRAMES frames. It must end cleanly with no error, and
// its resident memory must not grow once it is warm.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "desktop.h"
#include "required_program.h"

namespace {

// Resident memory in kB, from /proc; 0 once the process is gone.
long residentKb(pid_t pid) {
  std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
  long sizePages = 0, residentPages = 0;
  if (!(statm >> sizePages >> residentPages)) return 0;
  return residentPages * (sysconf(_SC_PAGESIZE) / 1024);
}

long medianOf(std::vector<long> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2),
                   values.end());
  return values[values.size() / 2];
}

// The number N of the newest "processed N" line; 0 before the first.
long newestFrame(const std::string& output) {
  const std::size_t at = output.rfind("\nprocessed ");
  if (at == std::string::npos) return 0;
  return std::atol(output.c_str() + at + 11);
}

// The typical resident memory of the frames in [from, to): one reading per frame (the
// median of those taken while it was the newest), then the median over the frames. Judged
// by frame, not by time, the same frames are compared however slow the machine is: the
// parameters follow a fixed sequence, so each frame asks for the same textures every run.
long typicalOverFrames(const std::map<long, std::vector<long>>& byFrame, long from, long to) {
  std::vector<long> perFrame;
  for (auto it = byFrame.lower_bound(from); it != byFrame.end() && it->first < to; ++it) {
    perFrame.push_back(medianOf(it->second));
  }
  return medianOf(perFrame);
}

TEST(PreviewSoak, RandomParametersEveryFrameNoErrorNoGrowth) {
  PELLUX_REQUIRE_PROGRAM("Xvfb", "xvfb");
  desktop::Screen screen;
  ASSERT_TRUE(desktop::start(screen, 1280, 720)) << "no virtual screen: " << screen.error;
  const std::string frames = std::to_string(PELLUX_SOAK_FRAMES);
  desktop::Program program;
  std::string error;
  ASSERT_TRUE(desktop::launch(program,
                              {PELLUX_PREVIEW_PATH, PELLUX_PLUGIN_PATH, "--size", "640x360",
                               "--window", "1100x420", "--randomize", "--quit-after", frames,
                               "--print-layout"},
                              error))
      << error;
  // Sampled on a fixed beat while it runs, each reading filed under the frame then newest.
  std::map<long, std::vector<long>> byFrame;
  while (desktop::running(program)) {
    const long kb = residentKb(program.pid);
    const long frame = newestFrame(desktop::readOut(program));
    if (kb > 0 && frame > 0) byFrame[frame].push_back(kb);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const std::string out = desktop::readOut(program);
  const std::string err = desktop::readErr(program);
  desktop::end(program);
  desktop::stop(screen);

  EXPECT_EQ(program.exitCode, 0) << err;
  EXPECT_NE(out.find(frames + " frames processed, 0 errors"), std::string::npos) << out << err;
  EXPECT_EQ(err.find("error"), std::string::npos) << err;
  ASSERT_GE(byFrame.size(), 20u) << "too few frames sampled";
  // The first quarter builds shaders and fills caches (the preview sweeps every option at
  // both ends of every range first); after it, the typical reading of the last quarter must
  // not rise above the second quarter's by more than a small slack. Medians, not peaks: a
  // random parameter change reallocates the plug-in's textures, and for a moment the old
  // and the new one are both resident, which a leak does not resemble.
  const long quarter = PELLUX_SOAK_FRAMES / 4;
  const long warm = typicalOverFrames(byFrame, quarter, 2 * quarter);
  const long late = typicalOverFrames(byFrame, 3 * quarter, PELLUX_SOAK_FRAMES + 1);
  std::printf("resident memory: %ld kB warm, %ld kB at the end (%zu frames sampled)\n", warm,
              late, byFrame.size());
  EXPECT_LE(late - warm, PELLUX_SOAK_SLACK_KB);
}

}  // namespace
