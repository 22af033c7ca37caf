// The ffmpeg and ffprobe commands of the tools, and the pipes that move frames.
#include "tools/common/ffmpeg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace ffmpeg {

namespace {

std::string secondsText(double seconds) {
  char text[40];
  std::snprintf(text, sizeof text, "%.6f", seconds);
  return text;
}

// Every path goes to ffmpeg as "file:...": a name that starts with '-' or holds
// "proto:" stays a plain file.
std::string filePath(const std::string& path) { return "file:" + path; }

}  // namespace

const std::vector<Codec>& codecs() {
  using Q = QualityScale;
  static const std::vector<Codec> table = {
      {"h264", "libx264", "yuv420p", nullptr, nullptr, {"-preset", "medium"}, 2, Q::Crf, 51, 0,
       {}, ""},
      {"h265", "libx265", "yuv420p", nullptr, nullptr, {"-preset", "medium", "-tag:v", "hvc1"}, 2,
       Q::Crf, 51, 0, {}, "", "yuv420p10le"},  // Main 10
      // prores_aw: about 4.5 times prores_ks's speed on the effect's dense dots at 1080p HQ
      // (scripts/prores-speed.sh), the profile kept.
      {"prores", "prores_aw", "yuv422p10le", "yuva444p10le", "4444", {}, 2, Q::Profile, 0, 0,
       {"proxy", "lt", "standard", "hq"}, "hq"},
      {"hap", "hap", "rgba", nullptr, nullptr, {"-format", "hap"}, 4, Q::Fixed, 0, 0, {}, ""},
      {"hap_alpha", "hap", "rgba", "rgba", nullptr, {"-format", "hap_alpha"}, 4, Q::Fixed, 0, 0,
       {}, ""},
      {"hap_q", "hap", "rgba", nullptr, nullptr, {"-format", "hap_q"}, 4, Q::Fixed, 0, 0, {}, ""},
      {"dnxhr", "dnxhd", "yuv422p", nullptr, nullptr, {}, 2, Q::Profile, 0, 0,
       {"dnxhr_lb", "dnxhr_sq", "dnxhr_hq"}, "dnxhr_hq", "yuv422p10le", nullptr, "dnxhr_hqx"},
      {"qtrle", "qtrle", "rgb24", "argb", nullptr, {}, 1, Q::Fixed, 0, 0, {}, ""},
      {"vp9", "libvpx-vp9", "yuv420p", "yuva420p", nullptr, {"-b:v", "0", "-row-mt", "1"}, 2,
       Q::Crf, 63, 0, {}, ""},
      {"ffv1", "ffv1", "bgr0", "bgra", nullptr, {"-level", "3"}, 1, Q::Fixed, 0, 0, {}, "",
       "rgb48le", "rgba64le"},
  };
  return table;
}

const std::vector<Container>& containers() {
  static const std::vector<Container> table = {
      {"mp4", "mp4", {"h264", "h265"}, {"aac", "mp3", "mp2", "alac", "ac3", "eac3", "opus"}, "aac"},
      {"mov", "mov", {"prores", "hap", "hap_alpha", "hap_q", "dnxhr", "qtrle", "h264"},
       {"aac", "mp3", "alac", "ac3", "pcm_s16le", "pcm_s24le"}, "aac"},
      {"webm", "webm", {"vp9"}, {"opus", "vorbis"}, "libopus"},
      {"mkv", "matroska",
       {"h264", "h265", "prores", "hap", "hap_alpha", "hap_q", "dnxhr", "qtrle", "vp9", "ffv1"},
       {}, ""},
  };
  return table;
}

const Codec* findCodec(const std::string& name) {
  for (const Codec& codec : codecs()) {
    if (name == codec.name) return &codec;
  }
  return nullptr;
}

const Container* findContainer(const std::string& extension) {
  for (const Container& container : containers()) {
    if (extension == container.extension) return &container;
  }
  return nullptr;
}

namespace {

// What `ffmpeg -hide_banner -LIST` prints (-encoders, -filters), asked once each; empty when
// ffmpeg cannot be asked.
const std::string& ffmpegList(const std::string& list) {
  static std::map<std::string, std::string> asked;
  const auto known = asked.find(list);
  if (known != asked.end()) return known->second;
  std::string output, message, failure;
  if (!runCapture({"ffmpeg", "-hide_banner", list}, output, message, failure)) output.clear();
  return asked[list] = output;
}

}  // namespace

