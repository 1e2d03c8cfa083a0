// Person-matte input, one instance per part of the read-back: the screen
// quad placed on part k's rectangle of the target, carrying the view it shows.
layout(location = 0) in vec4 vPosition;
layout(location = 1) in vec2 vUV;
uniform vec4 rect[4];  // part k's rectangle in clip space: x0 y0 x1 y1
uniform vec4 view[4];  // the part of the picture it shows: u0 v0 u1 v1 (v up)
uniform vec4 part[4];  // its width and height in pixels, its first row in the target, 0
flat out vec4 fView;
flat out vec4 fPart;
void main()
{
    vec4 r = rect[gl_InstanceID];
    gl_Position = vec4(mix(r.xy, r.zw, vUV), 0.0, 1.0);
    fView = view[gl_InstanceID];
    fPart = part[gl_InstanceID];
}
