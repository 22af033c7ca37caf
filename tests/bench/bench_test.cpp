// pellux-bench run as a subprocess: any effect, mixer or source is timed against the copy
// pass with its parameters as set, the tables made for our effect are left out with a
// line that says so, and our effect keeps its per-style and colour-mode tables.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "required_program.h"
#include "subprocess.h"
#include "tests/plugins/broken_records.h"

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

}  // namespace
