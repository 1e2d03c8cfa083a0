// Debris resolve: the effect's picture with the pieces drawn by debris_piece
// and debris_shadow. The back layer, its glow and the floor shadow go under
// the picture, the front layer and its glow over it; the result is always
// valid premultiplied colour. With DEBRIS_LAYERS 0 it is the picture alone
// (drawn over the whole output); otherwise it is drawn again over the debris
// quads only, which are the only places where the layers hold anything, and
// DEBRIS_LAYERS says what the pieces of this material can have drawn besides
// the floor shadow: 1 the front and back layers, 2 the glow sums, 3 both (what
// they cannot have drawn is zero and not read). It
// writes absolute values, so overlapping quads simply write the same pixel
// twice. The output pixel at gl_FragCoord is the layer texel at gl_FragCoord
// minus the host viewport's corner.
uniform sampler2D fxTex;         // the effect's picture at render size
uniform sampler2D frontTex;      // premultiplied, pieces in front of the body
uniform sampler2D backTex;       // premultiplied, pieces behind it
uniform sampler2D glowFrontTex;  // rgb: front glow sum, a: floor shadow
uniform sampler2D glowBackTex;   // rgb: back glow sum
uniform ivec2 layerOrigin;       // the host viewport's lower-left corner
uniform vec2 layerSize;          // the host viewport's size
out vec4 fragColor;

// A broken piece (non-finite numbers) must not spoil the picture.
vec4 finiteOr0(vec4 v)
{
    return mix(v, vec4(0.0), greaterThan(vec4(isnan(v)) + vec4(isinf(v)), vec4(0.0)));
}

void main()
{
    vec2 at = gl_FragCoord.xy - vec2(layerOrigin);
    vec4 o = texture(fxTex, at / layerSize);
#if DEBRIS_LAYERS
    ivec2 p = ivec2(at);
#if (DEBRIS_LAYERS & 1) != 0
    vec4 front = finiteOr0(texelFetch(frontTex, p, 0));
    vec4 back = finiteOr0(texelFetch(backTex, p, 0));
#else
    vec4 front = vec4(0.0), back = vec4(0.0);
#endif
#if (DEBRIS_LAYERS & 2) != 0
    vec4 glowF = finiteOr0(texelFetch(glowFrontTex, p, 0));
    vec3 glowB = finiteOr0(texelFetch(glowBackTex, p, 0)).rgb;
#else
    vec4 glowF = vec4(vec3(0.0), finiteOr0(texelFetch(glowFrontTex, p, 0)).a);
    vec3 glowB = vec3(0.0);
#endif
    float floorShadow = glowF.a;

    vec4 gB = vec4(glowB, clamp(max(glowB.r, max(glowB.g, glowB.b)), 0.0, 1.0));
    vec4 gF = vec4(glowF.rgb, clamp(max(glowF.r, max(glowF.g, glowF.b)), 0.0, 1.0));
    vec4 behind = back + gB * (1.0 - back.a);
    behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
    vec4 res = o + behind * (1.0 - o.a);
    vec4 infront = front + gF * (1.0 - front.a);
    o = infront + res * (1.0 - infront.a);
#endif
    float a = clamp(o.a, 0.0, 1.0);
    fragColor = vec4(clamp(o.rgb, vec3(0.0), vec3(a)), a);
}
