// LibraryReferenceGpuTest.cpp - the common library's formulas on the GPU
// compared texel by texel with the same formulas evaluated on the CPU
// (LibraryReference): hashes and noises at many points, the field readers,
// the 3D volume light, the glossy rim tube, and, through the real main
// wrapper, the 3D studio finish and the inertial ride of the body.
//
// Tolerances. Both sides compute in float32 in the same order, so what is
// left is rounding the GPU may do differently: fused multiply-adds, the
// association of a dot product, and its approximate sin/cos/exp/log2/pow.
//  - hashes: fract of a product of values near 33..105, up to ~22000, whose
//    ulp is 2^-9; llvmpipe rounds the dot product in between differently
//    (measured: up to 4 ulp apart). Compared on the circle (0 and 1 are
//    neighbours) within 8 ulp of the largest product (0.0156; hash11 0.002);
//    a wrong constant or swizzle moves results by ~0.1..1 on most of the
//    64 points.
//  - value noise and fbm2 mix those hashes, so they share that tolerance, and
//    are sampled only where every hash they read is at least 16 ulp from a
//    wrap (there a few-ulp difference flips a hash between ~0 and ~1).
//  - simplex noise and fbm3: their hashes are exact small integers (mod 289),
//    and the result is continuous: 1e-4.
//  - lighting (vol3D, rimTube3, make3DPM): the GPU's pow is exp2(y log2 x),
//    whose relative error grows with exponents up to 110; measured within
//    3e-6 on llvmpipe, compared within 1e-4 to leave room for other CPUs'
//    libm and driver versions. Changing any constant of these formulas by
//    a few per cent fails them.
//  - coordinates and plain texture reads: 1e-6 .. 1e-5.
#include <LibraryReference.h>
#include <GLStateCheck.h>
#include <ShaderHarness.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>

namespace {

using glslref::vec2;
using glslref::vec3;
using glslref::vec4;
using testsupport::FloatImage;
using testsupport::ShaderHarness;

class LibraryReferenceGpu : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        glGetIntegerv(GL_VIEWPORT, hostViewport);
    }
    // Every draw must leave the context as a host expects it.
    void TearDown() override {
        harness.Release();
        for (const std::string& problem : hostkit::CheckFFGLState(0, hostViewport)) ADD_FAILURE() << problem;
    }

    // uv of texel (x, y) in a w x h draw.
    static vec2 TexelUV(const FloatImage& image, int x, int y) {
        return {(float(x) + 0.5f) / float(image.width), (float(y) + 0.5f) / float(image.height)};
    }

    // Compares every texel with `expected`; channels in `circularMask` (bit
    // per channel) are compared as fractions on the unit circle.
    static void ExpectImage(const FloatImage& out, const std::function<vec4(int, int)>& expected, float tolerance,
                            const char* what, unsigned circularMask = 0) {
        ASSERT_TRUE(out.Valid());
        float worst = 0.0f;
        int failures = 0;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const vec4 want = expected(x, y);
                const auto got = out.At(x, y);
                for (int c = 0; c < 4; ++c) {
                    const float g = got[static_cast<size_t>(c)];
                    float d = std::fabs(g - want[c]);
                    if (circularMask & (1u << c)) d = std::min(d, 1.0f - d);
                    if (!(d <= tolerance) && ++failures <= 8)
                        ADD_FAILURE() << what << " at texel " << x << "," << y << " channel " << c << ": GPU "
                                      << g << ", CPU " << want[c];
                    if (d > worst || std::isnan(d)) worst = std::isnan(d) ? INFINITY : d;
                }
            }
        EXPECT_EQ(failures, 0) << what << ": worst difference " << worst << " (tolerance " << tolerance << ")";
        RecordProperty(what, std::to_string(worst));
    }

    // The GPU's fbm2 at the point rimTube3 takes its lumps from, per texel of
    // a w x h draw; the CPU tube then uses these (fbm2 is compared with the
    // CPU on its own, at points where its hashes cannot wrap differently).
    static FloatImage GpuRimNoise(int w, int h, vec2 resolution, float time) {
        ShaderHarness noise;
        FloatImage out;
        EXPECT_TRUE(noise.BuildEffect(testsupport::kLibraryParams,
                                      "void main() { fragColor = vec4(fbm2(i_uv * vec2(resolution.x / resolution.y, "
                                      "1.0) * 7.0 + vec2(0.0, time * 0.1))); }\n",
                                      false))
            << noise.Log();
        noise.SetVec2("resolution", resolution.x, resolution.y);
        noise.SetFloat("time", time);
        EXPECT_TRUE(noise.Draw(w, h, &out)) << noise.Log();
        return out;
    }

    ShaderHarness harness;
    GLint hostViewport[4] = {0, 0, 0, 0};
};

