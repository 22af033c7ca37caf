// The plug-in record, registered when the library is loaded.
#include "effect/quivrant.h"

namespace {

const CFFGLPluginInfo gPluginInfo(
    CreateQuivrant, "PLQV", "Pellux Quivrant", 2, 1, 1, 0, FF_EFFECT,
    "Picture redrawn with dots and lines on flowing waves: 10 styles, original or neon colours.",
    "Orvana - Pellux");

}  // namespace
