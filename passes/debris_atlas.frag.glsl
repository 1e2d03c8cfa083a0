// Debris atlas pass: for every piece born this frame, cut a square of the
// effect's picture around its birth point into the piece's 32x32 tile of the
// 384x256 atlas (12 columns x 8 rows, piece i at column i mod 12, row i div
// 12); every other tile keeps the picture it had.
uniform sampler2D fxTex;      // this frame's effect picture (premultiplied)
uniform sampler2D prevAtlas;  // the current atlas
uniform sampler2D s0Tex;      // state 0 written this frame: birth point in xy
uniform sampler2D s2Tex;      // state 2 written this frame: size x, spawned z
uniform float aspect;
out vec4 fragColor;
void main()
{
    vec2 uv = gl_FragCoord.xy / vec2(384.0, 256.0);
    vec2 t = floor(uv * vec2(12.0, 8.0));
    int i = int(12.0 * t.y + t.x);
    vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    if (s2.z < 0.5) {
        fragColor = texelFetch(prevAtlas, ivec2(gl_FragCoord.xy), 0);
        return;
    }
    vec2 loc = fract(uv * vec2(12.0, 8.0)) * 2.0 - 1.0;
    vec2 birth = texelFetch(s0Tex, ivec2(i, 0), 0).xy;
    // A square of side twice the piece's size (picture heights).
    fragColor = texture(fxTex, birth + loc * s2.x * vec2(1.0 / aspect, 1.0));
}
