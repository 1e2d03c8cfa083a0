#version 410 core
// Motion pass: raw motion where the field-resolution luma changed by more than
// a threshold set by the sensitivity, and a history trail that is half
// replaced by its neighbours' average every frame (it spreads) and fades by
// the decay factor. New motion always shows at full strength.
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform vec2 maxUV;
uniform vec2 fieldTexel;
uniform float sens;
uniform float decay;
uniform float warm;
in vec2 uv;
out vec4 fragColor;
void main()
{
    float lc = 0.0;
    for (int i = 0; i < 4; ++i) {
        vec2 offset = vec2((i & 1) == 0 ? -0.25 : 0.25, (i & 2) == 0 ? -0.25 : 0.25) * fieldTexel;
        vec4 c = texture(inputTexture, clamp(uv + offset, 0.0, 1.0) * maxUV);
        lc += dot(c.rgb, vec3(0.299, 0.587, 0.114));
    }
    lc *= 0.25;

    vec4 p = texture(prevTex, uv);
    float thr = mix(0.14, 0.012, sens);
    float raw = smoothstep(thr, 2.5 * thr + 0.02, abs(lc - p.b)) * warm;
    float nb = 0.25 * (texture(prevTex, uv + vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv - vec2(fieldTexel.x, 0.0)).r +
                       texture(prevTex, uv + vec2(0.0, fieldTexel.y)).r +
                       texture(prevTex, uv - vec2(0.0, fieldTexel.y)).r);
    float hist = max(raw, mix(p.r, nb, 0.5) * decay);
    fragColor = vec4(hist, raw, lc, 1.0);
}
