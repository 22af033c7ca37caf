#version 410 core
//#include common
// Copy pass: the output is the input, read as the draw pass reads it for the mix. Used
// when Mix is 0 and when there is no grid to draw from.

in vec2 vUV;
out vec4 fragColor;

uniform sampler2D uIn;
uniform vec2 uMaxUV;

void main() {
    fragColor = texture(uIn, usedAreaCoord(uIn, vUV, uMaxUV));
}
