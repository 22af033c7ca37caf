#version 410 core
//#include common
//#include geom
//#include marks
// Draw pass: for each output pixel, the few lines whose displaced course can pass near it
// are read from the sample grids and drawn as anti-aliased lines, dots or dashes, with
// glow, twinkling specks, a background and the mix with the untouched input. Which lines
// those are, the mask pass has written per line slot and block of grid columns.
// The program is built once per line family and mark (LINE_FAMILY, LINE_MARK defined in
// front of this text), so a pixel runs only its own mapping and its own distance, and
// again with INPUT_AT_PIXELS for an input whose used area has the output's size. The
// marks, backgrounds, kSlopeProbe and kOff come from shaders/shader_constants.h.
// CUT_LINES, CUT_SLOPE, CUT_GLOW and CUT_SPECKS leave parts out: only the plug-in build
// that pellux-bench --breakdown measures defines them, to show what each part costs.

in vec2 vUV;
out vec4 fragColor;

uniform sampler2D uIn;
uniform usampler2D uMask;   // the mask pass's bits per (block of columns, line slot)
uniform vec2 uMaxUV;
uniform vec2 uSize;         // grid size: (samples along a line, lines)
uniform vec2 uOut;
uniform float uLines;
uniform float uDotSpacing;  // in line spacings
uniform float uThick;
uniform float uThresh;
uniform int uBg;            // kBackgroundBlack, kBackgroundDim, ... kBackgroundWhite
uniform float uGlow;
uniform float uTwinkle;
uniform float uTime;
uniform float uMix;
uniform int uK;             // lines examined at most on each side of the pixel's own
uniform bool uMasked;       // the mask pass ran this frame: uMask holds its bits

const float kDashDrawn = 0.6;      // the drawn share of a dash period (two dot steps)
const float kBeyondReach = 1e3;    // a distance that no mark and no glow reaches
const float kDimPicture = 0.22;    // brightness of the dimmed-picture background

// Specks: in cells of one dot step by one line spacing, a share of at most kSpeckShare
// (at Twinkle 1) carries a speck that blinks at its own rate and phase.
const float kSpeckShare = 0.012;
const float kSpeckRadius = 0.12;          // in line spacings
const float kSpeckHashOffset = 17.0;      // a second hash of the cell, for presence
const float kBlinkRate = 2.0;             // radians per second, plus up to kBlinkRateSpread
const float kBlinkRateSpread = 5.0;
const float kBlinkPhaseSpread = 40.0;     // radians

// Where a pixel reads the grids along the lines: the same columns for every line it
// examines, so this is worked out once per pixel.
struct Along {
    ivec2 columns;      // the samples before and after the pixel (the same one for dots)
    float blend;        // the weight of the second, as linear filtering takes it
    // Lines and dashes: the slope probe half a line spacing ahead is blended from three
    // consecutive samples, `run` picks which (see readSample) and `aheadBlend` weighs them.
    bool beforeFirst;   // left of the first texel centre, where both reads clamp to texel 0
    bool aheadSecond;   // the probe lies between the second and third of the three
    float aheadBlend;
    float crossing;     // dots: the distance along the line to the dot's centre; dashes:
                        // kBeyondReach in a gap between dashes, else 0
};

// Texel coordinate along the grid's rows of a length along the line, as linear filtering
// takes it: texel n spans [n, n + 1) and blends with its neighbour around its centre.
float gridColumn(float along) { return along / uULen * uSize.x - 0.5; }

