#version 410 core
// Debris pieces as bounded quads: instance i (0..95) covers the square around
// piece i's projected centre that holds its whole reach, or, with
// shadowQuads 1, the strip of the floor band (uv.y < 0.08) its contact shadow
// can darken. Instances that draw nothing (a dead piece, a piece far above the
// floor) collapse to a point outside the viewport. No attributes: the corner
// comes from gl_VertexID of a four-vertex triangle strip.
uniform sampler2D s0Tex, s1Tex, s2Tex, s3Tex;
uniform float aspect;
uniform float lastDt;
uniform float mStretch, mExpand, mFlutA;
uniform vec2 layerSize;  // output size in pixels
uniform int shadowQuads;
flat out int piece;

const float DCAM = 2.0;

void main()
{
    int i = gl_InstanceID;
    bool shadow = shadowQuads != 0;
    vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    float life = texelFetch(s1Tex, ivec2(i, 0), 0).x;
    float size = texelFetch(s2Tex, ivec2(i, 0), 0).x;
    float z = texelFetch(s3Tex, ivec2(i, 0), 0).x;
    piece = i;

    vec2 ctr = vec2(aspect * 0.5, 0.5);
    float persp = DCAM / max(DCAM + z, 0.35);
    vec2 cp = ctr + (vec2(s0.x * aspect, s0.y) - ctr) * persp;
    float spd = length(vec2(s0.z * aspect, s0.w) * persp);
    float sz0 = size * persp;

    // One pixel of margin: the fragment stage makes the exact reach test.
    vec2 margin = 1.0 / layerSize;
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 lo, hi;
    bool draws;
    if (!shadow) {
        float ext = sz0 * (1.0 + 8.0 * mStretch * spd) * (1.0 + mExpand) * 1.7 + 0.2 * mFlutA
                    + 1.5 * spd * lastDt;
        lo = vec2((cp.x - ext) / aspect, cp.y - ext) - margin;
        hi = vec2((cp.x + ext) / aspect, cp.y + ext) + margin;
        draws = life > 0.0 && ext > 0.0;
    } else {
        // exp(-dx^2 / d) stays below 1e-4 beyond dx^2 = 9.3 d.
        float reach = sqrt(max(2.0 * sz0 * sz0, 1e-6) * 9.3);
        lo = vec2((cp.x - reach) / aspect, 0.0) - margin;
        hi = vec2((cp.x + reach) / aspect, 0.08) + margin;
        draws = s0.y - 0.03 < 0.2 && life >= 0.001;
    }
    // Far outside clip space when nothing is drawn (or the numbers broke).
    bool finite = !(any(isnan(lo)) || any(isnan(hi)) || any(isinf(lo)) || any(isinf(hi)));
    vec2 p = draws && finite ? mix(lo, hi, corner) * 2.0 - 1.0 : vec2(-4.0);
    gl_Position = vec4(clamp(p, vec2(-4.0), vec2(4.0)), 0.0, 1.0);
}
