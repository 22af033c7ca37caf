// A file's sound through ffmpeg, its spectrum through FFTW, and the values sent to a
// plug-in's FFT parameters.
#include "tools/common/audio_spectrum.h"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>

#include "tools/common/text.h"

namespace audiospectrum {

namespace {

using tooltext::quotedName;

// A window further ahead than this is reached by starting ffmpeg there, not by decoding
// and dropping everything before it.
constexpr long long kSkipSamples = 5LL * kSampleRate;

// Parses a rate written as "numerator/denominator", as ffprobe gives it: "30000/1001" gives about
// 29.97. Text that is not two integers, or a denominator of 0 (as in "0/0"), gives 0, which
// StreamFacts reads as an unknown rate.
double rateValue(const std::string& rate) {
  int numerator = 0, denominator = 0;
  if (std::sscanf(rate.c_str(), "%d/%d", &numerator, &denominator) == 2 && denominator > 0) {
    return static_cast<double>(numerator) / denominator;
  }
  return 0.0;
}

// When there is no newline, find returns npos and substr takes the whole text.
std::string firstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

bool probeStreams(const std::string& path, StreamFacts& out, std::string& error) {
  std::string json, said;
  // On failure, the message quotes the first line of `said` when it has any, and otherwise puts
  // the run's own error in parentheses.
  if (!ffmpeg::runCapture(ffmpeg::probeArguments(path), json, said, error)) {
    error = "ffprobe cannot read " + quotedName(path) +
            (said.empty() ? " (" + error + ")" : ": " + firstLine(said));
    return false;
  }
  // Parsing with exceptions turned off gives a discarded value for malformed output, and the check
  // below catches it.
  const nlohmann::json root = nlohmann::json::parse(json, nullptr, false);
  // Reset before the checks, so a failed probe leaves `out` at its defaults.
  out = StreamFacts();
  if (root.is_discarded() || !root.contains("streams") || !root["streams"].is_array()) {
    error = "ffprobe gave no stream list for " + quotedName(path);
    return false;
  }
  for (const nlohmann::json& stream : root["streams"]) {
    const std::string kind = stream.value("codec_type", "");
    if (kind == "audio") out.hasAudio = true;
    // The first video stream that yields a rate above 0 sets frameRate; a later stream is read
    // only while the rate is still 0.
    if (kind == "video" && out.frameRate <= 0.0) {
      out.frameRate = rateValue(stream.value("avg_frame_rate", ""));
    }
  }
  return true;
}

std::vector<std::string> pcmDecodeArguments(const std::string& path, double startSeconds) {
  std::vector<std::string> args = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin"};
  // A start of 0 or less gives no -ss, so decoding begins at the sound's start; "%.6f" writes 2.5
  // as "2.500000".
  if (startSeconds > 0.0) {
    char seconds[40];
    std::snprintf(seconds, sizeof seconds, "%.6f", startSeconds);
    args.insert(args.end(), {"-ss", seconds});
  }
  // "file:" keeps a name that starts with '-' or holds "proto:" a plain file. The down-mix
  // to one channel is scaled so that its weights add up to 1 (ffmpeg's own adds stereo up
  // to 1.41 for float samples): a tone at full scale in every channel stays at full scale.
  args.insert(args.end(), {"-i", "file:" + path, "-map", "0:a:0", "-vn", "-sn", "-dn",
                           "-rematrix_maxval", "1", "-ac", "1", "-ar",
                           std::to_string(kSampleRate), "-f", "f32le", "pipe:1"});
  return args;
}

// ---- the sound ----

bool AudioReader::open(const std::string& path, std::string& error) {
  // Only records the path: decoding starts in window(), through restart, because started_ is false
  // after close().
  close();
  if (path.empty()) {
    error = "no sound file was named";
    return false;
  }
  path_ = path;
  return true;
}

void AudioReader::close() {
  // With its pipe closed, an ffmpeg blocked on writing ends at once.
  decoder_.closePipe();
  // The pipe is closed first so that stop and wait do not hang on a decoder stuck writing.
  decoder_.stop();
  decoder_.wait();
  path_.clear();
  // With started_ false, the next window() restarts ffmpeg.
  started_ = ended_ = false;
  samples_.clear();
  first_ = 0;
  length_ = -1.0;
}

// Seeks by converting the sample index to seconds (88200 samples gives 2.0 s) and treats ffmpeg's
// first sample as sample fromSample. The samples kept before are dropped.
bool AudioReader::restart(long long fromSample, std::string& error) {
  const double from = static_cast<double>(fromSample) / kSampleRate;
  if (!decoder_.start(pcmDecodeArguments(path_, from), false, error)) return false;
  started_ = true;
  ended_ = false;
  samples_.clear();
  first_ = fromSample;
  return true;
}

// Extends samples_ so that it covers the sound up to endSample, exclusive. Nothing is read once
// the end has been met or when the range is already covered.
bool AudioReader::readUpTo(long long endSample, std::string& error) {
  const long long have = first_ + static_cast<long long>(samples_.size());
  if (ended_ || endSample <= have) return true;
  const std::size_t wanted = static_cast<std::size_t>(endSample - have);
  const std::size_t kept = samples_.size();
  // Grows the vector and lets ffmpeg write into its storage, then shrinks it to what arrived. A
  // trailing partial float is cut off by the division.
  samples_.resize(kept + wanted);
  auto* into = reinterpret_cast<std::uint8_t*>(samples_.data() + kept);
  const std::size_t bytes = decoder_.read(into, wanted * sizeof(float));
  samples_.resize(kept + bytes / sizeof(float));
  // A short read means ffmpeg has no more output. For example, 2048 samples wanted and 1000 read
  // marks the end, with length_ = (first_ + size) / kSampleRate.
  if (bytes == wanted * sizeof(float)) return true;
  ended_ = true;  // ffmpeg has nothing more: the sound ends here
  length_ = static_cast<double>(first_ + static_cast<long long>(samples_.size())) / kSampleRate;
  std::string said, failure;
  // A clean exit keeps what was read and succeeds; only a failing ffmpeg is an error.
  if (decoder_.finish(said, failure)) return true;
  error = "ffmpeg cannot decode the sound of " + quotedName(path_) + " (" + failure +
          (said.empty() ? std::string(")") : "): " + firstLine(said));
  return false;
}

// For seconds = 1.0 and 2048 samples: end = 44100 and begin = 42052. Near 0, begin is negative,
// `from` clamps to 0 and the missing head becomes zeros.
bool AudioReader::window(double seconds, std::vector<float>& out, std::string& error) {
  const long long count = static_cast<long long>(out.size());
  const long long end = std::llround(seconds * kSampleRate);
  const long long begin = end - count;
  const long long from = std::max(0LL, begin);
  const long long have = first_ + static_cast<long long>(samples_.size());
  // A window that needs dropped samples, or one more than five seconds beyond what was decoded,
  // restarts ffmpeg with a seek. Once ended_ is set, farAhead is never true, so later windows read
  // nothing and come out as zeros.
  const bool behind = from < first_;
  const bool farAhead = !ended_ && from > have + kSkipSamples;
  // Any failure closes the reader, so isOpen() turns false and SpectrumFeed answers silence from
  // then on.
  if ((!started_ || behind || farAhead) && !restart(from, error)) {
    close();
    return false;
  }
  if (!readUpTo(end, error)) {
    close();
    return false;
  }
  const long long last = first_ + static_cast<long long>(samples_.size());
  // Positions outside [first_, last), before the sound or past its end, give 0.
  for (long long i = 0; i < count; ++i) {
    const long long s = begin + i;
    out[static_cast<std::size_t>(i)] =
        s >= first_ && s < last ? samples_[static_cast<std::size_t>(s - first_)] : 0.0f;
  }
  // Only this window is kept: the next one starts here or later.
  const long long drop = std::min(static_cast<long long>(samples_.size()), from - first_);
  // For example, with first_ = 0 and from = 42052, 42052 samples go and first_ becomes 42052.
  if (drop > 0) {
    samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(drop));
    first_ += drop;
  }
  return true;
}

// ---- the spectrum ----

void mapToElements(const std::vector<float>& magnitudes, std::size_t elements,
                   std::vector<float>& out) {
  // `out` always ends up with `elements` values, all 0 when there are fewer than two magnitudes.
  out.assign(elements, 0.0f);
  if (magnitudes.size() < 2 || elements == 0) return;
  const std::size_t bins = magnitudes.size() - 1;  // the Nyquist bin left out
  // With 1024 bins and 100 elements, bins 0 to 10 go to element 0 (10 * 100 / 1024 rounds down to
  // 0) and bin 11 goes to element 1.
  for (std::size_t k = 0; k < bins; ++k) {
    float& value = out[k * elements / bins];
    // Each element keeps its loudest bin, clamped so that no value exceeds 1.
    value = std::max(value, std::min(magnitudes[k], 1.0f));
  }
}

int windowSizeFor(std::uint32_t elements) {
  // 100 elements want 200 samples, which stays at 2048; 1500 want 3000, giving 4096. The cap of
  // kMaxElements limits the result to 131072.
  const std::uint32_t wanted = 2 * std::min(elements, kMaxElements);
  int size = kMinWindow;
  while (static_cast<std::uint32_t>(size) < wanted) size *= 2;
  return size;
}

SpectrumAnalyzer::SpectrumAnalyzer(int windowSize)
    : size_(windowSize),
      weights_(static_cast<std::size_t>(windowSize)),
      in_(fftwf_alloc_real(static_cast<std::size_t>(windowSize))),
      out_(fftwf_alloc_complex(static_cast<std::size_t>(windowSize / 2 + 1))),
      magnitudes_(static_cast<std::size_t>(windowSize / 2 + 1)) {
  // The periodic Hann window: its weights add up to exactly half the window size.
  const double pi = std::acos(-1.0);
  // For 2048 samples the weights add up to 1024, so scale_ is 1/512. A full-scale sine on a bin
  // has magnitude 512, which scales to 1.
  double sum = 0.0;
  for (int i = 0; i < size_; ++i) {
    weights_[static_cast<std::size_t>(i)] =
        static_cast<float>(0.5 - 0.5 * std::cos(2.0 * pi * i / size_));
    sum += weights_[static_cast<std::size_t>(i)];
  }
  scale_ = static_cast<float>(2.0 / sum);
  // The plan is bound to in_ and out_: analyze fills in_ and executes it. FFTW_ESTIMATE plans
  // without trial runs on the buffers.
  plan_ = fftwf_plan_dft_r2c_1d(size_, in_, static_cast<fftwf_complex*>(out_), FFTW_ESTIMATE);
}

// The plan is destroyed before the buffers it refers to are freed.
SpectrumAnalyzer::~SpectrumAnalyzer() {
  fftwf_destroy_plan(static_cast<fftwf_plan>(plan_));
  fftwf_free(out_);
  fftwf_free(in_);
}

const std::vector<float>& SpectrumAnalyzer::analyze(const std::vector<float>& samples) {
  for (std::size_t i = 0; i < weights_.size(); ++i) {
    // Fewer samples than the window are padded with zeros; extra samples are ignored.
    in_[i] = i < samples.size() ? samples[i] * weights_[i] : 0.0f;
  }
  fftwf_execute(static_cast<fftwf_plan>(plan_));
  const auto* bins = static_cast<const fftwf_complex*>(out_);
  for (std::size_t k = 0; k < magnitudes_.size(); ++k) {
    magnitudes_[k] = std::hypot(bins[k][0], bins[k][1]) * scale_;
  }
  // Returns the member buffer, which the next call overwrites; spectrumAt keeps a pointer to it as
  // its cache.
  return magnitudes_;
}

// ---- the plug-in's side ----

std::vector<FftParameter> fftParameters(const std::vector<host::ParamInfo>& params) {
  std::vector<FftParameter> found;
  for (const host::ParamInfo& p : params) {
    // Only buffer parameters of FFT usage with at least one element are kept, in the table's
    // order.
    if (p.type != host::paramtype::kBuffer || p.usage != host::kUsageFft) continue;
    if (p.elementCount == 0) continue;
    found.push_back({p.index, p.name, p.elementCount});
  }
  return found;
}

bool SpectrumFeed::setUp(const std::vector<host::ParamInfo>& params) {
  // Forgets the sound, cached spectrum, problems and the messages already said.
  reader_.close();
  parameters_ = fftParameters(params);
  problems_.clear();
  said_.clear();
  analysedAt_ = -1.0;
  analysed_ = nullptr;
  std::uint32_t most = 0;
  for (const FftParameter& p : parameters_) {
    most = std::max(most, p.elements);
    if (p.elements > kMaxElements) {
      note("the FFT parameter " + quotedName(p.name) + " has " + std::to_string(p.elements) +
           " elements; only the first " + std::to_string(kMaxElements) + " are filled");
    }
  }
  if (parameters_.empty()) {
    analyzer_.reset();
    return false;
  }
  // One analyzer, sized for the largest parameter, serves them all; a smaller parameter maps the
  // same bins onto fewer elements.
  analyzer_ = std::make_unique<SpectrumAnalyzer>(windowSizeFor(most));
  window_.assign(static_cast<std::size_t>(analyzer_->windowSize()), 0.0f);
  // Zeros as long as a spectrum, so mapToElements fills from silence as from any spectrum.
  silence_.assign(window_.size() / 2 + 1, 0.0f);
  return true;
}

std::string SpectrumFeed::parametersText() const {
  std::string names;
  for (std::size_t k = 0; k < parameters_.size(); ++k) {
    // Three names give "A", "B" and "C": " and " goes before the last one, ", " before the others.
    if (k > 0) names += k + 1 == parameters_.size() ? " and " : ", ";
    names += quotedName(parameters_[k].name);
  }
  return (parameters_.size() == 1 ? "the FFT parameter " : "the FFT parameters ") + names;
}

std::string SpectrumFeed::hearsText() const {
  return parametersText() + (parameters_.size() == 1 ? " hears" : " hear");
}

bool SpectrumFeed::listen(const std::string& path, std::string& error) {
  // Clears the cache, so a new sound is analysed even at the time last asked for.
  analysedAt_ = -1.0;
  return reader_.open(path, error);
}

void SpectrumFeed::introduce(host::Instance& instance) const {
  if (wanted() && instance.handle) instance.setSampleRate(kSampleRate);
}

const std::vector<float>& SpectrumFeed::spectrumAt(double seconds) {
  // The instances of one frame (a contact sheet's) share its spectrum.
  if (analysed_ && seconds == analysedAt_) return *analysed_;
  // The time is cached before reading, so a failure or a closed reader gives silence that is
  // reused for the same time.
  analysedAt_ = seconds;
  analysed_ = &silence_;
  if (!reader_.isOpen()) return silence_;
  double at = startSeconds + seconds;
  const double length = reader_.length();
  // Looping needs the length, which is known only once the end has been read; before that, times
  // past the end give zeros. With length 10 s, 23.5 becomes 3.5.
  if (loop && length > 0.0 && at >= length) at = std::fmod(at, length);
  std::string error;
  // window() closes the reader on failure, so later calls return at the isOpen check, and note()
  // reports the message once.
  if (!reader_.window(at, window_, error)) {
    note(error + "; " + hearsText() + " silence from here on");
    return silence_;
  }
  analysed_ = &analyzer_->analyze(window_);
  return *analysed_;
}

void SpectrumFeed::fill(double seconds, host::Frame& frame) {
  // Resized even when nothing is wanted, so frame.elements matches the parameter count, which is 0
  // then.
  frame.elements.resize(parameters_.size());
  if (!wanted()) return;
  const std::vector<float>& spectrum = spectrumAt(seconds);
  for (std::size_t k = 0; k < parameters_.size(); ++k) {
    frame.elements[k].index = parameters_[k].index;
    mapToElements(spectrum, std::min(parameters_[k].elements, kMaxElements),
                  frame.elements[k].values);
  }
}

void SpectrumFeed::noteRefusals(const host::FrameOutcome& outcome) {
  for (const auto& refused : outcome.refusedElements) {
    // refused.first is read as a position in parameters_, the order fill used; positions beyond it
    // are skipped.
    if (refused.first >= parameters_.size()) continue;
    note("the plug-in refused spectrum values for the FFT parameter " +
         quotedName(parameters_[refused.first].name) + " (element " +
         std::to_string(refused.second) + ")");
  }
}

void SpectrumFeed::note(const std::string& problem) {
  // said_ holds every message since setUp and problems_ only those not yet taken, so a repeated
  // problem is reported once.
  if (std::find(said_.begin(), said_.end(), problem) != said_.end()) return;
  said_.push_back(problem);
  problems_.push_back(problem);
}

std::vector<std::string> SpectrumFeed::takeProblems() {
  std::vector<std::string> taken;
  // The swap leaves problems_ empty for the next round.
  taken.swap(problems_);
  return taken;
}

}  // namespace audiospectrum