// 64 points: lattice points (where the noises take their hashes), small and
// large fractional points, both signs.
FloatImage MakePoints() {
    FloatImage points = FloatImage::Filled(8, 8, 0, 0, 0, 0);
    const float fixed[][4] = {
        {0, 0, 0, 0},         {1, 0, 0, 1},           {-1, -1, -1, -1},     {17, -42, 3, 5},
        {123, 456, -7, 2},    {-250, 99, 31, -19},    {0.25f, 0.75f, 0.5f, 0.125f}, {3.3f, -2.7f, 1.9f, -0.4f},
        {999.5f, -0.01f, 2.5f, 7.75f}, {0.999f, 1.001f, -0.999f, 63.5f},
    };
    std::mt19937 rng(20240611u);
    std::uniform_real_distribution<float> coord(-100.0f, 100.0f);
    for (int k = 0; k < 64; ++k) {
        float p[4];
        for (int c = 0; c < 4; ++c) p[c] = k < 10 ? fixed[k][c] : std::round(coord(rng) * 100.0f) / 100.0f;
        points.Set(k % 8, k / 8, p[0], p[1], p[2], p[3]);
    }
    return points;
}

vec4 PointAt(const FloatImage& points, int x, int y) {
    const auto p = points.At(x, y);
    return {p[0], p[1], p[2], p[3]};
}

// How far hash21's pre-fract value at lattice point q is from a wrap, in ulp.
float WrapMarginUlps(vec2 q) {
    const float m = glslref::hash21PreFract(q);
    const float ulp = std::nextafter(std::fabs(m), INFINITY) - std::fabs(m);
    return std::fabs(m - std::round(m)) / ulp;
}

// vnoise at p reads the hashes of the four corners of its cell; both sides
// agree on the cell's corners even when they round p to neighbouring cells,
// because the corner they disagree on then has weight 0.
bool VnoiseWellConditioned(vec2 p) {
    const vec2 i = glslref::floor(p);
    for (vec2 corner : {i, i + vec2(1, 0), i + vec2(0, 1), i + vec2(1, 1)})
        if (WrapMarginUlps(corner) < 16.0f) return false;
    return true;
}

bool Fbm2WellConditioned(vec2 p) {
    for (int k = 0; k < 5; ++k) {
        if (!VnoiseWellConditioned(p)) return false;
        p = glslref::rot2Times(0.5f, p) * 2.03f + 11.7f;
    }
    return true;
}

// 64 points whose value noise and fbm2 hashes are all well away from a wrap,
// in xy and in zw.
FloatImage MakeNoisePoints() {
    FloatImage points = FloatImage::Filled(8, 8, 0, 0, 0, 0);
    std::mt19937 rng(77u);
    std::uniform_real_distribution<float> coord(-60.0f, 60.0f);
    int k = 0;
    for (int tries = 0; k < 64 && tries < 100000; ++tries) {
        const vec2 a(coord(rng), coord(rng)), b(coord(rng), coord(rng));
        if (Fbm2WellConditioned(a) && Fbm2WellConditioned(b)) {
            points.Set(k % 8, k / 8, a.x, a.y, b.x, b.y);
            ++k;
        }
    }
    EXPECT_EQ(k, 64) << "not enough well-conditioned noise points";
    return points;
}

// hash21/22/32 take fract of a product of values below ~105 (the +33.33
// pushes them there), so below 2^15 with an ulp of 2^-9; eight of those.
constexpr float kHashTolerance = 8.0f / 512.0f;
// hash11 takes fract of 2 p^2 with p < 34.33, below 2^12: ulp 2^-12.
constexpr float kHash11Tolerance = 8.0f / 4096.0f;

