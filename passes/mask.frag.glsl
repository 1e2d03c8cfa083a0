#version 410 core
// Mask pass: reduces the input to one field texel with four bilinear
// sub-samples. r = coverage (alpha, luma key, whole frame or person matte),
// a = luma of the premultiplied input; g and b are filled by the blur passes.
uniform sampler2D inputTexture;
uniform sampler2D matteTex;  // person probability over the picture (uv space, red)
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float maskMode;
uniform float lumaKey;
in vec2 uv;
out vec4 fragColor;
void main()
{
    int mode = int(maskMode + 0.5);
    float m = 0.0;
    float l = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec2 offset = vec2((i & 1) == 0 ? -0.25 : 0.25, (i & 2) == 0 ? -0.25 : 0.25) * fieldTexel;
        vec4 c = texture(inputTexture, clamp(uv + offset, 0.0, 1.0) * maxUV);
        vec3 s = c.a > 1e-4 ? c.rgb / c.a : vec3(0.0);
        float y = dot(s, vec3(0.299, 0.587, 0.114));
        float coverage = c.a;
        if (mode == 1) coverage = smoothstep(lumaKey - 0.04, lumaKey + 0.04, y) * step(1e-4, c.a);
        else if (mode == 2) coverage = 1.0;
        else if (mode == 3) coverage = texture(matteTex, clamp(uv + offset, 0.0, 1.0)).r;
        m += coverage;
        l += y * c.a;
    }
    fragColor = vec4(m / 4.0, 0.0, 0.0, l / 4.0);
}
