// What pellux-render writes: every codec of every container (stream facts by ffprobe, frames
// against the headless host's own render, the effect's alpha where the codec holds it, every
// audio track), the parts of a render split with --segment joined back into the whole, and
// a loop made with --loop-crossfade.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "render_test_support.h"
#include "required_program.h"

namespace {

using namespace rendertest;

using Fields = std::map<std::string, std::string>;

void runFfmpeg(std::vector<std::string> args) {
  args.insert(args.begin(), {"ffmpeg", "-v", "error", "-nostdin", "-y"});
  const RunResult made = runProgram(args);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

// Every stream of a file as ffprobe describes it, frames counted: "codec_type",
// "codec_name", "pix_fmt", "nb_read_frames", "tag:ALPHA_MODE", ...
std::vector<Fields> probeStreams(const std::string& path) {
  const RunResult run = runProgram(
      {"ffprobe", "-v", "error", "-count_frames", "-show_entries",
       "stream=codec_type,codec_name,profile,pix_fmt,width,height,r_frame_rate,nb_read_frames,"
       "color_space,color_primaries,color_transfer,color_range:stream_tags=alpha_mode",
       "-of", "compact", path});
  EXPECT_EQ(run.exitCode, 0) << path << ": " << run.err;
  std::vector<Fields> streams;
  std::istringstream lines(run.out);
  std::string line;
  while (std::getline(lines, line)) {
    Fields fields;
    std::istringstream parts(line);
    std::string part;
    std::getline(parts, part, '|');  // "stream"
    while (std::getline(parts, part, '|')) {
      const auto equals = part.find('=');
      if (equals != std::string::npos) fields[part.substr(0, equals)] = part.substr(equals + 1);
    }
    streams.push_back(fields);
  }
  return streams;
}

std::string joined(const std::vector<Fields>& streams, const char* kind, const char* field) {
  std::string text;
  for (const Fields& s : streams) {
    if (s.at("codec_type") == kind) text += (text.empty() ? "" : ",") + s.at(field);
  }
  return text;
}

// A video's frames as straight RGBA, top row first. VP9's alpha needs the libvpx decoder.
std::vector<std::vector<std::uint8_t>> decodeRgba(const std::string& path, int width,
                                                  int height, bool vp9 = false) {
  std::vector<std::string> args = {"ffmpeg", "-v", "error"};
  if (vp9) args.insert(args.end(), {"-c:v", "libvpx-vp9"});
  args.insert(args.end(), {"-i", path, "-map", "0:v:0", "-fps_mode", "passthrough", "-f",
                           "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  const RunResult run = runProgram(args);
  EXPECT_EQ(run.exitCode, 0) << run.err;
  const std::size_t bytes = static_cast<std::size_t>(width) * height * 4;
  std::vector<std::vector<std::uint8_t>> frames;
  for (std::size_t at = 0; at + bytes <= run.out.size(); at += bytes) {
    frames.emplace_back(run.out.begin() + static_cast<std::ptrdiff_t>(at),
                        run.out.begin() + static_cast<std::ptrdiff_t>(at + bytes));
  }
  return frames;
}

// How far a decoded straight-alpha frame is from a read-back (bottom row first,
// premultiplied): the mean alpha error, and the colour error weighted by the read-back's
// alpha (colour under little alpha hardly shows, and codecs keep it loosely).
struct AlphaError {
  double alpha = 0.0, colour = 0.0;
};
AlphaError alphaError(const std::vector<std::uint8_t>& rgba,
                      const std::vector<std::uint8_t>& readback, int width, int height) {
  const host::Image straight = host::straightFromReadback(readback, width, height);
  double alphaSum = 0.0, colourSum = 0.0, weight = 0.0;
  for (std::size_t i = 0; i + 3 < rgba.size() && i + 3 < straight.rgba.size(); i += 4) {
    const double a = straight.rgba[i + 3];
    alphaSum += std::abs(int(rgba[i + 3]) - int(straight.rgba[i + 3]));
    for (int c = 0; c < 3; ++c) {
      colourSum += a * std::abs(int(rgba[i + c]) - int(straight.rgba[i + c]));
    }
    weight += 3.0 * a;
  }
  const double pixels = static_cast<double>(width) * height;
  return {alphaSum / pixels, weight > 0.0 ? colourSum / weight : 0.0};
}

// Mean absolute difference of two frames of the same size.
double meanDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::abs(int(a[i]) - int(b[i]));
  return sum / static_cast<double>(std::max<std::size_t>(1, a.size()));
}

class RenderOutputTest : public RenderCliTest {
 protected:
  void SetUp() override {
    PELLUX_REQUIRE_PROGRAM("ffmpeg", "ffmpeg");
    PELLUX_REQUIRE_PROGRAM("ffprobe", "ffmpeg");
    RenderCliTest::SetUp();
  }
};

// Every codec by its container, with the effect's background transparent: what ffprobe says
// of the file (codec, profile, pixel format, alpha, size, rate, frames, audio tracks), the
// summary's words on alpha and on the stream left out, and the frames against the host's
// render: straight alpha and colour where the codec holds alpha, else over black. The input
// is a two-frame video of a picture with alpha, two audio tracks (AAC and PCM) and a
// subtitle stream.
TEST_F(RenderOutputTest, EachCodecWritesItsStreamAlphaAndEveryAudioTrack) {
  struct Case {
    const char* file;
    const char* codec;   // --codec, or "" for the container's default
    const char* probed;  // codec_name,profile,pix_fmt as ffprobe prints them
    bool alpha;          // the effect's alpha is in the file
    const char* audio;   // the audio tracks' codecs
    // Mean error per channel over black: 4:2:0 smears the colour of thin lines (about 12.4
    // seen for h264, 11.9 h265), 4:2:2 less (10.9 dnxhr); lossless within rounding. With
    // alpha, the alpha-weighted colour error and the alpha error (seen: prores 4444 0.05
    // and 0.29, hap_alpha 2.7 and 4.4, vp9 6.4 and 1.2; colour left premultiplied would
    // be about 58 off).
    double tolerance;
    double alphaTolerance;
  };
  const Case cases[] = {
      {"h264.mp4", "", "h264,High,yuv420p", false, "aac,aac", 14.0, 0.0},
      {"h265.mp4", "h265", "hevc,Main,yuv420p", false, "aac,aac", 14.0, 0.0},
      {"prores.mov", "", "prores,4444,yuva444p12le", true, "aac,pcm_s16le", 1.0, 1.0},
      {"hap.mov", "hap", "hap,unknown,rgb0", false, "aac,pcm_s16le", 12.0, 0.0},
      {"hap_alpha.mov", "hap_alpha", "hap,unknown,rgba", true, "aac,pcm_s16le", 5.0, 6.0},
      {"hap_q.mov", "hap_q", "hap,unknown,rgb0", false, "aac,pcm_s16le", 12.0, 0.0},
      {"dnxhr.mov", "dnxhr", "dnxhd,DNXHR HQ,yuv422p", false, "aac,pcm_s16le", 12.0, 0.0},
      {"qtrle.mov", "qtrle", "qtrle,unknown,argb", true, "aac,pcm_s16le", 0.5, 0.5},
      {"vp9.webm", "", "vp9,Profile 0,yuv420p", true, "opus,opus", 9.0, 3.0},
      {"ffv1.mkv", "ffv1", "ffv1,unknown,bgra", true, "aac,pcm_s16le", 0.5, 0.5},
      {"prores.mkv", "prores", "prores,4444,yuva444p12le", true, "aac,pcm_s16le", 1.0, 1.0},
      {"h264.mkv", "", "h264,High,yuv420p", false, "aac,pcm_s16le", 14.0, 0.0},
  };
  // DNxHR takes nothing below 256x120.
  const int width = 256, height = 144;
  const host::Image picture = fixturePicture(width, height);
  const std::string still = dir + "/picture.png", subtitles = dir + "/words.srt";
  ASSERT_TRUE(host::writePng(still, picture));
  std::ofstream(subtitles) << "1\n00:00:00,000 --> 00:00:00,080\nwords\n";
  const std::string input = dir + "/input.mkv";
  runFfmpeg({"-loop", "1", "-framerate", kFps, "-i", still, "-f", "lavfi", "-i",
             "sine=frequency=440:sample_rate=48000", "-f", "lavfi", "-i",
             "sine=frequency=880:sample_rate=48000", "-i", subtitles, "-map", "0:v", "-map",
             "1:a", "-map", "2:a", "-map", "3:s", "-frames:v", "2", "-t", "0.08", "-c:v", "ffv1",
             "-pix_fmt", "bgra", "-c:a:0", "aac", "-c:a:1", "pcm_s16le", "-c:s", "srt",
             "-metadata:s:s:0", "language=eng", input});
  const auto reference =
      hostRender(picture, width, height, {{"Background", 2.0f}, {"Lines", 40.0f}}, 2);
  ASSERT_EQ(reference.size(), 2u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string out = dir + "/" + c.file;
    std::vector<std::string> args = {input, "-o", out, "--set", "Background=Transparent",
                                     "--set", "Lines=40"};
    if (*c.codec) args.insert(args.end(), {"--codec", c.codec});
    const RunResult run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find(c.alpha ? "the effect's alpha is written" : "the output is over black"),
              std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("left out, since it cannot be kept: stream 3 (subtitle, subrip, eng)"),
              std::string::npos)
        << run.err;
    const std::vector<Fields> streams = probeStreams(out);
    ASSERT_FALSE(streams.empty());
    const Fields& video = streams[0];
    EXPECT_EQ(video.at("codec_name") + "," + video.at("profile") + "," + video.at("pix_fmt"),
              c.probed);
    EXPECT_EQ(video.at("width") + "x" + video.at("height"), "256x144");
    EXPECT_EQ(video.at("r_frame_rate"), "25/1");
    EXPECT_EQ(video.at("nb_read_frames"), "2");
    const bool webm = std::string(c.file).find(".webm") != std::string::npos;
    if (webm) {
      EXPECT_EQ(video.count("tag:ALPHA_MODE") ? video.at("tag:ALPHA_MODE") : "", "1");
    }
    EXPECT_EQ(joined(streams, "audio", "codec_name"), c.audio);
    EXPECT_EQ(joined(streams, "subtitle", "codec_name"), "");

    const auto frames = decodeRgba(out, width, height, webm);
    ASSERT_EQ(frames.size(), 2u);
    for (int frame = 0; frame < 2; ++frame) {
      SCOPED_TRACE("frame " + std::to_string(frame));
      if (c.alpha) {
        const AlphaError error = alphaError(frames[frame], reference[frame], width, height);
        EXPECT_LT(error.alpha, c.alphaTolerance);
        EXPECT_LT(error.colour, c.tolerance);
      } else {
        std::vector<std::uint8_t> rgb;
        for (std::size_t i = 0; i < frames[frame].size(); i += 4) {
          rgb.insert(rgb.end(), frames[frame].begin() + static_cast<std::ptrdiff_t>(i),
                     frames[frame].begin() + static_cast<std::ptrdiff_t>(i + 3));
        }
        EXPECT_LT(meanErrorOverBlack(rgb, reference[frame], width, height), c.tolerance);
      }
    }
  }
}

// A clip of `frames` frames at 25 per second whose hue turns a quarter a second, with a
// tone: far apart at its two ends, close from each frame to the next.
std::string makeTurningClip(const std::string& dir, int frames) {
  const std::string path = dir + "/turning.mp4";
  const std::string seconds = std::to_string(frames / 25.0);
  runFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=96x54:rate=25,hue=h=t*90", "-f", "lavfi", "-i",
             "sine=frequency=440", "-t", seconds, "-c:v", "libx264", "-qp", "0", "-pix_fmt",
             "yuv444p", "-c:a", "aac", path});
  return path;
}

