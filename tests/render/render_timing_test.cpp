// pellux-render keeps a clip's time: the audio against the picture as the input has it in
// every container, whatever each stream's start; the timecode, moved on to the first frame
// written; parts of a split render that join into one constant-rate whole; and the
// progress shown in a log as it goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "render_test_support.h"
#include "required_program.h"

namespace {

using namespace rendertest;

void runFfmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
  const RunResult made = runProgram(args);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

// ffprobe's lines "value,value" for a lavfi graph reading a file (movie=), which keeps the
// file's own timestamps.
std::vector<std::vector<double>> probeGraph(const std::string& graph, const std::string& entries) {
  const RunResult run = runProgram({"ffprobe", "-v", "error", "-f", "lavfi", "-i", graph,
                                    "-show_entries", entries, "-of", "csv=p=0"});
  EXPECT_EQ(run.exitCode, 0) << graph << ": " << run.err;
  std::vector<std::vector<double>> rows;
  std::istringstream lines(run.out);
  std::string line, cell;
  while (std::getline(lines, line)) {
    std::vector<double> row;
    std::istringstream cells(line);
    while (std::getline(cells, cell, ',')) row.push_back(std::atof(cell.c_str()));
    if (!row.empty() && !line.empty()) rows.push_back(row);
  }
  return rows;
}

// When the white frame shows and when the tone sets in, on the file's own timeline.
struct FlashAndBeep {
  double flash = -1.0, beep = -1.0;
};
FlashAndBeep flashAndBeep(const std::string& path) {
  FlashAndBeep found;
  double brightest = -1.0;
  for (const auto& row :
       probeGraph("movie=" + path + ",signalstats",
                  "frame=pts_time:frame_tags=lavfi.signalstats.YAVG")) {
    if (row.size() == 2 && row[1] > brightest) {
      brightest = row[1];
      found.flash = row[0];
    }
  }
  // -copyts keeps the file's timestamps (ffmpeg's lavfi amovie misreads M2TS audio).
  const RunResult run =
      runProgram({"ffmpeg", "-nostdin", "-hide_banner", "-copyts", "-i", path, "-map", "0:a:0",
                  "-af", "silencedetect=n=-30dB:d=0.05", "-f", "null", "-"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const auto end = run.err.find("silence_end: ");
  if (end != std::string::npos) found.beep = std::atof(run.err.c_str() + end + 13);
  return found;
}

class RenderTimingTest : public RenderCliTest {
 protected:
  void SetUp() override {
    PELLUX_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
    PELLUX_REQUIRE_PROGRAM("ffprobe", "ffmpeg");
    RenderCliTest::SetUp();
  }
  // Two seconds at 25 frames per second, black but for a white frame at 1 s, and a tone
  // burst at 1 s: the audio stream starts `audioDelay` seconds after the video (before it,
  // when negative).
  std::string flashClip(const std::string& name, double audioDelay) {
    const std::string path = dir + "/" + name;
    const std::string delay = std::to_string(std::abs(audioDelay));
    const std::string beepAt = std::to_string(1.0 - audioDelay);
    std::vector<std::string> args;
    if (audioDelay < 0.0) args.insert(args.end(), {"-itsoffset", delay});
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "color=black:s=160x120:r=25:d=2,format=gray,"
                             "geq=lum='if(eq(N,25),255,0)',format=yuv420p"});
    if (audioDelay > 0.0) args.insert(args.end(), {"-itsoffset", delay});
    args.insert(args.end(), {"-f", "lavfi", "-i",
                             "aevalsrc='if(between(t," + beepAt + "," + beepAt +
                                 "+0.1),0.5*sin(2*PI*1000*t),0)':s=48000:d=2",
                             "-map", "0:v", "-map", "1:a", "-c:v", "libx264", "-g", "10", "-bf", "0",
                             "-c:a", "aac", path});
    runFfmpeg(args);
    return path;
  }
};

// A white frame and a tone burst at the same instant, the audio stream starting 0.47 s
// after the video (as AVCHD and OBS recordings have it) or 0.3 s before: the output puts
// the burst against the flash as the input does, within a frame, for every container in
// and out, with and without --start.
TEST_F(RenderTimingTest, AudioKeepsItsPlaceAgainstThePicture) {
  struct Case {
    const char* input;
    double audioDelay;
    const char* output;
    const char* start;  // --start, or ""
    double flashAt;     // in the output, within a frame
  };
  const Case cases[] = {
      {"late.ts", 0.47, "out.mp4", "", 1.0},
      {"late.ts", 0.47, "out.mkv", "", 1.0},
      {"late.m2ts", 0.47, "out.mp4", "", 1.0},
      {"late.m2ts", 0.47, "out.mkv", "", 1.0},
      {"late.mkv", 0.47, "out.mp4", "", 1.0},
      {"late.mkv", 0.47, "out.mov", "", 1.0},
      {"late.mp4", 0.47, "out.mkv", "", 1.0},
      {"late.mp4", 0.47, "out.mp4", "", 1.0},
      {"late.mkv", 0.47, "out.mkv", "0.6", 0.4},
      // The video starts 0.3 s into the file: the output starts with its first frame.
      {"early.mkv", -0.3, "out.mp4", "", 1.0},
      {"early.ts", -0.3, "out.mkv", "", 1.0},
      {"early.mkv", -0.3, "out.mkv", "0.2", 1.0},
      {"early.mkv", -0.3, "out.mp4", "0.5", 0.8},
  };
  for (const Case& c : cases) {
    const std::string trace = std::string(c.input) + " -> " + c.output + " --start " + c.start;
    SCOPED_TRACE(trace);
    const std::string input = dir + "/" + c.input;
    if (!fileExists(input)) flashClip(c.input, c.audioDelay);
    const FlashAndBeep in = flashAndBeep(input);
    ASSERT_GE(in.flash, 0.0);
    ASSERT_GE(in.beep, 0.0);
    ASSERT_LT(std::abs(in.beep - in.flash), 0.04);  // the clip is as meant

    const std::string out = dir + "/" + c.output;
    std::vector<std::string> args = {input, "-o", out, "-y"};
    if (*c.start) args.insert(args.end(), {"--start", c.start});
    const RunResult run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const FlashAndBeep made = flashAndBeep(out);
    ASSERT_GE(made.flash, 0.0);
    ASSERT_GE(made.beep, 0.0);
    // --start begins with the first frame at or after it.
    EXPECT_NEAR(made.flash, c.flashAt, 0.041);
    EXPECT_NEAR(made.beep - made.flash, in.beep - in.flash, 0.04)
        << "flash at " << made.flash << " s, beep at " << made.beep << " s";
  }
}

// The timecode of a file as ffprobe gives it: the video stream's tag (MOV and MP4 keep it
// in a timecode track), else the file's (Matroska's TIMECODE tag); and the number of
// timecode tracks.
struct Timecode {
  std::string value;
  int tracks = 0;
};
Timecode probeTimecode(const std::string& path) {
  const RunResult run = runProgram(
      {"ffprobe", "-v", "error", "-show_entries",
       "stream=codec_type,codec_tag_string:stream_tags=timecode:format_tags=timecode", "-of",
       "flat", path});
  EXPECT_EQ(run.exitCode, 0) << path << ": " << run.err;
  Timecode found;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = line.substr(0, equals);
    std::string value = line.substr(equals + 1);
    if (value.size() >= 2 && value.front() == '"') value = value.substr(1, value.size() - 2);
    if (key.find("codec_tag_string") != std::string::npos && value == "tmcd") ++found.tracks;
    const bool tag = key.find(".tags.timecode") != std::string::npos ||
                     key.find(".tags.TIMECODE") != std::string::npos;
    if (tag && found.value.empty()) found.value = value;
  }
  return found;
}

