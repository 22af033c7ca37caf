// The ffmpeg and ffprobe commands of the tools, and the pipes that move frames.
#include "tools/common/ffmpeg.h"

#include <cstdio>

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

std::vector<std::string> encodeArguments(VideoFormat format, const std::string& path, int frameWidth,
                                         int frameHeight, const std::string& rate, bool bottomFirst,
                                         const AudioSource& audio) {
  std::vector<std::string> args = {
      "ffmpeg",     "-hide_banner", "-loglevel",
      "error",      "-nostdin",     "-y",
      "-f",         "rawvideo",     "-pix_fmt",
      "rgba",       "-video_size",  std::to_string(frameWidth) + "x" + std::to_string(frameHeight),
      "-framerate", rate,           "-i",
      "pipe:0"};
  const bool withAudio = !audio.path.empty() && format == VideoFormat::Mp4;
  if (withAudio) {
    if (audio.start > 0.0) args.insert(args.end(), {"-ss", secondsText(audio.start)});
    if (audio.duration > 0.0) args.insert(args.end(), {"-t", secondsText(audio.duration)});
    args.insert(args.end(), {"-i", filePath(audio.path), "-map", "0:v:0", "-map", "1:a:0"});
  }
  // A read-back has its bottom row first. Its colour is premultiplied, so dropping alpha
  // leaves the picture over black.
  const std::string flip = bottomFirst ? "vflip," : "";
  if (format == VideoFormat::Gif) {
    // One palette for the clip, made from what changes, dithered gently.
    args.insert(args.end(), {"-vf",
                             flip + "format=rgb24,split[a][b];[a]palettegen=stats_mode=diff[p];"
                                    "[b][p]paletteuse=dither=sierra2_4a",
                             "-loop", "0", "-f", "gif"});
  } else {
    // H.264 in 4:2:0 needs even sides: pad an odd one with a black line.
    args.insert(args.end(), {"-vf", flip + "pad=ceil(iw/2)*2:ceil(ih/2)*2", "-c:v", "libx264",
                             "-preset", "medium", "-crf", "18", "-pix_fmt", "yuv420p"});
    if (withAudio) {
      if (audio.copy) {
        args.insert(args.end(), {"-c:a", "copy"});
      } else {
        args.insert(args.end(), {"-c:a", "aac", "-b:a", "192k"});
      }
    }
    args.insert(args.end(), {"-movflags", "+faststart", "-f", "mp4"});
  }
  args.push_back(filePath(path));
  return args;
}

std::vector<std::string> cutArguments(VideoFormat format, const std::string& from,
                                      const std::string& to, double seconds) {
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin",
                                   "-y",     "-i",           filePath(from), "-map", "0",
                                   "-c",     "copy",         "-t",      secondsText(seconds)};
  if (format == VideoFormat::Mp4) args.insert(args.end(), {"-movflags", "+faststart"});
  args.insert(args.end(), {"-f", format == VideoFormat::Mp4 ? "mp4" : "gif", filePath(to)});
  return args;
}

std::vector<std::string> decodeArguments(const std::string& path, double start, double duration,
                                         long long frameLimit, const std::string& rate) {
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
  if (start > 0.0) args.insert(args.end(), {"-ss", secondsText(start)});
  args.insert(args.end(), {"-i", filePath(path)});
  if (duration > 0.0) args.insert(args.end(), {"-t", secondsText(duration)});
  args.insert(args.end(), {"-map", "0:v:0", "-an", "-sn", "-dn"});
  // GL wants the bottom row first.
  if (rate.empty()) {
    args.insert(args.end(), {"-vf", "vflip", "-fps_mode", "passthrough"});
  } else {
    args.insert(args.end(), {"-vf", "fps=" + rate + ",vflip"});
  }
  if (frameLimit > 0) args.insert(args.end(), {"-frames:v", std::to_string(frameLimit)});
  args.insert(args.end(), {"-f", "rawvideo", "-pix_fmt", "rgba", "pipe:1"});
  return args;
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
