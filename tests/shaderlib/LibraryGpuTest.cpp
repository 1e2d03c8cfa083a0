// LibraryGpuTest.cpp - the assembled effect program on the real driver
// (llvmpipe): the whole library compiles with and without the 3D finish, a
// malformed body fails with the driver's log, and the guarded maths and the
// small library functions give their documented values. Each draw evaluates
// many cases, one texel per case.
#include <GLStateCheck.h>
#include <ShaderHarness.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

using testsupport::FloatImage;
using testsupport::ShaderHarness;
using Rgba = std::array<float, 4>;

// Texel (x, y) of an 8-wide draw is case x + 8 y.
const char* const kCaseIndex = "int caseIndex() { return int(gl_FragCoord.x) + int(gl_FragCoord.y) * 8; }\n";
constexpr int kDrawSide = 8;

class LibraryGpu : public ::testing::Test {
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

    // Builds `body` with the library's parameters and draws one 8x8 frame.
    FloatImage BuildAndDraw(const std::string& body, bool with3D = false) {
        FloatImage out;
        EXPECT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, body, with3D)) << harness.Log();
        EXPECT_TRUE(harness.Draw(kDrawSide, kDrawSide, &out)) << harness.Log();
        return out;
    }

    // Compares the first cases of `out` with `expected` (absolute tolerance).
    static void ExpectCases(const FloatImage& out, const std::vector<Rgba>& expected, float tolerance) {
        ASSERT_TRUE(out.Valid());
        for (size_t k = 0; k < expected.size(); ++k) {
            const Rgba got = out.At(int(k % kDrawSide), int(k / kDrawSide));
            for (size_t c = 0; c < 4; ++c)
                EXPECT_NEAR(got[c], expected[k][c], tolerance) << "case " << k << " channel " << c;
        }
    }

    ShaderHarness harness;
    GLint hostViewport[4] = {0, 0, 0, 0};
};

TEST_F(LibraryGpu, TrivialBodyCompilesAndPassesTheInputThrough) {
    // The whole library, the safe maths and the wrapper must compile and link;
    // with Inertia and Studio_3D at 0 the wrapper leaves the body's colour alone.
    FloatImage input = FloatImage::Filled(kDrawSide, kDrawSide, 0, 0, 0, 0);
    for (int y = 0; y < kDrawSide; ++y)
        for (int x = 0; x < kDrawSide; ++x) {
            const float xf = static_cast<float>(x), yf = static_cast<float>(y);
            input.Set(x, y, 0.05f * xf, 0.1f * yf, 0.02f * static_cast<float>(x + y), 0.5f + 0.05f * xf);
        }
    for (bool with3D : {false, true}) {
        ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, "void main() { fragColor = srcPM(i_uv); }\n",
                                        with3D))
            << harness.Log();
        ASSERT_TRUE(harness.BindTexture("inputTexture", 0, input));
        FloatImage out;
        ASSERT_TRUE(harness.Draw(kDrawSide, kDrawSide, &out)) << harness.Log();
        for (int y = 0; y < kDrawSide; ++y)
            for (int x = 0; x < kDrawSide; ++x)
                for (size_t c = 0; c < 4; ++c)
                    EXPECT_NEAR(out.At(x, y)[c], input.At(x, y)[c], 1e-6) << "with3D " << with3D << " at " << x << ","
                                                                         << y;
    }
}

TEST_F(LibraryGpu, BodyWithTwoEntryPointsFailsWithTheDriverLog) {
    const std::string body = "void main() { fragColor = vec4(1.0); }\nvoid main() { fragColor = vec4(0.0); }\n";
    EXPECT_FALSE(harness.BuildEffect(testsupport::kLibraryParams, body, false));
    EXPECT_EQ(harness.Log().rfind("Fragment Shader error: ", 0), 0u) << harness.Log();
    EXPECT_GT(harness.Log().size(), std::string("Fragment Shader error: ").size());
    FloatImage out;
    EXPECT_FALSE(harness.Draw(kDrawSide, kDrawSide, &out));
}