bool hasEncoder(const std::string& encoder, std::string& error) {
  // An ffmpeg that cannot list its encoders (or is missing) fails the encode itself, which
  // names the reason better than a guess here. Lines read " V....D libx264   description".
  const std::string& listed = ffmpegList("-encoders");
  if (listed.empty() || listed.find(" " + encoder + " ") != std::string::npos) return true;
  error = "this machine's ffmpeg has no " + encoder + " encoder";
  return false;
}

bool hasFilter(const std::string& filter) {
  // Lines read " .S. tonemap           V->V       description".
  const std::string& listed = ffmpegList("-filters");
  return listed.empty() || listed.find(" " + filter + " ") != std::string::npos;
}

bool isDeepPixelFormat(const std::string& pixelFormat) {
  for (const char* deep : {"9le", "9be", "10le", "10be", "12le", "12be", "14le", "14be", "16le",
                           "16be", "f16", "f32", "48le", "48be", "64le", "64be", "p010", "p012",
                           "p016", "p210", "p216", "p410", "p416", "y210", "y212", "v210",
                           "v410", "xv30", "xv36"}) {
    if (pixelFormat.find(deep) != std::string::npos) return true;
  }
  return false;
}

bool keepsDeep(const Codec& codec) { return isDeepPixelFormat(codec.pixelFormat); }

VideoOutput mp4Output() {
  VideoOutput video;
  video.container = findContainer("mp4");
  video.codec = findCodec("h264");
  return video;
}

