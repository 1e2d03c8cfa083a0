// Input stabilization: calms a flickering key before anything looks at the
// input. Small alpha changes follow at the base adoption rate, changes of
// 0.45 or more are taken at once; a pixel whose alpha has nearly vanished
// keeps the colour it had. Samples the whole hardware texture (no maxUV).
// A pixel the input has left (alpha 0.02 or less) fades only while its alpha
// is 0.1 or more, then takes the input's alpha at once: in the 8-bit target a
// faint pixel's premultiplied colour rounds to a few levels, which a reader's
// division turns into dotted, full-strength colours, and the geometric fade
// would leave such residues behind a moving body for tens of frames (for good
// where the rounding stalls it). A body's edge is gone within two frames.
uniform sampler2D inputTexture;
uniform sampler2D prevTex;
uniform float amin;
uniform float warm;
in vec2 uv;
out vec4 fragColor;
void main()
{
    vec4 c = texture(inputTexture, uv);
    vec4 p = texture(prevTex, uv);
    float k = clamp(amin + smoothstep(0.1, 0.45, abs(c.a - p.a)), 0.0, 1.0);
    float alpha = warm > 0.5 ? mix(p.a, c.a, k) : c.a;
    if (c.a <= 0.02 && alpha < 0.1) alpha = c.a;
    vec3 colour = c.a > 0.02 ? c.rgb / c.a : (p.a > 1e-3 ? p.rgb / p.a : vec3(0.0));
    fragColor = vec4(colour * alpha, alpha);
}