// A clip with a timecode track starting at 01:00:00:00 (drop-frame 00:59:59;28 at 29.97)
// comes out with its timecode, moved on to the first frame written by --start and by a
// segment's place, in every container that holds one; the summary names it. WebM holds
// none: the summary says the track is left out.
TEST_F(RenderTimingTest, TimecodeFollowsTheFirstFrameWritten) {
  struct Case {
    const char* output;
    std::vector<std::string> options;
    const char* timecode;  // in the output; "" for none
    int tracks;            // timecode tracks in the output
    const char* said;      // in the summary
  };
  const Case cases[] = {
      {"out.mov", {}, "01:00:00:00", 1, "; timecode 01:00:00:00"},
      {"out.mov", {"--start", "0.4"}, "01:00:00:10", 1,
       "timecode 01:00:00:10 (the input's 01:00:00:00 at its first frame)"},
      {"out.mp4", {"--start", "1.2"}, "01:00:01:05", 1, "timecode 01:00:01:05"},
      {"out.mkv", {"--start", "0.2"}, "01:00:00:05", 0, "timecode 01:00:00:05"},
      {"part.mov", {"--segment", "2/2"}, "01:00:00:20", 1, "timecode 01:00:00:20"},
      {"out.webm", {}, "", 0, "left out, since it cannot be kept: stream 2 (timecode 01:00:00:00"},
      {"ntsc.mov", {"--start", "0.1"}, "01:00:00;01", 1, "timecode 01:00:00;01"},
  };
  const std::string pal = dir + "/tc.mov", ntsc = dir + "/ntsc-tc.mov";
  runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=1.6", "-f", "lavfi", "-i",
             "sine=d=1.6", "-c:v", "libx264", "-c:a", "aac", "-timecode", "01:00:00:00", pal});
  runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=30000/1001:d=0.4", "-c:v", "libx264",
             "-timecode", "00:59:59;28", ntsc});
  ASSERT_EQ(probeTimecode(pal).value, "01:00:00:00");
  ASSERT_EQ(probeTimecode(ntsc).value, "00:59:59;28");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output);
    const std::string out = dir + "/" + c.output;
    std::vector<std::string> args = {std::string(c.output) == "ntsc.mov" ? ntsc : pal, "-o", out,
                                     "-y"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RunResult run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find("(data"), std::string::npos) << run.err;
    const Timecode made = probeTimecode(out);
    EXPECT_EQ(made.value, c.timecode);
    EXPECT_EQ(made.tracks, c.tracks);
  }
}

