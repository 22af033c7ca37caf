#version 410 core
//#include common
//#include geom
//#include glitch_rows
//#include marks
// Sample pass: one texel per sample point on one line (column = sample along the line,
// row = line). Everything that does not vary across the pixels of a mark is done here,
// once per sample instead of once per pixel and examined line: the filtered picture
// colour, the mark's colour in the chosen colour mode, the line's displacement and
// brightness, and the displacements ahead that the draw pass needs for the line's slope.
// LINE_MARK is defined when the program is built (kDots for dots, which need no slope).
// kDots, kSlopeProbe, kOff and the colour modes come from shaders/shader_constants.h.

in vec2 vUV;
// The two grids, each a layer of one texture: the mark's colour, premultiplied by the
// sample's alpha; and (displacement, brightness, the colour's brightest channel, the
// displacement ahead) for lines and dashes, (displacement, brightness, the dot's radius,
// the colour's brightest channel) for dots. The mask pass bounds glow by that channel.
layout(location = kColourLayer) out vec4 oColor;
layout(location = kDisplacementLayer) out vec4 oDisp;

uniform sampler2D uIn;
uniform vec2 uMaxUV;
uniform vec2 uSize;   // (samples along a line, lines)
uniform float uLines;
uniform float uTime;
uniform float uAmp;
uniform float uScale;
uniform float uSpeed;
uniform float uPush;
uniform float uGlitch;
uniform float uGamma;
uniform float uDS;          // dot cell length along the line, in picture heights
uniform int uColorMode;     // kColorOriginal, kColorVivid, ... kColorRainbow
uniform vec3 uColA;
uniform vec3 uColB;
uniform float uThresh;      // dots: the mark's radius is worked out here
uniform float uThick;

// The colour filter: the centre tap counts twice, four taps this share of a line
// spacing away count once each.
const float kFilterReach = 0.35;
const float kCentreWeight = 2.0;
const float kFilterWeights = 6.0;

// Two octaves of gradient noise along and across the lines, drifting at their own speeds.
const vec2 kWaveFreqCoarse = vec2(2.2, 3.0);   // per picture height, at Wave Size 1
const vec2 kWaveDriftCoarse = vec2(0.6, -0.25);
const vec2 kWaveFreqFine = vec2(5.1, 7.0);
const vec2 kWaveDriftFine = vec2(-0.9, 0.4);
const float kWeightCoarse = 0.7;
const float kWeightFine = 0.3;

// Colour modes.
const float kVividSaturation = 1.7;
const float kVividGain = 1.25;
const float kMonoFloor = 0.35;  // mono brightness at brightness 0; 1 at brightness 1
const float kRainbowHuePerLine = 0.011;
const float kRainbowHuePerLength = 0.08;   // per picture height along the line
const float kRainbowHuePerSecond = 0.05;
const float kRainbowSaturation = 0.85;
const float kRainbowValueFloor = 0.55;  // value at brightness 0; 1 at brightness 1

// Input colour at a screen position in picture heights; transparent outside the picture.
// An explicit level: the input may have mipmaps, and the taps sit on grid points far apart
// on the picture, after a return that not every fragment of a quad takes, where
// derivatives (and so an implicit level) are undefined.
vec4 tap(vec2 p) {
    vec2 uv = p / uAspect;
    if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return vec4(0.0);
    return textureLod(uIn, usedAreaCoord(uIn, uv, uMaxUV), 0.0);
}

float lineSpacing() { return 1.0 / uLines; }

// Line-space position of the sample in grid cell `cell` (column, row).
vec2 samplePosition(vec2 cell) {
    float along = (LINE_MARK == kDots) ? (cell.x + 0.5) * uDS : (cell.x + 0.5) / uSize.x * uULen;
    return vec2(along, (cell.y + 0.5) * lineSpacing());
}

