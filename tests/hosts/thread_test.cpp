// Hosts that call from more than one thread, for a few seconds each, through plugMain:
//   - a UI thread asks for descriptions, parameters and display texts while the render
//     thread instantiates, processes and deinstantiates;
//   - two render threads, each with its own context, create, draw with and destroy
//     instances at the same time.
// Every answer must be right and every handle usable until it is deinstantiated. Built
// with ThreadSanitizer as well, where any race in the plug-in fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "host/host.h"
#include "shared_host.h"

namespace {

constexpr int kSize = 32;
constexpr std::uint32_t kParamCount = 21;
constexpr std::uint32_t kMixIndex = 20;  // "Mix", the last parameter

testhost::SharedHost gShared;

class SharedHostTeardown : public ::testing::Environment {
 public:
  void TearDown() override { testhost::close(gShared); }
};
::testing::Environment* const gTeardown =
    ::testing::AddGlobalTestEnvironment(new SharedHostTeardown);

// How long each test keeps its threads busy; PELLUX_THREAD_TEST_SECONDS overrides it.
std::chrono::milliseconds runTime() {
  const char* text = std::getenv("PELLUX_THREAD_TEST_SECONDS");
  const double seconds = text ? std::atof(text) : 3.0;
  return std::chrono::milliseconds(static_cast<long long>((seconds > 0 ? seconds : 3.0) * 1000));
}

std::vector<std::uint8_t> grey(int width, int height) {
  return std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 128);
}

float bitsToFloat(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// Counts of what went wrong on one thread; all must stay zero.
struct Faults {
  int refusedInstantiations = 0;
  int failedFrames = 0;
  int refusedDeinstantiations = 0;
  int wrongAnswers = 0;
  long calls = 0;
};

class ThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testhost::SharedHost& shared = testhost::open(gShared, PELLUX_PLUGIN_PATH);
    ASSERT_TRUE(shared.ready) << shared.error;
    lib = &shared.lib;
    ASSERT_EQ(lib->call(34, 0).uintValue, host::kSuccess);
  }

  // One cycle of a render thread: a new instance, one frame, gone again.
  void instantiateDrawDeinstantiate(const host::Texture& input, const host::Framebuffer& target,
                                    Faults& faults) {
    host::Instance instance;
    if (!instance.instantiate(*lib, kSize, kSize)) {
      ++faults.refusedInstantiations;
      return;
    }
    if (instance.process(input, target) != host::kSuccess) ++faults.failedFrames;
    if (instance.deinstantiate() != host::kSuccess) ++faults.refusedDeinstantiations;
    faults.calls += 3;
  }

  const host::PluginLibrary* lib = nullptr;
};

TEST_F(ThreadTest, QueriesFromAnotherThreadWhileTheRenderThreadCreatesAndDestroys) {
  host::Texture input;
  host::Framebuffer target;
  ASSERT_TRUE(input.create(grey(kSize, kSize).data(), kSize, kSize));
  ASSERT_TRUE(target.create(kSize, kSize));
  host::Instance queried;
  ASSERT_TRUE(queried.instantiate(*lib, kSize, kSize));
  ASSERT_EQ(queried.setFloat(kMixIndex, 0.25f), host::kSuccess);

  std::atomic<bool> stop{false};
  Faults ui;
  std::thread uiThread([&] {
    while (!stop.load()) {
      // Global description and parameter queries.
      const auto* info = static_cast<const host::PluginInfoRecord*>(lib->call(0, 0).pointerValue);
      ui.wrongAnswers += !info || std::memcmp(info->uniqueId, "PLQV", 4) != 0;
      ui.wrongAnswers += lib->call(4, 0).uintValue != kParamCount;
      for (std::uint32_t i = 0; i < kParamCount; ++i) {
        const auto* name = static_cast<const char*>(lib->call(5, i).pointerValue);
        ui.wrongAnswers += !name || name[0] == '\0';
        host::GetRangeRecord range{i, 0.0f, 0.0f};
        ui.wrongAnswers += lib->callPtr(41, &range).uintValue != host::kSuccess;
        // The live instance's value and display text, while frames are drawn with it.
        const auto* display = static_cast<const char*>(lib->call(7, i, queried.handle).pointerValue);
        ui.wrongAnswers += !display;
      }
      ui.wrongAnswers += bitsToFloat(lib->call(9, kMixIndex, queried.handle).uintValue) != 0.25f;
      ui.wrongAnswers += queried.display(kMixIndex) != "0.25";
      ui.calls += 5 + 3 * kParamCount;
    }
  });

  Faults render;
  const auto end = std::chrono::steady_clock::now() + runTime();
  while (std::chrono::steady_clock::now() < end) {
    instantiateDrawDeinstantiate(input, target, render);
    if (queried.process(input, target) != host::kSuccess) ++render.failedFrames;
  }
  stop = true;
  uiThread.join();

  EXPECT_EQ(queried.deinstantiate(), host::kSuccess);
  EXPECT_GT(render.calls, 0);
  EXPECT_GT(ui.calls, 0);
  EXPECT_EQ(render.refusedInstantiations, 0);
  EXPECT_EQ(render.failedFrames, 0);
  EXPECT_EQ(render.refusedDeinstantiations, 0);
  EXPECT_EQ(ui.wrongAnswers, 0) << "of " << ui.calls << " queries";
  target.release();
  input.release();
}

