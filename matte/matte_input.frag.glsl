#version 410 core
// Person-matte input: the picture scaled down to the network's 256 x 144,
// each texel the mean of 4 x 4 bilinear taps over its footprint, as colour
// over black (premultiplied rgb), alpha 1.
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec2 texel;  // one target texel in uv
in vec2 uv;
out vec4 fragColor;
void main()
{
    vec3 sum = vec3(0.0);
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            vec2 offset = (vec2(float(i), float(j)) + 0.5) / 4.0 - 0.5;
            sum += texture(inputTexture, clamp(uv + offset * texel, 0.0, 1.0) * maxUV).rgb;
        }
    }
    fragColor = vec4(clamp(sum / 16.0, 0.0, 1.0), 1.0);
}
