// PassGpuTest.cpp - each person-field pass drawn on llvmpipe at a small field
// size and compared texel by texel with the CPU evaluation of its formula
// (FieldReference), plus the cases that carry the passes' meaning: coverage
// at the luma key, immediate adoption of large jumps, colour kept when the
// alpha vanishes, motion thresholds, warm-up.
//
// Tolerances: the references read the values the GPU stored and round their
// results the way the target stores them, so what is left is float rounding
// and one storage step (llvmpipe rounds half floats towards zero): 2e-3 for
// half-float targets holding 0..1 values, 1/255 + 1e-3 for the RGBA8
// stabilization target, and for the physics pass 1e-3 relative to its largest
// velocity (one half-float step at 2 uv/s is 2e-3). Inputs are float textures
// or RGBA8 ones sampled at texel centres, except where a test says otherwise:
// llvmpipe filters RGBA8 textures with 8-bit weights.
#include "FieldGpu.h"
#include "FieldReference.h"

#include <FieldPasses.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

using fieldgpu::ReportDifference;
using testsupport::FloatImage;

constexpr float kHalfTolerance = 2e-3f;
constexpr float kUnorm8Tolerance = 1.0f / 255.0f + 1e-3f;

class FieldPasses : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_TRUE(ffglex::LoadGLFunctionsOnce());
        ASSERT_TRUE(programs.Compile());
        ASSERT_TRUE(quad.Initialise());
        ASSERT_TRUE(hostTarget.Initialise(8, 8, GL_RGBA8));
    }
    void TearDown() override {
        programs.Release();
        quad.Release();
        for (auto& t : targets) t->Release();
        hostTarget.Release();
        EXPECT_EQ(fieldgpu::StateProblems(), "");
    }

    ffglex::FFGLFBO& Target(const FloatImage& content, GLenum format = GL_RGBA16F) {
        targets.emplace_back(new ffglex::FFGLFBO());
        EXPECT_TRUE(fieldgpu::MakeTarget(*targets.back(), content, format));
        return *targets.back();
    }
    ffglex::FFGLFBO& Blank(int w, int h, GLenum format = GL_RGBA16F) {
        return Target(FloatImage::Filled(w, h, 0, 0, 0, 0), format);
    }

    // Runs one pass inside a host-like state (its own framebuffer and an odd
    // viewport) and checks that both are back and nothing else is left bound.
    template <class Draw>
    void Run(Draw draw) {
        glBindFramebuffer(GL_FRAMEBUFFER, hostTarget.GetGLID());
        glViewport(1, 2, 5, 6);
        draw();
        GLint viewport[4] = {0, 0, 0, 0}, fbo = 0;
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &fbo);
        EXPECT_EQ(viewport[0], 1);
        EXPECT_EQ(viewport[1], 2);
        EXPECT_EQ(viewport[2], 5);
        EXPECT_EQ(viewport[3], 6);
        EXPECT_EQ(GLuint(fbo), hostTarget.GetGLID());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(fieldgpu::StateProblems(), "");
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }

    fx::FieldPrograms programs;
    ffglex::FFGLScreenQuad quad;
    ffglex::FFGLFBO hostTarget;
    std::vector<std::unique_ptr<ffglex::FFGLFBO>> targets;
};

// ---- Mask pass ----------------------------------------------------------------

TEST_F(FieldPasses, MaskMatchesReferenceInEveryMode) {
    // A 100 x 70 picture in a 128 x 96 texture: maxUV < 1 and sub-samples that
    // fall between input texels. Mode 3 reads a person matte given over the
    // visible picture (a 32 x 18 picture here); mode 4 is unknown and counts
    // as alpha.
    const FloatImage picture = fieldgpu::Figure(100, 70, 3);
    testsupport::FloatTexture input;
    const FloatImage stored = fieldgpu::Pad(picture, 128, 96);
    ASSERT_TRUE(input.Create(stored));
    const FloatImage matte = fieldgpu::Figure(32, 18, 7);
    testsupport::FloatTexture matteTexture;
    ASSERT_TRUE(matteTexture.Create(matte));
    const float maxU = 100.0f / 128.0f, maxV = 70.0f / 96.0f;
    float worst = 0.0f;
    for (float mode : {0.0f, 1.0f, 2.0f, 3.0f, 4.0f}) {
        ffglex::FFGLFBO& out = Blank(48, 30);
        Run([&] { fx::DrawMask(programs.mask, quad, input.Id(), maxU, maxV, mode, 0.3f, out, matteTexture.Id()); });
        const FloatImage expected =
            fieldref::RoundToHalf(fieldref::Mask(stored, maxU, maxV, 48, 30, mode, 0.3f, &matte));
        const float diff = fieldref::MaxAbsDiff(fieldgpu::Read(out), expected);
        EXPECT_LT(diff, kHalfTolerance) << "mode " << mode;
        worst = std::max(worst, diff);
    }
    ReportDifference("mask", worst);
}

