// The decoding ffmpeg's filter chain and frame rate, from ffprobe's facts.
#include "input_filters.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>

#include "tools/common/text.h"

namespace render {

namespace {

// A rate as a fraction of whole numbers.
struct Fraction {
  long long num = 0, den = 1;
};

// Takes "N" or "N/D" with both parts whole and positive, and reduces them by their gcd. For
// example, "60000/2002" gives 30000/1001 and "30" gives 30/1. A zero, a negative number or a
// decimal such as "12.5" fails. Without a slash, `substr(0, npos)` is the whole text.
bool parseFraction(const std::string& text, Fraction& out) {
  const auto slash = text.find('/');
  long long num = 0, den = 1;
  if (!tooltext::parseWhole(text.substr(0, slash), num) ||
      (slash != std::string::npos && !tooltext::parseWhole(text.substr(slash + 1), den)) ||
      num <= 0 || den <= 0) {
    return false;
  }
  // Both parts are positive here, so the gcd is at least 1 and the division is sound.
  const long long common = std::gcd(num, den);
  out = {num / common, den / common};
  return true;
}

// Keeps the exact text for ffmpeg next to its value; 30000/1001 gives "30000/1001" and about
// 29.97003.
Rate rateOf(const Fraction& f) {
  return {std::to_string(f.num) + "/" + std::to_string(f.den), double(f.num) / double(f.den)};
}

// A rate kept as a reduced fraction; `den` starts at 1, so a whole number such as 25 is 25/1.
std::string rateText(double fps) {
  char text[32];
  // "%.6g" keeps six significant digits and drops trailing zeros: 29.97002997 prints as "29.97"
  // and 25.0 prints as "25".
  std::snprintf(text, sizeof text, "%.6g", fps);
  return text;
}

std::string sizeText(int width, int height) {
  return std::to_string(width) + "x" + std::to_string(height);
}

// Only these four ffprobe field orders count as interlaced; "progressive", "unknown" or an empty
// order leaves the video as it is.
bool interlaced(const MediaInfo& video) {
  const std::string& order = video.fieldOrder;
  return order == "tt" || order == "bb" || order == "tb" || order == "bt";
}

// Which field comes first: "tt" and "tb" are coded top field first.
bool topFieldFirst(const MediaInfo& video) { return video.fieldOrder[0] == 't'; }

bool isYuv(const std::string& pixelFormat) {
  // `rfind(family, 0) == 0` is a starts-with test on the known YUV family prefixes; after that,
  // any name with "yuv" elsewhere in it also counts.
  for (const char* family :
       {"yuv", "nv", "p01", "p21", "p41", "y21", "y41", "uyv", "yvy", "v210"}) {
    if (pixelFormat.rfind(family, 0) == 0) return true;
  }
  return pixelFormat.find("yuv") != std::string::npos;
}

// The name ffmpeg's scaler takes for a matrix tag; empty for one it has no name for.
std::string scalerMatrix(const std::string& tag) {
  if (tag == "bt709") return "bt709";
  // The several BT.601-style tags all map to the scaler's one name, "bt601".
  if (tag == "bt470bg" || tag == "smpte170m" || tag == "bt601") return "bt601";
  if (tag == "fcc" || tag == "smpte240m") return tag;
  if (tag == "bt2020nc" || tag == "bt2020c") return "bt2020";
  // An empty or unknown tag gives no name, so inputMatrix falls back to guessing from the
  // picture's height.
  return "";
}

// The stored height before rotation: what players look at for an untagged matrix.
int storedHeight(const MediaInfo& video) {
  // For a quarter turn the reported sizes are swapped, so the stored height is the reported width;
  // rotation 90 with 1080x1920 gives 1080.
  return video.rotation == 90 || video.rotation == 270 ? video.width : video.height;
}

std::string deinterlaceFilter(const MediaInfo& video, Deinterlace mode) {
  // With send_field, bwdif gives one frame per field, which is why planVideoRate doubles the rate
  // for Deinterlace::Fields. The parity comes from ffprobe's field order, and deint=all treats
  // every frame as interlaced.
  return std::string("bwdif=mode=") + (mode == Deinterlace::Fields ? "send_field" : "send_frame") +
         ":parity=" + (topFieldFirst(video) ? "tff" : "bff") + ":deint=all";
}

std::string fieldsNote(const MediaInfo& video, Deinterlace mode) {
  const std::string order = topFieldFirst(video) ? "top field first" : "bottom field first";
  switch (mode) {
    case Deinterlace::Frames:
      return "interlaced (" + order + "): deinterlaced with bwdif, one frame per frame";
    case Deinterlace::Fields:
      return "interlaced (" + order + "): deinterlaced with bwdif, one frame per field";
    case Deinterlace::Off:
      // Off falls out of the switch to the last return, so every mode yields a note.
      break;
  }
  return "interlaced (" + order + "): left as it is (--no-deinterlace)";
}

// Colour conversion into RGBA with the input's own matrix and range; the size when the
// pixels are made square.
std::string scaleFilter(const MediaInfo& video, int width, int height,
                        std::vector<std::string>& notes) {
  // The filter is built as "scale=" followed by "key=value:" pieces. For example, an untagged
  // 1080-line YUV input at its own size with range tv gives
  // "scale=in_color_matrix=bt709:in_range=tv".
  std::string scale = "scale=";
  if (width != video.width || height != video.height) {
    scale += "w=" + std::to_string(width) + ":h=" + std::to_string(height) + ":";
  }
  const std::string matrix = inputMatrix(video);
  if (!matrix.empty()) {
    scale += "in_color_matrix=" + matrix + ":";
    // The matrix counts as tagged only when its tag has a scaler name; otherwise the note says
    // which height rule picked it.
    const bool tagged = !video.colorSpace.empty() && !scalerMatrix(video.colorSpace).empty();
    notes.push_back(
        "colour read as " + matrix +
        (tagged ? " (its tag)"
                : std::string(" (untagged: as players read ") +
                      (matrix == "bt709" ? "720 lines and more)" : "fewer than 720 lines)")));
  }
  // Only the two ranges the scaler knows are passed; anything else is left to the scaler's
  // default.
  if (video.colorRange == "tv" || video.colorRange == "pc") {
    scale += "in_range=" + video.colorRange + ":";
  }
  scale.pop_back();  // the last ':' or, with nothing to set, the '='
  // When nothing was added, only "scale" is left, and no filter is returned.
  return scale == "scale" ? "" : scale;
}

// PQ and HLG into SDR BT.709 RGB before the plug-in, as ffmpeg's own recipe does: zscale
// to linear light (100 nits as 1.0, SDR white), BT.709 primaries, then the tonemap filter
// with the Hable curve, which rolls highlights off instead of clipping them, without
// desaturation. Its peak is the clip's own (MaxCLL, else the mastering display's maximum),
// else 1000 nits (10 x SDR white), the level PQ grades and HLG are mastered to.
std::string toneMapFilter(const MediaInfo& video) {
  const std::string transfer = video.colorTransfer;
  const bool yuv = isYuv(video.pixelFormat);
  std::string matrix = "gbr";
  // An RGB input has no matrix ("gbr"); an untagged YUV input is taken to be bt2020nc, and
  // untagged primaries are taken to be bt2020.
  if (yuv) matrix = video.colorSpace.empty() ? "bt2020nc" : video.colorSpace;
  const std::string primaries = video.colorPrimaries.empty() ? "bt2020" : video.colorPrimaries;
  // YUV is limited range unless tagged "pc"; RGB is always full range.
  const std::string range = yuv && video.colorRange != "pc" ? "tv" : "pc";
  // The transfer is passed on exactly as ffprobe names it. The frame is converted to float planar
  // RGB in linear light before tonemap, and the last zscale returns it to full-range BT.709.
  return "zscale=tin=" + transfer + ":min=" + matrix + ":pin=" + primaries + ":rin=" + range +
         ":t=linear:npl=100,format=gbrpf32le,zscale=p=bt709,tonemap=tonemap=hable:desat=0,"
         "zscale=t=bt709:m=bt709:r=pc";
}

}  // namespace

std::string hdrTransfer(const MediaInfo& video) {
  // An empty result means SDR, and planVideoFilters then takes the scaleFilter path instead of
  // tone-mapping.
  if (video.colorTransfer == "smpte2084") return "PQ";
  if (video.colorTransfer == "arib-std-b67") return "HLG";
  return "";
}

bool parseRate(const std::string& text, Rate& out) {
  static const struct {
    const char* name;
    const char* exact;
  } ntsc[] = {{"23.976", "24000/1001"}, {"23.98", "24000/1001"}, {"29.97", "30000/1001"},
              {"47.952", "48000/1001"}, {"59.94", "60000/1001"}, {"119.88", "120000/1001"}};
  const std::string trimmedText = tooltext::trimmed(text);
  for (const auto& rate : ntsc) {
    // An NTSC shorthand is swapped for its exact 1001 fraction and parsed again through the
    // fraction branch.
    if (trimmedText == rate.name) return parseRate(rate.exact, out);
  }
  Fraction fraction;
  if (parseFraction(trimmedText, fraction)) {
    out = rateOf(fraction);
    return true;
  }
  double value = 0.0;
  // A decimal is tried only when the fraction parse failed: "12.5" gives text "12.5". Any text
  // with a slash that failed as a fraction is refused. `!(value > 0.0)` also rejects NaN, and
  // isfinite rejects infinity.
  if (trimmedText.find('/') != std::string::npos || !tooltext::parseReal(trimmedText, value) ||
      !(value > 0.0) || !std::isfinite(value)) {
    return false;
  }
  out = {rateText(value), value};
  return true;
}

void displaySize(const MediaInfo& video, int& width, int& height) {
  // Rotated a quarter turn, the pixel's shape turns with the picture.
  const bool turned = video.rotation == 90 || video.rotation == 270;
  const double across = turned ? video.sarHeight : video.sarWidth;
  const double down = turned ? video.sarWidth : video.sarHeight;
  // Only the width is scaled by the sample aspect, and the height is kept. For example, 720x576
  // with 16:15 pixels becomes lround(720 * 16 / 15) = 768, so 768x576.
  width = std::max(1, static_cast<int>(std::lround(video.width * across / down)));
  height = video.height;
}

namespace {

// EXIF orientations 1 to 8: the filter that shows the stored picture upright, and its words.
const struct {
  // The table is indexed by orientation - 1; orientation 1 (upright) needs no filter and has no
  // words.
  const char* filter;
  const char* words;
} kOrientations[] = {{"", ""},
                     {"hflip", "mirrored"},
                     {"hflip,vflip", "turned 180 degrees"},
                     {"vflip", "flipped upside down"},
                     {"transpose=cclock_flip", "transposed"},
                     {"transpose=clock", "turned 90 degrees clockwise"},
                     {"transpose=clock_flip", "transposed across its other diagonal"},
                     {"transpose=cclock", "turned 90 degrees counterclockwise"}};

}  // namespace

std::string orientationFilter(int orientation) {
  // An orientation outside 1 to 8 gives no filter, so the picture is used as stored.
  return orientation >= 1 && orientation <= 8 ? kOrientations[orientation - 1].filter : "";
}

std::string orientationNote(int orientation) {
  // Upright and out-of-range orientations give no note.
  if (orientation <= 1 || orientation > 8) return "";
  return std::string("its EXIF orientation is ") + std::to_string(orientation) + ": " +
         kOrientations[orientation - 1].words + " to stand upright";
}

// Orientations 5 to 8 use transpose, so they swap the picture's width and height.
bool orientationTurns(int orientation) { return orientation >= 5 && orientation <= 8; }

std::string stretchNote(int outWidth, int outHeight) {
  return "stretched to the output's aspect, " + sizeText(outWidth, outHeight) +
         " (--stretch; without it, letterboxed)";
}

bool sameAspect(int width, int height, int outWidth, int outHeight) {
  // The aspects count as the same when fitting either side to the output comes within one pixel.
  // For example, 1920x1080 against 1280x721 fits to a height of 720, which is off by 1, so it
  // matches.
  const long fittedHeight = std::lround(double(outWidth) * height / width);
  const long fittedWidth = std::lround(double(outHeight) * width / height);
  return std::abs(fittedHeight - outHeight) <= 1 || std::abs(fittedWidth - outWidth) <= 1;
}

std::string inputMatrix(const MediaInfo& video) {
  if (!isYuv(video.pixelFormat)) return "";
  const std::string tagged = scalerMatrix(video.colorSpace);
  if (!tagged.empty()) return tagged;
  // The tag wins; an untagged YUV input is read as bt709 from 720 stored lines up, and as bt601
  // below that.
  return storedHeight(video) >= 720 ? "bt709" : "bt601";
}

void planVideoRate(const Options& options, const MediaInfo& video, RenderPlan& plan) {
  Fraction rate;
  if (!options.rate.empty()) {
    // An unparsable --rate text such as "12.5" falls back to the fps value in thousandths:
    // 12500/1000, reduced later to 25/2.
    if (!parseFraction(options.rate, rate)) rate = {std::llround(options.fps * 1000.0), 1000};
  } else if (!parseFraction(video.rate, rate)) {
    // With no usable fraction from ffprobe, the rate is its fps rounded to a whole number, and
    // never below 1.
    rate = {std::max(1LL, std::llround(video.fps)), 1};
  }
  const bool fields =
      options.rate.empty() && interlaced(video) && options.deinterlace == Deinterlace::Fields;
  // This matches bwdif's send_field output; for example, 30000/1001 becomes 60000/1001.
  if (fields) rate.num *= 2;
  if (options.rate.empty() && double(rate.num) / rate.den < kMinFps) {
    // `times` is the smallest whole repeat that lifts the rate to at least kMinFps. Subtracting
    // 1e-9 keeps an exact quotient such as 3.0 from rounding up to 4 through floating error.
    const long long times =
        static_cast<long long>(std::ceil(kMinFps * double(rate.den) / double(rate.num) - 1e-9));
    plan.inputNotes.push_back(
        "its rate, " + rateText(double(rate.num) / rate.den) + " fps, is below " +
        rateText(kMinFps) + ": each frame shown " + std::to_string(times) + " times, at " +
        rateText(double(rate.num * times) / rate.den) + " fps, so the effect's clock runs true");
    rate.num *= times;
  } else if (options.rate.empty() && video.variableRate) {
    plan.inputNotes.push_back("its frames come at uneven times: chosen by timestamp at its rate, " +
                              rateText(double(rate.num) / rate.den) + " fps");
  }
  // Doubling or repeating can leave common factors, so the fraction is reduced again; for example,
  // 25/2 doubled is 50/2, which becomes 25/1.
  const long long common = std::gcd(rate.num, rate.den);
  const Rate chosen = rateOf({rate.num / common, rate.den / common});
  plan.rate = chosen.text;
  plan.fps = chosen.value;
  plan.step = 1.0 / chosen.value;
}

DecodePlan planVideoFilters(const Options& options, const MediaInfo& video, const std::string& rate,
                            int outWidth, int outHeight, std::vector<std::string>& notes,
                            bool deep) {
  DecodePlan plan;
  std::vector<std::string> chain;
  // The orientation filter comes first, so every later size refers to the upright picture.
  if (!orientationFilter(video.orientation).empty()) {
    chain.push_back(orientationFilter(video.orientation));
    notes.push_back(orientationNote(video.orientation));
  }
  if (interlaced(video)) {
    if (options.deinterlace != Deinterlace::Off) {
      chain.push_back(deinterlaceFilter(video, options.deinterlace));
    }
    // The note names the rate only when the fields are sent at a chosen rate.
    const bool atRate = options.deinterlace == Deinterlace::Fields && !rate.empty();
    notes.push_back(fieldsNote(video, options.deinterlace) +
                    (atRate ? ", at " + rate + " fps" : ""));
  }
  // An empty rate adds no fps filter, so frames pass at the decoder's own timing.
  if (!rate.empty()) chain.push_back("fps=" + rate);
  int width = 0, height = 0;
  displaySize(video, width, height);
  // The width changes only when the pixels are not square.
  if (width != video.width) {
    notes.push_back("its pixels are " + std::to_string(video.sarWidth) + ":" +
                    std::to_string(video.sarHeight) + ": made square at " +
                    sizeText(width, height));
  }
  if (!hdrTransfer(video).empty()) {
    chain.push_back(toneMapFilter(video));
    // Tone-mapping replaces scaleFilter's colour work, so the square-pixel resize is added here on
    // its own.
    if (width != video.width) chain.push_back("scale=w=" + std::to_string(width) + ":h=" +
                                              std::to_string(height));
    notes.push_back("HDR (" + hdrTransfer(video) + ", " +
                    (video.colorPrimaries.empty() ? "bt2020" : video.colorPrimaries) +
                    ") tone-mapped to SDR bt709 (Hable curve, peak from its metadata, else "
                    "1000 nits)");
  } else {
    const std::string scale = scaleFilter(video, width, height, notes);
    if (!scale.empty()) chain.push_back(scale);
  }
  // A deep frame is 16-bit RGBA, as FrameSource's deep frames are uploaded.
  chain.push_back(deep ? "format=rgba64le" : "format=rgba");
  // The SAR is reset after squaring so that ffmpeg no longer carries the old pixel shape.
  if (width != video.width) chain.push_back("setsar=1");
  // Stretching adds no filter; only the note tells that the aspect changes.
  if (options.fit == Fit::Stretch && !sameAspect(width, height, outWidth, outHeight)) {
    notes.push_back(stretchNote(outWidth, outHeight));
  } else if (!sameAspect(width, height, outWidth, outHeight)) {
    // At the input's own resolution: the plug-in scales it to the output as a host does.
    const bool wider = double(outWidth) * height > double(width) * outHeight;
    const bool letterbox = options.fit == Fit::Letterbox;
    int w = width, h = height;
    // When the output is wider, letterboxing widens w with padding, while filling lowers h with a
    // crop. When the output is taller, letterboxing raises h, while filling lowers w. For example,
    // 1440x1080 into 1920x1080 pads to 1920:1080, or crops to 1440:810.
    if (wider == letterbox) {
      w = std::max(1, static_cast<int>(std::lround(double(height) * outWidth / outHeight)));
    } else {
      h = std::max(1, static_cast<int>(std::lround(double(width) * outHeight / outWidth)));
    }
    const std::string box = std::to_string(w) + ":" + std::to_string(h);
    // The pad centres the picture with (ow-iw)/2 and (oh-ih)/2; the crop uses the crop filter's
    // default, which is centred.
    chain.push_back(letterbox ? "pad=" + box + ":(ow-iw)/2:(oh-ih)/2:color=black" : "crop=" + box);
    notes.push_back(std::string(letterbox ? "letterboxed" : "cropped") +
                    " to the output's aspect, " + sizeText(outWidth, outHeight) +
                    (letterbox ? " (--fill crops, --stretch stretches)" : " (--fill)"));
    // The planned size is the padded or cropped one, still at the input's own resolution.
    width = w;
    height = h;
  }
  for (const std::string& filter : chain) {
    // The filters are joined with commas in chain order.
    plan.filters += (plan.filters.empty() ? "" : ",") + filter;
  }
  plan.width = width;
  plan.height = height;
  return plan;
}

}  // namespace render