Along alongLines(float along, float spacing, float dotStep) {
    Along a;
    float last = uSize.x - 1.0;
    if (LINE_MARK == kDots) {
        // A dot reads its own sample's texel centre: no blending.
        float dotIndex = floor(along / dotStep);
        a.columns = ivec2(clamp(dotIndex, 0.0, last));
        a.blend = 0.0;
        a.crossing = along - (dotIndex + 0.5) * dotStep;
        return a;
    }
    float column = gridColumn(along);
    float first = floor(column);
    a.beforeFirst = first < 0.0;
    // Left of the first texel centre, clamped filtering reads texel 0 alone: no blend. The
    // second read is texel 1 then, which the slope probe takes its run from.
    a.columns = ivec2(clamp(first, 0.0, last), clamp(first + 1.0, 1.0, last));
    a.blend = a.beforeFirst ? 0.0 : column - first;
    float probeColumns = slopeProbeColumns(spacing, uSize.x);
    float aheadColumn = gridColumn(along + kSlopeProbe * spacing);
    float aheadFirst = floor(aheadColumn);
    a.aheadSecond = aheadFirst - first > probeColumns;
    a.aheadBlend = aheadColumn - aheadFirst;
    bool inGap = LINE_MARK == kDashes && fract(along / (2.0 * dotStep)) > kDashDrawn;
    a.crossing = inGap ? kBeyondReach : 0.0;
    return a;
}

// A line sample where the pixel reads it: colour (premultiplied), displacement,
// brightness and, for lines and dashes, the slope.
struct Sample {
    vec4 colour;
    float displacement;
    float brightness;
    float slope;
    float radius;       // dots: the mark's radius, as the sample pass worked it out
};

// The grids are read texel by texel (texelFetch: level 0, no derivatives, which are
// undefined in the non-uniform loop below) and blended here as their linear filtering
// with clamped edges would: two plain reads cost a software rasterizer less than one
// filtered read, and the slope needs the texels' contents apart.
Sample readSample(Along a, float line, float spacing) {
    Sample s;
    ivec2 hereTexel = ivec2(a.columns.x, line);
    vec4 here = gridDisplacement(hereTexel);
    s.colour = gridColour(hereTexel);
    if (LINE_MARK == kDots) {
        s.displacement = here.x;
        s.brightness = here.y;
        s.slope = 0.0;
        s.radius = here.z;
        return s;
    }
    ivec2 nextTexel = ivec2(a.columns.y, line);
    vec4 next = gridDisplacement(nextTexel);
    s.colour = mix(s.colour, gridColour(nextTexel), a.blend);
    s.displacement = mix(here.x, next.x, a.blend);
    s.brightness = mix(here.y, next.y, a.blend);
    s.radius = 0.0;  // from the blended brightness, in main
#ifdef CUT_SLOPE
    s.slope = 0.0;
    return s;
#endif
    // The three samples from `first` + probeColumns on: the first is this texel's own
    // (probeColumns 0) or the next one's, and each texel carries the one after it in w
    // (see aheadColumns; beyond probeColumns 1 all three are in w). Left of the first
    // texel centre the run starts at texel 0's own displacement.
    float probeColumns = slopeProbeColumns(spacing, uSize.x);
    float atProbe = probeColumns == 0.0 ? here.x : (probeColumns == 1.0 ? next.x : here.w);
    float afterProbe = probeColumns < 2.0 ? here.w : next.w;
    vec3 run = a.beforeFirst ? vec3(here.x, atProbe, afterProbe)
                             : vec3(atProbe, afterProbe, next.w);
    float ahead = a.aheadSecond ? mix(run.y, run.z, a.aheadBlend)
                                : mix(run.x, run.y, a.aheadBlend);
    float probe = kSlopeProbe * spacing;
    s.slope = (ahead - s.displacement) * spacing / probe;
    return s;
}

// The lines to examine around the pixel's own, as bits (bit k + kMostLinesEachSide for
// the line k slots away), in the order of k, so that the loop over them runs once per line
// examined: a software rasterizer runs skipped iterations anyway. A pixel of a line slot
// takes the mask pass's bits for its quarter of the slot and its block of columns; a pixel
// beyond the grid's slots (the far corners of some families), or of a frame too small for
// the mask to pay, examines every line of the grid within reach. `across` is the pixel's
// place across the lines, in line spacings.
uint linesToExamine(int column, float across, int reach) {
    float ownLine = floor(across);
    if (uMasked && ownLine >= 0.0 && ownLine < uSize.y) {
        int quarter = min(int((across - ownLine) * float(kSlotQuarters)), kSlotQuarters - 1);
        return texelFetch(uMask, ivec2(column / kMaskBlock, int(ownLine)), 0)[quarter];
    }
    uint examined = 0u;
    for (int k = -reach; k <= reach; ++k) {
        float line = ownLine + float(k);
        if (line >= 0.0 && line < uSize.y) examined |= 1u << uint(k + kMostLinesEachSide);
    }
    return examined;
}

