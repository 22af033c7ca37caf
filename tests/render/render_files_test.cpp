// No file is lost, whatever goes wrong: pellux-render run as a user runs it when the disk is
// full, when an output names one of its inputs, when a signal stops it, when an earlier
// sequence is under the same name, when two runs write one name, and when the plug-in
// crashes or hangs. Each case is judged by the files left on disk, the exit code and the
// words.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mount.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "render_test_support.h"
#include "required_program.h"
#include "tools/common/output_file.h"

namespace {

using namespace rendertest;

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Every name in a folder, hidden ones too, sorted.
std::vector<std::string> namesIn(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A hidden temporary name of ours beside `base` (".base.XXXXXX.part") with encoded frames
// in it (ffmpeg writes a header of a few dozen bytes before it has any), or a hidden folder
// of frames holding at least `files` of them.
bool rendering(const std::string& folder, const std::string& base, std::size_t files = 1) {
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("." + base + ".", 0) != 0 || name.size() < 5 ||
        name.compare(name.size() - 5, 5, ".part") != 0) {
      continue;
    }
    if (entry.is_directory(ignored)) return namesIn(entry.path().string()).size() >= files;
    if (entry.file_size(ignored) > 1024) return true;
  }
  return false;
}

long long framesOf(const std::string& video) {
  const RunResult run =
      runProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                  "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0", video});
  EXPECT_EQ(run.exitCode, 0) << video << ": " << run.err;
  return std::atoll(run.out.c_str());
}

// The number after `before` in `text`, or -1.
long long numberAfter(const std::string& text, const std::string& before) {
  const auto at = text.find(before);
  return at == std::string::npos ? -1 : std::atoll(text.c_str() + at + before.size());
}

