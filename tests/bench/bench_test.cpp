// pellux-bench run as a subprocess: any effect, mixer or source is timed against the copy
// pass with its parameters as set, the tables made for our effect are left out with a
// line that says so, and our effect keeps its per-style and colour-mode tables. --live,
// on our effect and on the test plug-ins, prints every row it promises with finite
// figures, and reports a plug-in's crash as a finding instead of crashing itself.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "required_program.h"
#include "subprocess.h"
#include "tests/plugins/broken_records.h"
#include "tests/plugins/crash_places.h"

namespace {

using rendertest::RunResult;

RunResult runBench(std::vector<std::string> args) {
  args.insert(args.begin(), PELLUX_BENCH_PATH);
  return rendertest::runProgram(args);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A row of the frame-cost table at the two --quick sizes: milliseconds, the ratio to the
// copy and its spread, per size.
bool hasFigureRow(const std::string& out, const std::string& row) {
  const std::string figures = R"( +[0-9.]+ +[0-9.]+ +[0-9.]+-[0-9.]+)";
  return std::regex_search(out, std::regex("\n" + row + figures + figures + " *\n"));
}

TEST(BenchAnyPlugin, TimesEachTypeWithItsInputsAndLeavesOutOurTables) {
  struct Case {
    const char* path;
    std::string name, type, inputs;
  };
  const Case cases[] = {
      {PELLUX_TEST_MIXER, "Test Mixer", "a mixer", "two inputs"},
      {PELLUX_TEST_PARAMS, "Test Params", "an effect", "one input"},
      {PELLUX_TEST_SOURCE, "Test Source", "a source", "no input"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const RunResult run = runBench({"--plugin", c.path, "--quick", "--no-trace"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(contains(run.out, c.type + "; timed with " + c.inputs)) << run.out;
    EXPECT_TRUE(hasFigureRow(run.out, c.name)) << run.out;
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n" + c.name + " +[0-9.]+ +[0-9.]+\n")))
        << "no CPU time per call\n" << run.out;
    EXPECT_TRUE(contains(run.out, "frame 1: nothing changed")) << run.out;
    EXPECT_TRUE(contains(run.out, "Left out for \"" + c.name + "\", " + c.type + ":")) << run.out;
    EXPECT_FALSE(contains(run.out, "Targets")) << run.out;
  }
}

TEST(BenchAnyPlugin, CountsTheGlCallsOfAMixer) {
#ifdef PELLUX_BENCH_NO_TRACE
  GTEST_SKIP() << "apitrace cannot trace a sanitizer build";
#endif
  PELLUX_REQUIRE_PROGRAM("apitrace", "apitrace");
  const RunResult run = runBench({"--plugin", PELLUX_TEST_MIXER, "--quick", "--set", "Mix=0.25"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "parameters: defaults and Mix=0.25")) << run.out;
  // Frame 1, later frames and uniform setters: the traced child drew the mixer's frames.
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\nTest Mixer +[1-9][0-9]* +[1-9][0-9]* ")))
      << run.out;
}

// Test Own Loader finds its GL functions itself, by each route a loader takes, and makes 16
// calls a frame through them; with the host's binding of its target and viewport the frame
// holds 18. Before, apitrace saw only the host's 2 for the libOpenGL route, and the glx route
// failed the traced run (apitrace's EGL library has no glXGetProcAddressARB).
TEST(BenchAnyPlugin, CountsTheCallsOfAPluginThatLoadsGlItself) {
#ifdef PELLUX_BENCH_NO_TRACE
  GTEST_SKIP() << "apitrace cannot trace a sanitizer build";
#endif
  PELLUX_REQUIRE_PROGRAM("apitrace", "apitrace");
  for (const char* route : {"libOpenGL", "libGL", "glx", "egl"}) {
    SCOPED_TRACE(route);
    setenv("PELLUX_TEST_GL_ROUTE", route, 1);
    const RunResult run = runBench({"--plugin", PELLUX_TEST_OWN_LOADER, "--quick"});
    unsetenv("PELLUX_TEST_GL_ROUTE");
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex("\nTest Own Loader +18 +18 +0 +none +glClear x4, glClearColor x4, "
                            "glEnable, glScissor x4\n")))
        << run.out;
    EXPECT_FALSE(contains(run.out, "incomplete")) << run.out;
  }
}

TEST(BenchAnyPlugin, CommandLineAgainstAnotherPlugin) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string mentions;
  };
  const Case cases[] = {
      {{"--set", "Amont=0.5"}, 2, "unknown parameter \"Amont\" (did you mean \"Amount\"?)"},
      {{"--set", "Amount=2"}, 2, "\"Amount\" must be between 0 and 1"},
      {{"--styles", "1"}, 2, "--styles chooses among this project's effect's styles"},
      {{"--set", "Caption=two words", "--sizes", "64x36", "--frames", "1", "--no-trace"}, 0,
       "parameters: defaults and Caption=two words"},
      {{"--scale", "--sizes", "64x36", "--frames", "1"}, 2,
       "--scale measures this project's effect's styles; \"Test Params\" is another plug-in"},
      {{"--breakdown", "--sizes", "64x36", "--frames", "1"}, 2,
       "--breakdown measures this project's effect's styles; \"Test Params\" is another plug-in"},
      {{"--plugin", PELLUX_TEST_MIXER}, 2, "--plugin is given once, except with --live"},
      {{"--live", "--input", "exact,tiled"}, 2, "--input wants exact, padded or mipmapped"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--plugin", PELLUX_TEST_PARAMS};
    args.insert(args.end(), c.args.begin(), c.args.end());
    SCOPED_TRACE(c.args.front() + " " + c.args.back());
    const RunResult run = runBench(args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << run.err;
    EXPECT_TRUE(contains(c.exitCode == 0 ? run.out : run.err, c.mentions)) << run.out << run.err;
    if (c.exitCode == 0) {
      EXPECT_FALSE(contains(run.out, "instantiate ms")) << run.out;
    }
  }
}

// Test Clock fails every frame that brings no later host time than the one before: the bench
// drives its frames as the other tools do, each with its own time. Its log line reaches the
// bench's output under its name.
TEST(BenchAnyPlugin, EachFrameBringsItsOwnHostTime) {
  const RunResult run = runBench({"--plugin", PELLUX_TEST_CLOCK, "--quick", "--no-trace"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(hasFigureRow(run.out, "Test Clock")) << run.out;
  EXPECT_TRUE(contains(run.err, "pellux-bench: \"Test Clock\" says: made an instance at 64x36\n"))
      << run.err;
}

// The same records refused with the same words in every tool (broken_records.h); a name
// that fills its 16 bytes is taken whole.
TEST(BenchAnyPlugin, RefusesABrokenInfoRecordAndTakesAFullLengthName) {
  for (const BrokenRecord& broken : kBrokenRecords) {
    SCOPED_TRACE(broken.name);
    const RunResult run = runBench({"--plugin", broken.path, "--quick", "--no-trace"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, std::string("pellux-bench: ") + broken.path + " " + broken.reason + "\n");
  }
  const RunResult run = runBench({"--plugin", PELLUX_TEST_LONG_NAME, "--quick", "--no-trace"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, std::string("plug-in: \"") + kFullLengthName +
                                    "\" (identifier \"PTCK\"), a source")) << run.out;
}

TEST(BenchAnyPlugin, APluginThatCrashesIsNamedWithTheCallInFlight) {
  const RunResult run =
      runBench({"--plugin", PELLUX_TEST_CRASH, "--sizes", "64x36", "--frames", "1", "--no-trace"});
  EXPECT_NE(run.exitCode, 0);
  EXPECT_TRUE(contains(run.err, "pellux-bench: the plug-in crashed in process call")) << run.err;
}

// The same place in the plug-in as pellux-render names (crash_places.h).
TEST(BenchAnyPlugin, ACrashNamesThePlaceInThePlugin) {
  for (const CrashPlace& c : kCrashPlaces) {
    SCOPED_TRACE(c.name);
    setenv("PELLUX_TEST_CRASH_IN", c.crashIn, 1);
    const RunResult run =
        runBench({"--plugin", c.plugin, "--sizes", "64x36", "--frames", "1", "--no-trace"});
    unsetenv("PELLUX_TEST_CRASH_IN");
    EXPECT_EQ(run.exitCode, 128 + 11) << run.err;
    EXPECT_TRUE(std::regex_search(
        run.err, std::regex(std::string("pellux-bench: the plug-in crashed in process call ") +
                            c.lineEnd)))
        << run.err;
  }
}

TEST(BenchOurEffect, KeepsItsPerStyleTable) {
  const RunResult run = runBench({"--quick", "--no-trace", "--styles", "0,9"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "an effect; timed with one input")) << run.out;
  EXPECT_TRUE(hasFigureRow(run.out, "Dot Waves")) << run.out;
  EXPECT_TRUE(hasFigureRow(run.out, "Glitch Scan")) << run.out;
  EXPECT_TRUE(hasFigureRow(run.out, "Mix 0")) << run.out;
  EXPECT_TRUE(contains(run.out, "4. Targets")) << run.out;
  EXPECT_FALSE(contains(run.out, "Left out")) << run.out;
}

TEST(BenchOurEffect, ScaleShowsTheFirstFrameAfterEachColourMode) {
  const RunResult run = runBench({"--scale", "--sizes", "64x36", "--frames", "1"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string times = R"( +[0-9.]+ +[0-9.]+ +[0-9.]+\n)";
  EXPECT_TRUE(std::regex_search(run.out, std::regex("\nColor Mode +first +next +again\n")))
      << run.out;
  for (const char* mode : {"Original", "Vivid", "Mono", "Gradient", "Rainbow"}) {
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n" + std::string(mode) + times)))
        << mode << "\n" << run.out;
  }
}

// ---- --live ----

// A row of --live's table: the call's ms and ratio, frame 1's, the steady frame and the
// frames after frame 1 with their highest ratio. Plain decimals only: "inf" or "nan" fail.
bool hasLiveRow(const std::string& out, const std::string& event) {
  const std::string number = "[0-9]+\\.[0-9]+";
  const std::string figures = " +" + number + " +" + number + " +" + number + " +" + number +
                              " +" + number + "  (" + number + " )+\\(" + number + "\\)\n";
  return std::regex_search(out, std::regex("\n" + event + figures));
}

// The release row has the call and the steady frame only.
bool hasReleaseRow(const std::string& out, const std::string& mark) {
  const std::string number = "[0-9]+\\.[0-9]+";
  return std::regex_search(
      out, std::regex("\n" + mark + "release of the last instance +" + number + " +" + number +
                      " +" + number + " *\n"));
}

bool hasChurn(const std::string& out, const std::string& mark, int cycles) {
  const std::string number = "[0-9]+\\.[0-9]+";
  return std::regex_search(
             out, std::regex("\n" + mark + "churn +2 threads x " + std::to_string(cycles) +
                             " cycles")) &&
         std::regex_search(out, std::regex(std::to_string(2 * cycles) + " cycles in " + number +
                                           " s; slowest cycle " + number + " ms\n +\\(" +
                                           number + " x steady\\), median " + number +
                                           " ms \\(" + number + " x steady\\); steady frame " +
                                           number + " ms\n"));
}

// Every row but the option changes, under `mark` (a build's number, or none).
void expectFixedRows(const std::string& out, const std::string& mark, const std::string& size,
                     const std::string& smaller) {
  EXPECT_TRUE(hasLiveRow(out, mark + "first instantiate on the context")) << out;
  EXPECT_TRUE(hasReleaseRow(out, mark)) << out;
  EXPECT_TRUE(hasLiveRow(out, mark + "instantiate again after it")) << out;
  EXPECT_TRUE(hasLiveRow(out, mark + "resize to " + smaller)) << out;
  EXPECT_TRUE(hasLiveRow(out, mark + "resize back to " + size)) << out;
}

std::size_t count(const std::string& text, const std::string& part) {
  std::size_t found = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++found;
  }
  return found;
}

TEST(BenchLive, OurEffectShowsEveryOptionOfEveryOptionParameter) {
  const RunResult run = runBench(
      {"--live", "--size", "64x36", "--frames", "1", "--churn", "2", "--input", "exact"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  expectFixedRows(run.out, "", "64x36", "48x27");
  const std::vector<std::pair<std::string, std::vector<std::string>>> options = {
      {"Style",
       {"Dot Waves", "Line Waves", "Neon Lines", "Ridge Lines", "Dash Waves", "Vertical Waves",
        "Diagonal Waves", "Circle Waves", "LED Dots", "Glitch Scan"}},
      {"Color Mode", {"Original", "Vivid", "Mono", "Gradient", "Rainbow"}},
      {"Background", {"Black", "Dim Picture", "White", "Transparent"}},
  };
  for (const auto& [param, names] : options) {
    for (const std::string& name : names) {
      EXPECT_TRUE(hasLiveRow(run.out, param + ": " + name)) << param << ": " << name << "\n"
                                                            << run.out;
    }
  }
  EXPECT_TRUE(hasChurn(run.out, "", 2)) << run.out;
  EXPECT_FALSE(contains(run.out, "FINDING")) << run.out;
}

// Any plug-in: the test effect's option parameter, with every kind of input; then two
// builds in turn, the second a source that lacks that parameter and says so.
TEST(BenchLive, AnyPluginWithEveryInputKindAndTwoBuilds) {
  const RunResult run =
      runBench({"--live", "--plugin", PELLUX_TEST_PARAMS, "--size", "40x30", "--frames", "2",
                "--churn", "3", "--input", "exact,padded,mipmapped"});
  ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_TRUE(contains(run.out, "Input: an RGBA8 texture of 40x30, one level")) << run.out;
  EXPECT_TRUE(contains(run.out, "in the lower-left part of a 64x32 RGBA8 texture")) << run.out;
  EXPECT_TRUE(contains(run.out, "Input: an RGBA8 texture of 40x30 with a full mip chain"))
      << run.out;
  EXPECT_EQ(count(run.out, "\nfirst instantiate on the context "), 3u) << run.out;
  EXPECT_EQ(count(run.out, "\nShape: Circle "), 3u) << run.out;
  EXPECT_EQ(count(run.out, "\nShape: Square "), 3u) << run.out;
  expectFixedRows(run.out, "", "40x30", "30x22");
  EXPECT_TRUE(hasLiveRow(run.out, "Shape: Circle")) << run.out;
  EXPECT_TRUE(hasChurn(run.out, "", 3)) << run.out;

  const RunResult two =
      runBench({"--live", "--plugin", PELLUX_TEST_PARAMS, "--plugin", PELLUX_TEST_SOURCE,
                "--size", "40x30", "--frames", "1", "--churn", "1", "--input", "exact"});
  ASSERT_EQ(two.exitCode, 0) << two.out << two.err;
  EXPECT_TRUE(contains(two.out, "build 2: " + std::string(PELLUX_TEST_SOURCE))) << two.out;
  for (const std::string mark : {"1 ", "2 "}) {
    expectFixedRows(two.out, mark, "40x30", "30x22");
    EXPECT_TRUE(hasChurn(two.out, mark, 1)) << two.out;
  }
  EXPECT_TRUE(hasLiveRow(two.out, "1 Shape: Square")) << two.out;
  EXPECT_TRUE(std::regex_search(two.out,
                                std::regex("\n2 +this plug-in has no option parameter Shape\n")))
      << two.out;
}

TEST(BenchLive, APluginThatCrashesIsAFindingWithItsSignal) {
  const RunResult run = runBench({"--live", "--plugin", PELLUX_TEST_CRASH, "--size", "32x18",
                                  "--frames", "1", "--churn", "1", "--input", "exact"});
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  for (const char* title : {"first instance", "instantiate again", "resize", "churn"}) {
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex("\n" + std::string(title) + " +FINDING: " + title +
                            " crashed with signal [0-9]+ \\([^)]+\\): pellux-bench: the plug-in "
                            "crashed in process call")))
        << title << "\n" << run.out;
  }
  EXPECT_TRUE(contains(run.err, "measurement(s) ended without figures")) << run.err;
}

}  // namespace