TEST_F(LibraryGpu, GuardedMathsGiveTheirDocumentedValues) {
    // The body calls the built-in names; the assembly routes them to fx
    // versions. Inputs come from uniforms so nothing is folded away.
    const std::string body = std::string(kCaseIndex) + R"(
uniform float zero;
uniform float half_;
uniform float minusFour;
void main() {
    int k = caseIndex();
    vec4 r = vec4(-7.0);
    if (k == 0) r = vec4(normalize(vec3(zero)), 1.0);
    else if (k == 1) r = vec4(atan(zero, zero), pow(zero, zero), sqrt(minusFour), atan(1.0));
    else if (k == 2) r = vec4(smoothstep(half_, half_, half_ - 0.01), smoothstep(half_, half_, half_),
                              smoothstep(half_, half_, half_ + 0.01), 1.0);
    else if (k == 3) r = vec4(normalize(vec2(zero)), normalize(vec4(zero)).xy);
    else if (k == 4) r = vec4(normalize(vec3(zero, 3.0, 4.0)), log(zero));
    else if (k == 5) r = vec4(log2(zero), log(vec3(zero)).x, log2(vec3(zero)).y, pow(vec2(minusFour), vec2(2.0)).x);
    else if (k == 6) r = smoothstep(vec4(0.0, half_, 1.0, half_), vec4(1.0, half_, 2.0, 1.0), vec4(half_));
    else if (k == 7) r = vec4(smoothstep(zero, 1.0, vec3(0.25, half_, 0.75)), sqrt(vec4(minusFour)).x);
    else if (k == 8) r = vec4(normalize(vec2(zero, minusFour)), normalize(vec4(minusFour)).zw);
    else if (k == 9) r = vec4(pow(vec4(minusFour, half_, 2.0, 4.0), vec4(half_)));
    fragColor = r;
}
)";
    ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, body, false)) << harness.Log();
    harness.SetFloat("zero", 0.0f);
    harness.SetFloat("half_", 0.5f);
    harness.SetFloat("minusFour", -4.0f);
    FloatImage out;
    ASSERT_TRUE(harness.Draw(kDrawSide, kDrawSide, &out)) << harness.Log();

    const float ln1e30 = std::log(1e-30f), log2_1e30 = std::log2(1e-30f);
    const std::vector<Rgba> expected = {
        {0, 0, 1, 1},                                   // fxNormalize(vec3(0)) = (0, 0, 1)
        {0, 1, 0, 0.78539816f},                         // fxAtan(0,0) = 0, fxPow(0,0) = 1, fxSqrt(-4) = 0
        {0, 1, 1, 1},                                   // fxSmoothstep(0.5, 0.5, x) is a step at 0.5
        {0, 0, 0, 0},                                   // zero vec2 / vec4 stay zero
        {0, 0.6f, 0.8f, ln1e30},                        // log of 0 is log(1e-30), finite
        {log2_1e30, ln1e30, log2_1e30, 0},              // pow of a negative base uses 1e-30
        {0.5f, 1, 0, 0},                                // vec4 edges, per component
        {0.15625f, 0.5f, 0.84375f, 0},                  // float edges over vec3 x
        {0, -1, -0.5f, -0.5f},
        {1e-15f, 0.70710678f, 1.41421356f, 2},          // pow(max(x, 1e-30), 0.5)
    };
    // Logs are absolute values near 100: compare those relative to their size.
    for (size_t k = 0; k < expected.size(); ++k) {
        const Rgba got = out.At(int(k % kDrawSide), int(k / kDrawSide));
        for (size_t c = 0; c < 4; ++c) {
            const float tolerance = 2e-5f * std::max(1.0f, std::fabs(expected[k][c]));
            EXPECT_NEAR(got[c], expected[k][c], tolerance) << "case " << k << " channel " << c;
        }
    }
}