TEST_F(FieldPasses, MaskCoverageCases) {
    struct Case {
        const char* what;
        float r, g, b, a;  // premultiplied input, uniform
        float mode, key;
        float coverage, luma;
    };
    const float greyAtKey = 0.12f;
    const Case cases[] = {
        {"alpha, opaque", 0.4f, 0.2f, 0.1f, 1.0f, 0, 0.12f, 1.0f, 0.299f * 0.4f + 0.587f * 0.2f + 0.114f * 0.1f},
        {"alpha, transparent", 0, 0, 0, 0, 0, 0.12f, 0.0f, 0.0f},
        {"alpha, half", 0.25f, 0.25f, 0.25f, 0.5f, 0, 0.12f, 0.5f, 0.25f},
        {"luma key, at the key", greyAtKey * 0.5f, greyAtKey * 0.5f, greyAtKey * 0.5f, 0.5f, 1, 0.12f, 0.5f, 0.06f},
        {"luma key, below", 0.07f, 0.07f, 0.07f, 1.0f, 1, 0.12f, 0.0f, 0.07f},
        {"luma key, above", 0.17f, 0.17f, 0.17f, 1.0f, 1, 0.12f, 1.0f, 0.17f},
        {"luma key, alpha below 1e-4", 5e-5f, 5e-5f, 5e-5f, 5e-5f, 1, 0.12f, 0.0f, 5e-5f},
        {"full frame over transparency", 0, 0, 0, 0, 2, 0.12f, 1.0f, 0.0f},
        {"full frame, grey", 0.3f, 0.3f, 0.3f, 1.0f, 2, 0.12f, 1.0f, 0.3f},
    };
    for (const Case& c : cases) {
        testsupport::FloatTexture input;
        ASSERT_TRUE(input.Create(FloatImage::Filled(16, 16, c.r, c.g, c.b, c.a)));
        ffglex::FFGLFBO& out = Blank(8, 8);
        Run([&] { fx::DrawMask(programs.mask, quad, input.Id(), 1.0f, 1.0f, c.mode, c.key, out); });
        const FloatImage got = fieldgpu::Read(out);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                EXPECT_NEAR(got.At(x, y)[0], c.coverage, kHalfTolerance) << c.what;
                EXPECT_NEAR(got.At(x, y)[3], c.luma, kHalfTolerance) << c.what;
            }
    }
}

// ---- Blur passes -------------------------------------------------------------