class RenderFilesTest : public RenderCliTest {
 protected:
  void SetUp() override {
    PELLUX_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
    PELLUX_REQUIRE_PROGRAM("ffprobe", "ffmpeg");
    RenderCliTest::SetUp();
  }
  void fresh() {
    fs::remove_all(dir);
    fs::create_directory(dir);
  }
  std::string at(const std::string& name) const { return dir + "/" + name; }
  // A render of the test card into `name`, to stand for an earlier one.
  void earlierRender(const std::string& name, const std::string& duration = "0.4") {
    const RunResult run = runTool({"--size", "96x54", "--duration", duration, "-o", at(name)});
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  // "{dir}" in each argument becomes the test's folder.
  std::vector<std::string> expand(const std::vector<std::string>& args) const {
    std::vector<std::string> out;
    for (std::string arg : args) {
      for (auto p = arg.find("{dir}"); p != std::string::npos; p = arg.find("{dir}")) {
        arg.replace(p, 5, dir);
      }
      out.push_back(arg);
    }
    return out;
  }
};

// A write that fails (the file size limit, EFBIG) exits 1 naming the file and the cause;
// the old file keeps its bytes, and no frame, temporary file, lock or folder made is left.
// Before, a PNG sequence came out as empty files with exit 0, and -y left a good PNG
// empty.
TEST_F(RenderFilesTest, AFailedWriteExitsOneNamingTheFileAndKeepsTheOldOne) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* old;  // an earlier file that must keep its bytes, or ""
    long long limit;
    std::vector<std::string> says;
  };
  const Case cases[] = {
      {"a sequence in a new folder", {"-o", "{dir}/frames/f_%04d.png", "--frames", "5"}, "",
       20000, {"cannot write \"{dir}/frames/f_0000.png\": File too large"}},
      {"a picture over a good one", {"-o", "{dir}/old.png", "-y"}, "old.png", 20000,
       {"cannot write \"{dir}/old.png\": File too large"}},
      {"a sequence over an older one", {"-o", "{dir}/f_%d.png", "--frames", "3", "-y"},
       "f_1.png", 20000, {"cannot write \"{dir}/f_0.png\": File too large"}},
      {"a video", {"-o", "{dir}/old.mp4", "--duration", "4", "-y"}, "old.mp4", 8000,
       {"ffmpeg could not write \"{dir}/old.mp4\"", "File too large"}},
      {"a preset", {"-o", "{dir}/new.png", "--save-preset", "{dir}/look.json", "-y"},
       "look.json", 100, {"cannot write \"{dir}/look.json\": File too large"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    const std::string old = *c.old ? at(c.old) : std::string();
    if (old.find(".json") != std::string::npos) {
      std::ofstream(old) << "{\"an\": \"earlier preset\"}\n";
    } else if (!old.empty()) {
      earlierRender(c.old);
    }
    const std::string before = old.empty() ? "" : readBytes(old);
    std::vector<std::string> args = {PELLUX_RENDER_PATH, "--size", "320x180"};
    for (const std::string& arg : expand(c.args)) args.push_back(arg);
    RunControl limited;
    limited.fileSizeLimit = c.limit;
    const RunResult run = runProgram(args, limited);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    for (const std::string& words : expand(c.says)) {
      EXPECT_NE(run.err.find(words), std::string::npos) << run.err;
    }
    EXPECT_EQ(namesIn(dir), old.empty() ? std::vector<std::string>{}
                                        : std::vector<std::string>{c.old});
    if (!old.empty()) {
      EXPECT_TRUE(readBytes(old) == before) << "the old file changed";
    }
  }
}

// A full file system (a tmpfs of 256 kB, mounted here where that is allowed): neither the
// frames that fit nor the part of a video are kept as a render that seems whole; no empty
// file is left.
TEST_F(RenderFilesTest, AFullDiskFailsTheRenderAndLeavesNoFrame) {
  const std::string small = at("small");
  fs::create_directory(small);
  if (mount("pellux-test", small.c_str(), "tmpfs", 0, "size=256k") != 0) {
    GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                 << "); the file size limit case covers the checked writes";
  }
  const RunResult frames = runTool({"--size", "320x180", "--frames", "30", "-o",
                                    small + "/f_%03d.png"});
  const std::vector<std::string> framesLeft = namesIn(small);
  const RunResult video = runTool({"--size", "320x180", "--duration", "10", "-o",
                                   small + "/clip.mp4"});
  const std::vector<std::string> videoLeft = namesIn(small);
  umount2(small.c_str(), MNT_DETACH);
  EXPECT_EQ(frames.exitCode, 1) << frames.err;
  EXPECT_NE(frames.err.find("cannot write \"" + small + "/f_"), std::string::npos) << frames.err;
  EXPECT_NE(frames.err.find("No space left on device"), std::string::npos) << frames.err;
  EXPECT_EQ(framesLeft, std::vector<std::string>{});
  // This ffmpeg exits 0 when its file does not fit; its words give it away.
  EXPECT_EQ(video.exitCode, 1) << video.err;
  EXPECT_NE(video.err.find("ffmpeg could not write \"" + small + "/clip.mp4\""),
            std::string::npos)
      << video.err;
  EXPECT_NE(video.err.find("No space left on device"), std::string::npos) << video.err;
  EXPECT_EQ(videoLeft, std::vector<std::string>{});
}

// Every input is one no output replaces, under any name: --input2, --audio, the preset
// read, and a picture of the input sequence, by their own name, a symbolic or a hard link.
// Refused before any work with exit 2; the file keeps its bytes. Before, -y replaced them.
TEST_F(RenderFilesTest, NoOutputReplacesAnyInputUnderAnyName) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* link;    // made before the run: "symlink" or "hardlink" NAME -> victim
    const char* victim;
  };
  const Case cases[] = {
      {"--input2 by name",
       {"{dir}/a.mp4", "--input2", "{dir}/b.mp4", "--plugin", PELLUX_TEST_MIXER, "-o",
        "{dir}/b.mp4", "-y"},
       "", "b.mp4"},
      {"--input2 by a hard link",
       {"{dir}/a.mp4", "--input2", "{dir}/b.mp4", "--plugin", PELLUX_TEST_MIXER, "-o",
        "{dir}/hard.mp4", "-y"},
       "hardlink hard.mp4", "b.mp4"},
      {"--audio by a symbolic link",
       {"{dir}/a.mp4", "--audio", "{dir}/b.mp4", "-o", "{dir}/link.mp4", "-y"},
       "symlink link.mp4", "b.mp4"},
      {"--preset saved over itself",
       {"-o", "{dir}/x.png", "--preset", "{dir}/look.json", "--save-preset",
        "{dir}/look.json", "-y"},
       "", "look.json"},
      {"a picture of the input sequence",
       {"{dir}/f_%d.png", "-o", "{dir}/hard.png", "-y"}, "hardlink hard.png", "f_1.png"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fresh();
    earlierRender("a.mp4");
    earlierRender("b.mp4");
    earlierRender("f_%d.png");
    const RunResult saved = runTool({"--size", "32x18", "-o", at("x.png"), "-y",
                                     "--save-preset", at("look.json")});
    ASSERT_EQ(saved.exitCode, 0) << saved.err;
    const std::string link = c.link;
    const std::string victim = at(c.victim);
    if (link.rfind("symlink ", 0) == 0) fs::create_symlink(victim, at(link.substr(8)));
    if (link.rfind("hardlink ", 0) == 0) fs::create_hard_link(victim, at(link.substr(9)));
    const std::vector<std::string> before = namesIn(dir);
    const std::string bytes = readBytes(victim);
    std::vector<std::string> args = expand(c.args);
    args.insert(args.begin(), PELLUX_RENDER_PATH);
    const RunResult run = runProgram(args);
    EXPECT_EQ(run.exitCode, 2) << run.err;
    EXPECT_NE(run.err.find("same as input"), std::string::npos) << run.err;
    EXPECT_TRUE(readBytes(victim) == bytes) << c.victim << " changed";
    EXPECT_EQ(namesIn(dir), before) << "nothing written, nothing left";
  }
}