TEST_F(LibraryReferenceGpu, HashesAndNoisesMatchTheCpu) {
    const std::string body = R"(
uniform sampler2D points;
uniform int group;
void main() {
    vec4 p = texelFetch(points, ivec2(gl_FragCoord.xy), 0);
    if (group == 0) fragColor = vec4(hash11(p.x), hash11(p.y), hash11(p.z), hash11(p.w));
    else if (group == 1) fragColor = vec4(hash21(p.xy), 0.0, hash22(p.zw));
    else if (group == 4) fragColor = vec4(hash32(p.xy), hash21(p.zw));
    else if (group == 2) fragColor = vec4(vnoise(p.xy), vnoise(p.zw), fbm2(p.xy), fbm2(p.zw));
    else fragColor = vec4(snoise(p.xyz), snoise(p.yzw * 0.21), fbm3(p.xyz * 0.05), fbm3(p.wzy));
}
)";
    ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, body, false)) << harness.Log();
    const FloatImage points = MakePoints();
    ASSERT_TRUE(harness.BindTexture("points", 2, points, GL_NEAREST));
    FloatImage out;

    harness.SetInt("group", 0);
    ASSERT_TRUE(harness.Draw(8, 8, &out)) << harness.Log();
    ExpectImage(
        out,
        [&](int x, int y) {
            const vec4 p = PointAt(points, x, y);
            return vec4(glslref::hash11(p.x), glslref::hash11(p.y), glslref::hash11(p.z), glslref::hash11(p.w));
        },
        kHash11Tolerance, "hash11", 0xF);

    harness.SetInt("group", 1);
    ASSERT_TRUE(harness.Draw(8, 8, &out)) << harness.Log();
    ExpectImage(
        out,
        [&](int x, int y) {
            const vec4 p = PointAt(points, x, y);
            const vec2 h22 = glslref::hash22({p.z, p.w});
            return vec4(glslref::hash21({p.x, p.y}), 0.0f, h22.x, h22.y);
        },
        kHashTolerance, "hash21 hash22", 0xF);

    harness.SetInt("group", 4);
    ASSERT_TRUE(harness.Draw(8, 8, &out)) << harness.Log();
    ExpectImage(
        out,
        [&](int x, int y) {
            const vec4 p = PointAt(points, x, y);
            return vec4(glslref::hash32({p.x, p.y}), glslref::hash21({p.z, p.w}));
        },
        kHashTolerance, "hash32", 0xF);

    // Simplex noise hashes with exact small integers (mod 289), no wrap.
    harness.SetInt("group", 3);
    ASSERT_TRUE(harness.Draw(8, 8, &out)) << harness.Log();
    ExpectImage(
        out,
        [&](int x, int y) {
            const vec4 p = PointAt(points, x, y);
            return vec4(glslref::snoise({p.x, p.y, p.z}), glslref::snoise(vec3(p.y, p.z, p.w) * 0.21f),
                        glslref::fbm3(vec3(p.x, p.y, p.z) * 0.05f), glslref::fbm3({p.w, p.z, p.y}));
        },
        1e-4f, "snoise fbm3");

    // Value noise mixes hashes, so it inherits their tolerance.
    const FloatImage noisePoints = MakeNoisePoints();
    ASSERT_TRUE(harness.BindTexture("points", 2, noisePoints, GL_NEAREST));
    harness.SetInt("group", 2);
    ASSERT_TRUE(harness.Draw(8, 8, &out)) << harness.Log();
    ExpectImage(
        out,
        [&](int x, int y) {
            const vec4 p = PointAt(noisePoints, x, y);
            return vec4(glslref::vnoise({p.x, p.y}), glslref::vnoise({p.z, p.w}), glslref::fbm2({p.x, p.y}),
                        glslref::fbm2({p.z, p.w}));
        },
        kHashTolerance, "vnoise fbm2");
}