TEST_F(LibraryGpu, SmallFunctionsGiveTheirDocumentedValues) {
    const std::string body = std::string(kCaseIndex) + R"(
uniform float nanValue;
uniform float infValue;
uniform vec4 tA;
uniform vec4 tB;
vec4 grad4Case(float t) { return vec4(grad4(t, vec3(1.0, 0.0, 0.0), vec3(0.0, 1.0, 0.0), vec3(0.0, 0.0, 1.0),
                                            vec3(1.0, 1.0, 1.0)), 1.0); }
vec4 hudCase(vec3 col, float alpha, vec4 hud) { hudOver(col, alpha, hud); return vec4(col, alpha); }
void main() {
    int k = caseIndex();
    vec4 r = vec4(-7.0);
    if (k == 0) r = safePM(vec4(0.5, nanValue, 0.0, 1.0));
    else if (k == 1) r = safePM(vec4(0.9, 0.2, 0.1, 0.5));
    else if (k == 2) r = safePM(vec4(infValue, 0.2, 0.1, 0.5));
    else if (k == 3) r = safePM(vec4(0.1, 0.2, 0.3, -infValue));
    else if (k == 4) r = safePM(vec4(-0.2, 2.0, 0.3, 1.5));
    else if (k == 5) r = outPM(vec3(2.0, 0.5, -1.0), 0.5);
    else if (k == 6) r = outPM(vec3(0.5, 0.2, 0.1), 3.0);
    else if (k == 7) r = vec4(hex(0xFF8000), 1.0);
    else if (k == 8) r = vec4(hex(0x123456), 0.0);
    else if (k == 9) r = grad4Case(tA.x);
    else if (k == 10) r = grad4Case(tA.y);
    else if (k == 11) r = grad4Case(tA.z);
    else if (k == 12) r = grad4Case(tA.w);
    else if (k == 13) r = grad4Case(tB.x);
    else if (k == 14) r = grad4Case(tB.y);
    else if (k == 15) r = grad4Case(tB.z);
    else if (k == 16) r = grad4Case(tB.w);
    else if (k == 17) r = over(vec4(0.2, 0.1, 0.0, 0.5), vec4(0.4, 0.4, 0.4, 1.0));
    else if (k == 18) r = hudCase(vec3(0.3, 0.6, 0.9), 0.0, vec4(0.2, 0.1, 0.05, 0.5));
    else if (k == 19) r = hudCase(vec3(0.3, 0.6, 0.9), 0.0, vec4(0.0));
    else if (k == 20) r = hudCase(vec3(0.3, 0.6, 0.9), 0.8, vec4(0.2, 0.1, 0.05, 0.5));
    else if (k == 21) r = vec4(ASPECT(), PX(), toP(vec2(0.5, 0.25)));
    else if (k == 22) r = vec4(toUV(vec2(0.8, 0.3)), rot2(PI * 0.5) * vec2(1.0, 0.0));
    else if (k == 23) r = vec4(luma(vec3(1.0, 0.0, 0.0)), luma(vec3(0.2, 0.4, 0.6)), TAU, PI);
    else if (k == 24) r = vec4(rimTube3(i_uv, 0.0, vec3(1.0), vec3(1.0), vec3(1.0), 1.0, 0.0, 1.0));
    fragColor = r;
}
)";
    ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, body, false)) << harness.Log();
    harness.SetFloat("nanValue", std::numeric_limits<float>::quiet_NaN());
    harness.SetFloat("infValue", std::numeric_limits<float>::infinity());
    harness.SetVec4("tA", 0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f);
    harness.SetVec4("tB", -0.5f, 1.5f, 1.0f / 6.0f, 0.5f);
    harness.SetVec2("resolution", 1600.0f, 900.0f);
    // A mask field the tube would show on, so width 0 alone must hide it.
    ASSERT_TRUE(harness.BindTexture("maskField", 1, FloatImage::Filled(4, 4, 1.0f, 1.0f, 0.55f, 0.5f)));
    harness.SetVec2("fieldTexel", 0.25f, 0.25f);
    FloatImage out;
    ASSERT_TRUE(harness.Draw(kDrawSide, kDrawSide, &out)) << harness.Log();

    const float aspect = 1600.0f / 900.0f;
    const std::vector<Rgba> expected = {
        {0, 0, 0, 0},                           // safePM: NaN anywhere -> transparent
        {0.5f, 0.2f, 0.1f, 0.5f},               // rgb limited to a
        {0, 0, 0, 0},                           // +inf
        {0, 0, 0, 0},                           // -inf
        {0, 1, 0.3f, 1},                        // clamped to 0..1, then rgb <= a
        {0.5f, 0.25f, 0, 0.5f},                 // outPM clamps c, multiplies by a
        {0.5f, 0.2f, 0.1f, 1},                  // a clamped to 1
        {1, 128.0f / 255.0f, 0, 1},             // hex 0xFF8000
        {0x12 / 255.0f, 0x34 / 255.0f, 0x56 / 255.0f, 0},
        {1, 0, 0, 1},                           // grad4 at 0, 1/3, 2/3, 1: exactly the stops
        {0, 1, 0, 1},
        {0, 0, 1, 1},
        {1, 1, 1, 1},
        {1, 0, 0, 1},                           // t < 0 clamps to a
        {1, 1, 1, 1},                           // t > 1 clamps to d
        {0.5f, 0.5f, 0, 1},                     // halfway a..b
        {0, 0.5f, 0.5f, 1},                     // halfway b..c
        {0.4f, 0.3f, 0.2f, 1},                  // over
        {0.4f, 0.2f, 0.1f, 0.5f},               // hudOver over alpha 0: hud's straight colour
        {0.3f, 0.6f, 0.9f, 0},                  // nothing over nothing: colour kept
        {0.32f / 0.9f, 0.34f / 0.9f, 0.41f / 0.9f, 0.9f},
        {aspect, 1.0f / 900.0f, 0.5f * aspect, 0.25f},
        {0.8f / aspect, 0.3f, 0, 1},            // rot2 turns (1, 0) a quarter anticlockwise
        {0.299f, 0.3630f, 6.28318530718f, 3.14159265359f},
        {0, 0, 0, 0},                           // rimTube3 with width 0 is transparent
    };
    ExpectCases(out, expected, 2e-6f);
}