// SIGINT, SIGTERM and SIGHUP are each named and give 128 + the signal. An old file stays
// as it was, with the frames rendered beside it as NAME.partial.EXT (a playable video, or
// the partial sequence); with no old file they take the name. No temporary file or lock is
// left. Before, the partial render replaced the old file, SIGTERM was called Ctrl-C and
// gave 130, and SIGHUP left the temporary file.
TEST_F(RenderFilesTest, ASignalKeepsTheOldFileAndThePartialRenderBesideIt) {
  struct Case {
    int signal;
    const char* words;
    const char* output;  // the name written
    const char* old;     // "video", "sequence" or "" for none
  };
  const Case cases[] = {
      {SIGINT, "stopped by Ctrl-C", "clip.mp4", "video"},
      {SIGTERM, "stopped by SIGTERM", "clip.mp4", "video"},
      {SIGHUP, "stopped by SIGHUP (the terminal closed)", "clip.mp4", "video"},
      {SIGTERM, "stopped by SIGTERM", "clip.mp4", ""},
      {SIGINT, "stopped by Ctrl-C", "f_%02d.png", "sequence"},
      {SIGHUP, "stopped by SIGHUP (the terminal closed)", "f_%02d.png", ""},
  };
  for (const Case& c : cases) {
    const std::string output = c.output;
    const std::string old = c.old;
    const bool sequence = output.find('%') != std::string::npos;
    SCOPED_TRACE(std::string(c.words) + " " + output + (old.empty() ? "" : " over an old one"));
    fresh();
    if (!old.empty()) earlierRender(output, "0.8");  // 20 frames
    const std::vector<std::string> oldNames = namesIn(dir);
    std::vector<std::string> oldBytes;
    for (const std::string& name : oldNames) oldBytes.push_back(readBytes(at(name)));

    RunControl control;
    control.signal = c.signal;
    control.signalWhen = [&](const std::string&) {
      return rendering(dir, output, 3);  // frames are reaching the file
    };
    // Large enough that ffmpeg's buffer of 32 kB fills within a second or two.
    const RunResult run = runProgram({PELLUX_RENDER_PATH, "--size", "320x180", "--duration",
                                      "60", "-o", at(output), "-y"},
                                     control);
    EXPECT_EQ(run.exitCode, 128 + c.signal) << run.err;
    EXPECT_NE(run.err.find(std::string(c.words) + ": \"" + at(output) + "\" "),
              std::string::npos)
        << run.err;
    const std::string kept = old.empty() ? output : outfile::besideName(output, "partial");
    const long long frames =
        numberAfter(run.err, old.empty() ? "holds the " : "; the ");
    EXPECT_GT(frames, 0) << run.err;
    if (!old.empty()) {
      EXPECT_NE(run.err.find("is kept as it was; the " + std::to_string(frames) +
                             " frames rendered are in \"" + at(kept) + "\""),
                std::string::npos)
          << run.err;
      for (std::size_t k = 0; k < oldNames.size(); ++k) {
        EXPECT_TRUE(readBytes(at(oldNames[k])) == oldBytes[k]) << oldNames[k] << " changed";
      }
    }
    std::vector<std::string> expected = oldNames;
    if (sequence) {
      const outfile::Numbered pattern{at(kept.substr(0, kept.find('%'))),
                                      kept.substr(kept.find('%') + 4), 2};
      EXPECT_EQ(pattern.existing(0).size(), static_cast<std::size_t>(frames));
      for (long long n = 0; n < frames; ++n) {
        expected.push_back(fs::path(pattern.name(n)).filename().string());
        EXPECT_EQ(loadPng(pattern.name(n)).width, 320);
      }
    } else {
      expected.push_back(kept);
      EXPECT_EQ(framesOf(at(kept)), frames);
    }
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    EXPECT_EQ(namesIn(dir), expected) << "no temporary file, lock or other file";
  }
}