// Runs `work(which, input, target)` on two threads at once, each with a context, an input
// and a target of its own; `errors` says what could not be made.
template <typename Work>
void onTwoRenderThreads(std::string (&errors)[2], const Work& work) {
  auto renderThread = [&](int which) {
    host::GlContext context;
    if (!context.create(errors[which])) return;
    host::Texture input;
    host::Framebuffer target;
    if (input.create(grey(kSize, kSize).data(), kSize, kSize) && target.create(kSize, kSize)) {
      work(which, input, target);
    } else {
      errors[which] = "could not make the input or the target";
    }
    target.release();
    input.release();
    context.destroy();
  };
  std::thread first(renderThread, 0);
  std::thread second(renderThread, 1);
  first.join();
  second.join();
  // The shared context was current on this thread before; the threads made their own.
  gShared.gl.makeCurrent();
}

void expectNoFaults(const std::string (&errors)[2], const Faults (&faults)[2]) {
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(testing::Message() << "render thread " << which);
    EXPECT_EQ(errors[which], "");
    EXPECT_GT(faults[which].calls, 0);
    EXPECT_EQ(faults[which].refusedInstantiations, 0);
    EXPECT_EQ(faults[which].failedFrames, 0);
    EXPECT_EQ(faults[which].refusedDeinstantiations, 0);
  }
}

TEST_F(ThreadTest, TwoRenderThreadsWithTheirOwnContextsLoseNoHandle) {
  const auto end = std::chrono::steady_clock::now() + runTime();
  Faults faults[2];
  std::string errors[2];
  onTwoRenderThreads(errors, [&](int which, const host::Texture& input,
                                 const host::Framebuffer& target) {
    while (std::chrono::steady_clock::now() < end) {
      instantiateDrawDeinstantiate(input, target, faults[which]);
    }
  });
  expectNoFaults(errors, faults);
}

// A host that re-creates the effect over and over on two render threads, each with its own
// context (a clip triggered again, a layer toggled): every cycle is an instantiation, one
// frame and a release. The programs stay with each context, so once they are warm no cycle
// builds one, and the driver is never asked to compile on two contexts at once for long.
TEST_F(ThreadTest, TwoThreadsChurningInstancesBuildEachContextsProgramsOnce) {
  constexpr int kCycles = 400;
  constexpr int kWarmCycles = 100;  // far more than the plug-in has programs
  Faults faults[2];
  std::string errors[2];
  int programsMadeLate[2] = {-1, -1};
  onTwoRenderThreads(errors, [&](int which, const host::Texture& input,
                                 const host::Framebuffer& target) {
    std::uint32_t firstLateName = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      if (cycle == kWarmCycles) firstLateName = host::nextProgramName();
      instantiateDrawDeinstantiate(input, target, faults[which]);
    }
    // Names of programs and shaders handed out since, the reading's own one aside: the
    // plug-in builds nothing, not even what it deletes again in the same cycle.
    programsMadeLate[which] = static_cast<int>(host::nextProgramName() - firstLateName) - 1;
  });
  expectNoFaults(errors, faults);
  for (int which = 0; which < 2; ++which) {
    SCOPED_TRACE(testing::Message() << "render thread " << which);
    EXPECT_EQ(faults[which].calls, 3 * kCycles);
    EXPECT_EQ(programsMadeLate[which], 0) << "program and shader names made after the warm-up";
  }
}

}  // namespace
