// One axis of the separable Gaussian blurs of the mask. The horizontal pass
// (passIndex 0) blurs the crisp mask r into both g (soft, sigma 2 texels,
// 9 taps) and b (wide, sigma 12 texels, 15 taps 3 texels apart); the vertical
// pass blurs g and b further, so both end up 2-D blurs of r. r and a pass
// through. dir is one texel along the axis, so every wide tap lands on a
// texel centre; clamp-to-edge repeats the border beyond the edge.
uniform sampler2D src;
uniform vec2 dir;
uniform float passIndex;
in vec2 uv;
out vec4 fragColor;
void main()
{
    vec4 c = texture(src, uv);
    bool horizontal = passIndex < 0.5;

    // Soft: the centre tap and, on each side, taps 1 and 2 and taps 3 and 4
    // read together by one linear-filtered read between them (at the
    // weighted position, with the summed weight): the nine-tap sum in five
    // reads. Clamp-to-edge repeats the border the same way either way.
    // Every tap is written out, with its weight as a constant.
    float soft = horizontal ? c.r : c.g;
    float softWeight = 1.0;
    // (Macros on one line each: GLSL 4.10 has no line continuation.)
#define SOFT_PAIR(I) { const float wa = exp(-(I * I) / 8.0); const float wb = exp(-((I + 1.0) * (I + 1.0)) / 8.0); const float at = I + wb / (wa + wb); vec4 sp = texture(src, uv + at * dir); vec4 sm = texture(src, uv - at * dir); soft += (wa + wb) * (horizontal ? sp.r + sm.r : sp.g + sm.g); softWeight += 2.0 * (wa + wb); }
    SOFT_PAIR(1.0);
    SOFT_PAIR(3.0);
#undef SOFT_PAIR

    // Wide: every tap lands on a texel centre, so it is read as that texel,
    // the border texel beyond the edge (what clamp-to-edge gives there).
    ivec2 texel = ivec2(gl_FragCoord.xy);
    ivec2 last = textureSize(src, 0) - 1;
    ivec2 axis = horizontal ? ivec2(3, 0) : ivec2(0, 3);
    float wide = 0.0;
    float wideWeight = 0.0;
#define WIDE_TAP(I) { const float w = exp(-(I * I) / 32.0); vec4 s = texelFetch(src, clamp(texel + int(I) * axis, ivec2(0), last), 0); wide += w * (horizontal ? s.r : s.b); wideWeight += w; }
    WIDE_TAP(-7.0);
    WIDE_TAP(-6.0);
    WIDE_TAP(-5.0);
    WIDE_TAP(-4.0);
    WIDE_TAP(-3.0);
    WIDE_TAP(-2.0);
    WIDE_TAP(-1.0);
    WIDE_TAP(0.0);
    WIDE_TAP(1.0);
    WIDE_TAP(2.0);
    WIDE_TAP(3.0);
    WIDE_TAP(4.0);
    WIDE_TAP(5.0);
    WIDE_TAP(6.0);
    WIDE_TAP(7.0);
#undef WIDE_TAP

    fragColor = vec4(c.r, soft / softWeight, wide / wideWeight, c.a);
}
