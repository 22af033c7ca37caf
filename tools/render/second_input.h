#pragma once
// A mixer's second input (--input2): a picture, or a video that starts again from its
// beginning when it ends, as a host loops a clip under a longer one. It is read as the
// first input is (square pixels, its own colour matrix and range, its fields), then fitted
// to the first input's frames (letterboxed, cropped or stretched as --fit says, and
// scaled), so a mixer gets two inputs of one size. Its frames are read in the render
// stage, one per output frame, at the output's frame rate.

#include <cstdint>
#include <string>
#include <vector>

#include "frame_io.h"

namespace render {

struct SecondInput {
  FrameSource source;  // a picture (kind Picture) or a video (kind Video)
  MediaInfo video;
  std::vector<std::string> decodeArguments;
  long long sinceStart = 0;  // frames the running decoder gave
  long long restarts = 0;    // times the video started again from its beginning

  // Reads the picture, or describes the video; false with a message naming the file.
  bool open(const std::string& path, std::string& error);
  bool moving() const { return source.kind == InputKind::Video; }
  // How it is read: at `rate` frames per second (ffmpeg's form, "30000/1001"), fitted to
  // `width` x `height` (the first input's frames). A picture is decoded again when it
  // needs it. What was done goes into `notes`, for the summary.
  bool plan(const Options& options, const std::string& rate, int width, int height,
            std::vector<std::string>& notes, std::string& error);
  // A video's decoder, as planned.
  bool start(std::string& error);
  // The next frame, bottom row first and premultiplied. A video that ends starts again; one
  // that gives no frame from its start is broken: false with a message.
  bool next(std::vector<std::uint8_t>& pixels, std::string& error);
};

}  // namespace render
