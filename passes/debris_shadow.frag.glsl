// A debris piece's soft contact shadow on the floor band (uv.y < 0.08), kept
// as the largest shadow at each pixel: with DEBRIS_SHADOW_BAND 0, MAX blending
// of the alpha of the front glow target (the other targets receive zero,
// which leaves them as they are); with DEBRIS_SHADOW_BAND 1, in the single
// target of the band's own shadow texture (output pixels, the band's rows).
// Always at output pixels: layerSize is the output size.
uniform float aspect;
uniform vec2 layerSize;
flat in vec4 pieceA;  // from debris_piece.vert: centre x (P), max(2 size^2, 1e-6), exp(-12 max(height - 0.03, 0))
layout(location = 0) out vec4 frontOut;
#if !DEBRIS_SHADOW_BAND
layout(location = 1) out vec4 backOut;
layout(location = 2) out vec4 glowFrontOut;
layout(location = 3) out vec4 glowBackOut;
#endif

void main()
{
    vec2 uv = gl_FragCoord.xy / layerSize;
    if (uv.y >= 0.08) discard;
    vec2 P = vec2(uv.x * aspect, uv.y);
    // Only pieces with life >= 0.001 near the floor get a shadow quad.
    vec2 sp = vec2(P.x - pieceA.x, 5.0 * (P.y - 0.03));
    float shadow = exp(-dot(sp, sp) / pieceA.y) * pieceA.z * 0.5;
#if DEBRIS_SHADOW_BAND
    frontOut = vec4(shadow);
#else
    frontOut = vec4(0.0);
    backOut = vec4(0.0);
    glowFrontOut = vec4(0.0, 0.0, 0.0, shadow);
    glowBackOut = vec4(0.0);
#endif
}
