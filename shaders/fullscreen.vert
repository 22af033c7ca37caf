#version 410 core
// One triangle that covers the viewport, positions made from the vertex index:
// no vertex buffer and no attributes.
out vec2 vUV;

void main() {
    vec2 p = vec2((gl_VertexID & 1) != 0 ? 2.0 : 0.0,
                  (gl_VertexID & 2) != 0 ? 2.0 : 0.0);
    vUV = p;
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