namespace {

// A profile as the encoder takes it: prores_aw knows ProRes profiles only by number.
std::vector<std::string> profileArguments(const Codec& codec, const std::string& profile) {
  if (std::string(codec.encoder) == "prores_aw") {
    const char* numbered[] = {"proxy", "lt", "standard", "hq", "4444", "4444xq"};
    for (int k = 0; k < 6; ++k) {
      if (profile == numbered[k]) return {"-profile:v", std::to_string(k)};
    }
  }
  return {"-profile:v", profile};
}

// --quality and --bitrate as the codec takes them; H.264 keeps its long-standing crf 18.
std::vector<std::string> qualityArguments(const VideoOutput& video) {
  const Codec& codec = *video.codec;
  if (!video.bitrate.empty()) return {"-b:v", video.bitrate};
  const int quality = video.quality >= 0 ? video.quality : 65;
  switch (codec.scale) {
    case QualityScale::Crf: {
      const double factor = codec.worst + (codec.best - codec.worst) * quality / 100.0;
      return {"-crf", std::to_string(std::lround(factor))};
    }
    case QualityScale::Profile: {
      // ProRes keeps alpha only in its 4444 profile, whatever the quality; DNxHR 10 bits
      // only in HQX.
      if (video.alpha && codec.alphaProfile) return profileArguments(codec, codec.alphaProfile);
      if (video.deep && codec.deepProfile) return profileArguments(codec, codec.deepProfile);
      if (video.quality < 0) return profileArguments(codec, codec.defaultProfile);
      const std::size_t steps = codec.profiles.size();
      const std::size_t k = std::min(steps - 1, static_cast<std::size_t>(quality) * steps / 100);
      return profileArguments(codec, codec.profiles[k]);
    }
    case QualityScale::Fixed:
      break;
  }
  return {};
}

// A YUV output is converted from RGB with the matrix players assume for its height (BT.709
// from 720 lines up, BT.601 below) and tagged as one family, so tag-reading and guessing
// players agree: HD as BT.709, SD as SMPTE 170M (525-line NTSC and smaller), 576 lines as
// BT.470BG (625-line PAL; its transfer is 170M's, as BT.601 gives it). A ProRes frame header
// names only the BT.709 transfer (the same curve) and the 601 matrix as 170M's (the same
// numbers as BT.470BG's); prores_aw writes anything else as unknown. Empty for RGB codecs.
struct OutputColour {
  std::string filter;
  std::vector<std::string> tags;
};
OutputColour outputColour(const std::string& pixelFormat, int frameHeight, bool prores) {
  if (pixelFormat.rfind("yuv", 0) != 0) return {};
  const bool hd = frameHeight >= 720;
  const std::string family = hd ? "bt709" : (frameHeight == 576 ? "bt470bg" : "smpte170m");
  const std::string transfer = hd || prores ? "bt709" : "smpte170m";
  const std::string matrix = hd ? "bt709" : (prores ? "smpte170m" : family);
  // Exact rounding keeps flat colours within a level or two of the RGB. The frames carry the
  // tags too: ProRes and DNxHR take them from there, not from the options.
  return {"scale=out_color_matrix=" + std::string(hd ? "bt709" : "bt601") +
              ":out_range=tv:flags=accurate_rnd+full_chroma_int,format=" + pixelFormat +
              ",setparams=range=tv:color_primaries=" + family + ":color_trc=" + transfer +
              ":colorspace=" + matrix,
          {"-colorspace", matrix, "-color_primaries", family, "-color_trc", transfer,
           "-color_range", "tv"}};
}

// Track `track` of input 1 as a loop, labelled [aK]: cut at `fade` seconds, its end faded
// into its start on the frames' half-cosine curve.
std::string loopFadeGraph(const std::string& track, const std::string& fade) {
  const std::string a = "a" + track;
  return "[1:a:" + track + "]asplit[" + a + "end][" + a + "start];[" + a +
         "end]atrim=start=" + fade + ",asetpts=PTS-STARTPTS[" + a + "e];[" + a +
         "start]atrim=end=" + fade + ",asetpts=PTS-STARTPTS[" + a + "s];[" + a + "e][" + a +
         "s]acrossfade=d=" + fade + ":c1=hsin:c2=hsin[" + a + "]";
}

// The audio tracks of input 1, in their order: each copied or re-encoded, or for a loop
// each faded into its own start.
std::vector<std::string> audioArguments(const AudioSource& audio) {
  std::vector<std::string> args;
  std::string graph;
  for (std::size_t k = 0; k < audio.copy.size(); ++k) {
    const std::string track = std::to_string(k);
    if (audio.loopFade <= 0.0) {
      args.insert(args.end(), {"-map", "1:a:" + track});
      if (audio.copy[k]) {
        args.insert(args.end(), {"-c:a:" + track, "copy"});
        // A cut copy starts at the packet before the cut; without this a container that
        // cannot hide the packets before it (Matroska) would play them.
        if (audio.start > 0.0) args.insert(args.end(), {"-copypriorss:a:" + track, "0"});
      } else if (audio.encoder == "alac" || audio.encoder == "flac") {
        args.insert(args.end(), {"-c:a:" + track, audio.encoder});
      } else {
        args.insert(args.end(), {"-c:a:" + track, audio.encoder, "-b:a:" + track, "192k"});
      }
      continue;
    }
    graph += (graph.empty() ? "" : ";") + loopFadeGraph(track, secondsText(audio.loopFade));
    args.insert(args.end(), {"-map", "[a" + track + "]", "-c:a:" + track, audio.encoder,
                             "-b:a:" + track, "192k"});
  }
  if (!graph.empty()) args.insert(args.begin(), {"-filter_complex", graph});
  return args;
}

}  // namespace

std::vector<std::string> encodeArguments(VideoFormat format, const std::string& path,
                                         int frameWidth, int frameHeight, const std::string& rate,
                                         bool bottomFirst, const AudioSource& audio) {
  if (format == VideoFormat::Mp4) {
    return encodeArguments(mp4Output(), path, frameWidth, frameHeight, rate, bottomFirst, audio);
  }
  VideoOutput gif;  // no container or codec of the table: the palette path below
  return encodeArguments(gif, path, frameWidth, frameHeight, rate, bottomFirst, audio);
}

