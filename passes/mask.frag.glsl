// Mask and motion passes in one draw at the field size: both reduce the input
// to one field texel with the same four bilinear sub-samples.
// Mask (first output): r = coverage (alpha, luma key, whole frame or person
// matte), a = luma of the premultiplied input; g and b are filled by the blur
// passes.
// Motion (second output, kept where a second target is bound): raw motion
// where the field-resolution luma changed by more than a threshold set by the
// sensitivity, and a history trail that is half replaced by its neighbours'
// average every frame (it spreads) and fades by the decay factor. New motion
// always shows at full strength.
uniform sampler2D inputTexture;
uniform sampler2D matteTex;  // person probability over the picture (uv space, red)
uniform sampler2D prevTex;   // last frame's motion field
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;
uniform float sens;
uniform float decay;
uniform float warm;
in vec2 uv;
layout(location = 0) out vec4 maskOut;
layout(location = 1) out vec4 motionOut;
#include "luma.glsl"
void main()
{
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    float lc = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec2 offset = vec2((i & 1) == 0 ? -0.25 : 0.25, (i & 2) == 0 ? -0.25 : 0.25) * fieldTexel;
        vec4 c = texture(inputTexture, clamp(uv + offset, 0.0, 1.0) * maxUV);
        vec3 s = straightRGB(c);
        float y = luma(s);
        float coverage = c.a;
        if (mode == 1) coverage = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(1e-4, c.a);
        else if (mode == 2) coverage = 1.0;
        else if (mode == 3) coverage = texture(matteTex, clamp(uv + offset, 0.0, 1.0)).r;
        m += coverage;
        l += y * c.a;
        lc += luma(c.rgb);
    }
    maskOut = vec4(m / 4.0, 0.0, 0.0, l / 4.0);

    lc *= 0.25;
    vec4 p = texture(prevTex, uv);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(lc - p.b)) * warm;
    float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r +
                       texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    motionOut = vec4(hist, raw, lc, 1.0);
}
