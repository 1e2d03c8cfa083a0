#version 410 core
// Physics preparation, once per field texel: what the physics step reads
// around every texel, so it need not re-sample the mask field there.
//   differences = (signal(k + x) - signal(k - x), signal(k + y) - signal(k - y),
//                  signal(k) - last frame's signal(k), 0)
//   neighbours  = (last frame's body velocity at k, soft mask at k, 0)
// with the tracking signal 0.75 * soft mask + 0.25 * luma. Both targets are
// the field size plus `pad` texels on every side, and every read is clamped
// to the field's edge the way clamp-to-edge sampling clamps it, so linear
// interpolation of these targets (at any point up to `pad` texels outside the
// field) equals the same differences of linearly interpolated field samples.
uniform sampler2D fieldTex;  // maskField of this frame
uniform sampler2D physTex;   // last frame's physics field
uniform sampler2D physVTex;  // last frame's spring velocity, soft mask, luma
uniform int pad;
layout(location = 0) out vec4 differences;
layout(location = 1) out vec4 neighbours;

float signalAt(ivec2 k, ivec2 last)
{
    vec4 f = texelFetch(fieldTex, clamp(k, ivec2(0), last), 0);
    return 0.75 * f.g + 0.25 * f.a;
}

void main()
{
    ivec2 last = textureSize(fieldTex, 0) - 1;
    ivec2 k = ivec2(gl_FragCoord.xy) - ivec2(pad);
    ivec2 kc = clamp(k, ivec2(0), last);
    vec4 F = texelFetch(fieldTex, kc, 0);
    vec4 V = texelFetch(physVTex, kc, 0);
    float dx = signalAt(k + ivec2(1, 0), last) - signalAt(k - ivec2(1, 0), last);
    float dy = signalAt(k + ivec2(0, 1), last) - signalAt(k - ivec2(0, 1), last);
    float change = (0.75 * F.g + 0.25 * F.a) - (0.75 * V.b + 0.25 * V.a);
    differences = vec4(dx, dy, change, 0.0);
    neighbours = vec4(texelFetch(physTex, kc, 0).rg, F.g, 0.0);
}
