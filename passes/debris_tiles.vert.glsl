// The output in square tiles of tileSize pixels, one instance per tile (row
// by row from the lower left of the host viewport), each kept or collapsed
// by its class: from the coverage texture 1 when something goes under the
// picture, plus 2 when something goes over it, plus 4 when the tile reaches
// into the floor band's rows and something goes under (a floor shadow may
// be there). A draw keeps the tiles of class tileKeep, so one draw per class
// shades every output pixel exactly once, each with the program that class
// needs. No attributes: the corner comes from
// gl_VertexID of a four-vertex triangle strip.
uniform sampler2D coverTex;  // one texel per tile: r under, g over
uniform vec2 outputSize;     // host viewport size in pixels
uniform float tileSize;
uniform int tileKeep;
uniform int bandRows;        // the floor band's rows from the bottom
void main()
{
    int columns = textureSize(coverTex, 0).x;
    ivec2 tile = ivec2(gl_InstanceID % columns, gl_InstanceID / columns);
    vec2 cover = texelFetch(coverTex, tile, 0).rg;
    int kind = (cover.r > 0.5 ? 1 : 0) + (cover.g > 0.5 ? 2 : 0);
    if ((kind & 1) != 0 && float(tile.y) * tileSize < float(bandRows)) kind += 4;
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 p = min((vec2(tile) + corner) * tileSize, outputSize) / outputSize * 2.0 - 1.0;
    gl_Position = vec4(kind == tileKeep ? p : vec2(-4.0), 0.0, 1.0);
}
