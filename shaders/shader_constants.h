#pragma once
// The constants the GLSL passes get from outside, written once: the kinds that C++ picks
// and the passes branch on (line family, mark, Background and Color Mode option values),
// and the values both passes must agree on. C++ reads them below; every assembled shader
// stage gets them as #defines of the same names (shader_assembly.cpp).
//
// X(name, value): the value is written as GLSL and C++ both read it.

#define PELLUX_SHADER_INT_CONSTANTS(X)                                                       \
  /* line families: how line space lies on the picture (LINE_FAMILY, uGeo) */                \
  X(kHorizontal, 0) X(kVertical, 1) X(kDiagonal, 2) X(kCircles, 3)                           \
  /* the marks drawn along the lines (LINE_MARK) */                                          \
  X(kLines, 0) X(kDots, 1) X(kDashes, 2)                                                     \
  /* Background option values (uBg) */                                                      \
  X(kBackgroundBlack, 0) X(kBackgroundDim, 1) X(kBackgroundTransparent, 2)                   \
  X(kBackgroundWhite, 3)                                                                     \
  /* Color Mode option values (uColorMode) */                                                \
  X(kColorOriginal, 0) X(kColorVivid, 1) X(kColorMono, 2) X(kColorGradient, 3)               \
  X(kColorRainbow, 4)                                                                       \
  /* Lines and dashes: grid columns per mask texel (three samples per line spacing) */      \
  X(kMaskColumnsPerBlock, 3)                                                                 \
  /* The sample pass's two grids: layers of one texture, written as fragment outputs of */   \
  /* the same numbers */                                                                     \
  X(kColourLayer, 0) X(kDisplacementLayer, 1) X(kGridLayers, 2)

#define PELLUX_SHADER_FLOAT_CONSTANTS(X)                                                     \
  /* The draw pass measures a line's slope this many line spacings ahead; the sample pass */ \
  /* stores the displacements there. */                                                     \
  X(kSlopeProbe, 0.5)                                                                        \
  /* A glitch, glow or twinkle at or below this is off. */                                   \
  X(kOff, 0.001)

namespace quivrant {

#define PELLUX_INT_CONSTANT(name, value) constexpr int name = value;
PELLUX_SHADER_INT_CONSTANTS(PELLUX_INT_CONSTANT)
#undef PELLUX_INT_CONSTANT

#define PELLUX_FLOAT_CONSTANT(name, value) constexpr float name = static_cast<float>(value);
PELLUX_SHADER_FLOAT_CONSTANTS(PELLUX_FLOAT_CONSTANT)
#undef PELLUX_FLOAT_CONSTANT

}  // namespace quivrant
