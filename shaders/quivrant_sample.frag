#version 410 core
//#include common
//#include geom
// Sample pass: one texel per sample point on one line (column = sample along the line,
// row = line). Writes the filtered picture colour there and the line's displacement and
// brightness, so the draw pass reads them instead of recomputing per pixel.

in vec2 vUV;
layout(location = 0) out vec4 oColor;  // premultiplied colour at the sample
layout(location = 1) out vec4 oDisp;   // (displacement in line spacings, brightness, 0, 1)

uniform sampler2D uIn;
uniform vec2 uMaxUV;
uniform vec2 uSize;
uniform float uLines;
uniform float uTime;
uniform float uAmp;
uniform float uScale;
uniform float uSpeed;
uniform float uPush;
uniform float uGlitch;
uniform float uGamma;
uniform int uDotsMode;
uniform float uDS;

// Input colour at a screen position in picture heights; transparent outside the picture.
// An explicit level: the input may have mipmaps, and the taps sit on grid points far apart
// on the picture, after a return that not every fragment of a quad takes, where
// derivatives (and so an implicit level) are undefined.
vec4 tap(vec2 p) {
    vec2 uv = p / uAspect;
    if (uv.x < 0.0 || uv.y < 0.0 || uv.x > 1.0 || uv.y > 1.0) return vec4(0.0);
    return textureLod(uIn, usedAreaCoord(uIn, uv, uMaxUV), 0.0);
}

void main() {
    vec2 cell = floor(vUV * uSize);
    float s = 1.0 / uLines;
    float u = (uDotsMode == 1) ? (cell.x + 0.5) * uDS : (cell.x + 0.5) / uSize.x * uULen;
    vec2 l = vec2(u, (cell.y + 0.5) * s);
    vec2 p = toScreen(l);

    // small box filter so colours stay stable on any comp size
    float r = s * 0.35;
    vec4 c = (2.0 * tap(p) + tap(p + vec2(r, 0.0)) + tap(p - vec2(r, 0.0))
              + tap(p + vec2(0.0, r)) + tap(p - vec2(0.0, r))) / 6.0;
    vec4 uc = unpremul(c);
    float L = pow(clamp(luma(uc.rgb), 0.0, 1.0), uGamma) * uc.a;

    // flowing waves: smooth noise along each line, slowly evolving
    float t = uTime * uSpeed;
    float n = 0.7 * gnoise(vec2(l.x * 2.2 / uScale + t * 0.6, l.y * 3.0 / uScale - t * 0.25))
            + 0.3 * gnoise(vec2(l.x * 5.1 / uScale - t * 0.9, l.y * 7.0 / uScale + t * 0.4));
    float d = n * uAmp + L * uPush;

    // glitch rows: whole lines jump for a twelfth of a second
    if (uGlitch > 0.001) {
        float tg = floor(uTime * 12.0);
        float h = hash12(vec2(cell.y, tg));
        if (h >= 0.92) d += (hash12(vec2(cell.y * 7.0, tg)) - 0.5) * 6.0 * uGlitch;
    }

    oColor = c;
    oDisp = vec4(d, L, 0.0, 1.0);
}