TEST_F(FieldPasses, BlursAreTwoDimensionalGaussiansOfTheMask) {
    // Blocks of coverage with sharp edges, touching the borders (clamp-to-edge).
    FloatImage raw = FloatImage::Filled(64, 40, 0, 0, 0, 0);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 64; ++x) {
            const bool inside = (x >= 10 && x < 30 && y >= 5 && y < 40) || (x >= 50 && y < 8) || (x == 40 && y == 20);
            raw.Set(x, y, inside ? 1.0f : 0.0f, 0.3f, 0.6f, 0.01f * float(x % 50));
        }
    raw = fieldref::RoundToHalf(raw);
    ffglex::FFGLFBO& maskRaw = Target(raw);
    ffglex::FFGLFBO& temp = Blank(64, 40);
    Run([&] { fx::DrawBlurs(programs.blur, quad, maskRaw, temp); });

    // Each pass against its own formula, from what the GPU stored in between.
    const FloatImage gotTemp = fieldgpu::Read(temp);
    const FloatImage gotField = fieldgpu::Read(maskRaw);
    const float horizontal = fieldref::MaxAbsDiff(gotTemp, fieldref::RoundToHalf(fieldref::BlurPass(raw, 0)));
    const float vertical = fieldref::MaxAbsDiff(gotField, fieldref::RoundToHalf(fieldref::BlurPass(gotTemp, 1)));
    EXPECT_LT(horizontal, kHalfTolerance);
    EXPECT_LT(vertical, kHalfTolerance);
    ReportDifference("blur (horizontal)", horizontal);
    ReportDifference("blur (vertical)", vertical);

    // Together: r and a unchanged, g and b the 2-D Gaussians (sigma 2 and 12) of r.
    const FloatImage gauss = fieldref::Gaussian2D(raw);
    EXPECT_EQ(fieldref::MaxAbsDiff(gotField, raw, 0x9), 0.0f);
    const float gaussDiff = fieldref::MaxAbsDiff(gotField, gauss, 0x6);
    EXPECT_LT(gaussDiff, 2.0f * kHalfTolerance);
    ReportDifference("blur vs 2-D Gaussian", gaussDiff);
    // The isolated texel at (40, 20) spreads with the soft kernel's centre weight.
    double w1 = 0;
    for (int i = -4; i <= 4; ++i) w1 += std::exp(-i * i / 8.0);
    EXPECT_NEAR(gotField.At(40, 20)[1], float(1.0 / (w1 * w1)), kHalfTolerance);
}

// ---- Field smoothing ------------------------------------------------------------

TEST_F(FieldPasses, SmoothingAdoptsSmallChangesAtTheBaseRateAndLargeOnesAtOnce) {
    // One texel per case: previous p and current c in every channel.
    struct Case {
        float p, c;
    };
    const Case cases[] = {{0.5f, 0.55f}, {0.5f, 0.45f}, {0.2f, 0.4f}, {0.2f, 0.55f},
                          {0.9f, 0.5f},  {0.0f, 1.0f},  {0.3f, 0.3f}, {0.6f, 0.12f}};
    const int n = int(sizeof(cases) / sizeof(cases[0]));
    FloatImage prev = FloatImage::Filled(n, 1, 0, 0, 0, 0), cur = prev;
    for (int i = 0; i < n; ++i) {
        prev.Set(i, 0, cases[i].p, cases[i].p, cases[i].p, cases[i].p);
        cur.Set(i, 0, cases[i].c, cases[i].c, cases[i].c, cases[i].c);
    }
    ffglex::FFGLFBO& curT = Target(cur);
    ffglex::FFGLFBO& prevT = Target(prev);
    float worst = 0.0f;
    for (float amin : {fx::AdoptionRate(0.8f, 1.0f / 60.0f), fx::AdoptionRate(1.0f, 1.0f / 60.0f), 1.0f})
        for (float warm : {1.0f, 0.0f}) {
            ffglex::FFGLFBO& out = Blank(n, 1);
            Run([&] { fx::DrawFieldSmoothing(programs.fieldSmoothing, quad, curT, prevT, out, amin, warm); });
            const FloatImage got = fieldgpu::Read(out);
            const FloatImage expected = fieldref::RoundToHalf(fieldref::Smooth(cur, prev, amin, warm));
            worst = std::max(worst, fieldref::MaxAbsDiff(got, expected));
            for (int i = 0; i < n; ++i) {
                const float d = std::fabs(cases[i].c - cases[i].p);
                float want = cases[i].c;  // warm-up, or a jump of 0.35 or more
                if (warm > 0.5f && d < 0.06f) want = cases[i].p + amin * (cases[i].c - cases[i].p);
                if (warm > 0.5f && d >= 0.06f && d < 0.35f) continue;  // the smoothstep ramp: reference only
                EXPECT_NEAR(got.At(i, 0)[0], want, kHalfTolerance) << "p " << cases[i].p << " c " << cases[i].c
                                                                    << " amin " << amin << " warm " << warm;
            }
        }
    EXPECT_LT(worst, kHalfTolerance);
    ReportDifference("field smoothing", worst);
}

