#version 410 core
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
    float soft = horizontal ? c.r : c.g;
    float softWeight = 1.0;
    for (int i = 1; i <= 3; i += 2) {
        float wa = exp(-float(i * i) / 8.0);
        float wb = exp(-float((i + 1) * (i + 1)) / 8.0);
        float at = float(i) + wb / (wa + wb);
        vec4 sp = texture(src, uv + at * dir);
        vec4 sm = texture(src, uv - at * dir);
        soft += (wa + wb) * (horizontal ? sp.r + sm.r : sp.g + sm.g);
        softWeight += 2.0 * (wa + wb);
    }

    float wide = 0.0;
    float wideWeight = 0.0;
    for (int i = -7; i <= 7; ++i) {
        float w = exp(-float(i * i) / 32.0);
        vec4 s = texture(src, uv + 3.0 * float(i) * dir);
        wide += w * (horizontal ? s.r : s.b);
        wideWeight += w;
    }

    fragColor = vec4(c.r, soft / softWeight, wide / wideWeight, c.a);
}
