// Debris layers put together at their own (reduced) size, before the output
// pass reads them with linear filtering: what goes over the effect's picture
// (the front layer with its glow) and what goes under it (the back layer with
// its glow; the floor shadow is added at output pixels). DEBRIS_LAYERS as in
// debris_resolve: 1 front and back layers, 2 glow sums, 3 both.
uniform sampler2D frontTex;      // premultiplied, pieces in front of the body
uniform sampler2D backTex;       // premultiplied, pieces behind it
uniform sampler2D glowFrontTex;  // rgb: front glow sum
uniform sampler2D glowBackTex;   // rgb: back glow sum
layout(location = 0) out vec4 overOut;
layout(location = 1) out vec4 underOut;

// A broken piece (non-finite numbers) must not spoil the picture, and the
// sums stay within half-float range so that filtering them stays finite.
#include "finite.glsl"

void main()
{
    ivec2 p = ivec2(gl_FragCoord.xy);
#if (DEBRIS_LAYERS & 1) != 0
    vec4 front = finiteOr0Below16k(texelFetch(frontTex, p, 0));
    vec4 back = finiteOr0Below16k(texelFetch(backTex, p, 0));
#else
    vec4 front = vec4(0.0), back = vec4(0.0);
#endif
#if (DEBRIS_LAYERS & 2) != 0
    vec3 glowF = finiteOr0Below16k(texelFetch(glowFrontTex, p, 0)).rgb;
    vec3 glowB = finiteOr0Below16k(texelFetch(glowBackTex, p, 0)).rgb;
#else
    vec3 glowF = vec3(0.0), glowB = vec3(0.0);
#endif
    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    overOut = min(front + gF * (1.0 - front.a), vec4(16384.0));
    underOut = min(back + gB * (1.0 - back.a), vec4(16384.0));
}