// A sequence over an older one of the same pattern: with -y the old files outside the new
// range go when the new frames take their names, and the summary counts them; without -y
// any old file of the pattern refuses the render before any work, even one outside the
// range. One part of a render (--segment) answers only for its own frames: the other
// parts' files stay. Before, 15 stale frames stayed mixed in without a word.
TEST_F(RenderFilesTest, ASequenceReplacesTheWholeOlderSetOrNothing) {
  earlierRender("f_%02d.png", "0.8");  // 24 frames at 30 per second
  ASSERT_EQ(namesIn(dir).size(), 24u);
  const RunResult refused = runTool({"--size", "32x18", "--frames", "5", "-o", at("f_%02d.png")});
  EXPECT_EQ(refused.exitCode, 2) << refused.err;
  EXPECT_NE(refused.err.find("File \"" + at("f_00.png") + "\" already exists"), std::string::npos)
      << refused.err;
  EXPECT_EQ(namesIn(dir).size(), 24u);
  EXPECT_EQ(loadPng(at("f_00.png")).width, 96) << "refused before any work";

  // An old file outside the range refuses too.
  for (int n = 0; n < 5; ++n) fs::remove(at("f_0" + std::to_string(n) + ".png"));
  const RunResult outside = runTool({"--size", "32x18", "--frames", "5", "-o", at("f_%02d.png")});
  EXPECT_EQ(outside.exitCode, 2) << outside.err;
  EXPECT_NE(outside.err.find("File \"" + at("f_05.png") + "\" already exists"), std::string::npos)
      << outside.err;

  const RunResult replaced =
      runTool({"--size", "32x18", "--frames", "5", "-o", at("f_%02d.png"), "-y"});
  EXPECT_EQ(replaced.exitCode, 0) << replaced.err;
  EXPECT_NE(replaced.err.find("19 files of an earlier render of \"" + at("f_%02d.png") +
                              "\" that this one did not write again removed"),
            std::string::npos)
      << replaced.err;
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"f_00.png", "f_01.png", "f_02.png",
                                                    "f_03.png", "f_04.png"}));
  for (const std::string& name : namesIn(dir)) EXPECT_EQ(loadPng(at(name)).width, 32) << name;

  // The second of three parts beside the first: no -y needed, the first part stays.
  fresh();
  const std::string clip = at("clip.mp4");
  earlierRender("clip.mp4", "0.4");  // 12 frames: parts of 4
  for (const char* part : {"1/3", "2/3"}) {
    const RunResult run = runTool({clip, "-o", at("p/f_%02d.png"), "--segment", part});
    EXPECT_EQ(run.exitCode, 0) << part << ": " << run.err;
  }
  EXPECT_EQ(namesIn(at("p")).size(), 8u);
  const RunResult again = runTool({clip, "-o", at("p/f_%02d.png"), "--segment", "2/3"});
  EXPECT_EQ(again.exitCode, 2) << "a part's own frames are refused without -y: " << again.err;
  const RunResult replacedPart =
      runTool({clip, "-o", at("p/f_%02d.png"), "--segment", "2/3", "-y"});
  EXPECT_EQ(replacedPart.exitCode, 0) << replacedPart.err;
  EXPECT_EQ(replacedPart.err.find("removed"), std::string::npos) << replacedPart.err;
  EXPECT_EQ(namesIn(at("p")).size(), 8u) << "the first part's frames stay";
}