// A person-like mask field of w x h texels: r a crisp ellipse, g and b wider
// soft versions, a a luma pattern.
FloatImage MakePersonField(int w, int h) {
    FloatImage f = FloatImage::Filled(w, h, 0, 0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w) - 0.48f;
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h) - 0.52f;
            const float d = std::sqrt(u * u / 0.09f + v * v / 0.16f); // 1 on the outline
            auto soft = [d](float width) { return std::min(std::max((1.0f + width - d) / (2.0f * width), 0.0f), 1.0f); };
            f.Set(x, y, soft(0.05f), soft(0.3f), soft(0.6f), 0.5f + 0.3f * std::sin(7.0f * u) * std::cos(5.0f * v));
        }
    return f;
}

TEST_F(LibraryReferenceGpu, Vol3DLightsTheFieldAndLeavesAFlatFieldAlone) {
    const std::string body = R"(
uniform float amt;
void main() {
    vec3 col = vec3(0.1 + 0.05 * mod(gl_FragCoord.x - 0.5, 16.0), 0.9 - 0.04 * mod(gl_FragCoord.y - 0.5, 20.0),
                    0.3 + 0.015 * (gl_FragCoord.x + gl_FragCoord.y - 1.0));
    float a = 0.25 + 0.05 * (gl_FragCoord.x - 0.5);
    fragColor = vec4(vol3D(col, i_uv, amt), vol3DPM(vec4(col * a, a), i_uv, amt).r / a);
}
)";
    ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, body, false)) << harness.Log();
    const int w = 16, h = 12;
    harness.SetVec2("fieldTexel", 1.0f / w, 1.0f / h);

    auto colour = [](int x, int y) {
        return vec3(0.1f + 0.05f * float(x % 16), 0.9f - 0.04f * float(y % 20), 0.3f + 0.015f * float(x + y));
    };

    // Flat: mask 1 in r, g, b and constant luma, for any amount.
    ASSERT_TRUE(harness.BindTexture("maskField", 1, FloatImage::Filled(w, h, 1, 1, 1, 0.37f)));
    for (float amt : {0.0f, 0.3f, 0.7f, 1.0f, 1.5f}) {
        harness.SetFloat("amt", amt);
        FloatImage out;
        ASSERT_TRUE(harness.Draw(w, h, &out)) << harness.Log();
        const std::string what = "flat field, amt " + std::to_string(amt);
        ExpectImage(
            out,
            [&](int x, int y) {
                const vec3 c = colour(x, y);
                return vec4(c, c.x);
            },
            1e-5f, what.c_str());
    }

    // A person: compared with the CPU formula.
    const FloatImage field = MakePersonField(w, h);
    ASSERT_TRUE(harness.BindTexture("maskField", 1, field));
    glslref::LibraryInputs in;
    in.mask = &field;
    in.fieldTexel = {1.0f / w, 1.0f / h};
    for (float amt : {0.6f, 1.0f}) {
        harness.SetFloat("amt", amt);
        FloatImage out;
        ASSERT_TRUE(harness.Draw(w, h, &out)) << harness.Log();
        float changed = 0.0f; // the light must actually do something here
        const std::string what = "person field, amt " + std::to_string(amt);
        ExpectImage(
            out,
            [&](int x, int y) {
                const vec2 uv = TexelUV(out, x, y);
                const vec3 c = colour(x, y);
                const vec3 lit = glslref::vol3D(in, c, uv, amt);
                const float a = 0.25f + 0.05f * float(x);
                const vec4 pm = glslref::vol3DPM(in, vec4(c * a, a), uv, amt);
                changed = std::max(changed, std::fabs(lit.x - c.x) + std::fabs(lit.y - c.y) + std::fabs(lit.z - c.z));
                return vec4(lit, pm.x / a);
            },
            1e-4f, what.c_str());
        EXPECT_GT(changed, 0.05f);
    }
}