// The timestamps of one kind of stream ("v" or "a") of a file: each packet's start and
// duration, in presentation order.
std::vector<std::vector<double>> packetTimes(const std::string& path, const char* kind) {
  const RunResult run =
      runProgram({"ffprobe", "-v", "error", "-select_streams", kind, "-show_entries",
                  "packet=pts_time,duration_time", "-of", "csv=p=0", path});
  EXPECT_EQ(run.exitCode, 0) << path << ": " << run.err;
  std::vector<std::vector<double>> packets;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    double pts = 0.0, duration = 0.0;
    if (std::sscanf(line.c_str(), "%lf,%lf", &pts, &duration) == 2) {
      packets.push_back({pts, duration});
    }
  }
  std::sort(packets.begin(), packets.end());
  return packets;
}

// Three parts of a 40-frame clip with AAC audio (13, 13 and 14 frames), rendered with
// --segment and joined by ffmpeg's concat demuxer with -c copy as the README shows, make one
// whole in H.264 (MP4) and FFV1 (Matroska): it starts at 0, holds the 40 frames a constant
// step apart (an editor reads one frame rate), and its audio starts at 0 and lasts as long
// as the frames.
TEST_F(RenderTimingTest, SegmentsJoinIntoOneConstantRateWhole) {
  const std::string clip = dir + "/clip.mp4";
  runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=160x120:r=25:d=1.6", "-f", "lavfi", "-i",
             "sine=f=440:r=48000:d=1.6", "-c:v", "libx264", "-c:a", "aac", clip});
  struct Case {
    const char* extension;
    const char* codec;
  };
  for (const Case& c : {Case{"mp4", "h264"}, Case{"mkv", "ffv1"}}) {
    SCOPED_TRACE(c.codec);
    const std::string listPath = dir + "/parts-" + c.codec + ".txt";
    std::ofstream list(listPath);
    for (int part = 1; part <= 3; ++part) {
      const std::string name = dir + "/" + c.codec + "-part" + std::to_string(part) + "." +
                               c.extension;
      const RunResult run = runTool({clip, "-o", name, "--codec", c.codec, "--segment",
                                     std::to_string(part) + "/3"});
      ASSERT_EQ(run.exitCode, 0) << run.err;
      EXPECT_NE(run.err.find("cut to the part's frames"), std::string::npos) << run.err;
      list << "file '" << name << "'\n";
    }
    list.close();
    const std::string whole = dir + "/whole." + c.extension;
    runFfmpeg({"-f", "concat", "-safe", "0", "-i", listPath, "-c", "copy", whole});

    const auto video = packetTimes(whole, "v");
    ASSERT_EQ(video.size(), 40u);
    EXPECT_NEAR(video.front()[0], 0.0, 1e-6);
    for (std::size_t k = 1; k < video.size(); ++k) {
      EXPECT_NEAR(video[k][0] - video[k - 1][0], 0.04, 1e-6) << "frame " << k;
    }
    const auto audio = packetTimes(whole, "a");
    ASSERT_FALSE(audio.empty());
    EXPECT_NEAR(audio.front()[0], 0.0, 1e-6);
    for (std::size_t k = 1; k < audio.size(); ++k) {
      EXPECT_NEAR(audio[k][0], audio[k - 1][0] + audio[k - 1][1], 1e-4) << "audio packet " << k;
    }
    // A sample at 48 kHz.
    EXPECT_NEAR(audio.back()[0] + audio.back()[1], 1.6, 1.0 / 48000.0 + 1e-6);
  }
}

