// One debris piece at one output pixel: its lit, tumbling shape, written as
// premultiplied colour into the front or back layer and its self-lit share
// into the matching glow sum. The layer targets blend in instance order
// (index order): front and back with ONE, ONE_MINUS_SRC_ALPHA, so a later
// piece goes over an earlier one; the glow sums add up. debris_resolve then
// puts layers, glows and the floor shadow together with the effect's picture.
// With DEBRIS_SIDE 1 a draw holds the pieces of one layer only (the quads
// of the others collapse, see pieceSide in debris_piece.vert) and writes that
// layer and its glow sum at draw buffers 0 and 1. DEBRIS_SHAPE (0..8) and DEBRIS_LIT (1 when the shape is lit by the key
// light and the picture around it: not self-lit, not a droplet) are defined
// in front of this text: one program per variant, so each keeps only its own
// code (the software rasterizer runs both sides of a branch). What depends
// only on the piece (projection, size, age, orientation) comes worked out from
// the vertex stage (debris_piece.vert).
uniform sampler2D fxTex;     // the effect's picture (premultiplied)
uniform sampler2D atlasTex;  // the atlas written this frame
uniform float aspect;
uniform float ptime;
#include "debris_material.glsl"
uniform vec2 layerSize;    // the grid drawn on: output pixels, or a reduced layer's texels
uniform vec2 layerOffset;  // that grid's texel (0, 0) in the target
flat in int piece;
flat in vec4 pieceA;  // projected centre (P), projected velocity (P/s)
flat in vec4 pieceB;  // speed, reach, size, motion-blur length
flat in vec4 pieceC;  // age, phase seed, end blur, flutter offset x
flat in vec4 pieceD;  // life, depth z, height (state 0 y), cos(tilt)
flat in vec4 pieceE;  // cos(spin), sin(spin), sin(tilt), foreshortening
#if DEBRIS_SIDE  // a draw of one layer's pieces only: its layer and its glow sum
layout(location = 0) out vec4 layerOut;
layout(location = 1) out vec4 glowOut;
#else
layout(location = 0) out vec4 frontOut;
layout(location = 1) out vec4 backOut;
layout(location = 2) out vec4 glowFrontOut;
layout(location = 3) out vec4 glowBackOut;
#endif

const vec3 Lk = vec3(-0.4472, 0.6202, 0.6202);

#include "hash.glsl"
vec3 unpm(vec4 c, vec3 d) { return c.a > 1e-3 ? c.rgb / c.a : d; }
float satan(float y, float x) { return abs(x) + abs(y) < 1e-20 ? 0.0 : atan(y, x); }

vec4 atlasAt(vec2 tile, vec2 x) { return texture(atlasTex, (tile + x) / vec2(12.0, 8.0)); }

