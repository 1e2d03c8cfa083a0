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
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

ffglex::TextureView ViewOf(const testsupport::FloatTexture& t) {
    return ffglex::TextureView{t.Id(), t.Width(), t.Height()};
}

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
        ASSERT_TRUE(quad.Create());
        ASSERT_TRUE(hostTarget.Create(8, 8, GL_RGBA8));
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
        Run([&] { fx::DrawMask(programs.mask, quad, ViewOf(input), maxU, maxV, mode, 0.3f, out, ViewOf(matteTexture)); });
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
        Run([&] { fx::DrawMask(programs.mask, quad, ViewOf(input), 1.0f, 1.0f, c.mode, c.key, out); });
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
        {"vanishing alpha keeps the colour", 0.1f, 0.2f, 0.0f, 0.02f, -1, -1},
        {"both vanished: black", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        // A residue the 8-bit target could no longer colour is not kept.
        {"left pixel below 0.1 takes the input's alpha", 0.04f, 0.08f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"faint input (above 0.02) still fades", 0.06f, 0.12f, 0.015f, 0.03f, 0.12f - amin * 0.09f, -1},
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
        Run([&] { fx::DrawStabilization(programs.stabilization, quad, input.View(), prevT, out, amin, warm); });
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
    Run([&] { fx::DrawStabilization(programs.stabilization, quad, input.View(), prevT, out, 0.28f, 1.0f); });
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
                fx::DrawMaskAndMotion(programs.mask, quad, input.View(), maxU, maxV, 1.0f, 0.3f, mask, {},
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
            fx::DrawMaskAndMotion(programs.mask, quad, input.View(), 1.0f, 1.0f, 0.0f, 0.12f, mask, {},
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
    EXPECT_TRUE(raw.Create(GLuint(w), GLuint(h), GL_RGBA16F));
    EXPECT_TRUE(temp.Create(GLuint(w), GLuint(h), GL_RGBA16F));
    fx::DrawMask(programs.mask, quad, ViewOf(input), 1.0f, 1.0f, 0.0f, 0.12f, raw);
    fx::DrawBlurs(programs.blur, quad, raw, temp);
    FloatImage out = fieldgpu::Read(raw);
    raw.Release();
    temp.Release();
    return out;
}

// Flow and body motion, stage by stage: each stage's read-back against the
// CPU evaluation from the inputs the GPU stored for it. The flow divides by
// the structure tensor and llvmpipe filters with 8-bit weights, so the flow
// is compared where there is structure (trace above 0.01), within 0.03 texels
// plus 3%; the rest within float rounding of their inputs.
TEST_F(FieldPasses, PhysicsStagesMatchReference) {
    const int w = 64, h = 40;
    const FloatImage figure = fieldgpu::Figure(128, 80, 12);
    const FloatImage field = BlurredFieldOf(programs, quad, figure, w, h);
    FloatImage moved = figure;
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 128; ++x) {
            const auto t = figure.At(std::max(0, x - 5), std::max(0, y - 2));
            moved.Set(x, y, t[0], t[1], t[2], t[3]);
        }
    const FloatImage lastField = BlurredFieldOf(programs, quad, moved, w, h);
    FloatImage velPrev = fieldref::RoundToHalf(fieldgpu::Ripples(w, h, 0.3f, 21));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const auto v = velPrev.At(x, y);
            velPrev.Set(x, y, v[0], v[1], lastField.At(x, y)[1], lastField.At(x, y)[3]);
        }
    ffglex::FFGLFBO& fieldT = Target(field);
    ffglex::FFGLFBO& velT = Target(velPrev);
    fx::BodyMotion motion;
    ASSERT_TRUE(motion.Make(w, h));
    const int w4 = fx::FlowLevelSize(w, 4), h4 = fx::FlowLevelSize(h, 4);
    FloatImage state = fieldgpu::Ripples(w4, h4, 0.4f, 22);
    for (size_t i = 0; i < state.rgba.size(); ++i)
        if (i % 4 >= 2) state.rgba[i] *= 0.1f;  // displacements within +-0.04
    const FloatImage spring = fieldgpu::Ripples(w4, h4, 0.3f, 23);

    float worst[6] = {0, 0, 0, 0, 0, 0};
    for (float dt : {1.0f / 30.0f, 1.0f / 240.0f})
        for (float warm : {1.0f, 0.0f})
            for (float inertia : {1.0f, 0.0f}) {
                fieldgpu::Upload(motion.state[motion.index], state);
                fieldgpu::Upload(motion.spring[motion.index], spring);
                ffglex::FFGLFBO& velOut = Blank(w, h);
                ffglex::FFGLFBO& physOut = Blank(w, h);
                Run([&] {
                    fx::DrawPhysics(programs, quad, fieldT, velT, velOut, physOut, motion, dt, warm, inertia);
                });
                // The pyramid.
                FloatImage levels[fx::kFlowLevels];
                for (int l = 0; l < fx::kFlowLevels; ++l) {
                    levels[l] = fieldgpu::Read(motion.levels[l]);
                    const FloatImage want =
                        l == 0 ? fieldref::FlowPyramidLevel(field, &velPrev, levels[l].width, levels[l].height, false)
                               : fieldref::FlowPyramidLevel(levels[l - 1], nullptr, levels[l].width,
                                                            levels[l].height, true);
                    worst[0] = std::max(worst[0], fieldref::MaxAbsDiff(levels[l], fieldref::RoundToHalf(want)));
                }
                // The flow, coarse to fine; at level 2 the tensor and the tensor times the flow.
                FloatImage flows[3], wantFinestFlow;
                const FloatImage finestFlow = fieldgpu::Read(motion.finestFlow);
                for (int level = fx::kFlowLevels; level >= 2; --level) {
                    flows[level - 2] = fieldgpu::Read(motion.flows[level - 2]);
                    const FloatImage want =
                        fieldref::FlowLk(levels[level - 1], level < fx::kFlowLevels ? &flows[level - 1] : nullptr,
                                         level == 2, &wantFinestFlow);
                    const FloatImage& got = flows[level - 2];
                    for (int y = 0; y < got.height; ++y)
                        for (int x = 0; x < got.width; ++x) {
                            const auto g = got.At(x, y), r = want.At(x, y);
                            if (level == 2) {
                                // The tensor within float rounding; the flow, read back as
                                // (tensor times flow) / tensor, where the tensor is well-conditioned.
                                for (size_t c = 0; c < 3; ++c) {
                                    EXPECT_LT(std::fabs(g[c] - r[c]), 1e-4f + 1e-4f * std::fabs(r[c])) << x << ", " << y;
                                    worst[1] = std::max(worst[1], std::fabs(g[c] - r[c]));
                                }
                                const auto gf = finestFlow.At(x, y), rf = wantFinestFlow.At(x, y);
                                const float det = r[0] * r[2] - r[1] * r[1];
                                if (r[0] + r[2] < 0.01f || det < 0.05f * (r[0] + r[2]) * (r[0] + r[2])) continue;
                                auto solve = [](const std::array<float, 4>& t, const std::array<float, 4>& f) {
                                    const float d = t[0] * t[2] - t[1] * t[1];
                                    return std::array<float, 2>{(t[2] * f[0] - t[1] * f[1]) / d,
                                                                (t[0] * f[1] - t[1] * f[0]) / d};
                                };
                                const auto gu = solve(g, gf), ru = solve(r, rf);
                                for (size_t c = 0; c < 2; ++c) {
                                    EXPECT_LT(std::fabs(gu[c] - ru[c]), 0.03f + 0.03f * std::fabs(ru[c])) << x << ", " << y;
                                    worst[2] = std::max(worst[2], std::fabs(gu[c] - ru[c]));
                                }
                            } else if (r[2] > 0.01f) {
                                for (size_t c = 0; c < 2; ++c) {
                                    EXPECT_LT(std::fabs(g[c] - r[c]), 0.03f + 0.03f * std::fabs(r[c]))
                                        << "level " << level << " at " << x << ", " << y;
                                    worst[2] = std::max(worst[2], std::fabs(g[c] - r[c]));
                                }
                            }
                        }
                }
                // Gathered, body motion, physics step.
                const FloatImage gatheredTensor = fieldgpu::Read(motion.gatheredTensor);
                const FloatImage gatheredFlow = fieldgpu::Read(motion.gatheredFlow);
                worst[3] = std::max({worst[3], fieldref::MaxAbsDiff(gatheredTensor, fieldref::Gather(flows[0], w4, h4)),
                                     fieldref::MaxAbsDiff(gatheredFlow, fieldref::Gather(finestFlow, w4, h4))});
                const glslref::vec2 finestSize(float(flows[0].width), float(flows[0].height));
                const fieldref::BodyMotionResult body = fieldref::BodyMotionStep(
                    gatheredTensor, gatheredFlow, finestSize, state, spring, float(w) / float(h), dt, warm, inertia);
                const FloatImage gotState = fieldgpu::Read(motion.State());
                const FloatImage gotSpring = fieldgpu::Read(motion.Spring());
                worst[4] = std::max({worst[4], fieldref::MaxAbsDiff(gotState, body.state),
                                     fieldref::MaxAbsDiff(gotSpring, body.spring)});
                const fieldref::PhysicsResult ref = fieldref::PhysicsStep(field, gotState, gotSpring, warm);
                const FloatImage gotVel = fieldgpu::Read(velOut), gotPhys = fieldgpu::Read(physOut);
                worst[5] = std::max({worst[5], fieldref::MaxAbsDiff(gotVel, fieldref::RoundToHalf(ref.velocity)),
                                     fieldref::MaxAbsDiff(gotPhys, fieldref::RoundToHalf(ref.physics))});
                if (warm < 0.5f) {
                    // Warm-up: nothing moves, but this frame's signal is stored.
                    EXPECT_EQ(fieldref::MaxAbsDiff(gotPhys, FloatImage::Filled(w, h, 0, 0, 0, 0)), 0.0f);
                    EXPECT_EQ(fieldref::MaxAbsDiff(gotVel, FloatImage::Filled(w, h, 0, 0, 0, 0), 0x3), 0.0f);
                    for (int y = 0; y < h; ++y)
                        for (int x = 0; x < w; ++x) {
                            ASSERT_NEAR(gotVel.At(x, y)[2], field.At(x, y)[1], kHalfTolerance) << "soft mask stored";
                            ASSERT_NEAR(gotVel.At(x, y)[3], field.At(x, y)[3], kHalfTolerance) << "luma stored";
                        }
                }
            }
    motion.Release();
    EXPECT_LT(worst[0], kHalfTolerance);
    EXPECT_LT(worst[3], 1e-5f);
    EXPECT_LT(worst[4], 1e-4f);
    EXPECT_LT(worst[5], kHalfTolerance);
    ReportDifference("flow pyramid", worst[0]);
    ReportDifference("flow tensor", worst[1]);
    ReportDifference("flow (texels)", worst[2]);
    ReportDifference("flow gather", worst[3]);
    ReportDifference("body motion", worst[4]);
    ReportDifference("physics step", worst[5]);
}