TEST_F(LibraryReferenceGpu, FieldReadersSampleTheRightChannels) {
    const std::string body = R"(
uniform int group;
void main() {
    if (group == 0) fragColor = vec4(bodyVelP(i_uv), inertiaP(i_uv));
    else if (group == 1) fragColor = vec4(bodyVel(i_uv * 3.0 - 1.0), inertiaD(i_uv * 3.0 - 1.0));
    else if (group == 2) fragColor = motionAt(i_uv * 3.0 - 1.0);
    else if (group == 3) fragColor = vec4(fieldGrad(i_uv, 0), fieldGrad(i_uv, 1));
    else fragColor = vec4(fieldGrad(i_uv, 2), fieldGrad(i_uv, 3));
}
)";
    ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, body, false)) << harness.Log();
    const int w = 16, h = 12;
    FloatImage phys = FloatImage::Filled(w, h, 0, 0, 0, 0), motion = phys;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float xf = static_cast<float>(x), yf = static_cast<float>(y);
            phys.Set(x, y, 0.01f * xf - 0.05f, 0.02f * yf - 0.1f, 0.003f * static_cast<float>(x - y),
                     -0.002f * xf * yf / 10.0f);
            motion.Set(x, y, xf / 15.0f, yf / 11.0f, static_cast<float>(x * y) / 165.0f, 1.0f);
        }
    const FloatImage field = MakePersonField(w, h);
    ASSERT_TRUE(harness.BindTexture("physField", 5, phys));
    ASSERT_TRUE(harness.BindTexture("motionField", 3, motion));
    ASSERT_TRUE(harness.BindTexture("maskField", 1, field));
    harness.SetVec2("resolution", 1600.0f, 900.0f);
    harness.SetVec2("fieldTexel", 1.0f / w, 1.0f / h);
    harness.SetFloat("Inertia", 0.7f);

    glslref::LibraryInputs in;
    in.phys = &phys;
    in.mask = &field;
    in.resolution = {1600.0f, 900.0f};
    in.fieldTexel = {1.0f / w, 1.0f / h};
    in.inertia = 0.7f;
    FloatImage out;

    harness.SetInt("group", 0);
    ASSERT_TRUE(harness.Draw(w, h, &out)) << harness.Log();
    ExpectImage(
        out,
        [&](int x, int y) {
            const vec2 uv = TexelUV(out, x, y);
            const vec2 v = glslref::bodyVelP(in, uv), d = glslref::inertiaP(in, uv);
            return vec4(v.x, v.y, d.x, d.y);
        },
        1e-6f, "bodyVelP inertiaP");

    harness.SetInt("group", 1);
    ASSERT_TRUE(harness.Draw(w, h, &out)) << harness.Log();
    ExpectImage(
        out,
        [&](int x, int y) {
            const vec2 p = TexelUV(out, x, y) * 3.0f + -1.0f;
            const vec2 v = glslref::bodyVel(in, p), d = glslref::inertiaD(in, p);
            return vec4(v.x, v.y, d.x, d.y);
        },
        1e-5f, "bodyVel inertiaD (clamped)");

    harness.SetInt("group", 2);
    ASSERT_TRUE(harness.Draw(w, h, &out)) << harness.Log();
    ExpectImage(
        out,
        [&](int x, int y) {
            const vec2 p = TexelUV(out, x, y) * 3.0f + -1.0f;
            return glslref::SampleLinear(motion, {glslref::clampf(p.x, 0, 1), glslref::clampf(p.y, 0, 1)});
        },
        1e-5f, "motionAt (clamped)");

    // Gradients divide texel differences by 3 texels (~0.2 uv): 1e-4.
    for (int group : {3, 4}) {
        harness.SetInt("group", group);
        ASSERT_TRUE(harness.Draw(w, h, &out)) << harness.Log();
        ExpectImage(
            out,
            [&](int x, int y) {
                const vec2 uv = TexelUV(out, x, y);
                const vec2 a = glslref::fieldGrad(in, uv, group == 3 ? 0 : 2);
                const vec2 b = glslref::fieldGrad(in, uv, group == 3 ? 1 : 3);
                return vec4(a.x, a.y, b.x, b.y);
            },
            1e-4f, group == 3 ? "fieldGrad r g" : "fieldGrad b a");
    }
}

