
#ifdef LINE_FAMILY
// A program built for one family: the mappings below keep only its branch.
const int uGeo = LINE_FAMILY;
#else
uniform int uGeo;      // kHorizontal, kVertical, kDiagonal or kCircles (shader_constants.h)
#endif
uniform vec2 uAspect;  // (w/h, 1)
uniform float uULen;   // length of the u axis in line-space units
uniform float uVLen;   // length of the v axis
// p: screen position in units of the picture height (x in [0,aspect], y in [0,1])

vec2 toLine(vec2 p) {
    vec2 C = vec2(uAspect.x * 0.5, 0.5);
    if (uGeo == kVertical) {
        return p.yx;
    } else if (uGeo == kDiagonal) {
        const float k = 0.70710678;
        vec2 c = p - C;
        return vec2(k * (c.x + c.y), k * (c.y - c.x)) + vec2(uULen, uVLen) * 0.5;
    } else if (uGeo == kCircles) {
        vec2 c = p - C;
        // atan(0, 0) is undefined in GLSL; the centre itself takes angle 0.
        float a = (c.x == 0.0 && c.y == 0.0) ? 0.0 : atan(c.y, c.x);
        return vec2((a / 6.2831853 + 0.5) * uULen, length(c));
    }
    return p;
}

vec2 toScreen(vec2 l) {
    vec2 C = vec2(uAspect.x * 0.5, 0.5);
    if (uGeo == kVertical) {
        return l.yx;
    } else if (uGeo == kDiagonal) {
        const float k = 0.70710678;
        vec2 d = l - vec2(uULen, uVLen) * 0.5;
        return vec2(k * (d.x - d.y), k * (d.x + d.y)) + C;
    } else if (uGeo == kCircles) {
        float a = (l.x / uULen - 0.5) * 6.2831853;
        return C + l.y * vec2(cos(a), sin(a));
    }
    return l;
}

// Whole grid columns from a sample to the point kSlopeProbe line spacings further along
// the line, where the draw pass probes the line's slope; `samples` samples span the line.
// The sample pass stores the displacements there and the draw pass reads them, so both
// take the count from here.
float slopeProbeColumns(float spacing, float samples) {
    return floor(kSlopeProbe * spacing * samples / uULen);
}

// The probe blends three consecutive samples from probeColumns ahead on. A line has about
// three samples per line spacing, so probeColumns is 0 or 1, and the first of the three
// is the texel's own sample or the next one's: each texel carries only the displacement
// one column further, probeColumns + 1 ahead. probeColumns is more only where the grid's
// four samples at the least span less than a line spacing; every sample from
// probeColumns + 1 on is then the row's last (reads clamp there), and a texel carries the
// displacement probeColumns ahead instead.
float aheadColumns(float probeColumns) {
    return probeColumns < 2.0 ? probeColumns + 1.0 : probeColumns;
}
