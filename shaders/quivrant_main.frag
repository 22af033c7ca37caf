#version 410 core
//#include common
//#include geom
// Draw pass: for each output pixel, the few lines whose displaced course can pass near it
// are read from the sample grids and drawn as anti-aliased lines, dots or dashes, with
// glow, twinkling specks, a background and the mix with the untouched input.

in vec2 vUV;
out vec4 fragColor;

uniform sampler2D uIn;
uniform sampler2D uColor;  // colour grid
uniform sampler2D uDisp;   // displacement grid: (displacement, brightness)
uniform vec2 uMaxUV;
uniform vec2 uSize;
uniform vec2 uOut;
uniform float uLines;
uniform int uDots;          // 0 lines, 1 dots, 2 dashes
uniform float uDotSpacing;
uniform float uThick;
uniform float uThresh;
uniform int uColorMode;     // 0 original, 1 vivid, 2 mono, 3 gradient, 4 rainbow
uniform vec3 uColA;
uniform vec3 uColB;
uniform int uBg;            // 0 black, 1 dimmed picture, 2 transparent, 3 white
uniform float uGlow;
uniform float uTwinkle;
uniform float uTime;
uniform float uMix;
uniform int uK;
uniform float uSplit;

// Colour of a mark (straight, not premultiplied).
vec3 shade(vec4 c, float L, float li, float u) {
    vec3 rgb = unpremul(c).rgb;
    if (uColorMode == 1) {
        float m = luma(rgb);
        rgb = clamp((m + (rgb - m) * 1.7) * 1.25, 0.0, 1.0);
    } else if (uColorMode == 2) {
        rgb = uColA * (0.35 + 0.65 * L);
    } else if (uColorMode == 3) {
        rgb = mix(uColA, uColB, smoothstep(0.0, 1.0, L));
    } else if (uColorMode == 4) {
        rgb = hsv2rgb(vec3(fract(li * 0.011 + u * 0.08 - uTime * 0.05), 0.85, 0.55 + 0.45 * L));
    }
    return rgb;
}

void main() {
    float H = uOut.y;
    vec2 l = toLine(gl_FragCoord.xy / H);
    float u = l.x;
    float v = l.y;
    float s = 1.0 / uLines;
    float px = 1.0 / H;
    float ds = s * uDotSpacing;
    float i0 = floor(v / s);

    vec4 acc = vec4(0.0);
    vec3 glowC = vec3(0.0);
    // The loop runs over the reach itself: a software rasterizer executes skipped
    // iterations anyway, so bounding them by a constant would cost all 13 every pixel.
    int reach = min(uK, 6);
    for (int k = -reach; k <= reach; ++k) {
        float li = i0 + float(k);
        if (li < 0.0 || li >= uSize.y) continue;

        float uu = u;
        vec2 tc = vec2(uu / uULen, (li + 0.5) / uSize.y);
        if (uDots == 1) {
            float n = floor(u / ds);
            uu = (n + 0.5) * ds;
            tc.x = (n + 0.5) / uSize.x;
        }
        // The grids have one level and linear filtering both ways, so level 0 is what
        // texture() would read; an explicit level also needs no derivatives, which are
        // undefined in this non-uniform loop.
        vec4 c = textureLod(uColor, tc, 0.0);
        vec2 disp = textureLod(uDisp, tc, 0.0).rg;
        float dx = disp.x;
        float L = disp.y;
        if (L < uThresh) continue;

        float vc = (li + 0.5 + dx) * s;
        float q = clamp((L - uThresh) / (1.0 - uThresh), 0.0, 1.0);
        float r;
        float d;
        if (uDots == 1) {
            r = 0.5 * min(s, ds) * uThick * sqrt(q);
            d = length(vec2(u - uu, v - vc));
        } else {
            r = 0.5 * s * uThick * q;
            // distance to a wavy line: vertical distance corrected by the local slope
            float e = s * 0.5;
            float dx2 = textureLod(uDisp, vec2((uu + e) / uULen, tc.y), 0.0).r;
            float slope = (dx2 - dx) * s / e;
            d = abs(v - vc) / sqrt(1.0 + slope * slope);
            if (uDots == 2 && fract(u / (2.0 * ds)) > 0.6) d = 1e3;
        }

        float aa = px * 0.75;
        float cov = 1.0 - smoothstep(r - aa, r + aa, d);
        vec3 rgb = shade(c, L, li, uu);
        float alpha = unpremul(c).a;
        float a = cov * alpha;
        acc += vec4(rgb * a, a) * (1.0 - acc.a);
        if (uGlow > 0.001) {
            float g = exp(-d * d / max(9.0 * r * r, 1e-9));
            glowC += rgb * g * uGlow * 0.35 * alpha;
        }
    }

    // twinkling specks in the dark parts
    if (uTwinkle > 0.001) {
        vec2 cellSize = vec2(ds, s);
        vec2 g = floor(l / cellSize);
        float hb = hash12(g + 17.0);
        if (hb > 1.0 - 0.012 * uTwinkle) {
            vec2 cc = (g + 0.5) * cellSize;
            float b = 0.5 + 0.5 * sin(uTime * (2.0 + 5.0 * hash12(g)) + hb * 40.0);
            float cov = (1.0 - smoothstep(s * 0.12, s * 0.12 + px, length(l - cc))) * b;
            acc += vec4(cov) * (1.0 - acc.a);
        }
    }

    vec4 orig = texture(uIn, usedAreaCoord(uIn, vUV, uMaxUV));
    vec4 bg;
    if (uBg == 0) {
        bg = vec4(0.0, 0.0, 0.0, 1.0);
    } else if (uBg == 1) {
        bg = vec4(orig.rgb * 0.22, orig.a);
    } else if (uBg == 2) {
        bg = vec4(0.0);
    } else {
        bg = vec4(1.0);
    }
    vec4 o = acc + bg * (1.0 - acc.a);
    o.rgb += glowC;
    if (uBg == 2) o.a = max(o.a, clamp(luma(glowC), 0.0, 1.0));
    o.rgb = min(o.rgb, vec3(o.a));
    fragColor = mix(orig, o, uMix);
}