TEST_F(FieldPasses, SmoothingMatchesReferenceOnAField) {
    const FloatImage prev = fieldref::RoundToHalf(fieldgpu::Ripples(48, 30, 0.5f, 1));
    FloatImage cur = prev;
    const FloatImage delta = fieldgpu::Ripples(48, 30, 0.4f, 2);
    for (size_t i = 0; i < cur.rgba.size(); ++i) cur.rgba[i] = fieldref::ToHalf(cur.rgba[i] + delta.rgba[i]);
    ffglex::FFGLFBO& curT = Target(cur);
    ffglex::FFGLFBO& prevT = Target(prev);
    ffglex::FFGLFBO& out = Blank(48, 30);
    const float amin = fx::AdoptionRate(0.8f, 1.0f / 30.0f);
    Run([&] { fx::DrawFieldSmoothing(programs.fieldSmoothing, quad, curT, prevT, out, amin, 1.0f); });
    const float diff =
        fieldref::MaxAbsDiff(fieldgpu::Read(out), fieldref::RoundToHalf(fieldref::Smooth(cur, prev, amin, 1.0f)));
    EXPECT_LT(diff, kHalfTolerance);
    ReportDifference("field smoothing (field)", diff);
}

// ---- Input stabilization -------------------------------------------------------

TEST_F(FieldPasses, StabilizationAdoptsAlphaAndKeepsVanishingColour) {
    // One texel per case: previous and current premultiplied colour.
    struct Case {
        const char* what;
        float pr, pa, cr, ca;
        float wantA, wantR;  // at warm 1 with amin 0.28; < 0 = reference only
    };
    const float amin = 0.28f;
    const Case cases[] = {
        {"small change at the base rate", 0.4f, 0.8f, 0.425f, 0.85f, 0.8f + amin * 0.05f, -1},
        {"jump of 0.45 taken at once", 0.25f, 0.5f, 0.95f, 0.95f, 0.95f, 0.95f},
        {"drop of 0.6 taken at once", 0.9f, 0.9f, 0.3f, 0.3f, 0.3f, 0.3f},
        {"ramp between 0.1 and 0.45", 0.2f, 0.4f, 0.35f, 0.7f, -1, -1},
        {"vanishing alpha keeps the colour", 0.06f, 0.12f, 0.0f, 0.02f, -1, -1},
        {"both vanished: black", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    const int n = int(sizeof(cases) / sizeof(cases[0]));
    FloatImage prev = FloatImage::Filled(n, 1, 0, 0, 0, 0), cur = prev;
    for (int i = 0; i < n; ++i) {
        prev.Set(i, 0, cases[i].pr, cases[i].pr * 0.5f, 0.0f, cases[i].pa);
        cur.Set(i, 0, cases[i].cr, cases[i].cr * 0.5f, 0.0f, cases[i].ca);
    }
    prev = fieldref::RoundToUnorm8(prev);
    fieldgpu::HostTexture input;
    ASSERT_TRUE(input.Create(cur, n, 1));
    ffglex::FFGLFBO& prevT = Target(prev, GL_RGBA8);
    float worst = 0.0f;
    for (float warm : {1.0f, 0.0f}) {
        ffglex::FFGLFBO& out = Blank(n, 1, GL_RGBA8);
        Run([&] { fx::DrawStabilization(programs.stabilization, quad, input.Id(), prevT, out, amin, warm); });
        const FloatImage got = fieldgpu::Read(out);
        const FloatImage expected =
            fieldref::RoundToUnorm8(fieldref::Stabilize(input.Stored(), prev, n, 1, amin, warm));
        worst = std::max(worst, fieldref::MaxAbsDiff(got, expected));
        for (int i = 0; i < n; ++i) {
            const auto g = got.At(i, 0);
            if (warm < 0.5f) {
                EXPECT_NEAR(g[3], input.Stored().At(i, 0)[3], kUnorm8Tolerance) << cases[i].what << ", warm-up";
                continue;
            }
            if (cases[i].wantA >= 0) {
                EXPECT_NEAR(g[3], cases[i].wantA, kUnorm8Tolerance) << cases[i].what;
            }
            if (cases[i].wantR >= 0) {
                EXPECT_NEAR(g[0], cases[i].wantR, kUnorm8Tolerance) << cases[i].what;
            }
        }
        if (warm > 0.5f) {
            // The vanishing texel keeps the straight colour it had (about 0.5),
            // at the slowly adopted alpha.
            const auto g = got.At(4, 0);
            ASSERT_GT(g[3], 0.05f);
            EXPECT_NEAR(g[0] / g[3], prev.At(4, 0)[0] / prev.At(4, 0)[3], 0.05f);
        }
    }
    EXPECT_LT(worst, kUnorm8Tolerance);
    ReportDifference("stabilization", worst);
}

TEST_F(FieldPasses, StabilizationResamplesIntoACappedTarget) {
    // A render-size-capped pair is smaller than the input: bilinear resampling.
    // llvmpipe filters RGBA8 textures with 8-bit weights, and the colour is
    // divided by alpha, so between texels a few 8-bit steps separate it from
    // the exact CPU filter (1 step with a float input).
    const FloatImage picture = fieldgpu::Figure(50, 36, 5);
    fieldgpu::HostTexture input;
    ASSERT_TRUE(input.Create(picture, 64, 40));
    const FloatImage prev = fieldref::RoundToUnorm8(fieldgpu::Figure(30, 22, 6));
    ffglex::FFGLFBO& prevT = Target(prev, GL_RGBA8);
    ffglex::FFGLFBO& out = Blank(30, 22, GL_RGBA8);
    Run([&] { fx::DrawStabilization(programs.stabilization, quad, input.Id(), prevT, out, 0.28f, 1.0f); });
    const float diff = fieldref::MaxAbsDiff(
        fieldgpu::Read(out), fieldref::RoundToUnorm8(fieldref::Stabilize(input.Stored(), prev, 30, 22, 0.28f, 1.0f)));
    EXPECT_LT(diff, 6.0f / 255.0f);
    ReportDifference("stabilization (resampled)", diff);
}

// ---- Motion pass -----------------------------------------------------------------

TEST_F(FieldPasses, MotionMatchesReference) {
    // The raw motion's ramp is steep (up to 40 per unit of luma at Motion_Sens
    // 1), so the sub-samples are placed on input texel centres (picture twice
    // the field size, maxUV.y < 1): llvmpipe's 8-bit filtering weights of RGBA8
    // textures then play no part. The mask test covers sampling between texels.
    fieldgpu::HostTexture input;
    ASSERT_TRUE(input.Create(fieldgpu::Figure(96, 60, 8), 96, 64));
    const float maxU = 1.0f, maxV = 60.0f / 64.0f;
    // Last frame: history trail in r, the luma of a different picture in b.
    FloatImage prev = fieldref::Mask(fieldgpu::Pad(fieldgpu::Figure(96, 60, 9), 96, 64), maxU, maxV, 48, 30, 0, 0.1f);
    const FloatImage trail = fieldgpu::Ripples(48, 30, 0.5f, 4);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 48; ++x)
            prev.Set(x, y, 0.5f + trail.At(x, y)[0], 0.0f, prev.At(x, y)[3], 1.0f);
    prev = fieldref::RoundToHalf(prev);
    ffglex::FFGLFBO& prevT = Target(prev);
    float worst = 0.0f;
    for (float sens : {0.0f, 0.5f, 1.0f})
        for (float warm : {1.0f, 0.0f}) {
            const float decay = fx::MotionDecayFactor(0.9f, 1.0f / 30.0f);
            ffglex::FFGLFBO& out = Blank(48, 30);
            ffglex::FFGLFBO& mask = Blank(48, 30);
            fx::TwoTargetFramebuffer framebuffer;
            Run([&] {
                fx::DrawMaskAndMotion(programs.mask, quad, input.Id(), maxU, maxV, 1.0f, 0.3f, mask, 0,
                                      fx::MotionPass{prevT, out, sens, decay, warm}, framebuffer);
            });
            framebuffer.Release();
            const FloatImage got = fieldgpu::Read(out);
            const FloatImage expected =
                fieldref::RoundToHalf(fieldref::Motion(input.Stored(), maxU, maxV, prev, sens, decay, warm));
            worst = std::max(worst, fieldref::MaxAbsDiff(got, expected));
            // The same draw makes the mask.
            EXPECT_LT(fieldref::MaxAbsDiff(fieldgpu::Read(mask), fieldref::RoundToHalf(fieldref::Mask(
                                                                      input.Stored(), maxU, maxV, 48, 30, 1.0f, 0.3f))),
                      kHalfTolerance);
            if (warm < 0.5f) {
                for (int y = 0; y < 30; ++y)
                    for (int x = 0; x < 48; ++x) ASSERT_EQ(got.At(x, y)[1], 0.0f) << "raw motion during warm-up";
            }
        }
    EXPECT_LT(worst, kHalfTolerance);
    ReportDifference("motion", worst);
}

TEST_F(FieldPasses, MotionThresholdsFollowTheSensitivity) {
    // Uniform pictures: the luma change is the same everywhere, so raw is a
    // pure function of it and the history has no neighbours to differ from.
    struct Case {
        float sens, lumaChange, raw;
    };
    const Case cases[] = {{1.0f, 0.011f, 0.0f}, {1.0f, 0.052f, 1.0f}, {0.0f, 0.139f, 0.0f},
                          {0.0f, 0.372f, 1.0f}, {0.5f, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        const float before = 0.2f;
        fieldgpu::HostTexture input;
        const float now = before + c.lumaChange;
        ASSERT_TRUE(input.Create(FloatImage::Filled(16, 16, now, now, now, 1.0f), 16, 16));
        const float storedLuma = input.Stored().At(0, 0)[0];
        ffglex::FFGLFBO& prevT = Target(FloatImage::Filled(8, 8, 0.6f, 0.0f, before, 1.0f));
        ffglex::FFGLFBO& out = Blank(8, 8);
        ffglex::FFGLFBO& mask = Blank(8, 8);
        fx::TwoTargetFramebuffer framebuffer;
        Run([&] {
            fx::DrawMaskAndMotion(programs.mask, quad, input.Id(), 1.0f, 1.0f, 0.0f, 0.12f, mask, 0,
                                  fx::MotionPass{prevT, out, c.sens, 0.5f, 1.0f}, framebuffer);
        });
        framebuffer.Release();
        const auto got = fieldgpu::Read(out).At(3, 3);
        const float thr = 0.14f + (0.012f - 0.14f) * c.sens;
        ASSERT_TRUE(std::fabs(storedLuma - before) <= thr || std::fabs(storedLuma - before) >= 2.5f * thr + 0.02f)
            << "8-bit rounding moved case " << c.lumaChange << " into the ramp";
        EXPECT_NEAR(got[1], c.raw, kHalfTolerance) << "sens " << c.sens << " change " << c.lumaChange;
        // History: new motion at full strength, else 0.6 faded by the decay.
        EXPECT_NEAR(got[0], std::max(c.raw, 0.3f), kHalfTolerance);
        EXPECT_NEAR(got[2], storedLuma, kHalfTolerance);
        EXPECT_EQ(got[3], 1.0f);
    }
}

// ---- Physics --------------------------------------------------------------------

// A realistic field: the blurred mask of a figure, from the real passes.
FloatImage BlurredFieldOf(fx::FieldPrograms& programs, ffglex::FFGLScreenQuad& quad, const FloatImage& picture,
                          int w, int h) {
    testsupport::FloatTexture input;
    EXPECT_TRUE(input.Create(picture));
    ffglex::FFGLFBO raw, temp;
    EXPECT_TRUE(raw.Initialise(GLuint(w), GLuint(h), GL_RGBA16F));
    EXPECT_TRUE(temp.Initialise(GLuint(w), GLuint(h), GL_RGBA16F));
    fx::DrawMask(programs.mask, quad, input.Id(), 1.0f, 1.0f, 0.0f, 0.12f, raw);
    fx::DrawBlurs(programs.blur, quad, raw, temp);
    FloatImage out = fieldgpu::Read(raw);
    raw.Release();
    temp.Release();
    return out;
}

TEST_F(FieldPasses, PhysicsMatchesReference) {
    const int w = 60, h = 40;
    // This frame's field and last frame's tracking signal of the figure moved
    // by a few texels, last frame's velocities and displacement small ripples.
    const FloatImage field = BlurredFieldOf(programs, quad, fieldgpu::Figure(120, 80, 12), w, h);
    const FloatImage figure = fieldgpu::Figure(120, 80, 12);
    FloatImage moved = figure;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) {
            const auto t = figure.At(std::max(0, x - 3), std::max(0, y - 1));
            moved.Set(x, y, t[0], t[1], t[2], t[3]);
        }
    const FloatImage lastField = BlurredFieldOf(programs, quad, moved, w, h);
    FloatImage velPrev = fieldref::RoundToHalf(fieldgpu::Ripples(w, h, 0.3f, 21));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = velPrev.At(x, y);
            velPrev.Set(x, y, v[0], v[1], lastField.At(x, y)[1], lastField.At(x, y)[3]);
        }
    FloatImage physPrev = fieldgpu::Ripples(w, h, 0.4f, 22);
    for (size_t i = 0; i < physPrev.rgba.size(); ++i)
        if (i % 4 >= 2) physPrev.rgba[i] *= 0.1f;  // displacements within +-0.04
    physPrev = fieldref::RoundToHalf(physPrev);

    ffglex::FFGLFBO& fieldT = Target(field);
    ffglex::FFGLFBO& physT = Target(physPrev);
    ffglex::FFGLFBO& velT = Target(velPrev);
    fx::PhysicsScratch scratch;
    ASSERT_TRUE(scratch.Make(w, h));
    float worstVel = 0.0f, worstPhys = 0.0f;
    for (float dt : {1.0f / 30.0f, 1.0f / 240.0f})
        for (float warm : {1.0f, 0.0f})
            for (float inertia : {1.0f, 0.0f}) {
                ffglex::FFGLFBO& velOut = Blank(w, h);
                ffglex::FFGLFBO& physOut = Blank(w, h);
                Run([&] {
                    fx::DrawPhysics(programs, quad, fieldT, physT, velT, velOut, physOut, scratch, dt, warm, inertia);
                });
                const fieldref::PhysicsResult ref = fieldref::Physics(field, physPrev, velPrev, dt, warm, inertia);
                const FloatImage gotVel = fieldgpu::Read(velOut), gotPhys = fieldgpu::Read(physOut);
                // Velocities scale the tolerance (rounding of large gradient sums).
                float scale = 1.0f;
                for (size_t i = 0; i < ref.velocity.rgba.size(); ++i)
                    scale = std::max({scale, std::fabs(ref.velocity.rgba[i]), std::fabs(ref.physics.rgba[i])});
                const float dv = fieldref::MaxAbsDiff(gotVel, fieldref::RoundToHalf(ref.velocity));
                const float dp = fieldref::MaxAbsDiff(gotPhys, fieldref::RoundToHalf(ref.physics));
                EXPECT_LT(dv, 1e-3f * scale + kHalfTolerance) << "dt " << dt << " warm " << warm;
                EXPECT_LT(dp, 1e-3f * scale + kHalfTolerance) << "dt " << dt << " warm " << warm;
                worstVel = std::max(worstVel, dv);
                worstPhys = std::max(worstPhys, dp);
                if (warm < 0.5f) {
                    // Warm-up: nothing moves, but this frame's signal is stored.
                    EXPECT_EQ(fieldref::MaxAbsDiff(gotPhys, FloatImage::Filled(w, h, 0, 0, 0, 0)), 0.0f);
                    EXPECT_EQ(fieldref::MaxAbsDiff(gotVel, FloatImage::Filled(w, h, 0, 0, 0, 0), 0x3), 0.0f);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            // Within one half-float step (llvmpipe rounds towards zero when it stores).
                            const float g = field.At(x, y)[1], a = field.At(x, y)[3];
                            ASSERT_NEAR(gotVel.At(x, y)[2], g, 1e-3f * g + 1e-7f) << "soft mask stored";
                            ASSERT_NEAR(gotVel.At(x, y)[3], a, 1e-3f * a + 1e-7f) << "luma stored";
                        }
                }
            }
    scratch.Release();
    ReportDifference("physics (velocity pair)", worstVel);
    ReportDifference("physics (physics pair)", worstPhys);
}

