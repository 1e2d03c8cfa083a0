#version 410 core
// A debris piece's soft contact shadow on the floor band (uv.y < 0.08), kept
// as the largest shadow at each pixel (MAX blending of the alpha of the
// front glow target; the other targets receive zero, which leaves them as
// they are).
uniform sampler2D s0Tex, s1Tex, s2Tex, s3Tex;
uniform float aspect;
uniform vec2 layerSize;
flat in int piece;
layout(location = 0) out vec4 frontOut;
layout(location = 1) out vec4 backOut;
layout(location = 2) out vec4 glowFrontOut;
layout(location = 3) out vec4 glowBackOut;

const float DCAM = 2.0;

void main()
{
    vec2 uv = gl_FragCoord.xy / layerSize;
    if (uv.y >= 0.08) discard;
    vec2 P = vec2(uv.x * aspect, uv.y);
    vec2 ctr = vec2(aspect * 0.5, 0.5);
    vec4 S0 = texelFetch(s0Tex, ivec2(piece, 0), 0);
    float life = texelFetch(s1Tex, ivec2(piece, 0), 0).x;
    float size = texelFetch(s2Tex, ivec2(piece, 0), 0).x;
    float z = texelFetch(s3Tex, ivec2(piece, 0), 0).x;
    float persp = DCAM / max(DCAM + z, 0.35);
    vec2 cp = ctr + (vec2(S0.x * aspect, S0.y) - ctr) * persp;
    float sz0 = size * persp;
    vec2 sp = vec2(P.x - cp.x, 5.0 * (P.y - 0.03));
    float shadow = exp(-dot(sp, sp) / max(2.0 * sz0 * sz0, 1e-6)) * exp(-12.0 * max(S0.y - 0.03, 0.0))
                 * step(0.001, life) * 0.5;
    frontOut = vec4(0.0);
    backOut = vec4(0.0);
    glowFrontOut = vec4(0.0, 0.0, 0.0, shadow);
    glowBackOut = vec4(0.0);
}
