
// ---- marks ----
// How big a line's mark is and how far its glow spreads: the draw pass draws them, the mask
// pass bounds where they can show, so both take them from here. Lengths in picture heights.
// LINE_MARK is defined when the program is built.
const int kMostLinesEachSide = 6;  // the draw pass never examines lines further away
const float kEdgeSoftness = 0.75;  // half the anti-aliased edge, in pixels
const float kGlowSpread = 3.0;     // the glow falls off over this many mark radii
const float kGlowGain = 0.35;
const float kLeastGlowSpread = 1e-9;  // keeps a mark of no radius from dividing by zero

// The mask pass writes one texel per line slot and block of grid columns: a dot cell for
// dots, kMaskColumnsPerBlock samples (a line spacing along the line) for lines and dashes.
const int kMaskBlock = (LINE_MARK == kDots) ? 1 : kMaskColumnsPerBlock;
// Each texel holds the bits of each quarter of its slot apart (a channel each).
const int kSlotQuarters = 4;

// The grids the sample pass wrote, read texel by texel: the colour grid holds the marks'
// colour, premultiplied; the displacement grid (displacement, brightness, the colour's
// brightest channel, the displacement aheadColumns ahead), or for dots (displacement,
// brightness, radius, the colour's brightest channel).
uniform sampler2DArray uGrid;

vec4 gridColour(ivec2 texel) { return texelFetch(uGrid, ivec3(texel, kColourLayer), 0); }
vec4 gridDisplacement(ivec2 texel) {
    return texelFetch(uGrid, ivec3(texel, kDisplacementLayer), 0);
}
// The brightest channel of the colour grid's texel, from its displacement texel.
float brightestChannel(vec4 displacement) {
    return LINE_MARK == kDots ? displacement.w : displacement.z;
}

// 0 at the threshold, 1 at full brightness.
float markStrength(float brightness, float threshold) {
    return clamp((brightness - threshold) / (1.0 - threshold), 0.0, 1.0);
}

// A dot's area follows the strength; a line's or dash's width does.
float markRadius(float strength, float spacing, float dotStep, float thickness) {
    if (LINE_MARK == kDots) return 0.5 * min(spacing, dotStep) * thickness * sqrt(strength);
    return 0.5 * spacing * thickness * strength;
}

// The squared distance from the mark at which its glow has fallen to 1/e.
float glowFalloffSquared(float radius) {
    float falloff = kGlowSpread * radius;
    return max(falloff * falloff, kLeastGlowSpread);
}
// ---- end marks ----