void main()
{
    vec2 uv = (gl_FragCoord.xy - layerOffset) / layerSize;
    vec2 P = vec2(uv.x * aspect, uv.y);
    int i = piece;
    vec2 cp = pieceA.xy, vP = pieceA.zw;
    float spd = pieceB.x, ext = pieceB.y, sz = pieceB.z, blurLen = pieceB.w;
    float age = pieceC.x, ph = pieceC.y, endB = pieceC.z;
    float life = pieceD.x, dz = pieceD.y, height = pieceD.z, ct = pieceD.w;
    float ca = pieceE.x, sa = pieceE.y, st = pieceE.z, fore = pieceE.w;

    vec2 dp0 = P - cp;
    if (length(dp0) > ext || life <= 0.0) discard;
    float szd = max(sz, 1e-6);  // divisor: a piece of size 0 draws nothing
    vec2 dp = dp0 - vec2(pieceC.w, 0.0);  // flutter

    // Motion blur over one frame of shutter.
    if (spd > 1e-4 && DEBRIS_SHAPE != 3 && DEBRIS_SHAPE != 6) {
        vec2 e = vP / spd;
        dp -= e * dot(dp, e) * (1.0 - 1.0 / (1.0 + blurLen));
    }
    if (mQuant > 0.5) {
        float q = max(sz, 0.004);
        dp = P - (floor(cp / q) + 0.5) * q;
    }

    // Orientation.
    vec2 l = vec2(ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y) / szd;
    vec2 lf = vec2(l.x / fore, l.y);

    // Lighting inputs: key light and the light of the effect around the piece.
    vec3 n = normalize(vec3(ca * st, sa * st, ct));
    float dif = abs(dot(n, Lk));
    float backside = ct < 0.0 ? 0.62 : 1.0;
    vec4 envS = texture(fxTex, uv + vec2(0.05 / aspect, 0.0)) + texture(fxTex, uv - vec2(0.05 / aspect, 0.0))
              + texture(fxTex, uv + vec2(0.0, 0.05)) + texture(fxTex, uv - vec2(0.0, 0.05));
    vec3 env = unpm(envS / 4.0, vec3(0.0)) * min(envS.a / 4.0 + 0.15, 1.0);

    vec2 tile = vec2(float(i % 12), float(i / 12));
    vec2 tuv = clamp(0.5 * lf + 0.5, 0.02, 0.98);
    float emissive = 0.0;
    float thick = 0.0;
    float m;
    vec4 c;
#if DEBRIS_SHAPE == 0  // shard with a ragged outline
    {
        float th = satan(lf.y, lf.x);
        float rr = 0.72 + 0.14 * sin(3.0 * th + ph) + 0.08 * sin(5.0 * th + 1.7 * ph);
        float r = length(lf);
        m = 1.0 - smoothstep(rr - 0.06, rr, r);
        thick = 0.35 * smoothstep(rr - 0.12 - 0.25 * (1.0 - fore), rr - 0.04, r);
        c = atlasAt(tile, tuv);
    }
#elif DEBRIS_SHAPE == 1  // polygon chip with bright cut edges
    {
        float nn = 3.0 + floor(3.0 * fract(0.37 * ph));
        float th = satan(lf.y, lf.x) + ph;
        float rp = cos(3.14159 / nn) / cos(mod(th, 6.28318 / nn) - 3.14159 / nn);
        float r = length(lf);
        m = 1.0 - smoothstep(0.82 * rp - 0.03, 0.82 * rp, r);
        thick = smoothstep(0.82 * rp - 0.1 - 0.35 * (1.0 - fore), 0.82 * rp - 0.02, r);
        c = atlasAt(tile, tuv);
        c.rgb += 0.3 * thick * c.a;
    }
#elif DEBRIS_SHAPE == 2  // leaf with a midrib
    {
        float w = 0.42 * pow(max(1.0 - lf.y * lf.y, 0.0), 0.7);
        m = (1.0 - smoothstep(w - 0.05, w, abs(lf.x))) * step(abs(lf.y), 1.0);
        thick = 0.25 * smoothstep(w - 0.1, w - 0.02, abs(lf.x));
        c = atlasAt(tile, tuv);
        c.rgb *= 0.85 + 0.3 * smoothstep(-0.4, 0.4, lf.x);
        c.rgb += vec3(0.12, 0.14, 0.05) * exp(-90.0 * lf.x * lf.x) * c.a;
    }
#elif DEBRIS_SHAPE == 3  // glassy droplet, its own lighting model
    {
        vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, -1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / szd;
        q.x /= 1.0 + 8.0 * mStretch * spd + blurLen;
        float r = length(q);
        m = 1.0 - smoothstep(0.85, 1.0, r);
        vec3 body = unpm(atlasAt(tile, vec2(0.5)), vec3(0.6));
        vec3 nd = vec3(0.9 * q, sqrt(max(1.0 - 0.81 * dot(q, q), 0.0)));
        float fr = pow(1.0 - nd.z, 3.0);
        vec3 colour = mix(1.05 * body + 0.08, env + 0.6 * body + 0.25, fr)
                    + vec3(1.6) * pow(max(dot(reflect(-Lk, nd), vec3(0.0, 0.0, 1.0)), 0.0), 50.0);
        c = vec4(colour, 0.85 + 0.15 * fr);
        n = nd;
        dif = 1.0;
        backside = 1.0;
    }
#elif DEBRIS_SHAPE == 4  // soft cloud of three rolling lobes
    {
        float roll = age * (0.6 + 0.4 * fract(ph));
        vec2 o1 = 0.45 * vec2(cos(ph + roll), sin(ph + roll));
        vec2 o2 = 0.4 * vec2(cos(1.7 * ph - roll), sin(1.7 * ph - roll));
        m = 0.32 * (exp(-2.2 * dot(l, l)) + 0.7 * exp(-3.0 * dot(l - o1, l - o1))
                    + 0.6 * exp(-3.5 * dot(l - o2, l - o2)));
        c = vec4(unpm(atlasAt(tile, clamp(0.15 * l + 0.5, 0.02, 0.98)), vec3(0.5)), 1.0);
        emissive = mAdditive;
    }
#elif DEBRIS_SHAPE == 5  // twinkling star point
    {
        float r = length(l);
        float tw = 0.55 + 0.45 * sin(ptime * (14.0 + 10.0 * fract(ph)) + 5.0 * ph);
        m = (exp(-14.0 * r * r) + 0.5 * (exp(-22.0 * abs(l.x)) * exp(-1.5 * l.y * l.y)
                                       + exp(-22.0 * abs(l.y)) * exp(-1.5 * l.x * l.x)))
          * mix(1.0, tw, mTwinkle);
        c = vec4(1.6 * mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0)), vec3(1.0), 0.35), 1.0);
        emissive = 1.0;
    }
