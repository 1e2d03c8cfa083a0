// Debris quads: instance i (0..95) covers the pixels piece i can draw on;
// instance 96 + i the strip of
// the floor band (uv.y < 0.08) piece i's contact shadow can darken. quadKinds
// says which of the two kinds this draw makes (1 pieces, 2 shadows, 3 both);
// the others, and quads of dead pieces or of pieces far above the floor,
// collapse to a point outside the viewport. No attributes: the corner comes
// from gl_VertexID of a four-vertex triangle strip.
//
// A piece's quad is the smaller of two shapes that each hold every pixel
// where it shows: the square around its reach (the piece is skipped beyond
// it), and a rectangle along its motion around the place where its shape's
// coverage m can still be above 0.001 (the piece is skipped below that). The
// second follows the shape: the radius, in units of its size, beyond which
// its coverage (the shape's own, see ShapeBound, with the blob it melts into
// at the end of its life, times what its depth and fade leave of it) cannot
// be above 0.001, stretched along the motion by the motion blur; a droplet and
// a spark have their own lengths along the motion; a snapped pixel sits on its
// grid. A piece whose coverage cannot be above 0.001 anywhere draws nothing.
// The fragment stage then makes the exact tests.
//
// Every debris program drawing quads uses this text with the same uniforms,
// so the clearing, piece, shadow and resolve draws cover the same pixels.
uniform sampler2D s0Tex, s1Tex, s2Tex, s3Tex;
uniform float aspect;
uniform float lastDt;
#include "debris_material.glsl"
uniform vec2 layerSize;    // size of the grid the pieces are drawn on: the output's pixels or a layer's texels
uniform vec2 layerOffset;  // where that grid's texel (0, 0) sits in the target drawn into
uniform vec2 targetSize;   // size of the target (viewport) drawn into
uniform float quadGrow;    // extra margin around every quad (P units), for coarse coverage
uniform int quadKinds;
uniform int pieceSide;     // 0 every piece; 1 only pieces in front of the body, 2 only those behind
flat out int piece;
// What the piece program needs of its piece, worked out once per piece here
// instead of at every pixel.
flat out vec4 pieceA;  // projected centre (P), projected velocity (P/s); for a shadow see below
flat out vec4 pieceB;  // speed, reach, size, motion-blur length
flat out vec4 pieceC;  // age, phase seed, end blur, flutter offset x
flat out vec4 pieceD;  // life, depth z, height (state 0 y), cos(tilt)
flat out vec4 pieceE;  // cos(spin), sin(spin), sin(tilt), foreshortening
invariant gl_Position;

const float DCAM = 2.0;

// The most a piece's coverage m can be at distance r (in sizes) from its
// centre, as its shape makes it, before the end of life, depth and fade: 0
// beyond a hard-edged shape's outline; for a cloud its three lobes (each lobe
// centre at most 0.45 from the piece's centre) divided by its growth squared;
// for a star its core, its two rays (a ray along one axis is at most
// max(exp(-15.5 r), exp(-0.75 r^2)) at distance r) and its halo.
float ShapeBound(float r, float life)
{
    if (mShape == 4) {
        float grow = 1.0 + mExpand * (1.0 - life);
        float a = max(r - 0.45, 0.0), b = max(r - 0.4, 0.0);
        return 0.32 * (exp(-2.2 * r * r) + 0.7 * exp(-3.0 * a * a) + 0.6 * exp(-3.5 * b * b)) / (grow * grow);
    }
    if (mShape == 5)
        return exp(-14.0 * r * r) + max(exp(-15.5 * r), exp(-0.75 * r * r)) + 0.18 / (1.0 + 10.0 * r * r);
    float outline = mShape == 0 ? 0.94 : mShape == 1 ? 0.82 : mShape == 2 ? 1.09 : mShape == 7 ? 1.0 : 0.99;
    return r < outline ? 1.0 : 0.0;
}

