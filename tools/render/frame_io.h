#pragma once
// Where pellux-render's frames come from and where they go: the input (a picture, a
// numbered picture sequence or a video through ffmpeg), the output files, and the frame
// sink (PNG files or ffmpeg).

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "host/host.h"
#include "output_plan.h"
#include "render_core.h"
#include "tools/common/ffmpeg.h"
#include "tools/common/output_file.h"

namespace render {

// A bounded queue between two threads; `close` wakes both sides for good.
template <typename T>
struct Channel {
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<T> items;
  std::size_t capacity = 2;
  bool closed = false;

  // False when the channel was closed (the item is dropped).
  bool push(T item) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return closed || items.size() < capacity; });
    if (closed) return false;
    items.push_back(std::move(item));
    changed.notify_all();
    return true;
  }
  // False once the channel is closed and empty.
  bool pop(T& item) {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return closed || !items.empty(); });
    if (items.empty()) return false;
    item = std::move(items.front());
    items.pop_front();
    changed.notify_all();
    return true;
  }
  bool tryPop(T& item) {
    std::lock_guard<std::mutex> lock(mutex);
    if (items.empty()) return false;
    item = std::move(items.front());
    items.pop_front();
    changed.notify_all();
    return true;
  }
  void close() {
    std::lock_guard<std::mutex> lock(mutex);
    closed = true;
    changed.notify_all();
  }
};

// ---- the input ----
enum class Pull { Frame, End, Fault };

struct FrameSource {
  InputKind kind = InputKind::TestCard;
  std::string path;
  int width = 0, height = 0;  // of every frame
  bool deep = false;          // video and sequence: 16-bit frames (host::pixelBytes)
  // Picture and test card: the one frame, ready for upload.
  host::Image still;
  // Sequence: the numbers first .. first + count - 1, of which `present` exist (all of
  // them unless gaps are allowed), read by ffmpeg.
  NumberedName pattern;
  long long first = 0, count = 0;
  std::vector<long long> present;
  // Video and sequence: ffmpeg decoding.
  ffmpeg::Pipe decoder;
  long long delivered = 0;
  std::string listFile;  // a sequence with gaps: the concat list ffmpeg reads, removed here
  // A sequence with gaps: how many frames each decoded picture is shown, and the one being
  // held. Held here, not by ffmpeg's fps filter, which loses the hold when a picture of
  // another pixel format or size makes ffmpeg rebuild its filters.
  std::vector<long long> holds;
  std::vector<std::uint8_t> held;
  long long heldLeft = 0, decodedPictures = 0;

  FrameSource() = default;
  FrameSource(const FrameSource&) = delete;
  FrameSource& operator=(const FrameSource&) = delete;
  ~FrameSource();

  // Fills `pixels` with the next frame, bottom row first and premultiplied, as a host
  // uploads it (RGBA8, or RGBA16 when deep). A picture gives its one frame again and again.
  Pull next(std::vector<std::uint8_t>& pixels, std::string& error);
};

// What the input named on the command line is: inputKindOfName, where a file that has the
// very name of a sequence's pattern ("take%d.mp4") is that file.
InputKind inputKindOf(const std::string& path);
// Checks the input named on the command line: a folder, a missing file or a sequence that
// matches nothing gives a message. Nothing is decoded yet.
bool checkInputName(const std::string& path, InputKind kind, std::string& error);
// A sequence's first file, how many numbers it spans and which of them exist. The first is
// `startNumber` when that is 0 or more, else the lowest number in the folder (a pattern with
// the number in a folder's name: the first of 0 to 4, as ffmpeg looks). A gap in the
// numbering is refused, naming the first missing file, unless `allowGaps`: then the
// sequence runs to its last file.
bool findSequence(const std::string& path, long long startNumber, bool allowGaps,
                  FrameSource& source, std::string& error);
// The decoding command of a sequence at `rate`, through `filters`: ffmpeg's image2 demuxer,
// or for a sequence with gaps a concat list of the pictures that exist, each then held by
// `next` until the next number that exists.
bool sequenceDecodeInput(FrameSource& source, const std::string& rate, const std::string& filters,
                         ffmpeg::DecodeInput& out, std::string& error);
// Runs ffprobe on a video and names what makes it unusable: no video stream, not a video.
bool probeVideo(const std::string& path, MediaInfo& info, std::string& error);
// The EXIF Orientation of a JPEG or TIFF picture (1 to 8; 1, upright, when it has none).
// ffmpeg 5.1 reads the tag but does not apply it to stills, as it does a video's rotation.
int pictureOrientation(const std::string& path);
// Reads one picture that ffmpeg knows, top row first, through `filters` (empty: as it is)
// that give a picture of width x height.
bool decodeStill(const std::string& path, const MediaInfo& info, const std::string& filters,
                 int width, int height, host::Image& out, std::string& error);

// ---- the output ----
// The files a render writes, each through the tools' one writer (tools/common/output_file.h):
// the output, one file or a numbered sequence, and --save-preset's preset; and the inputs,
// which none of them may replace.
struct OutputFiles {
  OutputTarget target;
  Overwrite overwrite = Overwrite::Refuse;
  outfile::Inputs inputs;
  outfile::OutputFile file;          // a picture or a video
  outfile::OutputSequence sequence;  // a numbered sequence
  outfile::OutputFile preset;        // --save-preset

  // Claims the output's names, of which a sequence owns the numbers in `owned`, and the
  // preset's name if one is given: exit code, or 0.
  int claim(const OutputTarget& target, const outfile::Range& owned,
            const std::string& presetPath, std::string& error);
  void discard();
};

// What -y, -n or neither make of an existing file.
outfile::Policy outputPolicy(Overwrite overwrite);
// The exit code of a claim that failed: 2 when the command line asked for it.
int refusalExitCode(outfile::Refusal refusal);

// Where finished frames go: PNG files or an encoding ffmpeg.
struct FrameSink {
  OutputFiles* file = nullptr;
  int width = 0, height = 0;
  bool readbacks = true;  // frames are GL read-backs, else top-first opaque pictures
  ffmpeg::VideoOutput video;  // no codec for a GIF
  ffmpeg::Pipe encoder;
  long long firstNumber = 0;  // of a sequence's first file: a segment's place in the whole
  // A seamless loop's frames, blended before they are written; null: written as they come.
  LoopCrossfade* loop = nullptr;

  bool open(const std::string& rate, const ffmpeg::AudioSource& audio, std::string& error);
  // After an early stop: the finished file's audio cut to its `seconds` of video.
  bool cutAudio(double seconds, std::string& error);
  bool write(const std::vector<std::uint8_t>& pixels, long long index, std::string& error);
  // For a video: ends the stream and waits for ffmpeg to finish the file.
  bool close(std::string& error);

 private:
  bool writeFrame(const std::vector<std::uint8_t>& pixels, long long index, std::string& error);
};

}  // namespace render
