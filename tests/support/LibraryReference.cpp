// LibraryReference.cpp - the common shader library's formulas on the CPU.
#include "LibraryReference.h"

#include <algorithm>
#include <cmath>

namespace glslref {

vec2 operator+(vec2 a, vec2 b) { return {a.x + b.x, a.y + b.y}; }
vec2 operator-(vec2 a, vec2 b) { return {a.x - b.x, a.y - b.y}; }
vec2 operator*(vec2 a, vec2 b) { return {a.x * b.x, a.y * b.y}; }
vec2 operator/(vec2 a, vec2 b) { return {a.x / b.x, a.y / b.y}; }
vec2 operator+(vec2 a, float s) { return {a.x + s, a.y + s}; }
vec2 operator*(vec2 a, float s) { return {a.x * s, a.y * s}; }
vec2 operator/(vec2 a, float s) { return {a.x / s, a.y / s}; }
vec3 operator+(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 operator-(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
vec3 operator*(vec3 a, vec3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
vec3 operator/(vec3 a, vec3 b) { return {a.x / b.x, a.y / b.y, a.z / b.z}; }
vec3 operator+(vec3 a, float s) { return {a.x + s, a.y + s, a.z + s}; }
vec3 operator-(vec3 a, float s) { return {a.x - s, a.y - s, a.z - s}; }
vec3 operator*(vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
vec3 operator/(vec3 a, float s) { return {a.x / s, a.y / s, a.z / s}; }
vec3 operator-(float s, vec3 a) { return {s - a.x, s - a.y, s - a.z}; }
vec3 operator-(vec3 a) { return {-a.x, -a.y, -a.z}; }
vec4 operator+(vec4 a, vec4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
vec4 operator-(vec4 a, vec4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
vec4 operator*(vec4 a, vec4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
vec4 operator*(vec4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
vec4 operator+(vec4 a, float s) { return {a.x + s, a.y + s, a.z + s, a.w + s}; }
vec4 operator-(float s, vec4 a) { return {s - a.x, s - a.y, s - a.z, s - a.w}; }

// GLSL fract, so negatives wrap upwards: fract(-0.25) = -0.25 - (-1) = 0.75.
float fract(float x) { return x - std::floor(x); }
vec2 floor(vec2 v) { return {std::floor(v.x), std::floor(v.y)}; }
vec2 fract(vec2 v) { return {fract(v.x), fract(v.y)}; }
vec3 floor(vec3 v) { return {std::floor(v.x), std::floor(v.y), std::floor(v.z)}; }
vec3 fract(vec3 v) { return {fract(v.x), fract(v.y), fract(v.z)}; }
vec4 floor(vec4 v) { return {std::floor(v.x), std::floor(v.y), std::floor(v.z), std::floor(v.w)}; }
float mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }
vec3 mix(vec3 a, vec3 b, float t) { return {mix(a.x, b.x, t), mix(a.y, b.y, t), mix(a.z, b.z, t)}; }
float clampf(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
// x equal to edge gives 1, as in GLSL.
float step(float edge, float x) { return x < edge ? 0.0f : 1.0f; }
float dot(vec2 a, vec2 b) { return a.x * b.x + a.y * b.y; }
float dot(vec3 a, vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float dot(vec4 a, vec4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
float length(vec2 v) { return std::sqrt(dot(v, v)); }

namespace {
float length3(vec3 v) { return std::sqrt(dot(v, v)); }
vec3 exp3(vec3 v) { return {std::exp(v.x), std::exp(v.y), std::exp(v.z)}; }
vec3 reflect(vec3 I, vec3 N) { return I - N * (2.0f * dot(N, I)); }
float fabsf_(float x) { return std::fabs(x); }
}  // namespace

// The base is raised to at least 1e-30 so a zero or negative base never gives NaN; fxPow(0, 40) is
// (1e-30)^40, which underflows to 0.
float fxPow(float x, float y) { return std::pow(std::max(x, 1e-30f), y); }
// Negative inputs give 0 instead of NaN.
float fxSqrt(float x) { return std::sqrt(std::max(x, 0.0f)); }
vec2 fxNormalize(vec2 v) {
    const float l = length(v);
    // A vector shorter than 1e-20 normalizes to zero rather than dividing by nothing.
    return l > 1e-20f ? v / l : vec2(0.0f);
}
vec3 fxNormalize(vec3 v) {
    const float l = length3(v);
    // A near-zero vector becomes (0, 0, 1), the normal of a flat surface, so shading of a
    // degenerate slope stays defined.
    return l > 1e-20f ? v / l : vec3(0.0f, 0.0f, 1.0f);
}
// Equal edges fall back to a hard step at a; otherwise t is clamped to [0, 1] and eased with
// t*t*(3-2t), e.g. a=0, b=1, x=0.5 gives 0.25*2 = 0.5.
float fxSmoothstep(float a, float b, float x) {
    const float d = b - a;
    const float t = std::fabs(d) < 1e-20f ? step(a, x) : clampf((x - a) / d, 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

// Counter-clockwise rotation by a radians: a = pi/2 turns (1, 0) into (0, 1).
vec2 rot2Times(float a, vec2 p) {
    const float c = std::cos(a), s = std::sin(a);
    return {c * p.x + -s * p.y, s * p.x + c * p.y};
}

// Each step mixes the fractional part with itself; the final fract puts the result in [0, 1).
float hash11(float p) {
    p = fract(p * 0.1031f);
    p = p * (p + 33.33f);
    p = p * (p + p);
    return fract(p);
}

// Shares every step with hash21 except the last fract, so a test can see how close the value lies
// to an integer.
float hash21PreFract(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031f);
    p3 = p3 + dot(p3, vec3(p3.y, p3.z, p3.x) + 33.33f);
    return (p3.x + p3.y) * p3.z;
}

float hash21(vec2 p) { return fract(hash21PreFract(p)); }

// Same mixing as hash21 but with a different multiplier per lane; both outputs end in fract, so
// each lies in [0, 1).
vec2 hash22(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * vec3(0.1031f, 0.1030f, 0.0973f));
    p3 = p3 + dot(p3, vec3(p3.y, p3.z, p3.x) + 33.33f);
    return fract(vec2((p3.x + p3.y) * p3.z, (p3.x + p3.z) * p3.y));
}

// The swizzle added inside dot is yxz here, not hash22's yzx, so its first two lanes do not equal
// hash22's.
vec3 hash32(vec2 p) {
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * vec3(0.1031f, 0.1030f, 0.0973f));
    p3 = p3 + dot(p3, vec3(p3.y, p3.x, p3.z) + 33.33f);
    return fract(vec3((p3.x + p3.y) * p3.z, (p3.x + p3.z) * p3.y, (p3.y + p3.z) * p3.x));
}

// Hashes the four lattice corners around p and blends them bilinearly with eased weights u =
// f*f*(3-2f); p = (2.5, 0) gives i = (2, 0), u = (0.5, 0), the average of hash21(2, 0) and
// hash21(3, 0). Being a convex blend of values in [0, 1), the result stays in [0, 1).
float vnoise(vec2 p) {
    const vec2 i = floor(p);
    const vec2 f = fract(p);
    const vec2 u = f * f * (vec2(3.0f) - f * 2.0f);
    return mix(mix(hash21(i), hash21(i + vec2(1.0f, 0.0f)), u.x),
               mix(hash21(i + vec2(0.0f, 1.0f)), hash21(i + vec2(1.0f, 1.0f)), u.x), u.y);
}

namespace {

// x - 289*floor(x/289), i.e. x reduced into [0, 289) for the lattice indices.
vec3 m289(vec3 x) { return x - floor(x * (1.0f / 289.0f)) * 289.0f; }
vec4 m289(vec4 x) {
    const vec4 f = floor(x * (1.0f / 289.0f));
    return x - f * 289.0f;
}
// Scrambles each lane with (34x + 1)x and reduces it by m289, keeping values in [0, 289).
vec4 perm(vec4 x) { return m289((x * 34.0f + 1.0f) * x); }
// Scales each gradient from its squared length by the shown linear formula, applied before the
// falloff sum.
vec4 tis(vec4 r) { return 1.79284291400159f - r * 0.85373472095314f; }
vec4 abs4(vec4 v) { return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z), std::fabs(v.w)}; }

}  // namespace

float snoise(vec3 v) {
    const vec2 C(1.0f / 6.0f, 1.0f / 3.0f);
    const vec4 D(0.0f, 0.5f, 1.0f, 2.0f);

    // Skews v onto the lattice to find the cell origin i, then unskews back to get x0, the offset
    // from that corner.
    vec3 i = floor(v + dot(v, vec3(C.y)));
    const vec3 x0 = v - i + dot(i, vec3(C.x));

    // g marks which axes of x0 dominate which; e.g. x0 = (0.3, 0.2, 0.1) gives g = (1, 1, 0), l =
    // (0, 0, 1), i1 = (1, 0, 0) and i2 = (1, 1, 0), stepping first along the largest axis, then
    // the next.
    const vec3 g(step(x0.y, x0.x), step(x0.z, x0.y), step(x0.x, x0.z));
    const vec3 l = 1.0f - g;
    const vec3 i1(std::min(g.x, l.z), std::min(g.y, l.x), std::min(g.z, l.y));
    const vec3 i2(std::max(g.x, l.z), std::max(g.y, l.x), std::max(g.z, l.y));

    // Offsets from the other three corners, each corrected by the unskew term for how many steps
    // it is from i.
    const vec3 x1 = x0 - i1 + C.x;
    const vec3 x2 = x0 - i2 + C.y;
    const vec3 x3 = x0 - D.y;

    // The chain of perm calls, one per axis, gives each of the four corners its own value in [0,
    // 289).
    i = m289(i);
    vec4 p = perm(vec4(i.z) + vec4(0.0f, i1.z, i2.z, 1.0f));
    p = perm(p + vec4(i.y) + vec4(0.0f, i1.y, i2.y, 1.0f));
    p = perm(p + vec4(i.x) + vec4(0.0f, i1.x, i2.x, 1.0f));

    const float n_ = 0.142857142857f;
    // ns works out to (2/7, 1/14 - 1, 1/7).
    const vec3 ns(n_ * D.w - D.x, n_ * D.y - D.z, n_ * D.z - D.x);

    // j is p mod 49, split into x_ = floor(j/7) and y_ = j - 7*x_, two digits from 0 to 6 that
    // pick the gradient.
    const vec4 j = p - floor(p * ns.z * ns.z) * 49.0f;
    const vec4 x_ = floor(j * ns.z);
    const vec4 y_ = floor(j - x_ * 7.0f);

    // x and y spread the digits evenly over about -0.93 to 0.79; h is what remains of 1 after
    // their absolute values.
    const vec4 x = x_ * ns.x + ns.y;
    const vec4 y = y_ * ns.x + ns.y;
    const vec4 h = 1.0f - abs4(x) - abs4(y);

    const vec4 b0(x.x, x.y, y.x, y.y);
    const vec4 b1(x.z, x.w, y.z, y.w);
    // s is 1 where floor(b) is 0 and -1 where b is negative.
    const vec4 s0 = floor(b0) * 2.0f + 1.0f;
    const vec4 s1 = floor(b1) * 2.0f + 1.0f;
    // step(h, 0) is 1 where h <= 0, so sh is -1 there and 0 elsewhere; a0 and a1 then move x and y
    // by s only at those corners.
    const vec4 sh(-step(h.x, 0.0f), -step(h.y, 0.0f), -step(h.z, 0.0f), -step(h.w, 0.0f));

    const vec4 a0 = vec4(b0.x, b0.z, b0.y, b0.w) + vec4(s0.x, s0.z, s0.y, s0.w) * vec4(sh.x, sh.x, sh.y, sh.y);
    const vec4 a1 = vec4(b1.x, b1.z, b1.y, b1.w) + vec4(s1.x, s1.z, s1.y, s1.w) * vec4(sh.z, sh.z, sh.w, sh.w);

    vec3 p0(a0.x, a0.y, h.x);
    vec3 p1(a0.z, a0.w, h.y);
    vec3 p2(a1.x, a1.y, h.z);
    vec3 p3(a1.z, a1.w, h.w);

    const vec4 norm = tis(vec4(dot(p0, p0), dot(p1, p1), dot(p2, p2), dot(p3, p3)));
    p0 = p0 * norm.x;
    p1 = p1 * norm.y;
    p2 = p2 * norm.z;
    p3 = p3 * norm.w;

    // Each corner contributes only inside squared distance 0.6; the weight (0.6 - d^2) is clamped
    // to zero and raised to the fourth power by the two squarings.
    vec4 m = 0.6f - vec4(dot(x0, x0), dot(x1, x1), dot(x2, x2), dot(x3, x3));
    m = vec4(std::max(m.x, 0.0f), std::max(m.y, 0.0f), std::max(m.z, 0.0f), std::max(m.w, 0.0f));
    m = m * m;
    // Sum of the four weighted gradient-dot-offset terms, times the shown factor 42.
    return 42.0f * dot(m * m, vec4(dot(p0, x0), dot(p1, x1), dot(p2, x2), dot(p3, x3)));
}

// Five octaves with weights 0.5 down to 0.03125 that sum to 0.96875, so the division brings the
// total weight back to 1; each octave rotates p by 0.5 rad, scales it by 2.03 and shifts it by
// 11.7.
float fbm2(vec2 p) {
    float s = 0.0f, a = 0.5f;
    for (int k = 0; k < 5; ++k) {
        s += a * vnoise(p);
        p = rot2Times(0.5f, p) * 2.03f + 11.7f;
        a *= 0.5f;
    }
    return s / 0.96875f;
}

// Four octaves of snoise with weights summing to 0.9375; the normalized sum, centred near zero, is
// moved to centre near 0.5.
float fbm3(vec3 p) {
    float s = 0.0f, a = 0.5f;
    for (int k = 0; k < 4; ++k) {
        s += a * snoise(p);
        p = p * 2.02f + vec3(5.1f, 1.7f, 9.3f);
        a *= 0.5f;
    }
    return 0.5f + 0.5f * s / 0.9375f;
}

// The weights sum to 1, so a grey (g, g, g) has luma g.
float luma(vec3 c) { return dot(c, vec3(0.299f, 0.587f, 0.114f)); }

vec4 SampleLinear(const testsupport::FloatImage& image, vec2 uv) {
    // Texel centres sit at (i + 0.5)/size, so subtracting 0.5 makes integer u land on a centre;
    // width 4 and uv.x = 0.5 give u = 1.5, an even blend of texels 1 and 2.
    const float u = uv.x * float(image.width) - 0.5f;
    const float v = uv.y * float(image.height) - 0.5f;
    const float fu = std::floor(u), fv = std::floor(v);
    const float au = u - fu, av = v - fv;
    // Clamping the texel coordinates reproduces CLAMP_TO_EDGE: uv.x = 0 gives u = -0.5, and both
    // taps clamp to texel 0, which is returned exactly.
    auto texel = [&image](int x, int y) {
        x = std::min(std::max(x, 0), image.width - 1);
        y = std::min(std::max(y, 0), image.height - 1);
        const auto t = image.At(x, y);
        return vec4(t[0], t[1], t[2], t[3]);
    };
    const int x0 = int(fu), y0 = int(fv);
    const vec4 bottom = texel(x0, y0) * (1.0f - au) + texel(x0 + 1, y0) * au;
    const vec4 top = texel(x0, y0 + 1) * (1.0f - au) + texel(x0 + 1, y0 + 1) * au;
    return bottom * (1.0f - av) + top * av;
}

namespace {
vec2 clamp01(vec2 p) { return {clampf(p.x, 0.0f, 1.0f), clampf(p.y, 0.0f, 1.0f)}; }
}  // namespace

// Height is held at 1 or more so a zero resolution does not divide by zero.
float ASPECT(const LibraryInputs& in) { return in.resolution.x / std::max(in.resolution.y, 1.0f); }

// p is clamped to [0, 1] and then scaled by maxUV, so p = 1 reaches the edge of the used part of
// the input rather than of the whole texture.
vec4 srcPM(const LibraryInputs& in, vec2 p) { return SampleLinear(*in.input, clamp01(p) * in.maxUV); }

vec3 srcRGB(const LibraryInputs& in, vec2 p) {
    const vec4 c = srcPM(in, p);
    // Un-premultiplies; an alpha at or below 1e-4 gives black instead of a huge or undefined
    // colour.
    return c.w > 1e-4f ? c.rgb() / c.w : vec3(0.0f);
}

// The sample is taken before the scope test, but a scope below 0.5 ignores it and masks in the
// whole frame.
float maskAt(const LibraryInputs& in, vec2 p) {
    const vec4 c = srcPM(in, p);
    if (in.scope < 0.5f) return 1.0f;
    // maskSource is rounded: 1 selects the luma key, any other value selects alpha.
    const int m = int(in.maskSource + 0.5f);
    if (m == 1) {
        const vec3 straight = c.w > 1e-4f ? c.rgb() / c.w : vec3(0.0f);
        // With lumaKey 0.12, luma up to 0.08 gives 0 and from 0.16 gives 1, with a smooth ramp
        // between; the step zeroes pixels whose alpha is at most 1e-4.
        return fxSmoothstep(in.lumaKey - 0.04f, in.lumaKey + 0.04f, luma(straight)) * step(1e-4f, c.w);
    }
    return c.w;
}

// Unlike srcPM, the field is sampled in plain [0, 1] coordinates without maxUV.
vec4 field(const LibraryInputs& in, vec2 p) { return SampleLinear(*in.mask, clamp01(p)); }

vec2 bodyVel(const LibraryInputs& in, vec2 p) {
    const vec4 t = SampleLinear(*in.phys, clamp01(p));
    return {t.x, t.y};
}

vec2 inertiaD(const LibraryInputs& in, vec2 p) {
    const vec4 t = SampleLinear(*in.phys, clamp01(p));
    return {t.z, t.w};
}

// x is also multiplied by the aspect ratio so the velocity is in units where one step in x matches
// one in y.
vec2 bodyVelP(const LibraryInputs& in, vec2 p) {
    const vec2 v = bodyVel(in, p) * 1.6f;
    return {v.x * ASPECT(in), v.y};
}

// Same aspect correction as bodyVelP, scaled by the inertia uniform instead of 1.6.
vec2 inertiaP(const LibraryInputs& in, vec2 p) {
    const vec2 d = inertiaD(in, p);
    return vec2(d.x * ASPECT(in), d.y) * in.inertia;
}

namespace {

// The shared start of vol3D and make3DPM: the field around uv, two texels out.
struct FieldCross {
    // F is the centre sample; Fx1/Fx0 and Fy1/Fy0 sit two field texels to either side in x and y.
    vec4 F, Fx1, Fx0, Fy1, Fy0;
    // gB is the slope of a 0.65 z + 0.35 y blend; gL is the slope of w, counted only where F.x is
    // at least 0.2.
    vec2 gB, gL;
};

FieldCross SampleCross(const LibraryInputs& in, vec2 uv) {
    const vec2 e = in.fieldTexel * 2.0f;
    FieldCross s;
    s.F = field(in, uv);
    s.Fx1 = field(in, uv + vec2(e.x, 0.0f));
    s.Fx0 = field(in, uv - vec2(e.x, 0.0f));
    s.Fy1 = field(in, uv + vec2(0.0f, e.y));
    s.Fy0 = field(in, uv - vec2(0.0f, e.y));
    s.gB = vec2(s.Fx1.z * 0.65f + s.Fx1.y * 0.35f - s.Fx0.z * 0.65f - s.Fx0.y * 0.35f,
                s.Fy1.z * 0.65f + s.Fy1.y * 0.35f - s.Fy0.z * 0.65f - s.Fy0.y * 0.35f);
    s.gL = vec2(s.Fx1.w - s.Fx0.w, s.Fy1.w - s.Fy0.w) * step(0.2f, s.F.x);
    return s;
}

}  // namespace

vec3 vol3D(const LibraryInputs& in, vec3 col, vec2 uv, float amt) {
    // Amounts up to 0.001 return col untouched and skip all field samples.
    if (amt <= 0.001f) return col;
    const FieldCross s = SampleCross(in, uv);
    const vec2 gM(s.Fx1.x - s.Fx0.x, s.Fy1.x - s.Fy0.x);
    const vec2 n2 = (s.gB * 7.0f + gM * 1.2f + s.gL * 1.8f) * -1.0f;
    const vec3 N = fxNormalize(vec3(n2.x, n2.y, 1.0f));

    const vec3 Ld = fxNormalize(vec3(-0.45f, 0.55f, 0.7f));
    const vec3 H = fxNormalize(Ld + vec3(0.0f, 0.0f, 1.0f));
    // flatD and flatS are the diffuse and specular values of the flat normal (0, 0, 1); dividing
    // by one and subtracting the other makes a flat field give dif = 1 and spc = 0.
    const float flatD = 0.3f + Ld.z;
    const float flatS = fxPow(H.z, 40.0f);

    const float dif = (0.3f + clampf(dot(N, Ld), 0.0f, 1.0f)) / flatD;
    const float rim = fxPow(1.0f - clampf(N.z, 0.0f, 1.0f), 1.6f);
    const float spc = std::max(fxPow(clampf(dot(N, H), 0.0f, 1.0f), 40.0f) - flatS, 0.0f);
    // The occlusion applies only where F.z is at most 0.98; above that ao is 1.
    const float ao = mix(1.0f, fxSmoothstep(0.0f, 0.6f, s.F.z) * 0.45f + 0.55f, step(0.02f, 1.0f - s.F.z));

    const vec3 lit = col * dif * ao + (col * 0.6f + 0.4f) * rim * 0.7f + spc * 0.55f;
    // The lit colour is mixed in by amt, faded out where F.x + 0.5 F.y is below 0.02 and fully on
    // from 0.25.
    return mix(col, lit, amt * fxSmoothstep(0.02f, 0.25f, s.F.x + s.F.y * 0.5f));
}

vec4 vol3DPM(const LibraryInputs& in, vec4 pm, vec2 uv, float amt) {
    // Shading runs on the straight colour and is premultiplied again; alpha passes through and
    // near-zero alpha gives black.
    const vec3 straight = pm.w > 1e-4f ? pm.rgb() / pm.w : vec3(0.0f);
    return vec4(vol3D(in, straight, uv, amt) * pm.w, pm.w);
}

// Central difference over 3 texels, divided by that width, so the result is a slope per unit of
// uv; ch picks the channel through operator[].
vec2 fieldGrad(const LibraryInputs& in, vec2 p, int ch) {
    const vec2 e = in.fieldTexel * 1.5f;
    const vec4 a = field(in, p + vec2(e.x, 0.0f));
    const vec4 b = field(in, p - vec2(e.x, 0.0f));
    const vec4 c = field(in, p + vec2(0.0f, e.y));
    const vec4 d = field(in, p - vec2(0.0f, e.y));
    return vec2(a[ch] - b[ch], c[ch] - d[ch]) / (e * 2.0f);
}

// Premultiplied source-over: an opaque top hides under entirely, a transparent top leaves under as
// it is.
vec4 over(vec4 top, vec4 under) { return top + under * (1.0f - top.w); }

static vec3 Clamp01(vec3 c) { return vec3(clampf(c.x, 0.0f, 1.0f), clampf(c.y, 0.0f, 1.0f), clampf(c.z, 0.0f, 1.0f)); }

vec4 rimTube3(const LibraryInputs& in, vec2 uv, float width, vec3 c0, vec3 c1, vec3 hi, float gloss, float inset,
              float lumpy) {
    // hw is the tube's half-width in field z and cb its centre; width 1 and inset 0 give hw = 0.19
    // and cb = 0.5.
    if (width <= 0.001f) return vec4(0.0f);
    const float hw = 0.05f + 0.14f * width;
    const float cb = 0.5f + inset * 0.2f;
    const vec2 q = uv * vec2(in.resolution.x / in.resolution.y, 1.0f) * 7.0f + vec2(0.0f, in.time * 0.1f);
    // A noise offset centred on zero and scaled by lumpy; fbm2Source, when set, supplies the fbm2
    // values.
    const float nz = ((in.fbm2Source ? in.fbm2Source(q) : fbm2(q)) - 0.5f) * lumpy * 1.2f;
    const float b = field(in, uv).z;
    // w is 1 where z equals cb, falling linearly to 0 at |z - cb| = hw; e.g. z = 0.6 with hw 0.19
    // gives w about 0.47 before noise. Outside the tube the function returns transparent.
    const float w = 1.0f - fabsf_(b - cb) / hw + nz;
    if (w <= 0.0f) return vec4(0.0f);

    const vec2 e = in.fieldTexel * 1.5f;
    const float wx = fabsf_(field(in, uv + vec2(e.x, 0.0f)).z - cb) - fabsf_(field(in, uv - vec2(e.x, 0.0f)).z - cb);
    const float wy = fabsf_(field(in, uv + vec2(0.0f, e.y)).z - cb) - fabsf_(field(in, uv - vec2(0.0f, e.y)).z - cb);
    const float prof = fxSqrt(clampf(w, 0.0f, 1.0f));
    // Holding prof at 0.2 or more caps how steep the normal can tilt near the tube's edges.
    const vec2 n2 = vec2(wx, wy) / hw * 5.0f / std::max(prof, 0.2f) + vec2(nz, nz) * 0.6f;
    const vec3 N = fxNormalize(vec3(n2.x, n2.y, 1.0f));

    const vec3 Ld = fxNormalize(vec3(-0.4f, 0.6f, 0.7f));
    const float df = std::max(dot(N, Ld), 0.0f);
    const float sp = fxPow(std::max(dot(reflect(-Ld, N), vec3(0.0f, 0.0f, 1.0f)), 0.0f), 20.0f + 60.0f * gloss);
    const float fr = fxPow(1.0f - N.z, 2.0f);
    const vec3 col = mix(c0, c1, df) * (0.45f + 0.7f * df) + hi * sp * (0.4f + gloss) + c1 * fr * 0.35f;
    // Alpha ramps in over w from 0 to 0.15, and the clamped colour is premultiplied by it.
    const float al = fxSmoothstep(0.0f, 0.15f, w);
    return vec4(Clamp01(col) * al, al);
}

vec4 make3DPM(const LibraryInputs& in, vec4 fx, vec2 uv, float relief, float edge, float shadow) {
    const FieldCross s = SampleCross(in, uv);
    // relief scales the tilt; relief 0 gives the flat normal, and the final mix weight relief*1.1
    // is then 0, so the effect colour passes through.
    const vec2 n2 = (s.gB * 7.5f + s.gL * 2.2f) * -1.0f * relief;
    const vec3 N = fxNormalize(vec3(n2.x, n2.y, 1.0f));

    const vec3 c = fx.w > 1e-4f ? fx.rgb() / fx.w : vec3(0.0f);
    const float cm = std::max(c.x, std::max(c.y, c.z));
    // hueC scales c so its largest channel is 1; black or near-black gives white.
    const vec3 hueC = cm > 1e-3f ? c / cm : vec3(1.0f);

    const vec2 bv = bodyVel(in, uv) * 1.6f;
    const vec3 V(0.0f, 0.0f, 1.0f);
    // The key light leans against the body's velocity, so moving regions light differently.
    const vec3 Lk = fxNormalize(vec3(-0.45f - bv.x * 0.5f, 0.62f - bv.y * 0.5f, 0.62f));
    const vec3 Lr = fxNormalize(vec3(0.75f, 0.25f, -0.35f));
    const vec3 Lf = fxNormalize(vec3(0.5f, -0.3f, 0.8f));

    const float dk = std::max(dot(N, Lk), 0.0f);
    const float df = std::max(dot(N, Lf), 0.0f);
    const float wrapR = clampf((dot(N, Lr) + 0.55f) / 1.55f, 0.0f, 1.0f);
    const float fres = fxPow(1.0f - std::max(N.z, 0.0f), 2.5f);
    const float hv = std::max(dot(N, fxNormalize(Lk + V)), 0.0f);
    const float coat = fxPow(hv, 110.0f);
    const float broad = fxPow(hv, 14.0f);
    const float ao = mix(0.55f, 1.0f, fxSmoothstep(0.45f, 0.92f, s.F.z));

    vec3 lit = c * (vec3(1.0f, 0.96f, 0.9f) * dk + vec3(0.75f, 0.85f, 1.0f) * df * 0.28f + 0.4f) * ao +
               vec3(1.0f, 0.97f, 0.92f) * (coat * 0.95f + broad * 0.18f) +
               mix(vec3(0.65f, 0.8f, 1.0f), hueC, 0.65f) * fres * wrapR * 0.9f;
    // 1 - exp(-1.7 x) keeps non-negative light below 1, and the mix with weight 1.18 pushes colour
    // 18% beyond the grey, clamped afterwards.
    lit = 1.0f - exp3(lit * -1.7f);
    const float grey = dot(lit, vec3(0.299f, 0.587f, 0.114f));
    lit = Clamp01(mix(vec3(grey), lit, 1.18f));
    const vec4 r(mix(c, lit, clampf(relief * 1.1f, 0.0f, 1.0f)) * fx.w, fx.w);

    const vec2 g = fieldGrad(in, uv, 2);
    // The rim's tint comes from the source a little way along the field's z gradient, or stays at
    // uv where that gradient is under 1e-3.
    const vec2 inw = length(g) > 1e-3f ? fxNormalize(g) * 0.015f : vec2(0.0f);
    const vec4 s4 = srcPM(in, uv + inw);
    // Mostly opaque effect pixels tint the rim with their own colour; otherwise the source colour,
    // or grey 0.6 where the source is transparent.
    const vec3 tint = fx.w > 0.25f ? c : (s4.w > 1e-3f ? s4.rgb() / s4.w : vec3(0.6f));
    const vec4 rim = rimTube3(in, uv, edge, tint * 0.3f, tint * 1.15f + 0.05f, vec3(1.0f), 0.9f, 0.35f, 0.55f);
    const vec4 res = over(rim, r);

    // Two offset samples of field z, a wide soft one and a near tighter one, build the drop
    // shadow.
    const float sh = fxSmoothstep(0.05f, 0.55f, field(in, uv - vec2(0.02f, -0.032f)).z) * 0.55f +
                     fxSmoothstep(0.3f, 0.6f, field(in, uv - vec2(0.004f, -0.006f)).z) * 0.35f;
    // Shadow alpha is capped at 0.9 and limited to what res leaves uncovered, then composited
    // under res.
    return over(res, vec4(0.0f, 0.0f, 0.0f, clampf(sh * shadow, 0.0f, 0.9f) * (1.0f - res.w)));
}

}  // namespace glslref