TEST_F(LibraryReferenceGpu, RimTubeFollowsTheWideMaskContour) {
    const std::string body = R"(
uniform float width;
void main() {
    fragColor = rimTube3(i_uv, width, vec3(0.2, 0.1, 0.05), vec3(0.9, 0.6, 0.3), vec3(1.0), 0.7, 0.35, 0.55);
}
)";
    ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, body, false)) << harness.Log();
    const int w = 32, h = 24;
    const FloatImage field = MakePersonField(w, h);
    ASSERT_TRUE(harness.BindTexture("maskField", 1, field));
    harness.SetVec2("fieldTexel", 1.0f / w, 1.0f / h);
    harness.SetVec2("resolution", 1280.0f, 720.0f);
    harness.SetFloat("time", 3.25f);
    glslref::LibraryInputs in;
    in.mask = &field;
    in.fieldTexel = {1.0f / w, 1.0f / h};
    in.resolution = {1280.0f, 720.0f};
    in.time = 3.25f;
    const FloatImage noise = GpuRimNoise(w, h, in.resolution, in.time);
    float texelNoise = 0.0f;
    in.fbm2Source = [&texelNoise](vec2) { return texelNoise; };

    for (float width : {0.0f, 0.5f, 1.0f}) {
        harness.SetFloat("width", width);
        FloatImage out;
        ASSERT_TRUE(harness.Draw(w, h, &out)) << harness.Log();
        int opaque = 0, clear = 0;
        const std::string what = "rimTube3 width " + std::to_string(width);
        ExpectImage(
            out,
            [&](int x, int y) {
                texelNoise = noise.At(x, y)[0];
                const vec4 r = glslref::rimTube3(in, TexelUV(out, x, y), width, {0.2f, 0.1f, 0.05f},
                                                 {0.9f, 0.6f, 0.3f}, vec3(1.0f), 0.7f, 0.35f, 0.55f);
                opaque += r.w > 0.99f;
                clear += r.w == 0.0f;
                return r;
            },
            1e-4f, what.c_str());
        if (width > 0.0f) {
            EXPECT_GT(opaque, 0) << "the tube shows on the contour";
            EXPECT_GT(clear, 0) << "and nowhere far from it";
        } else {
            EXPECT_EQ(clear, w * h);
        }
    }
}

// The 3D finish as the main wrapper applies it: the body's output fx, then
// make3DPM(fx, uv, Studio_3D * 0.9, * 0.6, * 0.7).
TEST_F(LibraryReferenceGpu, Studio3DFinishMatchesTheCpu) {
    const std::string body = R"(
uniform sampler2D fxPicture;
void main() { fragColor = texelFetch(fxPicture, ivec2(gl_FragCoord.xy), 0); }
)";
    ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, body, true)) << harness.Log();
    const int w = 32, h = 24;
    const FloatImage field = MakePersonField(w, h);
    FloatImage fxPicture = FloatImage::Filled(w, h, 0, 0, 0, 0), input = fxPicture, phys = fxPicture;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Effect output: opaque on the person, gone just outside the crisp
            // outline, where the edge tube takes its tint from the input.
            const float a = std::min(1.0f, field.At(x, y)[0] * 1.2f);
            const float xf = static_cast<float>(x), yf = static_cast<float>(y);
            fxPicture.Set(x, y, (0.2f + 0.02f * xf) * a, (0.8f - 0.03f * yf) * a, 0.4f * a, a);
            input.Set(x, y, 0.3f + 0.25f * std::sin(1.3f * xf), 0.4f + 0.3f * std::cos(0.9f * yf),
                      0.3f + 0.2f * std::sin(float(x + y)), 0.6f + 0.3f * std::sin(0.7f * xf));
            phys.Set(x, y, 0.2f * std::sin(0.3f * xf), -0.15f, 0.0f, 0.0f);
        }
    ASSERT_TRUE(harness.BindTexture("fxPicture", 2, fxPicture, GL_NEAREST));
    ASSERT_TRUE(harness.BindTexture("inputTexture", 0, input));
    ASSERT_TRUE(harness.BindTexture("maskField", 1, field));
    ASSERT_TRUE(harness.BindTexture("physField", 5, phys));
    harness.SetVec2("fieldTexel", 1.0f / w, 1.0f / h);
    harness.SetVec2("resolution", 1280.0f, 720.0f);
    harness.SetFloat("time", 1.5f);
    harness.SetFloat("Scope", 1.0f);
    glslref::LibraryInputs in;
    in.mask = &field;
    in.input = &input;
    in.phys = &phys;
    in.fieldTexel = {1.0f / w, 1.0f / h};
    in.resolution = {1280.0f, 720.0f};
    in.time = 1.5f;
    const FloatImage noise = GpuRimNoise(w, h, in.resolution, in.time);
    float texelNoise = 0.0f;
    in.fbm2Source = [&texelNoise](vec2) { return texelNoise; };

    auto fxAt = [&](int x, int y) {
        const auto t = fxPicture.At(x, y);
        return vec4(t[0], t[1], t[2], t[3]);
    };
    for (float studio : {0.0f, 0.5f, 1.0f}) {
        harness.SetFloat("Studio_3D", studio);
        FloatImage out;
        ASSERT_TRUE(harness.Draw(w, h, &out)) << harness.Log();
        float changed = 0.0f;
        const std::string what = "Studio_3D " + std::to_string(studio);
        ExpectImage(
            out,
            [&](int x, int y) {
                const vec4 fx = fxAt(x, y);
                if (studio <= 0.001f) return fx; // the wrapper skips the finish
                texelNoise = noise.At(x, y)[0];
                const vec4 r = glslref::make3DPM(in, fx, TexelUV(out, x, y), studio * 0.9f, studio * 0.6f,
                                                 studio * 0.7f);
                changed = std::max(changed, std::fabs(r.x - fx.x) + std::fabs(r.w - fx.w));
                return r;
            },
            1e-4f, what.c_str());
        if (studio > 0.0f) {
            EXPECT_GT(changed, 0.05f) << "the finish must show";
        }
    }
}