// Three parts rendered apart and joined with ffmpeg's concat demuxer are the whole render,
// frame for frame: the clock and the keyframes count from the input's start in each part.
// Ten frames split 3, 3 and 4.
TEST_F(RenderOutputTest, SegmentsJoinedAreTheWholeRender) {
  const std::string input = makeTurningClip(dir, 10);
  const std::vector<std::string> look = {"--codec", "ffv1", "--set", "Wave Amount=0.2@0s,2@0.4s",
                                         "--set", "Style=Circle Waves"};
  auto render = [&](const std::string& out, std::vector<std::string> more) {
    std::vector<std::string> args = {input, "-o", out};
    args.insert(args.end(), look.begin(), look.end());
    args.insert(args.end(), more.begin(), more.end());
    const RunResult run = runTool(args);
    EXPECT_EQ(run.exitCode, 0) << out << ": " << run.err;
    return run;
  };
  render(dir + "/whole.mkv", {});
  std::ofstream list(dir + "/parts.txt");
  const char* counts[] = {"3", "3", "4"};
  for (int part = 1; part <= 3; ++part) {
    const std::string name = dir + "/part" + std::to_string(part) + ".mkv";
    const RunResult run = render(name, {"--segment", std::to_string(part) + "/3"});
    EXPECT_NE(run.err.find("part " + std::to_string(part) + "/3"), std::string::npos) << run.err;
    const std::vector<Fields> streams = probeStreams(name);
    ASSERT_FALSE(streams.empty());
    EXPECT_EQ(streams[0].at("nb_read_frames"), counts[part - 1]) << name;
    list << "file '" << name << "'\n";
  }
  list.close();
  runFfmpeg({"-f", "concat", "-safe", "0", "-i", dir + "/parts.txt", "-c", "copy",
             dir + "/joined.mkv"});
  const auto whole = decodeRgba(dir + "/whole.mkv", 96, 54);
  const auto parts = decodeRgba(dir + "/joined.mkv", 96, 54);
  ASSERT_EQ(whole.size(), 10u);
  ASSERT_EQ(parts.size(), whole.size());
  for (std::size_t k = 0; k < whole.size(); ++k) {
    EXPECT_TRUE(parts[k] == whole[k]) << "frame " << k << " differs by "
                                      << meanDifference(parts[k], whole[k]);
  }
  // The parts do not all start alike: each begins where the whole is at that frame.
  EXPECT_GT(meanDifference(whole[3], whole[0]), 1.0);

  // A part of a numbered sequence is numbered by its place in the whole.
  const RunResult frames = runTool({input, "-o", dir + "/frames/f_%d.png", "--segment", "2/3"});
  EXPECT_EQ(frames.exitCode, 0) << frames.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir + "/frames")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f_3.png", "f_4.png", "f_5.png"}));
}

