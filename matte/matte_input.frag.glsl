// Person-matte input: the part `view` of the picture (u0 v0 u1 v1 of the
// picture, v up) scaled to the network's picture, each texel the mean of
// 2 x 2 bilinear taps at the centres of its footprint's quarters, as colour
// over black (premultiplied rgb), alpha 1.
uniform sampler2D inputTexture;
uniform vec2 maxUV;
uniform vec4 view;
uniform vec2 texel;  // one target texel, in picture uv
in vec2 uv;
out vec4 fragColor;
void main()
{
    vec2 p = mix(view.xy, view.zw, uv);
    vec2 q = 0.25 * texel;
    vec3 sum = texture(inputTexture, clamp(p + vec2(-q.x, -q.y), 0.0, 1.0) * maxUV).rgb +
               texture(inputTexture, clamp(p + vec2(q.x, -q.y), 0.0, 1.0) * maxUV).rgb +
               texture(inputTexture, clamp(p + vec2(-q.x, q.y), 0.0, 1.0) * maxUV).rgb +
               texture(inputTexture, clamp(p + vec2(q.x, q.y), 0.0, 1.0) * maxUV).rgb;
    fragColor = vec4(clamp(sum * 0.25, 0.0, 1.0), 1.0);
}