TEST_F(LibraryReferenceGpu, Make3DWithNothingOnKeepsThePicture) {
    const std::string body = R"(
uniform sampler2D fxPicture;
void main() {
    vec4 fx = texelFetch(fxPicture, ivec2(gl_FragCoord.xy), 0);
    fragColor = make3DPM(fx, i_uv, 0.0, 0.0, 0.0);
}
)";
    ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, body, false)) << harness.Log();
    const int w = 16, h = 12;
    FloatImage fxPicture = FloatImage::Filled(w, h, 0, 0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float xf = static_cast<float>(x), yf = static_cast<float>(y);
            const float a = x == 0 ? 0.0f : xf / 15.0f; // column 0 fully transparent
            fxPicture.Set(x, y, (0.1f + 0.05f * yf) * a, 0.5f * a, (0.9f - 0.06f * xf) * a, a);
        }
    FloatImage phys = FloatImage::Filled(w, h, 0.4f, -0.3f, 0.01f, 0.02f);
    ASSERT_TRUE(harness.BindTexture("fxPicture", 2, fxPicture, GL_NEAREST));
    ASSERT_TRUE(harness.BindTexture("maskField", 1, MakePersonField(w, h)));
    ASSERT_TRUE(harness.BindTexture("physField", 5, phys));
    harness.SetVec2("fieldTexel", 1.0f / w, 1.0f / h);
    FloatImage out;
    ASSERT_TRUE(harness.Draw(w, h, &out)) << harness.Log();
    ExpectImage(
        out,
        [&](int x, int y) {
            const auto t = fxPicture.At(x, y);
            return vec4(t[0], t[1], t[2], t[3]);
        },
        1e-6f, "make3DPM(fx, uv, 0, 0, 0)");
}

// The main wrapper's inertial ride: fxUV = i_uv - Dm * Inertia * maxUV, with
// Dm the 9-tap low-pass of the spring displacement (or the prefiltered
// inertiaField), limited to 0.02 and faded in between 0.0015 and 0.005.
struct InertiaCase {
    float inertia;
    float pre; // fxInertiaPre
};