TEST_F(LibraryGpu, MaskAtFollowsScopeAndMaskSource) {
    // Premultiplied input: alpha grows with x (0 at x = 0), luma of the
    // straight colour grows with y around the key 0.3.
    FloatImage input = FloatImage::Filled(kDrawSide, kDrawSide, 0, 0, 0, 0);
    for (int y = 0; y < kDrawSide; ++y)
        for (int x = 0; x < kDrawSide; ++x) {
            const float a = static_cast<float>(x) / 7.0f, grey = 0.2f + 0.03f * static_cast<float>(y);
            input.Set(x, y, grey * a, grey * a, grey * a, a);
        }
    const std::string body = "void main() { fragColor = vec4(srcRGB(i_uv), maskAt(i_uv)); }\n";
    ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams, body, false)) << harness.Log();
    ASSERT_TRUE(harness.BindTexture("inputTexture", 0, input));
    harness.SetFloat("Luma_Key", 0.3f);

    struct Mode {
        float scope, maskSource;
        const char* name;
    };
    for (const Mode mode : {Mode{0.0f, 1.0f, "Full Frame"}, Mode{1.0f, 0.0f, "Alpha"}, Mode{1.0f, 1.0f, "Luma Key"}}) {
        harness.SetFloat("Scope", mode.scope);
        harness.SetFloat("Mask_Source", mode.maskSource);
        FloatImage out;
        ASSERT_TRUE(harness.Draw(kDrawSide, kDrawSide, &out)) << harness.Log();
        for (int y = 0; y < kDrawSide; ++y)
            for (int x = 0; x < kDrawSide; ++x) {
                const float a = static_cast<float>(x) / 7.0f, grey = 0.2f + 0.03f * static_cast<float>(y);
                float mask = a;
                if (mode.scope < 0.5f) {
                    mask = 1.0f;
                } else if (mode.maskSource > 0.5f) {
                    const float t = std::min(std::max((grey - 0.26f) / 0.08f, 0.0f), 1.0f);
                    mask = x == 0 ? 0.0f : t * t * (3.0f - 2.0f * t);
                }
                const float straight = x == 0 ? 0.0f : grey; // srcRGB is 0 where a is 0
                const Rgba got = out.At(x, y);
                EXPECT_NEAR(got[3], mask, 2e-5) << mode.name << " at " << x << "," << y;
                EXPECT_NEAR(got[0], straight, 2e-6) << mode.name << " at " << x << "," << y;
            }
    }
}

// The harness is shared by the pass tests: one harness's output must feed
// another's sampler, and the caller's viewport and framebuffer survive a draw.
TEST_F(LibraryGpu, HarnessOutputFeedsAnotherPass) {
    ShaderHarness first;
    ASSERT_TRUE(first.BuildEffect(testsupport::kLibraryParams, "void main() { fragColor = vec4(i_uv, 0.25, 1.0); }\n",
                                  false))
        << first.Log();
    GLint viewportBefore[4] = {0, 0, 0, 0};
    glViewport(1, 2, 3, 4);
    ASSERT_TRUE(first.Draw(kDrawSide, kDrawSide, nullptr)) << first.Log();
    glGetIntegerv(GL_VIEWPORT, viewportBefore);
    EXPECT_EQ(viewportBefore[0], 1);
    EXPECT_EQ(viewportBefore[3], 4);
    glViewport(hostViewport[0], hostViewport[1], hostViewport[2], hostViewport[3]);

    ASSERT_TRUE(harness.BuildEffect(testsupport::kLibraryParams,
                                    "void main() { fragColor = srcPM(i_uv).yxzw; }\n", false))
        << harness.Log();
    harness.BindExternalTexture("inputTexture", 0, first.OutputTexture());
    FloatImage out;
    ASSERT_TRUE(harness.Draw(kDrawSide, kDrawSide, &out)) << harness.Log();
    std::vector<Rgba> expected;
    for (int k = 0; k < kDrawSide * kDrawSide; ++k) {
        const float u = (static_cast<float>(k % kDrawSide) + 0.5f) / kDrawSide;
        const float v = (static_cast<float>(k / kDrawSide) + 0.5f) / kDrawSide;
        expected.push_back({v, u, 0.25f, 1.0f});
    }
    ExpectCases(out, expected, 1e-6f);
    harness.Release(); // before `first` deletes the texture it borrowed
}

}  // namespace