std::vector<std::string> encodeArguments(const VideoOutput& video, const std::string& path,
                                         int frameWidth, int frameHeight, const std::string& rate,
                                         bool bottomFirst, const AudioSource& audio) {
  std::vector<std::string> args = {
      "ffmpeg",     "-hide_banner", "-loglevel",
      "error",      "-nostdin",     "-y",
      "-f",         "rawvideo",     "-pix_fmt",
      video.deep ? "rgba64le" : "rgba", "-video_size",
      std::to_string(frameWidth) + "x" + std::to_string(frameHeight),
      "-framerate", rate,           "-i",
      "pipe:0"};
  const bool withAudio = !audio.path.empty() && video.codec && !audio.copy.empty();
  if (withAudio) {
    if (audio.start > 0.0) args.insert(args.end(), {"-ss", secondsText(audio.start)});
    // ffmpeg re-bases an input whose timestamps may jump (MPEG-TS, M2TS) on the earliest
    // stream it reads, here the audio, when no cut moves its start: the audio would then
    // lose its delay after the picture. A microsecond's offset keeps the file's own start.
    if (audio.start <= 0.0) args.insert(args.end(), {"-itsoffset", "0.000001"});
    if (audio.duration > 0.0) args.insert(args.end(), {"-t", secondsText(audio.duration)});
    args.insert(args.end(), {"-i", filePath(audio.path), "-map", "0:v:0"});
  }
  // A read-back has its bottom row first. Its colour is premultiplied, so dropping alpha
  // leaves the picture over black; frames that keep their alpha come straight.
  const std::string flip = bottomFirst ? "vflip," : "";
  if (!video.codec) {
    // One palette for the clip, made from what changes, dithered gently.
    args.insert(args.end(), {"-vf",
                             flip + "format=rgb24,split[a][b];[a]palettegen=stats_mode=diff[p];"
                                    "[b][p]paletteuse=dither=sierra2_4a",
                             "-loop", "0", "-f", "gif"});
    args.push_back(filePath(path));
    return args;
  }
  const Codec& codec = *video.codec;
  const bool alpha = video.alpha && codec.alphaPixelFormat;
  // Codecs that split colour into blocks need sides of a multiple: pad with black lines,
  // transparent ones when alpha is kept.
  const std::string n = std::to_string(codec.multiple);
  const std::string pad = codec.multiple > 1
                              ? "pad=ceil(iw/" + n + ")*" + n + ":ceil(ih/" + n + ")*" + n +
                                    (alpha ? ":color=black@0" : "")
                              : "null";
  const char* deepFormat = alpha ? codec.deepAlphaPixelFormat : codec.deepPixelFormat;
  const char* pixelFormat = video.deep && deepFormat ? deepFormat
                            : alpha                  ? codec.alphaPixelFormat
                                                     : codec.pixelFormat;
  const OutputColour colour =
      outputColour(pixelFormat, frameHeight, std::string(codec.name) == "prores");
  const std::string convert = colour.filter.empty() ? "" : "," + colour.filter;
  args.insert(args.end(), {"-vf", flip + pad + convert, "-c:v", codec.encoder});
  args.insert(args.end(), codec.options.begin(), codec.options.end());
  const std::vector<std::string> quality = qualityArguments(video);
  args.insert(args.end(), quality.begin(), quality.end());
  args.insert(args.end(), {"-pix_fmt", pixelFormat});
  args.insert(args.end(), colour.tags.begin(), colour.tags.end());
  if (withAudio) {
    const std::vector<std::string> audioArgs = audioArguments(audio);
    args.insert(args.end(), audioArgs.begin(), audioArgs.end());
  }
  if (!video.timecode.empty()) args.insert(args.end(), {"-timecode", video.timecode});
  const std::string muxer = video.container->muxer;
  if (muxer == "mp4" || muxer == "mov") args.insert(args.end(), {"-movflags", "+faststart"});
  args.insert(args.end(), {"-f", muxer, filePath(path)});
  return args;
}

bool containerHoldsAudio(const Container& container, const std::string& codec) {
  if (container.audioHeld.empty()) return true;
  return std::find(container.audioHeld.begin(), container.audioHeld.end(), codec) !=
         container.audioHeld.end();
}

std::string exactAudioEncoder(const Container& container) {
  const std::string muxer = container.muxer;
  if (muxer == "mp4" || muxer == "mov") return "alac";
  return muxer == "matroska" ? "flac" : "";
}

bool containerHoldsTimecode(const Container& container) {
  const std::string muxer = container.muxer;
  return muxer == "mov" || muxer == "mp4" || muxer == "matroska";
}

