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

// The floor of the resident memory over the frames in [from, to): one reading per frame
// (the median of those taken while it was the newest, since for a moment a replaced
// texture and its successor are both resident), then the lowest of them. What a frame
// holds besides the floor is the textures its random parameters ask for, from nothing to
// tens of MB: the floor is the frames that ask for the least, which a leak raises and a
// run of large textures does not. Judged by frame, not by time, the same frames are
// compared however slow the machine is: the parameters follow a fixed sequence.
long floorOverFrames(const std::map<long, std::vector<long>>& byFrame, long from, long to) {
  long lowest = 0;
  for (auto it = byFrame.lower_bound(from); it != byFrame.end() && it->first < to; ++it) {
    const long reading = medianOf(it->second);
    if (lowest == 0 || reading < lowest) lowest = reading;
  }
  return lowest;
}

TEST(PreviewSoak, RandomParametersEveryFrameNoErrorNoGrowth) {
  PELLUX_REQUIRE_PROGRAM("Xvfb", "xvfb");
  // Under AddressSanitizer freed memory waits in a quarantine of up to 256 MB before it is
  // reused, so a texture the plug-in replaces would read as growth, and freed pages go back
  // to the system only every 5 s; without the quarantine and with prompt release the
  // readings mean what they mean in a plain build (leaks are LeakSanitizer's job there).
  if (const char* asan = std::getenv("ASAN_OPTIONS")) {
    setenv("ASAN_OPTIONS",
           (std::string(asan) + ":quarantine_size_mb=0:allocator_release_to_os_interval_ms=0")
               .c_str(),
           1);
  }
  // The same for glibc's allocator: it serves blocks below its mmap threshold from the heap
  // and raises that threshold (up to 32 MB) after each large block freed, so textures soon
  // come from the heap, and what they leave free stays resident until the heap's top is
  // free. A fixed threshold sends every large block back to the system when it is freed.
  setenv("MALLOC_MMAP_THRESHOLD_", "65536", 1);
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
  // Sampled on a fixed beat, faster than frames come, each reading filed under the frame
  // then newest.
  std::map<long, std::vector<long>> byFrame;
  while (desktop::running(program)) {
    const long kb = residentKb(program.pid);
    const long frame = newestFrame(desktop::readOut(program));
    if (kb > 0 && frame > 0) byFrame[frame].push_back(kb);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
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
  // both ends of every range first); after it, the floor of the last quarter must not rise
  // above the second quarter's by more than a small slack. The last frame is left out: its
  // readings include the preview's exit.
  const long quarter = PELLUX_SOAK_FRAMES / 4;
  const long warm = floorOverFrames(byFrame, quarter, 2 * quarter);
  const long late = floorOverFrames(byFrame, 3 * quarter, PELLUX_SOAK_FRAMES);
  std::printf("resident memory floor: %ld kB warm, %ld kB at the end (%zu frames sampled)\n",
              warm, late, byFrame.size());
  EXPECT_LE(late - warm, PELLUX_SOAK_SLACK_KB);
}

}  // namespace