void main()
{
    int i = gl_InstanceID % 96;
    bool shadow = gl_InstanceID >= 96;
    vec4 s0 = texelFetch(s0Tex, ivec2(i, 0), 0);
    vec4 s1 = texelFetch(s1Tex, ivec2(i, 0), 0);
    vec4 s2 = texelFetch(s2Tex, ivec2(i, 0), 0);
    vec4 s3 = texelFetch(s3Tex, ivec2(i, 0), 0);
    float life = s1.x;
    float size = s2.x;
    float z = s3.x;
    piece = i;

    vec2 ctr = vec2(aspect * 0.5, 0.5);
    float persp = DCAM / max(DCAM + z, 0.35);
    vec2 cp = ctr + (vec2(s0.x * aspect, s0.y) - ctr) * persp;
    float spd = length(vec2(s0.z * aspect, s0.w) * persp);
    float sz0 = size * persp;

    // Half a texel of margin (in P units, one picture height = layerSize.y
    // texels): the fragment stage makes the exact tests.
    float marginP = 0.5 / layerSize.y;
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 centre, along, across;  // in P space; the quad is centre + along * u + across * v, u, v in -1..1
    bool draws;
    if (!shadow) {
        float ext = sz0 * (1.0 + 8.0 * mStretch * spd) * (1.0 + mExpand) * 1.7 + 0.2 * mFlutA
                    + 1.5 * spd * lastDt;
        // The shape's own extent, as the fragment stage computes it.
        float age = (1.0 - life) * mLife;
        float ph = s2.y;
        float endB = 1.0 - smoothstep(0.0, 0.5, life);
        float sz = sz0 * (1.0 + mExpand * (1.0 - life)) * (1.0 + 0.35 * endB);
        float blurLen = spd * lastDt * 0.5 / max(sz, 1e-4);
        // What of m survives the end of life (the shape melts into a blob,
        // m <= (m + 0.2975 endB exp(-1.6 r^2)) (1 - 0.85 endB)), the depth and
        // the fade; the piece is skipped where the result is at most 0.001.
        float keep = (1.0 - 0.85 * endB) * (1.0 - 0.35 * clamp(0.35 * abs(z), 0.0, 0.6))
                   * smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen);
        float blobWeight = keep * 0.2975 * endB;
        float blobR = blobWeight > 0.001 ? sqrt(log(blobWeight / 0.001) / 1.6) : 0.0;
        // Radius (in sizes) beyond which the whole of m stays at most 0.001,
        // by bisection (the bound falls with r).
        float lo = 0.0, hi = 4.5;
        for (int k = 0; k < 16; ++k) {
            float mid = 0.5 * (lo + hi);
            if (keep * (ShapeBound(mid, life) + 0.2975 * endB * exp(-1.6 * mid * mid)) > 0.001)
                lo = mid;
            else
                hi = mid;
        }
        float radius = hi;
        bool visible = keep * (ShapeBound(0.0, life) + 0.2975 * endB) > 0.001;
        // At rest a spark points up, as the fragment stage has it.
        vec2 e = spd > 1e-4 ? vec2(s0.z * aspect, s0.w) * persp / spd : vec2(0.0, 1.0);
        vec2 fl = vec2(mFlutA / max(mFlutW, 1e-3) * sin(mFlutW * age + ph), 0.0) * persp;
        vec2 c = cp + fl;
        bool pixelShape = mShape < 0 || mShape > 7;
        bool onlyReach = mQuant > 0.5 && !pixelShape;  // snapping of other shapes: no closer bound
        float back = 0.0, front = 0.0, side = 0.0;  // extent along -e, along +e, across, in sizes
        if (mQuant > 0.5) {
            // Snapped to its grid cell: an axis-aligned square around the cell centre.
            float q = max(sz, 0.004);
            c = (floor(cp / q) + 0.5) * q;
            e = vec2(1.0, 0.0);
            back = front = side = max(0.7, blobR);
        } else if (mShape == 3) {
            float stretch = 1.0 + 8.0 * mStretch * spd + blurLen;
            back = front = max(stretch, blobR);
            side = max(1.0, blobR);
        } else if (mShape == 6) {
            float len = 1.0 + 14.0 * mStretch * spd + blurLen;
            back = max(len, blobR);
            front = max(0.3 * len, blobR);
            side = max(1.08, blobR);
        } else {
            float r = radius;
            float blur = spd > 1e-4 ? 1.0 + blurLen : 1.0;
            back = front = r * blur;
            side = r;
        }
        back = back * sz + marginP;
        front = front * sz + marginP;
        side = side * sz + marginP;
        float reach = ext + marginP;
        centre = c + e * (front - back) * 0.5;
        along = e * (front + back) * 0.5;
        across = vec2(-e.y, e.x) * side;
        // The square around the reach when it is smaller, or when the turned
        // rectangle reaches far outside the picture (clamping its corners to
        // the range below would change its shape; a square's only loses what
        // lies outside).
        vec2 farthest = abs(centre) + abs(along) + abs(across);
        bool useReach = onlyReach || (back + front) * 2.0 * side >= 4.0 * reach * reach
                     || max(farthest.x / aspect, farthest.y) > 1.5;
        if (useReach) {
            centre = cp;
            along = vec2(reach, 0.0);
            across = vec2(0.0, reach);
        }
        draws = (quadKinds & 1) != 0 && life > 0.0 && ext > 0.0 && (visible || onlyReach);
        // The layer the piece program puts the piece in.
        draws = draws && (pieceSide == 0 || (z < -0.05) == (pieceSide == 1));

        float ang = mFlutW > 0.0 ? s1.z + 0.7 * sin(mFlutW * age + 1.3 * ph) : s1.z;
        float tilt = mFlutW > 0.0 ? s3.z + 0.9 * sin(0.7 * mFlutW * age + ph) : s3.z;
        float ct = cos(tilt);
        pieceA = vec4(cp, vec2(s0.z * aspect, s0.w) * persp);
        pieceB = vec4(spd, ext, sz, blurLen);
        pieceC = vec4(age, ph, endB, fl.x);
        pieceD = vec4(life, z, s0.y, ct);
        pieceE = vec4(cos(ang), sin(ang), sin(tilt), max(abs(ct), mShape == 2 ? 0.38 : 0.2));
    } else {
        // exp(-(dx^2 + 25 dy^2) / d) stays below 1e-4 outside the ellipse
        // dx^2 + 25 dy^2 = 9.3 d around (cp.x, 0.03); the band ends at 0.08.
        float reach = sqrt(max(2.0 * sz0 * sz0, 1e-6) * 9.3);
        float bottom = max(0.03 - reach / 5.0 - marginP, 0.0), top = min(0.03 + reach / 5.0 + marginP, 0.08);
        centre = vec2(cp.x, 0.5 * (bottom + top));
        along = vec2(reach + marginP, 0.0);
        across = vec2(0.0, 0.5 * (top - bottom));
        draws = (quadKinds & 2) != 0 && s0.y - 0.03 < 0.2 && life >= 0.001;
        // What the shadow program needs of its piece: centre x, the
        // Gaussian's divisor and its weight by height.
        pieceA = vec4(cp.x, max(2.0 * sz0 * sz0, 1e-6), exp(-12.0 * max(s0.y - 0.03, 0.0)), 0.0);
        pieceD = vec4(life, 0.0, s0.y, 1.0);  // under the picture, as the back layer
    }
    if (quadGrow > 0.0) {
        along *= 1.0 + quadGrow / max(length(along), 1e-9);
        across *= 1.0 + quadGrow / max(length(across), 1e-9);
    }
    vec2 pP = centre + along * (corner.x * 2.0 - 1.0) + across * (corner.y * 2.0 - 1.0);
    vec2 p = (vec2(pP.x / aspect, pP.y) * layerSize + layerOffset) / targetSize * 2.0 - 1.0;
    // Far outside clip space when nothing is drawn (or the numbers broke).
    bool finite = !(any(isnan(p)) || any(isinf(p)));
    p = draws && finite ? p : vec2(-4.0);
    gl_Position = vec4(clamp(p, vec2(-4.0), vec2(4.0)), 0.0, 1.0);
}
