// DebrisCompositeReference.cpp - the debris atlas pass and composite on the
// CPU (see DebrisCompositeReference.h). Written in float, in the order of the
// formulas, with GLSL's meaning of the built-ins.
#include "DebrisCompositeReference.h"

#include <algorithm>
#include <cmath>

namespace debrisref {
namespace {

// Small value types and helpers mirroring GLSL vec2, vec3 and vec4 arithmetic.
struct V2 {
    float x = 0, y = 0;
};
struct V3 {
    float x = 0, y = 0, z = 0;
};
struct V4 {
    float x = 0, y = 0, z = 0, w = 0;
};
V2 operator+(V2 a, V2 b) { return {a.x + b.x, a.y + b.y}; }
V2 operator-(V2 a, V2 b) { return {a.x - b.x, a.y - b.y}; }
V2 operator*(V2 a, float s) { return {a.x * s, a.y * s}; }
V2 operator*(V2 a, V2 b) { return {a.x * b.x, a.y * b.y}; }
V2 operator/(V2 a, float s) { return {a.x / s, a.y / s}; }
float Dot(V2 a, V2 b) { return a.x * b.x + a.y * b.y; }
float Length(V2 a) { return std::sqrt(Dot(a, a)); }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator+(V3 a, float s) { return {a.x + s, a.y + s, a.z + s}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
V3 operator*(V3 a, V3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
float Dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 Normalize(V3 a) { return a * (1.0f / std::sqrt(Dot(a, a))); }
V3 Mix(V3 a, V3 b, float t) { return a * (1.0f - t) + b * t; }
V3 Reflect(V3 i, V3 n) { return i + n * (-2.0f * Dot(n, i)); }
V3 Min(V3 a, float s) { return {std::min(a.x, s), std::min(a.y, s), std::min(a.z, s)}; }
V4 operator+(V4 a, V4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
V4 operator*(V4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
V3 Rgb(V4 c) { return {c.x, c.y, c.z}; }
V4 WithRgb(V4 c, V3 rgb) { return {rgb.x, rgb.y, rgb.z, c.w}; }
V4 Of(const std::array<float, 4>& a) { return {a[0], a[1], a[2], a[3]}; }

float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
// As in GLSL, Fract and Mod use floor, so Mod(-1, 3) is 2 where std::fmod would give -1.
float Fract(float x) { return x - std::floor(x); }
float Mod(float x, float y) { return x - y * std::floor(x / y); }
float Mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }
// Returns 0 when x is below edge and 1 otherwise, including x equal to edge.
float Step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }
// Hermite ramp clamped to 0..1; Smoothstep(0, 0.5, 0.25) gives t = 0.5 and 0.5 * 0.5 * (3 - 1) =
// 0.5.
float Smoothstep(float e0, float e1, float x) {
    const float t = Clamp((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
// Removes premultiplication by dividing by alpha; an alpha of 0.001 or less returns the fallback d
// instead.
V3 Unpm(V4 c, V3 d) { return c.w > 1e-3f ? V3{c.x / c.w, c.y / c.w, c.z / c.w} : d; }
// Returns 0 when both arguments are near zero, so the angle at a shape's exact centre has a fixed
// value.
float Satan(float y, float x) { return std::fabs(x) + std::fabs(y) < 1e-20f ? 0.0f : std::atan2(y, x); }
V4 Sample(const FloatImage& image, V2 p) { return Of(SampleLinear(image, p.x, p.y)); }

// kDcam is the camera distance used for perspective; kLk is the fixed light direction used for
// diffuse and specular light.
constexpr float kDcam = 2.0f;
constexpr V3 kLk{-0.4472f, 0.6202f, 0.6202f};

// For one pixel, each piece adds to the front layer when its depth is below -0.05 and to the back
// layer otherwise, with emissive light summed separately into glowFront and glowBack. The result
// is front plus its glow, over the fx image, over back plus its glow and the floor shadow; it is
// premultiplied.
V4 CompositePixel(const CompositeInputs& in, V2 uv) {
    const fx::DebrisPreset& pr = *in.preset;
    const FloatImage& fxImage = *in.fx;
    const float aspect = in.aspect;
    const V4 f = Sample(fxImage, uv);
    // P is measured so that x runs from 0 to aspect and y from 0 to 1, keeping distances round on
    // a wide image; ctr is the image centre in the same units.
    const V2 P{uv.x * aspect, uv.y};
    const V2 ctr{aspect * 0.5f, 0.5f};
    V4 front, back;
    V3 glowFront, glowBack;
    float floorShadow = 0.0f;
    const bool shiny = pr.mShape == 1 || pr.mShape == 3 || pr.mShape == 8;
    for (int i = 0; i < fx::kDebrisPieces; ++i) {
        const Piece& piece = (*in.pieces)[size_t(i)];
        const V4 S0 = Of(piece.s0), S1 = Of(piece.s1), S2 = Of(piece.s2), S3 = Of(piece.s3);
        // Perspective scale from depth S3.x with the denominator kept at 0.35 or more: depth 2
        // gives 2 / 4 = 0.5, depth -1 gives 2 / 1 = 2, and any depth below -1.65 gives 2 / 0.35.
        const float persp = kDcam / std::max(kDcam + S3.x, 0.35f);
        const V2 cp = ctr + (V2{S0.x * aspect, S0.y} - ctr) * persp;
        const V2 vP = V2{S0.z * aspect, S0.w} * persp;
        const float spd = Length(vP);
        const float sz0 = S2.x * persp;
        // ext is a generous reach for the piece, widened by stretch, growth, flutter and motion
        // blur, used only to skip far pieces cheaply.
        const float ext = sz0 * (1.0f + 8.0f * pr.mStretch * spd) * (1.0f + pr.mExpand) * 1.7f + 0.2f * pr.mFlutA +
                          1.5f * spd * in.lastDt;
        const V2 dp0 = P - cp;
        if (S0.y - 0.03f < 0.2f && uv.y < 0.08f) {
            const V2 sp{P.x - cp.x, 5.0f * (P.y - 0.03f)};
            floorShadow = std::max(floorShadow, std::exp(-Dot(sp, sp) / std::max(2.0f * sz0 * sz0, 1e-6f)) *
                                                    std::exp(-12.0f * std::max(S0.y - 0.03f, 0.0f)) *
                                                    Step(0.001f, S1.x) * 0.5f);
        }
        // S1.x is the remaining life fraction (age below is (1 - S1.x) * mLife), so pieces at zero
        // or below are skipped.
        if (Length(dp0) > ext || S1.x <= 0.0f) continue;

        const float age = (1.0f - S1.x) * pr.mLife;
        const float ph = S2.y;
        // endB rises from 0 to 1 as the remaining life falls from 0.5 to 0, swelling the piece by
        // up to 35 percent and later fading it into a blob.
        const float endB = 1.0f - Smoothstep(0.0f, 0.5f, S1.x);
        const float sz = sz0 * (1.0f + pr.mExpand * (1.0f - S1.x)) * (1.0f + 0.35f * endB);
        const float szd = std::max(sz, 1e-6f);
        const V2 fl = V2{pr.mFlutA / std::max(pr.mFlutW, 1e-3f) * std::sin(pr.mFlutW * age + ph), 0.0f} * persp;
        V2 dp = dp0 - fl;
        const float blurLen = spd * in.lastDt * 0.5f / std::max(sz, 1e-4f);
        // Motion blur shortens the offset along the velocity by the factor 1 / (1 + blurLen);
        // shapes 3 and 6 are skipped because they stretch their own coordinates along the
        // velocity.
        if (spd > 1e-4f && pr.mShape != 3 && pr.mShape != 6) {
            const V2 e = vP / spd;
            dp = dp - e * (Dot(dp, e) * (1.0f - 1.0f / (1.0f + blurLen)));
        }
        if (pr.mQuant > 0.5f) {
            const float q = std::max(sz, 0.004f);
            // Quantised pieces measure the offset from the centre of the grid cell of size q that
            // holds the piece centre, replacing the flutter and blur offsets computed above.
            dp = P - V2{std::floor(cp.x / q) + 0.5f, std::floor(cp.y / q) + 0.5f} * q;
        }
        const float ang = pr.mFlutW > 0.0f ? S1.z + 0.7f * std::sin(pr.mFlutW * age + 1.3f * ph) : S1.z;
        const float tilt = pr.mFlutW > 0.0f ? S3.z + 0.9f * std::sin(0.7f * pr.mFlutW * age + ph) : S3.z;
        const float ct = std::cos(tilt);
        // Foreshortening from the tilt, kept at 0.2 or more (0.38 for shape 2) so a piece seen
        // edge-on never collapses to a line.
        const float fore = std::max(std::fabs(ct), pr.mShape == 2 ? 0.38f : 0.2f);
        const float ca = std::cos(ang), sa = std::sin(ang);
        // l is the offset turned into the piece's own frame in units of its size; lf also widens x
        // by 1 / fore to show the tilt.
        const V2 l = V2{ca * dp.x + sa * dp.y, -sa * dp.x + ca * dp.y} / szd;
        const V2 lf{l.x / fore, l.y};

        V3 n = Normalize(V3{ca * std::sin(tilt), sa * std::sin(tilt), ct});
        float dif = std::fabs(Dot(n, kLk));
        // A piece tilted past edge-on shows its back face, drawn at 62 percent brightness.
        float backside = ct < 0.0f ? 0.62f : 1.0f;
        // Environment light: the average of four fx samples 0.05 away, unpremultiplied and scaled
        // by the average coverage plus 0.15, capped at 1.
        const V4 envS = Sample(fxImage, uv + V2{0.05f / aspect, 0.0f}) + Sample(fxImage, uv - V2{0.05f / aspect, 0.0f}) +
                        Sample(fxImage, uv + V2{0.0f, 0.05f}) + Sample(fxImage, uv - V2{0.0f, 0.05f});
        const V3 env = Unpm(envS * 0.25f, V3{}) * std::min(envS.w / 4.0f + 0.15f, 1.0f);

        // The atlas holds 12 columns by 8 rows of tiles; piece i uses column i % 12 and row i /
        // 12, so piece 25 uses column 1, row 2.
        const V2 tile{float(i % 12), float(i / 12)};
        auto atlasAt = [&](V2 x) { return Sample(*in.atlas, (tile + x) * V2{1.0f / 12.0f, 1.0f / 8.0f}); };
        auto clampUv = [](V2 x) { return V2{Clamp(x.x, 0.02f, 0.98f), Clamp(x.y, 0.02f, 0.98f)}; };
        // lf maps from -1..1 to 0..1 and is clamped to 0.02..0.98 so bilinear sampling stays
        // inside the piece's own tile.
        const V2 tuv = clampUv(lf * 0.5f + V2{0.5f, 0.5f});
        float emissive = 0.0f, thick = 0.0f, m = 0.0f;
        V4 c;
        // Each shape sets the coverage mask m, an edge darkening amount thick, a premultiplied
        // colour c and, for glowing shapes, emissive.
        switch (pr.mShape) {
        case 0: {
            const float th = Satan(lf.y, lf.x);
            const float rr = 0.72f + 0.14f * std::sin(3.0f * th + ph) + 0.08f * std::sin(5.0f * th + 1.7f * ph);
            const float r = Length(lf);
            m = 1.0f - Smoothstep(rr - 0.06f, rr, r);
            thick = 0.35f * Smoothstep(rr - 0.12f - 0.25f * (1.0f - fore), rr - 0.04f, r);
            c = atlasAt(tuv);
            break;
        }
        case 1: {
            // The polygon gets 3, 4 or 5 sides depending on ph; rp is the edge distance at angle
            // th relative to the corner radius, so the outline is a regular polygon.
            const float nn = 3.0f + std::floor(3.0f * Fract(0.37f * ph));
            const float th = Satan(lf.y, lf.x) + ph;
            const float rp = std::cos(3.14159f / nn) / std::cos(Mod(th, 6.28318f / nn) - 3.14159f / nn);
            const float r = Length(lf);
            m = 1.0f - Smoothstep(0.82f * rp - 0.03f, 0.82f * rp, r);
            thick = Smoothstep(0.82f * rp - 0.1f - 0.35f * (1.0f - fore), 0.82f * rp - 0.02f, r);
            c = atlasAt(tuv);
            c = WithRgb(c, Rgb(c) + (0.3f * thick * c.w));
            break;
        }
        case 2: {
            // Leaf width narrows from 0.42 at the middle to zero at lf.y = ±1, and Step cuts the
            // leaf off beyond that.
            const float w = 0.42f * std::pow(std::max(1.0f - lf.y * lf.y, 0.0f), 0.7f);
            m = (1.0f - Smoothstep(w - 0.05f, w, std::fabs(lf.x))) * Step(std::fabs(lf.y), 1.0f);
            thick = 0.25f * Smoothstep(w - 0.1f, w - 0.02f, std::fabs(lf.x));
            c = atlasAt(tuv);
            c = WithRgb(c, Rgb(c) * (0.85f + 0.3f * Smoothstep(-0.4f, 0.4f, lf.x)));
            c = WithRgb(c, Rgb(c) + V3{0.12f, 0.14f, 0.05f} * (std::exp(-90.0f * lf.x * lf.x) * c.w));
            break;
        }
        case 3: {
            const V2 e = spd > 1e-4f ? vP / spd : V2{0.0f, -1.0f};
            // q is the offset along and across the velocity, with the along part divided by the
            // stretch and blur; the sphere normal nd, a Fresnel term and a sharp highlight give a
            // glossy drop that also reflects env.
            V2 q = V2{Dot(dp, e), e.x * dp.y - e.y * dp.x} / szd;
            q.x /= 1.0f + 8.0f * pr.mStretch * spd + blurLen;
            const float r = Length(q);
            m = 1.0f - Smoothstep(0.85f, 1.0f, r);
            const V3 body = Unpm(atlasAt(V2{0.5f, 0.5f}), V3{0.6f, 0.6f, 0.6f});
            const V3 nd{0.9f * q.x, 0.9f * q.y, std::sqrt(std::max(1.0f - 0.81f * Dot(q, q), 0.0f))};
            const float fr = std::pow(1.0f - nd.z, 3.0f);
            const float spec = std::pow(std::max(Dot(Reflect(V3{-kLk.x, -kLk.y, -kLk.z}, nd), V3{0, 0, 1}), 0.0f), 50.0f);
            const V3 colour = Mix(body * 1.05f + 0.08f, env + body * 0.6f + 0.25f, fr) + V3{1, 1, 1} * (1.6f * spec);
            c = V4{colour.x, colour.y, colour.z, 0.85f + 0.15f * fr};
            n = nd;
            dif = 1.0f;
            // These overrides keep the shared lighting neutral; shape 3 is also excluded from the
            // lighting block below.
            backside = 1.0f;
            break;
        }
        case 4: {
            // Three soft blobs, two of them orbiting the centre as the piece ages; the glow share
            // is taken from mAdditive.
            const float roll = age * (0.6f + 0.4f * Fract(ph));
            const V2 o1 = V2{std::cos(ph + roll), std::sin(ph + roll)} * 0.45f;
            const V2 o2 = V2{std::cos(1.7f * ph - roll), std::sin(1.7f * ph - roll)} * 0.4f;
            m = 0.32f * (std::exp(-2.2f * Dot(l, l)) + 0.7f * std::exp(-3.0f * Dot(l - o1, l - o1)) +
                         0.6f * std::exp(-3.5f * Dot(l - o2, l - o2)));
            const V3 a = Unpm(atlasAt(clampUv(l * 0.15f + V2{0.5f, 0.5f})), V3{0.5f, 0.5f, 0.5f});
            c = V4{a.x, a.y, a.z, 1.0f};
            emissive = pr.mAdditive;
            break;
        }
        case 5: {
            const float r = Length(l);
            // A bright core plus a soft cross, with its brightness swinging over time by the
            // twinkle amount.
            const float tw = 0.55f + 0.45f * std::sin(in.ptime * (14.0f + 10.0f * Fract(ph)) + 5.0f * ph);
            m = (std::exp(-14.0f * r * r) + 0.5f * (std::exp(-22.0f * std::fabs(l.x)) * std::exp(-1.5f * l.y * l.y) +
                                                    std::exp(-22.0f * std::fabs(l.y)) * std::exp(-1.5f * l.x * l.x))) *
                Mix(1.0f, tw, pr.mTwinkle);
            const V3 a = Mix(Unpm(atlasAt(V2{0.5f, 0.5f}), V3{1, 1, 1}), V3{1, 1, 1}, 0.35f) * 1.6f;
            c = V4{a.x, a.y, a.z, 1.0f};
            emissive = 1.0f;
            break;
        }
        case 6: {
            // A streak along the velocity with its head at q.x = 0; the along value is clamped to
            // -1..0.3, and the colour cools from a hot tint toward orange with age.
            const V2 e = spd > 1e-4f ? vP / spd : V2{0.0f, 1.0f};
            const V2 q = V2{Dot(dp, e), e.x * dp.y - e.y * dp.x} / szd;
            const float len = 1.0f + 14.0f * pr.mStretch * spd + blurLen;
            const float along = Clamp(q.x / len, -1.0f, 0.3f);
            m = std::exp(-6.0f * q.y * q.y) * Smoothstep(-1.0f, -0.2f, along) *
                (1.0f - Smoothstep(0.0f, 0.3f, q.x / len)) *
                Mix(1.0f, 0.7f + 0.3f * std::sin(30.0f * in.ptime + 7.0f * ph), pr.mTwinkle);
            const float cool = Smoothstep(0.0f, 1.0f, age / std::max(pr.mLife, 1e-3f));
            const V3 hot = Mix(Unpm(atlasAt(V2{0.5f, 0.5f}), V3{1.0f, 0.7f, 0.3f}), V3{1.0f, 0.95f, 0.8f}, 0.4f) * 1.8f;
            const V3 a = Mix(hot, V3{1.0f, 0.35f, 0.08f}, 0.6f * cool);
            c = V4{a.x, a.y, a.z, 1.0f};
            emissive = 1.0f;
            break;
        }
        case 7: {
            m = 1.0f - Smoothstep(0.7f, 1.0f, Length(l));
            // A plain disc whose brightness varies per piece through H21, from 0.8 to 1.2 times
            // the tile's centre colour.
            const V3 a = Unpm(atlasAt(V2{0.5f, 0.5f}), V3{0.7f, 0.7f, 0.7f}) * (0.8f + 0.4f * H21(float(i), 3.0f));
            c = V4{a.x, a.y, a.z, 1.0f};
            break;
        }
        default: {
            // The piece vanishes whenever H21 of its index and the current one-fifteenth-second
            // slot falls below 0.18, which makes it flicker.
            if (H21(float(i), std::floor(15.0f * in.ptime)) < 0.18f) continue;
            const V2 lq = dp / szd;
            const float box = std::max(std::fabs(lq.x), std::fabs(lq.y));
            m = Step(box, 0.7f);
            thick = 0.4f * Step(0.55f, box);
            c = atlasAt(clampUv(lq * 0.5f + V2{0.5f, 0.5f}));
            break;
        }
        }

        // Lit shapes get ambient and diffuse light (dimmed on the back face), tinted environment
        // light and a bounce from the floor row of the fx image near the floor, darkening by up to
        // 45 percent at the edges, a highlight on shiny shapes, then clamping at 1 and
        // re-premultiplying by alpha.
        if (emissive < 0.5f && pr.mShape != 3) {
            const V3 a = Unpm(c, V3{0.5f, 0.5f, 0.5f});
            const float nearFloor = std::exp(-10.0f * std::max(S0.y - 0.03f, 0.0f));
            const V3 floorBounce = Unpm(Sample(fxImage, V2{uv.x, 0.04f}), env) * (0.25f * nearFloor);
            V3 colour = a * ((0.34f + 0.8f * dif) * backside) + env * a * 0.45f + floorBounce * a;
            colour = Mix(colour, colour * 0.55f, thick);
            if (shiny)
                colour = colour + 0.8f * std::pow(std::max(Dot(Reflect(V3{-kLk.x, -kLk.y, -kLk.z}, n), V3{0, 0, 1}), 0.0f), 40.0f);
            c = WithRgb(c, Min(colour, 1.0f) * c.w);
        }
        // Per-piece brightness between 0.72 and 1.28, taken from the fraction of 3.17 * ph.
        c = WithRgb(c, Rgb(c) * (0.72f + 0.56f * Fract(3.17f * ph)));
        if (pr.mShape == 4) {
            const float grow = 1.0f + pr.mExpand * (1.0f - S1.x);
            // The mask is divided by the square of the growth so the cloud's total coverage does
            // not rise as it spreads.
            m /= grow * grow;
        }
        if (pr.mShape == 5) m += 0.18f / (1.0f + 10.0f * Dot(l, l));
        const float blob = 0.85f * std::exp(-1.6f * Dot(lf, lf));
        // As endB nears 1 the mask turns into a soft blob and fades; at endB = 1 it is 0.15 *
        // (min(m, blob) + 0.35 * blob).
        m = Mix(m, std::min(m, blob) + 0.35f * blob, endB) * (1.0f - 0.85f * endB);
        const float dz = S3.x;
        // Depth away from the focal plane thins the mask by up to 21 percent (0.35 * 0.6); pieces
        // behind it are also darkened by up to 45 percent.
        m *= 1.0f - 0.35f * Clamp(0.35f * std::fabs(dz), 0.0f, 0.6f);
        if (dz > 0.0f) c = WithRgb(c, Rgb(c) * (1.0f - Clamp(0.18f * dz, 0.0f, 0.45f)));
        // The mask fades in over the last 30 percent of life and is weakened by long motion blur.
        m *= Smoothstep(0.0f, 0.3f, S1.x) / (1.0f + 0.3f * blurLen);
        // Written as !(m > 0.001) so that a NaN mask is skipped as well.
        if (!(m > 0.001f)) continue;
        const bool inFront = dz < -0.05f;
        if (emissive > 0.0f) {
            (inFront ? glowFront : glowBack) = (inFront ? glowFront : glowBack) + Rgb(c) * (m * emissive);
            c = c * (1.0f - emissive);
        }
        c = c * m;
        V4& layer = inFront ? front : back;
        // Premultiplied over: each new piece goes on top of the earlier ones in its layer, so
        // later pieces in the list cover earlier ones.
        layer = c + layer * (1.0f - c.w);
    }
    auto glowOf = [](V3 g) {
        // The glow's alpha is its brightest channel clamped to 0..1, so a glow added over a layer
        // also covers what lies under it.
        return V4{g.x, g.y, g.z, Clamp(std::max(g.x, std::max(g.y, g.z)), 0.0f, 1.0f)};
    };
    const V4 gB = glowOf(glowBack), gF = glowOf(glowFront);
    V4 behind = back + gB * (1.0f - back.w);
    behind = behind + V4{0, 0, 0, floorShadow} * (1.0f - behind.w);
    const V4 res = f + behind * (1.0f - f.w);
    const V4 infront = front + gF * (1.0f - front.w);
    const V4 o = infront + res * (1.0f - infront.w);
    const float a = Clamp(o.w, 0.0f, 1.0f);
    // The colour is clamped to the alpha so the premultiplied result never has a channel above its
    // alpha.
    return {Clamp(o.x, 0.0f, a), Clamp(o.y, 0.0f, a), Clamp(o.z, 0.0f, a), a};
}

}  // namespace

// Cheap hash of two numbers; the final Fract keeps the result in 0 up to but not including 1.
float H21(float x, float y) {
    V2 p{Fract(x * 123.34f), Fract(y * 456.21f)};
    const float d = Dot(p, p + V2{45.32f, 45.32f});
    p = p + V2{d, d};
    return Fract(p.x * p.y);
}

std::array<float, 4> SampleLinear(const FloatImage& image, float u, float v) {
    // Texel centres sit at half-integers and the edges clamp like GL_CLAMP_TO_EDGE; with width 4
    // and u = 0.5, x = 1.5, so texels 1 and 2 are blended equally.
    const float x = u * float(image.width) - 0.5f, y = v * float(image.height) - 0.5f;
    const float x0f = std::floor(x), y0f = std::floor(y);
    const float fx = x - x0f, fy = y - y0f;
    auto texel = [&](int tx, int ty) {
        return image.At(std::clamp(tx, 0, image.width - 1), std::clamp(ty, 0, image.height - 1));
    };
    const int x0 = int(x0f), y0 = int(y0f);
    const auto a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
    std::array<float, 4> out{};
    for (size_t k = 0; k < 4; ++k)
        out[k] = (a[k] * (1.0f - fx) + b[k] * fx) * (1.0f - fy) + (c[k] * (1.0f - fx) + d[k] * fx) * fy;
    return out;
}

// Packs the four state vectors of every piece into four one-row images with one texel per piece,
// piece i at column i.
std::array<FloatImage, 4> StateImages(const Pieces& pieces) {
    std::array<FloatImage, 4> out;
    for (auto& image : out) image = FloatImage::Filled(fx::kDebrisPieces, 1, 0, 0, 0, 0);
    for (int i = 0; i < fx::kDebrisPieces; ++i) {
        const Piece& p = pieces[size_t(i)];
        const std::array<float, 4>* states[4] = {&p.s0, &p.s1, &p.s2, &p.s3};
        for (size_t k = 0; k < 4; ++k) out[k].Set(i, 0, (*states[k])[0], (*states[k])[1], (*states[k])[2], (*states[k])[3]);
    }
    return out;
}

FloatImage Composite(const CompositeInputs& in, int width, int height) {
    FloatImage out = FloatImage::Filled(width, height, 0, 0, 0, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Samples at pixel centres: with width 4, pixel 0 is at u = 0.125 and pixel 3 at u =
            // 0.875.
            const V4 c = CompositePixel(in, V2{(float(x) + 0.5f) / float(width), (float(y) + 0.5f) / float(height)});
            out.Set(x, y, c.x, c.y, c.z, c.w);
        }
    return out;
}

// The 384 by 256 atlas is 12 by 8 tiles of 32 by 32 pixels, one per piece. A tile keeps the
// previous atlas contents unless its piece's s2[2] is 0.5 or more, in which case it is refilled
// from the fx image around the piece's centre.
FloatImage Atlas(const FloatImage& fxImage, const FloatImage& previousAtlas, const Pieces& pieces, float aspect) {
    constexpr int kW = 384, kH = 256;
    FloatImage out = FloatImage::Filled(kW, kH, 0, 0, 0, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const V2 uv{(float(x) + 0.5f) / float(kW), (float(y) + 0.5f) / float(kH)};
            const V2 grid = uv * V2{12.0f, 8.0f};
            const int i = 12 * int(std::floor(grid.y)) + int(std::floor(grid.x));
            const Piece& p = pieces[size_t(i)];
            std::array<float, 4> c = previousAtlas.At(x, y);
            if (p.s2[2] >= 0.5f) {
                // loc runs from -1 to 1 across the tile, so the refilled area spans the piece's
                // size s2[0] on each side of its centre, with x divided by aspect to stay square
                // on screen.
                const V2 loc = V2{Fract(grid.x), Fract(grid.y)} * 2.0f - V2{1.0f, 1.0f};
                const V2 at = V2{p.s0[0], p.s0[1]} + loc * V2{p.s2[0] / aspect, p.s2[0]};
                c = SampleLinear(fxImage, at.x, at.y);
            }
            out.Set(x, y, c[0], c[1], c[2], c[3]);
        }
    return out;
}

}  // namespace debrisref
