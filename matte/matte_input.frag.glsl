#version 410 core
// Person-matte input: each texel of a part (matte_input.vert.glsl) is the
// mean of 2 x 2 bilinear taps of the picture at the centres of its
// footprint's quarters, as colour over black (premultiplied rgb), alpha 1.
uniform sampler2D inputTexture;
uniform vec2 maxUV;
in vec2 p;
flat in vec2 q;
out vec4 fragColor;
void main()
{
    vec3 sum = texture(inputTexture, clamp(p + vec2(-q.x, -q.y), 0.0, 1.0) * maxUV).rgb +
               texture(inputTexture, clamp(p + vec2(q.x, -q.y), 0.0, 1.0) * maxUV).rgb +
               texture(inputTexture, clamp(p + vec2(-q.x, q.y), 0.0, 1.0) * maxUV).rgb +
               texture(inputTexture, clamp(p + vec2(q.x, q.y), 0.0, 1.0) * maxUV).rgb;
    fragColor = vec4(clamp(sum * 0.25, 0.0, 1.0), 1.0);
}
