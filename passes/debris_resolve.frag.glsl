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
//
// With DEBRIS_SCALED nonzero the layers were drawn at a reduced size and put
// together there (debris_combine): what goes over the picture and what goes
// under it are read with linear filtering at the output pixel's uv (their
// texel centres sit where the pieces were evaluated), and the floor shadow,
// drawn at output pixels into a texture of the band's rows, is added under.
// This is drawn per tile of the output (debris_tiles.vert), DEBRIS_SCALED
// saying what the tile's debris can hold: 1 something under, 2 something
// over, 4 (with 1) a floor shadow; what it cannot hold is zero and not read.
// Tiles without debris get the picture alone.
uniform sampler2D fxTex;         // the effect's picture at render size
uniform sampler2D frontTex;      // premultiplied, pieces in front of the body
uniform sampler2D backTex;       // premultiplied, pieces behind it
uniform sampler2D glowFrontTex;  // rgb: front glow sum, a: floor shadow
uniform sampler2D glowBackTex;   // rgb: back glow sum
uniform ivec2 layerOrigin;       // the host viewport's lower-left corner
uniform vec2 layerSize;          // the host viewport's size
#if DEBRIS_SCALED
uniform sampler2D overTex;       // premultiplied front layer with its glow (reduced size, linear)
uniform sampler2D underTex;      // premultiplied back layer with its glow (reduced size, linear)
uniform sampler2D shadowTex;     // r: floor shadow at output pixels, rows 0 .. bandRows - 1
uniform vec2 lowSize;            // the reduced grid: uv 0..1 spans lowSize texels
uniform vec2 lowOffset;          // where its texel (0, 0) sits in the texture
uniform vec2 lowTextureSize;
uniform int bandRows;
#endif
out vec4 fragColor;

// A broken piece (non-finite numbers) must not spoil the picture.
#include "finite.glsl"

void main()
{
    vec2 at = gl_FragCoord.xy - vec2(layerOrigin);
#if DEBRIS_FETCH  // the picture is at the output's size
    vec4 o = texelFetch(fxTex, ivec2(at), 0);
#else
    vec4 o = texture(fxTex, at / layerSize);
#endif
#if DEBRIS_SCALED
    vec2 t = (at / layerSize * lowSize + lowOffset) / lowTextureSize;
#if (DEBRIS_SCALED & 1) != 0
    vec4 behind = texture(underTex, t);
#if (DEBRIS_SCALED & 4) != 0
    ivec2 p = ivec2(at);
    float floorShadow = p.y < bandRows ? texelFetch(shadowTex, ivec2(p.x, min(p.y, bandRows - 1)), 0).r : 0.0;
    behind = behind + vec4(0.0, 0.0, 0.0, floorShadow) * (1.0 - behind.a);
#endif
    o = o + behind * (1.0 - o.a);
#endif
#if (DEBRIS_SCALED & 2) != 0
    vec4 infront = texture(overTex, t);
    o = infront + o * (1.0 - infront.a);
#endif
#elif DEBRIS_LAYERS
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
