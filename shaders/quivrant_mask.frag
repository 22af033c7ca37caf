#version 410 core
//#include geom
//#include marks
// Mask pass: which nearby lines can reach a pixel, so the draw pass examines only those.
// One texel per line slot and block of kMaskBlock grid columns, over the grids the sample
// pass just wrote. Bit k + kMostLinesEachSide is set when line slot + k, read in this
// block as the draw pass reads it there, can put any mark or glow into the slot. The bound
// is conservative: the farthest displacement, the widest radius and the steepest slope
// that the samples a pixel of the block blends can give, and a glow followed until it adds
// less than a quarter of an 8-bit level. Lines beyond the style's reach uK stay
// unexamined, as they always were.
// LINE_MARK is defined when the program is built (kDots for dots, which read one sample).
// CUT_GLOW, only in the plug-in build that pellux-bench --breakdown measures, leaves the
// glow out here as in the draw pass.

in vec2 vUV;
// The bits for each quarter of the slot, bottom first: a pixel examines only the lines
// that can reach its own quarter.
layout(location = 0) out uvec4 oMask;

uniform vec2 uSize;         // grid size: (samples along a line, lines)
uniform vec2 uOut;
uniform float uLines;
uniform float uDotSpacing;  // in line spacings
uniform float uThick;
uniform float uThresh;
uniform float uGlow;
uniform int uK;             // lines examined at most on each side of a pixel's own

// A glow adding less than this to a channel is left out: invisible in 8 bits.
const float kQuarterLevel = 0.25 / 255.0;
// Headroom, in line spacings, for the rounding of the same sums done in another order
// (blends, products) in the draw pass.
const float kSlack = 1e-3;
const float kBlendRounding = 1e-6;

// How far from a line's centre, across it, a mark of this radius shows, with its glow
// where that adds at least kQuarterLevel to a channel of at most `brightest`. In picture
// heights, measured square to the line.
float reachSquare(float radius, float brightest, float edge) {
    float reach = radius + edge;
#ifndef CUT_GLOW
    float strongest = brightest * uGlow * kGlowGain;
    if (uGlow > kOff && strongest > kQuarterLevel) {
        reach = max(reach, sqrt(glowFalloffSquared(radius) * log(strongest / kQuarterLevel)));
    }
#endif
    return reach;
}

void main() {
    ivec2 cell = ivec2(gl_FragCoord.xy);  // (block, slot)
    int firstColumn = cell.x * kMaskBlock;
    int lastColumn = int(uSize.x) - 1;
    int lineCount = int(uSize.y);
    float spacing = 1.0 / uLines;
    float dotStep = spacing * uDotSpacing;
    float edge = kEdgeSoftness / uOut.y;
    int reach = min(uK, kMostLinesEachSide);

    uvec4 mask = uvec4(0u);
    for (int k = -reach; k <= reach; ++k) {
        int line = cell.y + k;
        if (line < 0 || line >= lineCount) continue;
        vec4 here = gridDisplacement(ivec2(firstColumn, line));
        float brightest = brightestChannel(here);
        float nearest = here.x;
        float farthest = here.x;
        float brightness = here.y;
        float slope = 0.0;
        if (LINE_MARK != kDots) {
            // A pixel whose first column is one of the block's blends that sample with the
            // next one (the last column with itself); its slope probe blends samples from
            // probeColumns ahead of it on: the block's texels carry those after the first
            // in w, and the first is the own displacement of texel probeColumns (0 or 1;
            // beyond, it is in w too), or left of the first sample, texel 0's.
            int probe = int(slopeProbeColumns(spacing, uSize.x));
            float aheadLow = here.w;
            float aheadHigh = here.w;
            if (firstColumn == 0) {
                aheadLow = min(aheadLow, here.x);
                aheadHigh = max(aheadHigh, here.x);
            }
            for (int j = 0; j <= kMaskBlock; ++j) {
                ivec2 texel = ivec2(min(firstColumn + j, lastColumn), line);
                vec4 s = j == 0 ? here : gridDisplacement(texel);
                brightest = max(brightest, brightestChannel(s));
                nearest = min(nearest, s.x);
                farthest = max(farthest, s.x);
                brightness = max(brightness, s.y);
                aheadLow = min(aheadLow, j == probe ? min(s.x, s.w) : s.w);
                aheadHigh = max(aheadHigh, j == probe ? max(s.x, s.w) : s.w);
            }
            slope = max(aheadHigh - nearest, farthest - aheadLow) / kSlopeProbe;
        }
        // The blend of two samples below the threshold may round up to it.
        if (brightness < uThresh - kBlendRounding) continue;
        float radius = LINE_MARK == kDots
                           ? here.z  // the draw pass takes it from the same texel
                           : markRadius(markStrength(brightness, uThresh), spacing, dotStep,
                                        uThick);
        // The draw pass divides the distance across by sqrt(1 + slope^2): a steep line
        // shows that much further across, in line spacings.
        float across = reachSquare(radius, brightest, edge)
                       * sqrt(1.0 + slope * slope) / spacing + kSlack;
        float rest = float(line) + 0.5;
        float low = rest + nearest - across;
        float high = rest + farthest + across;
        uint bit = 1u << uint(k + kMostLinesEachSide);
        for (int quarter = 0; quarter < kSlotQuarters; ++quarter) {
            float bottom = float(cell.y) + float(quarter) / float(kSlotQuarters);
            if (high > bottom && low < bottom + 1.0 / float(kSlotQuarters)) mask[quarter] |= bit;
        }
    }
    oMask = mask;
}