vec4 background(vec4 picture) {
    if (uBg == kBackgroundDim) return vec4(picture.rgb * kDimPicture, picture.a);
    if (uBg == kBackgroundTransparent) return vec4(0.0);
    if (uBg == kBackgroundWhite) return vec4(1.0);
    return vec4(0.0, 0.0, 0.0, 1.0);
}

void main() {
    float height = uOut.y;
    vec2 l = toLine(gl_FragCoord.xy / height);
    float spacing = 1.0 / uLines;
    float pixel = 1.0 / height;
    float dotStep = spacing * uDotSpacing;
    float ownLine = floor(l.y / spacing);
    float edge = pixel * kEdgeSoftness;
    Along along = alongLines(l.x, spacing, dotStep);

    vec4 marks = vec4(0.0);
    vec3 glow = vec3(0.0);
    uint examined = linesToExamine(along.columns.x, l.y / spacing, min(uK, kMostLinesEachSide));
#ifdef CUT_LINES
    examined = 0u;
#endif
    while (examined != 0u) {
        int bit = findLSB(examined);
        examined &= examined - 1u;
        float line = ownLine + float(bit - kMostLinesEachSide);

        Sample s = readSample(along, line, spacing);
        if (s.brightness < uThresh) continue;

        float centre = (line + 0.5 + s.displacement) * spacing;
        float radius = LINE_MARK == kDots
                           ? s.radius
                           : markRadius(markStrength(s.brightness, uThresh), spacing, dotStep,
                                        uThick);
        float distance;
        if (LINE_MARK == kDots) {
            distance = length(vec2(along.crossing, l.y - centre));
        } else {
            // distance to a wavy line: the distance across it corrected by its slope
            distance = max(abs(l.y - centre) / sqrt(1.0 + s.slope * s.slope), along.crossing);
        }

        float coverage = 1.0 - smoothstep(radius - edge, radius + edge, distance);
        marks += s.colour * coverage * (1.0 - marks.a);
#ifndef CUT_GLOW
        if (uGlow > kOff) {
            float g = exp(-distance * distance / glowFalloffSquared(radius));
            glow += s.colour.rgb * g * uGlow * kGlowGain;
        }
#endif
    }

#ifndef CUT_SPECKS
    if (uTwinkle > kOff) {
        vec2 cellSize = vec2(dotStep, spacing);
        vec2 cell = floor(l / cellSize);
        float presence = hash12(cell + kSpeckHashOffset);
        if (presence > 1.0 - kSpeckShare * uTwinkle) {
            vec2 cellCentre = (cell + 0.5) * cellSize;
            float rate = kBlinkRate + kBlinkRateSpread * hash12(cell);
            float blink = 0.5 + 0.5 * sin(uTime * rate + presence * kBlinkPhaseSpread);
            float speckRadius = spacing * kSpeckRadius;
            float coverage =
                (1.0 - smoothstep(speckRadius, speckRadius + pixel, length(l - cellCentre)))
                * blink;
            marks += vec4(coverage) * (1.0 - marks.a);
        }
    }
#endif

#ifdef INPUT_AT_PIXELS
    // The filtered read below would land on the centre of the texel under the pixel: a
    // fetch of that texel gives the same, for a fraction of a software rasterizer's cost.
    vec4 picture = texelFetch(uIn, ivec2(gl_FragCoord.xy), 0);
#else
    vec4 picture = texture(uIn, usedAreaCoord(uIn, vUV, uMaxUV));
#endif
    vec4 o = marks + background(picture) * (1.0 - marks.a);
    o.rgb += glow;
    if (uBg == kBackgroundTransparent) o.a = max(o.a, clamp(luma(glow), 0.0, 1.0));
    o.rgb = min(o.rgb, vec3(o.a));
    fragColor = mix(picture, o, uMix);
}