std::vector<std::string> cutArguments(const Container& container, const std::string& from,
                                      const std::string& to, double seconds) {
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                   "-y",     "-i",           filePath(from), "-map", "0:v",
                                   "-map",   "0:a?",         "-c",      "copy",
                                   "-t",     secondsText(seconds)};
  const std::string muxer = container.muxer;
  if (muxer == "mp4" || muxer == "mov") args.insert(args.end(), {"-movflags", "+faststart"});
  args.insert(args.end(), {"-f", muxer, filePath(to)});
  return args;
}

std::vector<std::string> decodeArguments(const DecodeInput& input) {
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
  if (input.start > 0.0) args.insert(args.end(), {"-ss", secondsText(input.start)});
  const std::string decoder = alphaDecoder(input.codec);
  if (!decoder.empty()) args.insert(args.end(), {"-c:v", decoder});
  args.insert(args.end(), input.inputOptions.begin(), input.inputOptions.end());
  args.insert(args.end(), {"-i", filePath(input.path)});
  if (input.duration > 0.0) args.insert(args.end(), {"-t", secondsText(input.duration)});
  args.insert(args.end(), {"-map", "0:v:0", "-an", "-sn", "-dn"});
  // GL wants the bottom row first.
  const std::string flip = input.filters.empty() ? "vflip" : input.filters + ",vflip";
  args.insert(args.end(), {"-vf", flip, "-fps_mode", "passthrough"});
  if (input.frameLimit > 0) {
    args.insert(args.end(), {"-frames:v", std::to_string(input.frameLimit)});
  }
  args.insert(args.end(),
              {"-f", "rawvideo", "-pix_fmt", input.deep ? "rgba64le" : "rgba", "pipe:1"});
  return args;
}

std::string alphaDecoder(const std::string& codec) {
  if (codec == "vp9") return "libvpx-vp9";
  if (codec == "vp8") return "libvpx";
  return "";
}

std::vector<std::string> probeArguments(const std::string& path) {
  return {"ffprobe", "-hide_banner", "-loglevel",     "error",       "-print_format",
          "json",    "-show_format", "-show_streams", filePath(path)};
}

std::vector<std::string> liveDecodeArguments(const std::string& source, bool camera, int width,
                                         int height) {
  const std::string w = std::to_string(width), h = std::to_string(height);
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
  if (camera) {
    args.insert(args.end(), {"-f", "v4l2", "-i", source});
  } else {
    args.insert(args.end(), {"-re", "-i", filePath(source)});
  }
  args.insert(args.end(),
              {"-an", "-sn", "-vf",
               "scale=" + w + ":" + h + ":force_original_aspect_ratio=decrease,pad=" + w + ":" +
                   h + ":-1:-1:color=black,vflip,format=rgba",
               "-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  return args;
}

bool Pipe::start(const std::vector<std::string>& args, bool feed, std::string& error) {
  toolproc::Streams streams;
  streams.pipe = feed ? toolproc::Streams::Pipe::ToChild : toolproc::Streams::Pipe::FromChild;
  streams.ownGroup = true;
  if (toolproc::Process::start(args, streams, error)) return true;
  if (notFound()) {
    error = args[0] +
            " was not found on PATH: install ffmpeg (it brings ffprobe), or render PNG frames "
            "from a picture (-o frames/frame_%04d.png)";
  }
  return false;
}

bool Pipe::finish(std::string& messages, std::string& error) {
  if (!toolproc::Process::finish(messages, error)) return false;
  for (const char* said : {"Error writing trailer", "Error closing file"}) {
    if (messages.find(said) == std::string::npos) continue;
    error = "it could not write its file whole";
    return false;
  }
  return true;
}

bool runCapture(const std::vector<std::string>& args, std::string& output, std::string& message,
                std::string& error) {
  Pipe child;
  if (!child.start(args, false, error)) return false;
  output.clear();
  std::uint8_t buffer[65536];
  std::size_t n;
  while ((n = child.read(buffer, sizeof buffer)) > 0) {
    output.append(reinterpret_cast<const char*>(buffer), n);
  }
  return child.finish(message, error);
}

}  // namespace ffmpeg