#elif DEBRIS_SHAPE == 6  // spark streak cooling from white to red
    {
        vec2 e = spd > 1e-4 ? vP / spd : vec2(0.0, 1.0);
        vec2 q = vec2(dot(dp, e), e.x * dp.y - e.y * dp.x) / szd;
        float len = 1.0 + 14.0 * mStretch * spd + blurLen;
        float along = clamp(q.x / len, -1.0, 0.3);
        m = exp(-6.0 * q.y * q.y) * smoothstep(-1.0, -0.2, along) * (1.0 - smoothstep(0.0, 0.3, q.x / len))
          * mix(1.0, 0.7 + 0.3 * sin(30.0 * ptime + 7.0 * ph), mTwinkle);
        float cool = smoothstep(0.0, 1.0, age / max(mLife, 1e-3));
        c = vec4(mix(1.8 * mix(unpm(atlasAt(tile, vec2(0.5)), vec3(1.0, 0.7, 0.3)), vec3(1.0, 0.95, 0.8), 0.4),
                     vec3(1.0, 0.35, 0.08), 0.6 * cool), 1.0);
        emissive = 1.0;
    }
#elif DEBRIS_SHAPE == 7  // round grain
    {
        m = 1.0 - smoothstep(0.7, 1.0, length(l));
        c = vec4(unpm(atlasAt(tile, vec2(0.5)), vec3(0.7)) * (0.8 + 0.4 * hash21Cheap(vec2(float(i), 3.0))), 1.0);
    }
#else  // flickering square pixel: hidden in 18% of the 1/15-s slots
    {
        if (hash21Cheap(vec2(float(i), floor(15.0 * ptime))) < 0.18) discard;
        vec2 lq = dp / szd;
        float box = max(abs(lq.x), abs(lq.y));
        m = step(box, 0.7);
        thick = 0.4 * step(0.55, box);
        c = atlasAt(tile, clamp(0.5 * lq + 0.5, 0.02, 0.98));
    }
#endif

    bool shiny = DEBRIS_SHAPE == 1 || DEBRIS_SHAPE == 3 || DEBRIS_SHAPE == 8;
#if DEBRIS_LIT  // emissive < 0.5 and not a droplet
    {
        vec3 a = unpm(c, vec3(0.5));
        float nearFloor = exp(-10.0 * max(height - 0.03, 0.0));
        vec3 floorBounce = unpm(texture(fxTex, vec2(uv.x, 0.04)), env) * 0.25 * nearFloor;
        vec3 colour = a * (0.34 + 0.8 * dif) * backside + 0.45 * env * a + floorBounce * a;
        colour = mix(colour, 0.55 * colour, thick);
        if (shiny) colour += 0.8 * pow(max(dot(reflect(-Lk, n), vec3(0.0, 0.0, 1.0)), 0.0), 40.0);
        c = vec4(min(colour, 1.0) * c.a, c.a);
    }
#endif
    c.rgb *= 0.72 + 0.56 * fract(3.17 * ph);

    if (DEBRIS_SHAPE == 4) {
        float grow = 1.0 + mExpand * (1.0 - life);
        m /= grow * grow;
    }
    if (DEBRIS_SHAPE == 5) m += 0.18 / (1.0 + 10.0 * dot(l, l));

    // End of life: the shape melts into a blur.
    float blob = 0.85 * exp(-1.6 * dot(lf, lf));
    m = mix(m, min(m, blob) + 0.35 * blob, endB) * (1.0 - 0.85 * endB);

    m *= 1.0 - 0.35 * clamp(0.35 * abs(dz), 0.0, 0.6);
    if (dz > 0.0) c.rgb *= 1.0 - clamp(0.18 * dz, 0.0, 0.45);

    m *= smoothstep(0.0, 0.3, life) / (1.0 + 0.3 * blurLen);
    if (!(m > 0.001)) discard;

    bool front = dz < -0.05;
    vec3 glow = vec3(0.0);
    if (emissive > 0.0) {
        glow = c.rgb * m * emissive;
        c *= 1.0 - emissive;
    }
    c *= m;
#if DEBRIS_SIDE
    layerOut = c;
    glowOut = vec4(glow, 0.0);
#else
    frontOut = front ? c : vec4(0.0);
    backOut = front ? vec4(0.0) : c;
    glowFrontOut = vec4(front ? glow : vec3(0.0), 0.0);
    glowBackOut = vec4(front ? vec3(0.0) : glow, 0.0);
#endif
}