// The preparation behind the physics step: per texel of the padded scratch
// targets, the tracking signal's one-texel differences and its change since
// last frame, and last frame's velocity with the soft mask, every read taking
// the field's edge texel beyond the edge (as clamp-to-edge sampling does).
TEST_F(FieldPasses, PhysicsPreparationMatchesReference) {
    const int w = 23, h = 11, pad = fx::kPhysicsPad;
    const FloatImage field = fieldref::RoundToHalf(fieldgpu::Ripples(w, h, 0.5f, 41));
    const FloatImage physPrev = fieldref::RoundToHalf(fieldgpu::Ripples(w, h, 0.5f, 42));
    const FloatImage velPrev = fieldref::RoundToHalf(fieldgpu::Ripples(w, h, 0.5f, 43));
    ffglex::FFGLFBO& fieldT = Target(field);
    ffglex::FFGLFBO& physT = Target(physPrev);
    ffglex::FFGLFBO& velT = Target(velPrev);
    ffglex::FFGLFBO& velOut = Blank(w, h);
    ffglex::FFGLFBO& physOut = Blank(w, h);
    fx::PhysicsScratch scratch;
    ASSERT_TRUE(scratch.Make(w, h));
    ASSERT_EQ(scratch.differences.GetWidth(), GLuint(w + 2 * pad));
    ASSERT_EQ(scratch.differences.GetHeight(), GLuint(h + 2 * pad));
    Run([&] { fx::DrawPhysics(programs, quad, fieldT, physT, velT, velOut, physOut, scratch, 1.0f / 60.0f, 1.0f, 1.0f); });
    const FloatImage differences = fieldgpu::Read(scratch.differences);
    const FloatImage neighbours = fieldgpu::Read(scratch.neighbours);
    scratch.Release();

    auto clamped = [&](const FloatImage& image, int x, int y) {
        return image.At(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1));
    };
    auto signal = [&](const FloatImage& image, int x, int y, int g, int a) {
        const auto t = clamped(image, x, y);
        return 0.75f * t[size_t(g)] + 0.25f * t[size_t(a)];
    };
    float worst = 0.0f;
    for (int py = 0; py < h + 2 * pad; ++py)
        for (int px = 0; px < w + 2 * pad; ++px) {
            const int x = px - pad, y = py - pad;
            const float want[8] = {signal(field, x + 1, y, 1, 3) - signal(field, x - 1, y, 1, 3),
                                   signal(field, x, y + 1, 1, 3) - signal(field, x, y - 1, 1, 3),
                                   signal(field, x, y, 1, 3) - signal(velPrev, x, y, 2, 3),
                                   0.0f,
                                   clamped(physPrev, x, y)[0],
                                   clamped(physPrev, x, y)[1],
                                   clamped(field, x, y)[1],
                                   0.0f};
            for (size_t i = 0; i < 4; ++i) {
                worst = std::max(worst, std::fabs(differences.At(px, py)[i] - want[i]));
                worst = std::max(worst, std::fabs(neighbours.At(px, py)[i] - want[4 + i]));
            }
        }
    EXPECT_LT(worst, 1e-6f);
    ReportDifference("physics preparation", worst);
}

// ---- Inertia prefilter --------------------------------------------------------------

TEST_F(FieldPasses, InertiaPrefilterMatchesReference) {
    const FloatImage phys = fieldref::RoundToHalf(fieldgpu::Ripples(60, 34, 0.08f, 31));
    ffglex::FFGLFBO& physT = Target(phys);
    float worst = 0.0f;
    for (float aspYX : {1080.0f / 1920.0f, 1.0f, 1920.0f / 1080.0f}) {
        ffglex::FFGLFBO& out = Blank(60, 34);
        Run([&] { fx::DrawInertiaPrefilter(programs.inertiaPrefilter, quad, physT, out, aspYX); });
        const float diff =
            fieldref::MaxAbsDiff(fieldgpu::Read(out), fieldref::RoundToHalf(fieldref::InertiaPrefilter(phys, aspYX)));
        worst = std::max(worst, diff);
    }
    EXPECT_LT(worst, 1e-3f);
    ReportDifference("inertia prefilter", worst);
}

}  // namespace
