#pragma once
// The pictures the tools feed a plug-in when no input is given: pellux-render's and
// pellux-preview's test card, and pellux-bench's scene (its figures are measured on it, so
// it stays as it is). Both top row first, straight alpha, opaque.

#include "host/host.h"

namespace testpictures {

// Colour bars, a grey ramp, soft colour discs, a bright sun with rings and a hue wheel.
host::Image makeTestCard(int width, int height);

// Gradients and shapes laid out in picture heights, so that every size shows the same
// scene: dark and bright parts, edges, fine stripes.
host::Image makeBenchScene(int width, int height);

// Nearest-neighbour scaling: enough to feed a loaded picture to any output size.
host::Image scaledTo(const host::Image& image, int width, int height);

}  // namespace testpictures
