#pragma once
// The sound a host gives a plug-in's FFT parameters (buffer parameters of usage FFT): a
// file's first audio stream (a video's sound track or an audio file), decoded by ffmpeg
// into mono float samples at kSampleRate, and for a time t the magnitude spectrum of the
// window of samples that ends at t, one value per element of the parameter, sent through
// code 37.
//
// The scale, the same for every parameter:
//   - window: kMinWindow samples (46 ms), more for a parameter of more than kMinWindow / 2
//     elements (a power of two, at least two samples per element), Hann-weighted;
//   - level: the magnitude of each frequency bin divided by half the window's weight, so a
//     sine of full scale (amplitude 1) gives 1 in its bin (0.85 when it falls between two
//     bins); clamped to 0..1. The level is linear, not in decibels: half the amplitude gives
//     half the value;
//   - elements: linear in frequency. Element e of N covers the frequencies from
//     e * nyquist / N up to (e + 1) * nyquist / N (nyquist = kSampleRate / 2 = 22050 Hz) and
//     holds the loudest bin among them, so a tone shows at its full level in whichever
//     element holds it. Element 0 holds the constant part (0 Hz) as well.
// Where the sound has no samples (before it starts, after it ends, or a file without sound)
// the window holds zeros: silence gives 0 in every element.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/session.h"
#include "tools/common/ffmpeg.h"

namespace audiospectrum {

constexpr int kSampleRate = 44100;
constexpr int kMinWindow = 2048;
// More elements than this are not filled: a plug-in that reports a huge count would
// otherwise make the host allocate and send billions of values per frame.
constexpr std::uint32_t kMaxElements = 1u << 16;

// What ffprobe says of a file that the spectrum needs.
struct StreamFacts {
  bool hasAudio = false;
  double frameRate = 0.0;  // the first video stream's average rate; 0: no video or unknown
};
bool probeStreams(const std::string& path, StreamFacts& out, std::string& error);

// The ffmpeg command that writes the first audio stream of `path` from `startSeconds` as
// mono 32-bit float samples at kSampleRate to its standard output.
std::vector<std::string> pcmDecodeArguments(const std::string& path, double startSeconds);

// A file's sound as a stream of samples read on demand, for times that mostly move forward:
// ffmpeg starts again (seeking) only when a window begins before the samples kept or far
// after them. Only the last window's samples are kept.
class AudioReader {
 public:
  // Starts decoding the first audio stream of `path`. False, with a reason, when ffmpeg
  // cannot be started.
  bool open(const std::string& path, std::string& error);
  void close();
  bool isOpen() const { return !path_.empty(); }
  // Fills `out` with the out.size() samples that end at `seconds`; zeros where the sound has
  // none. False, with a reason, when ffmpeg failed; the reader is closed then.
  bool window(double seconds, std::vector<float>& out, std::string& error);
  // The sound's length in seconds once its end has been read; negative before.
  double length() const { return length_; }

 private:
  bool restart(long long fromSample, std::string& error);
  bool readUpTo(long long endSample, std::string& error);

  std::string path_;
  ffmpeg::Pipe decoder_;
  bool started_ = false;
  bool ended_ = false;
  std::vector<float> samples_;  // samples first_ to first_ + size - 1 of the sound
  long long first_ = 0;
  double length_ = -1.0;
};

// The element values of a magnitude spectrum (bins 0 to windowSize / 2, on the level scale
// above): bin k (at k * nyquist / bins Hz, bins = windowSize / 2) goes to element
// k * N / bins, rounded down, which keeps the loudest bin it gets. The bin at the Nyquist
// frequency is left out. With N <= bins every element gets at least one bin.
void mapToElements(const std::vector<float>& magnitudes, std::size_t elements,
                   std::vector<float>& out);

// The window size for parameters of up to `elements` elements.
int windowSizeFor(std::uint32_t elements);

// A Hann-weighted real FFT of one window size (FFTW), giving magnitudes on the level scale.
class SpectrumAnalyzer {
 public:
  explicit SpectrumAnalyzer(int windowSize);
  ~SpectrumAnalyzer();
  SpectrumAnalyzer(const SpectrumAnalyzer&) = delete;
  SpectrumAnalyzer& operator=(const SpectrumAnalyzer&) = delete;

  int windowSize() const { return size_; }
  // windowSize / 2 + 1 magnitudes of `samples` (windowSize of them).
  const std::vector<float>& analyze(const std::vector<float>& samples);

 private:
  int size_;
  std::vector<float> weights_;
  float scale_;  // 2 / sum of the weights
  float* in_;
  void* out_;    // fftwf_complex[size_ / 2 + 1]
  void* plan_;   // fftwf_plan
  std::vector<float> magnitudes_;
};

// A buffer parameter of usage FFT (code 32) and its element count (code 31).
struct FftParameter {
  std::uint32_t index = 0;
  std::string name;
  std::uint32_t elements = 0;
};
std::vector<FftParameter> fftParameters(const std::vector<host::ParamInfo>& params);

// What a host does each frame for a plug-in's FFT parameters. Problems (ffmpeg failing on
// the sound, the plug-in refusing a value) are kept, each once, for the tool to say; the
// parameters hear silence from then on.
class SpectrumFeed {
 public:
  SpectrumFeed() = default;
  SpectrumFeed(const SpectrumFeed&) = delete;
  SpectrumFeed& operator=(const SpectrumFeed&) = delete;

  // Finds the plug-in's FFT parameters and forgets any sound; false when it has none.
  bool setUp(const std::vector<host::ParamInfo>& params);
  const std::vector<FftParameter>& parameters() const { return parameters_; }
  bool wanted() const { return !parameters_.empty(); }
  // "the FFT parameter "Spectrum"", "the FFT parameters "A" and "B"", for messages.
  std::string parametersText() const;
  // The same with "hears" or "hear" after it.
  std::string hearsText() const;

  // The sound to analyse, from the start of `path` (the parameters hear silence without).
  bool listen(const std::string& path, std::string& error);
  void stopListening() { reader_.close(); }
  bool listening() const { return reader_.isOpen(); }
  double startSeconds = 0.0;  // the sound's time when feed() is given 0
  bool loop = false;          // times past the sound's end start it again

  // Tells a new instance the sample rate of what it will hear (code 40; optional to a
  // plug-in, so its answer is not checked).
  void introduce(host::Instance& instance) const;
  // Puts into `frame` the spectrum of the window that ends at `seconds` for every FFT
  // parameter, one value per element (host::driveFrame sends them).
  void fill(double seconds, host::Frame& frame);
  // Keeps a problem for each FFT parameter whose values the plug-in refused in a frame
  // `fill` made.
  void noteRefusals(const host::FrameOutcome& outcome);
  // The problems met since the last call.
  std::vector<std::string> takeProblems();

 private:
  void note(const std::string& problem);
  const std::vector<float>& spectrumAt(double seconds);

  std::vector<FftParameter> parameters_;
  AudioReader reader_;
  std::unique_ptr<SpectrumAnalyzer> analyzer_;
  std::vector<float> window_;
  std::vector<float> silence_;
  double analysedAt_ = -1.0;  // the time of the spectrum last analysed
  const std::vector<float>* analysed_ = nullptr;
  std::vector<std::string> problems_, said_;
};

}  // namespace audiospectrum