// Two runs writing one name: the second refuses before any work (exit 2), naming the run
// that holds the name, while the first goes on to a whole file. A lock file left by a run
// that was killed holds nothing: the next run takes it over and removes it. Before, the
// second run did all its work and then failed with exit 1.
TEST_F(RenderFilesTest, ASecondRunWritingTheSameNameRefusesBeforeAnyWork) {
  const std::string out = at("same.mp4");
  RunResult second;
  RunControl control;
  control.signal = 0;  // only a probe: the second run happens while the first renders
  control.signalWhen = [&](const std::string&) {
    if (!rendering(dir, "same.mp4")) return false;
    second = runTool({"--size", "320x180", "--duration", "0.2", "-o", out});
    return true;
  };
  const RunResult first =
      runProgram({PELLUX_RENDER_PATH, "--size", "320x180", "--duration", "30", "-o", out},
                 control);
  EXPECT_EQ(second.exitCode, 2) << second.err;
  EXPECT_NE(second.err.find("\"" + out + "\" is being written by another run (process "),
            std::string::npos)
      << second.err;
  EXPECT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(framesOf(out), 900);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"same.mp4"});

  // A run killed outright leaves its lock file; it locks nothing.
  std::ofstream(at(".next.png.lock")) << "12345\n";
  const RunResult next = runTool({"--size", "32x18", "-o", at("next.png")});
  EXPECT_EQ(next.exitCode, 0) << next.err;
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"next.png", "same.mp4"}));
}

// A plug-in that crashes, or one that sits in a call that does not return when a signal
// comes, leaves no temporary file, folder of frames, lock or folder made, and an old file
// keeps its bytes. The signal is acted on within seconds, named with the call the plug-in
// was in. Each case runs twice, since the faults came and went. Before, a crash in a
// sequence left a temporary frame, one before the first frame left the folder it made,
// and Ctrl-C in a slow call gave 130 without a word and a temporary file.
TEST_F(RenderFilesTest, ACrashOrAHungPluginLeavesNothingAndKeepsTheOldFile) {
  struct Case {
    const char* name;
    const char* plugin;
    const char* callsBefore;  // process calls that return before the crash or the sleep
    std::vector<std::string> args;
    int signal;  // sent once the plug-in says it sleeps; 0 for the crash
    int exitCode;
    const char* says;
  };
  const Case cases[] = {
      {"crash in a sequence", PELLUX_TEST_CRASH, "3", {"-o", "{dir}/new/c_%03d.png"}, 0,
       128 + SIGSEGV, "the plug-in crashed in process call of frame 3"},
      {"crash before the first frame", PELLUX_TEST_CRASH, "0", {"-o", "{dir}/new/clip.mp4"}, 0,
       128 + SIGSEGV, "the plug-in crashed in process call of frame 0"},
      {"Ctrl-C in a slow call, over an old video", PELLUX_TEST_SLOW, "2",
       {"-o", "{dir}/old.mp4", "-y"}, SIGINT, 130,
       "stopped by Ctrl-C while the plug-in was in its process call of frame 2, which did not "
       "return"},
      {"SIGTERM in a slow call, a sequence in a new folder", PELLUX_TEST_SLOW, "2",
       {"-o", "{dir}/new/f_%d.png"}, SIGTERM, 143,
       "stopped by SIGTERM while the plug-in was in its process call of frame 2"},
  };
  for (const Case& c : cases) {
    for (int attempt = 0; attempt < 2; ++attempt) {
      SCOPED_TRACE(std::string(c.name) + ", run " + std::to_string(attempt + 1));
      fresh();
      earlierRender("old.mp4");
      const std::string before = readBytes(at("old.mp4"));
      std::vector<std::string> args = {PELLUX_RENDER_PATH, "--plugin", c.plugin, "--size",
                                       "96x54", "--frames", "8"};
      for (const std::string& arg : expand(c.args)) args.push_back(arg);
      setenv("PELLUX_TEST_CRASH_AFTER", c.callsBefore, 1);
      RunControl control;
      if (c.signal) {
        control.signal = c.signal;
        control.signalWhen = [](const std::string& err) {
          return err.find("Test Slow: process call") != std::string::npos;
        };
      }
      const auto started = std::chrono::steady_clock::now();
      const RunResult run = runProgram(args, control);
      unsetenv("PELLUX_TEST_CRASH_AFTER");
      EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
      EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60))
          << "the plug-in sleeps for two minutes";
      EXPECT_EQ(namesIn(dir), std::vector<std::string>{"old.mp4"});
      EXPECT_TRUE(readBytes(at("old.mp4")) == before);
    }
  }
}

}  // namespace
