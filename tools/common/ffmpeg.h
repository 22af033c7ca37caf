#pragma once
// ffmpeg and ffprobe as the tools run them: the commands that decode a video into raw
// RGBA frames, encode frames into a video, and describe a file; and the pipe a command
// runs in. Frames travel bottom row first, as GL has them. The commands are started from
// argument vectors (tools/common/process.h) in a process group of their own, so Ctrl-C at
// the terminal reaches only the tool, which then ends the decoder and lets the encoder
// finish its file.

#include <string>
#include <vector>

#include "tools/common/process.h"

namespace ffmpeg {

enum class VideoFormat { Mp4, Gif };

// How a codec's --quality (0 worst to 100 best, one meaning for every codec) is given to
// ffmpeg: a constant rate factor from `worst` to `best`, a profile from the list (worst
// first), or not at all (a lossless or fixed-rate codec).
enum class QualityScale { Crf, Profile, Fixed };

// A video codec the tools write: one row of the table in ffmpeg.cpp.
struct Codec {
  const char* name;     // as --codec takes it
  const char* encoder;  // ffmpeg's encoder
  const char* pixelFormat;
  // With alpha: the pixel format that carries it (null: the codec has none), and the
  // profile that holds it (null: the usual one).
  const char* alphaPixelFormat;
  const char* alphaProfile;
  std::vector<std::string> options;  // always given (hap's -format)
  int multiple;                      // each side padded to a multiple of this
  QualityScale scale;
  int worst, best;                    // Crf: the factor at quality 0 and 100
  std::vector<std::string> profiles;  // Profile: "-profile:v" values, worst first
  std::string defaultProfile;
  // For frames that come with more than 8 bits: the pixel formats (and the profile, for a
  // codec whose deep form is a profile of its own) that keep them. Null: the codec writes
  // its usual format, deep or not (ProRes keeps its 10 bits in any case).
  const char* deepPixelFormat = nullptr;
  const char* deepAlphaPixelFormat = nullptr;
  const char* deepProfile = nullptr;
};

// A container by its file extension: the codecs it takes (the first is its default) and
// the audio it holds as it is (other audio is re-encoded to `audioEncoder`; empty: any).
struct Container {
  const char* extension;
  const char* muxer;
  std::vector<std::string> codecs;
  std::vector<std::string> audioHeld;
  const char* audioEncoder;
};

const std::vector<Codec>& codecs();
const std::vector<Container>& containers();
const Codec* findCodec(const std::string& name);
const Container* findContainer(const std::string& extension);
// Whether the container holds this audio codec as it is.
bool containerHoldsAudio(const Container& container, const std::string& codec);
// Whether the container holds a timecode (a track in MOV and MP4, a tag in Matroska).
bool containerHoldsTimecode(const Container& container);
// Whether this machine's ffmpeg has `encoder` (asked once with `ffmpeg -encoders`); true
// when ffmpeg cannot be asked.
bool hasEncoder(const std::string& encoder, std::string& error);
// Whether it has the filter `filter` (asked once with `ffmpeg -filters`); true when ffmpeg
// cannot be asked.
bool hasFilter(const std::string& filter);

// What a video file is written as.
struct VideoOutput {
  const Container* container = nullptr;
  const Codec* codec = nullptr;
  int quality = -1;     // 0 to 100; -1: the codec's default
  std::string bitrate;  // "8M"; empty: none
  // The frames' alpha is written (the codec has an alpha pixel format): frames then come
  // with straight colour, else premultiplied, which dropping alpha leaves over black.
  bool alpha = false;
  // Frames come as 16-bit RGBA (rgba64le), and a codec that can keep more than 8 bits
  // (ffv1) is given a 16-bit pixel format.
  bool deep = false;
  std::string timecode;  // the first frame's ("01:00:00:00"); empty: none
};
// Whether a pixel format carries more than 8 bits a component ("yuv420p10le", "p010le",
// "rgb48le", "gbrpf32le", ...).
bool isDeepPixelFormat(const std::string& pixelFormat);
// Whether a codec's output keeps more than 8 bits (ProRes).
bool keepsDeep(const Codec& codec);
// An MP4 of H.264 at its default quality.
VideoOutput mp4Output();

// Where the output's audio comes from: every audio track of the input, in its order.
struct AudioSource {
  std::string path;    // empty: no audio
  double start = 0.0;  // cut from the input: start and length (0: to the end)
  double duration = 0.0;
  // One per track: copied as it is, else re-encoded to `encoder`.
  std::vector<bool> copy;
  std::string encoder;
  // A seamless loop: the `duration` seconds from `start` are played from `loopFade` on, and
  // their last `loopFade` seconds fade into their first (then every track is re-encoded).
  double loopFade = 0.0;
  // One part of a render split in parts: every track is cut to the sample and re-encoded
  // without loss to a codec that adds no lead-in samples (ALAC, FLAC), so that the parts
  // join into a whole with one constant rate. (A copy ends with its last whole packet, past
  // the video; AAC and Opus open with priming samples that a join plays.)
  bool exact = false;
};
// The codec `exact` audio takes in `container` ("alac", "flac"); empty: none fits (WebM).
std::string exactAudioEncoder(const Container& container);

// The encoding command for `frameWidth` x `frameHeight` RGBA frames at `rate` into `path`
// (written as `format`, whatever the name). Frames come bottom row first (a GL read-back)
// when `bottomFirst`, else top row first.
std::vector<std::string> encodeArguments(VideoFormat format, const std::string& path,
                                         int frameWidth, int frameHeight, const std::string& rate,
                                         bool bottomFirst, const AudioSource& audio);
// The same into `video`'s container and codec.
std::vector<std::string> encodeArguments(const VideoOutput& video, const std::string& path,
                                         int frameWidth, int frameHeight, const std::string& rate,
                                         bool bottomFirst, const AudioSource& audio);

// The command that copies the video file `from` (written as `format`) into `to`, cut to its
// first `seconds`: after an early stop, the audio then ends with the frames rendered.
std::vector<std::string> cutArguments(const Container& container, const std::string& from,
                                      const std::string& to, double seconds);

// What to decode: the first video stream of `path` (a file, a numbered pattern for the
// image2 demuxer, or a concat list, as `inputOptions` say), from `start` seconds for
// `duration` (0: to the end), at most `frameLimit` frames (0: all), through `filters`
// (ffmpeg's -vf chain; empty: the frames as they are, one for each in the file).
struct DecodeInput {
  std::string path;
  std::vector<std::string> inputOptions;  // before -i: "-f", "image2", "-framerate", ...
  double start = 0.0, duration = 0.0;
  long long frameLimit = 0;
  std::string filters;
  std::string codec;  // ffprobe's name of the stream's codec, for alphaDecoder
  bool deep = false;  // 16-bit RGBA (rgba64le) frames, for `filters` that end in rgba64le
};
// The decoding command: the frames as RGBA, bottom row first, rotated as the file says.
std::vector<std::string> decodeArguments(const DecodeInput& input);
// The decoder that reads the alpha of a stream of `codec` (ffprobe's name): ffmpeg's own
// VP8 and VP9 decoders leave the alpha, which libvpx reads. Empty: ffmpeg's choice.
std::string alphaDecoder(const std::string& codec);

// The decoding command of a live view: `source` (a file, or a camera device when `camera`)
// as `width` x `height` RGBA frames, letterboxed, bottom row first, audio left out. A file
// is read at its own frame rate, once: the caller starts it again to loop. (ffmpeg's own
// loop retries a damaged file forever, printing an error each time, and never ends.)
std::vector<std::string> liveDecodeArguments(const std::string& source, bool camera, int width,
                                             int height);

std::vector<std::string> probeArguments(const std::string& path);

// A command with a pipe to its standard input (`feed`) or from its standard output, its
// standard error kept for messages.
struct Pipe : toolproc::Process {
  bool start(const std::vector<std::string>& args, bool feed, std::string& error);
  // As Process::finish; an ffmpeg that could not write its file whole (a full disk: "Error
  // writing trailer of ...", "Error closing file ...") fails too, although this ffmpeg
  // (5.1) then exits 0.
  bool finish(std::string& messages, std::string& error);
};

// Runs a command to its end, collecting its standard output.
bool runCapture(const std::vector<std::string>& args, std::string& output, std::string& message,
                std::string& error);

}  // namespace ffmpeg
