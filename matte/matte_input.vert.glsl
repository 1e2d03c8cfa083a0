#version 410 core
// Person-matte input, one instance per part of the read-back: the screen
// quad placed on part k's rectangle of the target, carrying the picture
// coordinates of the view it shows.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform vec4 rect[4];   // part k's rectangle in clip space: x0 y0 x1 y1
uniform vec4 view[4];   // the part of the picture it shows: u0 v0 u1 v1 (v up)
uniform vec2 texel[4];  // one of its texels, in picture uv
out vec2 p;             // the picture point
flat out vec2 q;        // a quarter texel
void main()
{
    vec4 r = rect[gl_InstanceID];
    gl_Position = vec4(mix(r.xy, r.zw, vUV), 0.0, 1.0);
    vec4 v = view[gl_InstanceID];
    p = mix(v.xy, v.zw, vUV);
    q = 0.25 * texel[gl_InstanceID];
}