// With standard error a pipe (a log, nohup), the progress comes as plain lines, one each
// --stats-period, counting frames up to the total; --progress-lines gives the same lines.
// No line redraws itself (no carriage return).
TEST_F(RenderTimingTest, ProgressComesAsLinesInALog) {
  const std::string clip = dir + "/clip.mp4";
  runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x240:r=25:d=2", "-c:v", "libx264", clip});
  for (const bool forced : {false, true}) {
    SCOPED_TRACE(forced ? "--progress-lines" : "standard error a pipe");
    std::vector<std::string> args = {clip, "-o", dir + "/out.mp4", "-y", "--stats-period", "0.1"};
    if (forced) args.push_back("--progress-lines");
    const RunResult run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find('\r'), std::string::npos) << run.err;
    std::istringstream lines(run.err);
    std::string line;
    int shown = 0, last = 0;
    while (std::getline(lines, line)) {
      int frame = 0, total = 0;
      if (std::sscanf(line.c_str(), "pellux-render: frame %d of %d,", &frame, &total) != 2) {
        continue;
      }
      ++shown;
      EXPECT_EQ(total, 50) << line;
      EXPECT_GT(frame, last) << line;
      EXPECT_NE(line.find("frames per second"), std::string::npos) << line;
      EXPECT_NE(line.find(" s left"), std::string::npos) << line;
      last = frame;
    }
    // A line each 0.1 s of the render: a render that the summary says took a second has
    // shown some (the summary's time also holds the start and the end).
    const std::string summary = "\": ";
    const auto took = run.err.find(summary, run.err.find("pellux-render: 50 frames"));
    ASSERT_NE(took, std::string::npos) << run.err;
    const double seconds = std::atof(run.err.c_str() + took + summary.size());
    if (seconds >= 1.0) {
      EXPECT_GE(shown, 2) << run.err;
    }
    EXPECT_LE(last, 50);
  }
}

}  // namespace