// The loop is the input's length minus the fade, its audio as long, and its last frame leads
// into its first no further than any frame leads into the next (a plain render of the same
// clip jumps far further there).
TEST_F(RenderOutputTest, LoopCrossfadeLeadsTheLastFrameIntoTheFirst) {
  const std::string input = makeTurningClip(dir, 40);
  const std::string loop = dir + "/loop.mkv", plain = dir + "/plain.mkv";
  for (const std::string& out : {loop, plain}) {
    std::vector<std::string> args = {input, "-o", out, "--codec", "ffv1"};
    if (out == loop) args.insert(args.end(), {"--loop-crossfade", "0.4"});
    const RunResult run = runTool(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
  }
  const std::vector<Fields> streams = probeStreams(loop);
  ASSERT_EQ(streams.size(), 2u);
  EXPECT_EQ(streams[0].at("nb_read_frames"), "30");  // 40 - 0.4 s at 25 per second
  EXPECT_EQ(streams[1].at("codec_type"), "audio");
  const RunResult length = runProgram(
      {"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", loop});
  EXPECT_NEAR(std::atof(length.out.c_str()), 1.2, 0.03) << length.out;

  struct Steps {
    double largest = 0.0, wrap = 0.0;
  };
  auto steps = [](const std::vector<std::vector<std::uint8_t>>& frames) {
    Steps s;
    for (std::size_t k = 1; k < frames.size(); ++k) {
      s.largest = std::max(s.largest, meanDifference(frames[k], frames[k - 1]));
    }
    s.wrap = meanDifference(frames.front(), frames.back());
    return s;
  };
  const auto loopFrames = decodeRgba(loop, 96, 54);
  const auto plainFrames = decodeRgba(plain, 96, 54);
  ASSERT_EQ(loopFrames.size(), 30u);
  ASSERT_EQ(plainFrames.size(), 40u);
  const Steps looped = steps(loopFrames), unlooped = steps(plainFrames);
  EXPECT_LE(looped.wrap, looped.largest);
  EXPECT_GT(unlooped.wrap, 2.0 * unlooped.largest) << "the clip must jump when not looped";
}

}  // namespace