// An upright rounded body 120 x 330 pixels with a head, textured, its left
// edge at `left`, over transparency.
FloatImage SlidingBody(int pw, int ph, float left) {
    FloatImage p = FloatImage::Filled(pw, ph, 0, 0, 0, 0);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x) {
            const float bx = float(x) + 0.5f - left, by = float(y) + 0.5f;
            const float dxb = std::fabs(bx - 60.0f) - 40.0f, dyb = std::fabs(by - 230.0f) - 125.0f;
            const float boxD = std::hypot(std::max(dxb, 0.0f), std::max(dyb, 0.0f)) +
                               std::min(std::max(dxb, dyb), 0.0f) - 20.0f;
            const float headD = std::hypot(bx - 60.0f, by - 420.0f) - 40.0f;
            const float a = std::clamp(0.5f - std::min(boxD, headD), 0.0f, 1.0f);
            if (a <= 0.0f) continue;
            const float tex =
                0.45f + 0.25f * std::sin(bx * 0.21f) * std::cos(by * 0.17f) + 0.15f * std::sin(by * 0.05f);
            p.Set(x, y, tex * a, tex * 0.8f * a, tex * 0.6f * a, a);
        }
    return p;
}

// A rigid textured body sliding right at 3, 10, 20 and 40 pixels a frame of
// a 1920-wide picture (0.75 to 10 field texels a frame), through the real
// mask, blur and physics passes at 60 frames a second: after a third of a
// second the body velocity inside it is within 10% (+0.01 uv/s) of the true
// one, and on every frame the shift the main wrapper applies is nearly the
// same all over the body: it spreads by at most 8 pixels of a 1920 x 1080
// output over a body 660 pixels tall, while it reaches the full 0.02 (38
// pixels) at the start of the slide.
TEST_F(FieldPasses, SlidingBodyMovesAsOnePiece) {
    const int pw = 960, ph = 540;  // half of 1920 x 1080: the same 480 x 270 field
    const int w = 480, h = 270;
    ffglex::FFGLFBO raw, temp;
    ASSERT_TRUE(raw.Create(GLuint(w), GLuint(h), GL_RGBA16F));
    ASSERT_TRUE(temp.Create(GLuint(w), GLuint(h), GL_RGBA16F));
    const float dt = 1.0f / 60.0f;
    for (float pxPerFrame1920 : {3.0f, 10.0f, 20.0f, 40.0f}) {
        const float speed = pxPerFrame1920 / 1920.0f / dt;  // uv per second
        fx::BodyMotion motion;
        ASSERT_TRUE(motion.Make(w, h));
        ffglex::FFGLFBO* vel[2] = {&Blank(w, h), &Blank(w, h)};
        ffglex::FFGLFBO& phys = Blank(w, h);
        ffglex::FFGLFBO& input = Blank(pw, ph);
        float worstSpread = 0.0f, worstError = 0.0f, largestD = 0.0f;
        for (int f = 0; f < 24; ++f) {
            fieldgpu::Upload(input, SlidingBody(pw, ph, 100.0f + pxPerFrame1920 * 0.5f * float(f)));
            fx::DrawMask(programs.mask, quad, input.View(), 1.0f, 1.0f, 0.0f, 0.12f, raw);
            fx::DrawBlurs(programs.blur, quad, raw, temp);
            fx::DrawPhysics(programs, quad, raw, *vel[f % 2], *vel[(f + 1) % 2], phys, motion, dt,
                            f >= 2 ? 1.0f : 0.0f, 1.0f);
            if (f < 3) continue;
            const FloatImage field = fieldgpu::Read(raw), got = fieldgpu::Read(phys);
            // The shift the main wrapper applies (before its disc low-pass, which
            // only narrows the spread): the displacement limited to 0.02.
            float dMin[2] = {1, 1}, dMax[2] = {-1, -1};
            double vxSum = 0, vySum = 0;
            int n = 0;
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (field.At(x, y)[0] < 0.99f) continue;
                    const auto g = got.At(x, y);
                    const glslref::vec2 shift = fieldref::WrapperShift(glslref::vec2(g[2], g[3]));
                    const float s[2] = {shift.x, shift.y};
                    for (size_t c = 0; c < 2; ++c) {
                        dMin[c] = std::min(dMin[c], s[c]);
                        dMax[c] = std::max(dMax[c], s[c]);
                        largestD = std::max(largestD, std::fabs(s[c]));
                    }
                    vxSum += g[0];
                    vySum += g[1];
                    ++n;
                }
            ASSERT_GT(n, 1000);
            // In pixels of the 1920 x 1080 output.
            worstSpread = std::max({worstSpread, (dMax[0] - dMin[0]) * 1920.0f, (dMax[1] - dMin[1]) * 1080.0f});
            ASSERT_GT(n, 1000);
            // In pixels of the 1920 x 1080 output.
            worstSpread = std::max({worstSpread, (dMax[0] - dMin[0]) * 1920.0f, (dMax[1] - dMin[1]) * 1080.0f});
            if (std::getenv("LAG_DEBUG")) {
                float vMin = 9, vMax = -9, wMin = 9, wMax = -9;
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x)
                        if (field.At(x, y)[0] >= 0.99f) vMin = std::min(vMin, got.At(x, y)[0]), vMax = std::max(vMax, got.At(x, y)[0]), wMin = std::min(wMin, got.At(x, y)[1]), wMax = std::max(wMax, got.At(x, y)[1]);
                std::printf("f %d: v %.4f..%.4f (true %.4f) vy %.4f..%.4f D.x %.5f..%.5f D.y %.5f..%.5f\n", f, vMin, vMax, speed, wMin, wMax, dMin[0], dMax[0], dMin[1], dMax[1]);
            }
            if (f >= 20) {
                const float vx = float(vxSum / n), vy = float(vySum / n);
                worstError = std::max({worstError, std::fabs(vx - speed) / speed, std::fabs(vy) / speed});
                EXPECT_NEAR(vx, speed, 0.1f * speed + 0.01f) << pxPerFrame1920 << " px/frame, frame " << f;
                EXPECT_NEAR(vy, 0.0f, 0.1f * speed + 0.01f) << pxPerFrame1920 << " px/frame, frame " << f;
            }
        }
        EXPECT_GT(largestD * 1920.0f, 20.0f) << "the start of the slide drives the spring";
        EXPECT_LT(worstSpread, 8.0f) << pxPerFrame1920 << " px/frame";
        std::printf("[ figures  ] sliding %2.0f px/frame: velocity error %.1f%%, shift spread over the body %.1f px "
                    "of a largest shift of %.1f px (1920 x 1080)\n",
                    double(pxPerFrame1920), 100.0 * double(worstError), double(worstSpread),
                    double(largestD) * 1920.0);
        motion.Release();
    }
    raw.Release();
    temp.Release();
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