// Premultiplied picture colour around a line-space position, box filtered so that
// colours stay stable on any comp size.
vec4 filteredColour(vec2 l) {
    vec2 p = toScreen(l);
    float r = lineSpacing() * kFilterReach;
    return (kCentreWeight * tap(p) + tap(p + vec2(r, 0.0)) + tap(p - vec2(r, 0.0))
            + tap(p + vec2(0.0, r)) + tap(p - vec2(0.0, r))) / kFilterWeights;
}

float brightnessOf(vec4 colour) {
    vec4 straight = unpremul(colour);
    return pow(clamp(luma(straight.rgb), 0.0, 1.0), uGamma) * straight.a;
}

// How far the line moves across itself at `l`, in line spacings, before any glitch:
// flowing waves of slowly evolving noise, plus the push of the brightness there.
float waveDisplacement(vec2 l, float brightness) {
    float t = uTime * uSpeed;
    float coarse = gnoise(l * kWaveFreqCoarse / uScale + t * kWaveDriftCoarse);
    float fine = gnoise(l * kWaveFreqFine / uScale + t * kWaveDriftFine);
    return (kWeightCoarse * coarse + kWeightFine * fine) * uAmp + brightness * uPush;
}

// Whole rows jump for a tick (see geom).
float glitchJump(float row) {
    if (uGlitch <= kOff) return 0.0;
    if (glitchRowHash(row, uTime) < kGlitchRowShare) return 0.0;
    return glitchRowJump(row, uTime, uGlitch);
}

// The mark's straight colour in the chosen mode.
vec3 markColour(vec3 picture, float brightness, vec2 cell, float along) {
    if (uColorMode == kColorVivid) {
        float grey = luma(picture);
        return clamp((grey + (picture - grey) * kVividSaturation) * kVividGain, 0.0, 1.0);
    } else if (uColorMode == kColorMono) {
        return uColA * (kMonoFloor + (1.0 - kMonoFloor) * brightness);
    } else if (uColorMode == kColorGradient) {
        return mix(uColA, uColB, smoothstep(0.0, 1.0, brightness));
    } else if (uColorMode == kColorRainbow) {
        float hue = fract(cell.y * kRainbowHuePerLine + along * kRainbowHuePerLength
                          - uTime * kRainbowHuePerSecond);
        float value = kRainbowValueFloor + (1.0 - kRainbowValueFloor) * brightness;
        return hsv2rgb(vec3(hue, kRainbowSaturation, value));
    }
    return picture;
}

// Displacement of the sample in column `column` of this row before any glitch jump, the
// column held inside the grid as clamped reads hold it.
float displacementInColumn(float column, float row) {
    vec2 cell = vec2(min(column, uSize.x - 1.0), row);
    vec2 l = samplePosition(cell);
    return waveDisplacement(l, brightnessOf(filteredColour(l)));
}

void main() {
    vec2 cell = floor(vUV * uSize);
    vec2 l = samplePosition(cell);
    vec4 colour = filteredColour(l);
    float brightness = brightnessOf(colour);
    float jump = glitchJump(cell.y);
    float displacement = waveDisplacement(l, brightness) + jump;

    vec4 straight = unpremul(colour);
    oColor = vec4(markColour(straight.rgb, brightness, cell, l.x) * straight.a, straight.a);
    float brightest = max(max(oColor.r, oColor.g), oColor.b);
    if (LINE_MARK == kDots) {
        // A dot reads its own sample alone, so its radius is the sample's: worked out once
        // here instead of per pixel and line in the draw pass.
        float radius = markRadius(markStrength(brightness, uThresh), lineSpacing(), uDS, uThick);
        oDisp = vec4(displacement, brightness, radius, brightest);
    } else {
        // The draw pass measures a line's slope against the displacement half a line
        // spacing ahead, blended from the grid samples around that point. It reads only
        // this texel and the next, so each texel carries the displacement aheadColumns
        // further along (as the grid holds it: clamped at the row's end, glitch jump
        // included); the draw pass takes the rest from the texels' own displacements.
        float columns = aheadColumns(slopeProbeColumns(lineSpacing(), uSize.x));
        float ahead = displacementInColumn(cell.x + columns, cell.y) + jump;
        oDisp = vec4(displacement, brightness, brightest, ahead);
    }
}