vec2 ExpectedDisplacedUV(const FloatImage& phys, const FloatImage& pre, vec2 uv0, vec2 maxUV, vec2 resolution,
                         InertiaCase c) {
    vec2 Dm(0.0f);
    if (c.pre > 0.5f) {
        const vec4 t = glslref::SampleLinear(pre, uv0);
        Dm = {t.x, t.y};
    } else {
        vec2 sum(0.0f);
        float wsum = 0.0f;
        for (int k = 0; k < 9; ++k) {
            const float a = 2.39996f * float(k);
            const float r = k == 0 ? 0.0f : 0.04f * std::sqrt(float(k) / 8.0f);
            const vec2 o(std::cos(a) * r * resolution.y / resolution.x, std::sin(a) * r);
            const float w = k == 0 ? 2.0f : 1.0f;
            const vec2 p = uv0 + o;
            const vec4 t = glslref::SampleLinear(phys, {glslref::clampf(p.x, 0, 1), glslref::clampf(p.y, 0, 1)});
            sum = sum + vec2(t.z, t.w) * w;
            wsum += w;
        }
        Dm = sum / wsum;
    }
    const float dl = glslref::length(Dm);
    if (dl > 0.02f) Dm = Dm * (0.02f / dl);
    Dm = Dm * glslref::fxSmoothstep(0.0015f, 0.005f, dl);
    return uv0 * maxUV - Dm * c.inertia * maxUV;
}

TEST_F(LibraryReferenceGpu, MainWrapperRidesTheBodyOnTheSpring) {
    const int w = 24, h = 16;
    // Displacements from ~0 to ~0.03 uv: below the fade, inside it, and
    // beyond the 0.02 limit.
    FloatImage phys = FloatImage::Filled(w, h, 0, 0, 0, 0), pre = phys;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (static_cast<float>(x) + 0.5f) / static_cast<float>(w);
            const float v = (static_cast<float>(y) + 0.5f) / static_cast<float>(h);
            phys.Set(x, y, 0.3f, -0.2f, 0.03f * u * u - 0.004f, 0.012f * std::sin(5.0f * v) * u);
            pre.Set(x, y, -0.01f * v, 0.025f * u, 0.0f, 1.0f);
        }
    const vec2 maxUV(0.5f, 0.75f), resolution(1280.0f, 720.0f);
    const std::string body = "void main() { fragColor = vec4(i_uv, fxUV0); }\n";
    ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, body, false)) << harness.Log();
    ASSERT_TRUE(harness.BindTexture("physField", 5, phys));
    ASSERT_TRUE(harness.BindTexture("inertiaField", 15, pre));
    harness.SetVec2("maxUV", maxUV.x, maxUV.y);
    harness.SetVec2("resolution", resolution.x, resolution.y);

    for (const InertiaCase c : {InertiaCase{1.0f, 0.0f}, InertiaCase{0.6f, 0.0f}, InertiaCase{1.0f, 1.0f},
                                InertiaCase{0.0f, 0.0f}}) {
        harness.SetFloat("Inertia", c.inertia);
        harness.SetFloat("fxInertiaPre", c.pre);
        FloatImage out;
        ASSERT_TRUE(harness.Draw(w, h, &out)) << harness.Log();
        int moved = 0;
        const std::string what = "Inertia " + std::to_string(c.inertia) + " pre " + std::to_string(c.pre);
        ExpectImage(
            out,
            [&](int x, int y) {
                const vec2 uv0 = TexelUV(out, x, y);
                const vec2 uv = ExpectedDisplacedUV(phys, pre, uv0, maxUV, resolution, c);
                moved += glslref::length(uv - uv0 * maxUV) > 1e-3f;
                return vec4(uv.x, uv.y, uv0.x * maxUV.x, uv0.y * maxUV.y); // fxUV0 is never displaced
            },
            2e-6f, what.c_str());
        if (c.inertia > 0.0f) {
            EXPECT_GT(moved, w * h / 4) << what;
            EXPECT_LT(moved, w * h) << what << ": some texels lie below the fade-in";
        }
    }

    // A body that handles inertia itself gets no generic ride.
    ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, "vec2 ownLag() { return inertiaP(vec2(0.5)); }  // handles inertia itself\n" + body, false))
        << harness.Log();
    harness.SetFloat("Inertia", 1.0f);
    harness.SetFloat("fxInertiaPre", 0.0f);
    FloatImage out;
    ASSERT_TRUE(harness.Draw(w, h, &out)) << harness.Log();
    ExpectImage(
        out,
        [&](int x, int y) {
            const vec2 uv = TexelUV(out, x, y) * maxUV;
            return vec4(uv.x, uv.y, uv.x, uv.y);
        },
        2e-6f, "no generic inertia");
}

}  // namespace
