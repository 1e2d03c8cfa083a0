// PipelineTest.cpp - the field steps of FXBase's frame on llvmpipe: target
// sizes, warm-up, adoption with last frame's interval, motion decay, the
// physics of a moving square, generic inertia and its prefilter, failures,
// and the common library's field readers on the real fields.
//
// References are computed on the CPU from what the framework bound for the
// effect in the same frame (PipelineFixture), so each check isolates one
// step. Tolerances: 3e-3 for a field rebuilt on the CPU through three
// half-float passes (llvmpipe stores half floats rounded towards zero, up to
// a step each), 6e-3 when the mask pass samples an RGBA8 input between its
// texels (llvmpipe filters RGBA8 with 8-bit weights; inputs twice the field
// size avoid that), 1/255 + 1e-3 for the RGBA8 stabilized input; others are
// stated where they are used. A smoothed field gets 6e-3 too: the adoption
// ramp (slope up to 5) amplifies the rounding of the fresh field it blends.
#include "FieldReference.h"
#include "PipelineFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using fieldtest::Capture;
using fieldtest::Host;
using fieldtest::ProbeEffect;
using testsupport::FloatImage;

constexpr float kFieldTolerance = 3e-3f;
constexpr float kFilteredFieldTolerance = 6e-3f;
constexpr float kSmoothedFieldTolerance = 6e-3f;
constexpr float kUnorm8Tolerance = 1.0f / 255.0f + 1e-3f;
constexpr double kFrame60 = 1.0 / 60.0;
constexpr double kFrame30 = 1.0 / 30.0;

class FieldPipeline : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_TRUE(ffglex::LoadGLFunctionsOnce());
    }
    void TearDown() override {
        for (auto& e : effects) e->DeInitGL();
        effects.clear();
        hosts.clear();
        EXPECT_EQ(fieldgpu::StateProblems(), "");
    }

    // An effect initialised with the host viewport initW x initH (the stored
    // viewport the field size follows).
    ProbeEffect& Effect(int initW, int initH, const std::string& body = ProbeEffect::kPassThroughBody,
                        int maskDefault = 0) {
        effects.emplace_back(new ProbeEffect(body, maskDefault));
        const FFGLViewportStruct vp{0, 0, FFUInt32(initW), FFUInt32(initH)};
        EXPECT_EQ(effects.back()->InitGL(&vp), FFResult(FF_SUCCESS));
        return *effects.back();
    }
    Host& NewHost(int viewportW, int viewportH, const FloatImage& picture, int hardwareW = 0, int hardwareH = 0) {
        hosts.emplace_back(new Host());
        EXPECT_TRUE(hosts.back()->Create(viewportW, viewportH, picture, hardwareW ? hardwareW : picture.width,
                                         hardwareH ? hardwareH : picture.height));
        return *hosts.back();
    }
    static void ExpectCleanState(const Host& host) {
        for (const std::string& p : host.stateProblems) ADD_FAILURE() << "GL state after a frame: " << p;
    }

    std::vector<std::unique_ptr<ProbeEffect>> effects;
    std::vector<std::unique_ptr<Host>> hosts;
};

// The field the passes make from `input` before smoothing (mask and blurs).
FloatImage FreshField(const FloatImage& input, float maxU, float maxV, int w, int h, float maskMode, float key) {
    FloatImage f = fieldref::RoundToHalf(fieldref::Mask(input, maxU, maxV, w, h, maskMode, key));
    f = fieldref::RoundToHalf(fieldref::BlurPass(f, 0));
    return fieldref::RoundToHalf(fieldref::BlurPass(f, 1));
}

bool AllZero(const FloatImage& image, unsigned channels = 0xF) {
    return fieldref::MaxAbsDiff(image, FloatImage::Filled(image.width, image.height, 0, 0, 0, 0), channels) == 0.0f;
}

// The moving-square scene: a 0.5 H square, alpha 1 over transparency, from
// x = 0.1 W moving right at 0.2 W per second until `stop`, then still.
struct SquareScene {
    int w = 240, h = 48;
    double stop = 1.2;
    float LeftAt(double t) const { return float(0.1 * w + 0.2 * w * std::min(t, stop)); }
    FloatImage At(double t) const {
        return fieldgpu::Square(w, h, LeftAt(t), 0.25f * float(h), 0.5f * float(h), 0.7f, 0.0f, 0.0f);
    }
    glslref::vec2 CentreUV(double t) const { return {(LeftAt(t) + 0.25f * float(h)) / float(w), 0.5f}; }
};

glslref::vec4 SampleAt(const FloatImage& image, glslref::vec2 uv) { return glslref::SampleLinear(image, uv); }

// ---- Field size and targets ------------------------------------------------------

TEST_F(FieldPipeline, FieldTargetsFollowTheViewportGivenAtInitialisation) {
    struct Case {
        int w, h, fieldH;
    };
    // The host viewport of the frame is small; only the stored one counts.
    const Case cases[] = {{1920, 1080, 270}, {1080, 1920, 853}, {10000, 100, 16}, {0, 0, 480}};
    for (const Case& c : cases) {
        ProbeEffect& effect = Effect(c.w, c.h);
        Host& host = NewHost(c.w == 0 ? 0 : 32, c.w == 0 ? 0 : 18, FloatImage::Filled(32, 18, 0.2f, 0.2f, 0.2f, 1));
        ASSERT_EQ(host.Frame(effect, 0.0), FFResult(FF_SUCCESS)) << c.w << "x" << c.h;
        EXPECT_EQ(effect.GetFieldSize(), (fx::Size2{480, c.fieldH}));
        if (c.w == 0) {
            EXPECT_EQ(effect.GetRenderSize(), (fx::Size2{16, 16}));
            continue;
        }
        for (const FloatImage* f : {&effect.last.mask, &effect.last.motion, &effect.last.phys}) {
            EXPECT_EQ(f->width, 480);
            EXPECT_EQ(f->height, c.fieldH);
        }
        ExpectCleanState(host);
    }
}

TEST_F(FieldPipeline, TallNarrowOutputsDrawWithAFieldShrunkEvenly) {
    // 1 x 100000 would ask for a field 48,000,000 texels high: it is shrunk
    // to 960 high and 16 wide instead, and every frame draws.
    ProbeEffect& effect = Effect(1, 100000);
    Host& host = NewHost(32, 18, FloatImage::Filled(32, 18, 0.2f, 0.2f, 0.2f, 1));
    EXPECT_EQ(host.Frame(effect, 0.0), FFResult(FF_SUCCESS));
    EXPECT_EQ(effect.GetFieldSize(), (fx::Size2{16, 960}));
    EXPECT_EQ(effect.last.mask.width, 16);
    EXPECT_EQ(effect.last.mask.height, 960);
    const FFGLViewportStruct sane{0, 0, 240, 48};
    ASSERT_EQ(effect.Resize(&sane), FFResult(FF_SUCCESS));
    EXPECT_EQ(host.Frame(effect, kFrame60), FFResult(FF_SUCCESS));
    EXPECT_EQ(effect.last.mask.height, 96);
    ExpectCleanState(host);
}

TEST_F(FieldPipeline, CleanReleasesEverythingAndANewInitialisationStartsOver) {
    const size_t programsBefore = ffglex::SharedProgramCount();
    const SquareScene scene;
    ProbeEffect& effect = Effect(scene.w, scene.h);
    Host& host = NewHost(scene.w, scene.h, scene.At(0.0));
    double t = 0.0;
    for (int frame = 0; frame < 5; ++frame, t += kFrame30) {
        host.SetPicture(scene.At(t));
        ASSERT_EQ(host.Frame(effect, t), FFResult(FF_SUCCESS));
    }
    ASSERT_FALSE(AllZero(effect.last.phys));
    EXPECT_GE(ffglex::SharedProgramCount(), programsBefore + 8) << "effect program and the seven field programs";
    effect.DeInitGL();
    EXPECT_EQ(ffglex::SharedProgramCount(), programsBefore);

    const FFGLViewportStruct vp{0, 0, FFUInt32(scene.w), FFUInt32(scene.h)};
    ASSERT_EQ(effect.InitGL(&vp), FFResult(FF_SUCCESS));
    for (int frame = 0; frame < 2; ++frame, t += kFrame30) {
        host.SetPicture(scene.At(t));
        ASSERT_EQ(host.Frame(effect, t), FFResult(FF_SUCCESS));
        EXPECT_TRUE(AllZero(effect.last.phys)) << "warming up again, frame " << frame;
        EXPECT_NEAR(effect.last.input.At(100, 24)[3], host.input.Stored().At(100, 24)[3], 1e-6f);
    }
    ExpectCleanState(host);
}

// ---- Mask field ---------------------------------------------------------------------

TEST_F(FieldPipeline, FullFrameSettlesToOnesAndKeepsTheLuma) {
    ProbeEffect& effect = Effect(240, 48);
    // Partly transparent, twice the field size, in a taller texture (maxUV.y < 1).
    const FloatImage picture = fieldgpu::Figure(960, 192, 4);
    Host& host = NewHost(240, 48, picture, 960, 256);
    const float maxU = 1.0f, maxV = 192.0f / 256.0f;
    int frame = 0;
    for (; frame < 3; ++frame) ASSERT_EQ(host.Frame(effect, frame * kFrame60), FFResult(FF_SUCCESS));
    // From a person mask to the whole frame: jumps of 0.35 or more at once, the
    // rest at the adoption rate (0.06 * 0.72^16 < 1e-3).
    effect.Set("Scope", 0.0f);
    for (; frame < 19; ++frame) ASSERT_EQ(host.Frame(effect, frame * kFrame60), FFResult(FF_SUCCESS));
    const Capture& c = effect.last;
    EXPECT_EQ(c.inputId, host.input.Id()) << "no stabilization under Full Frame";
    const FloatImage ones = FloatImage::Filled(480, 96, 1, 1, 1, 1);
    EXPECT_LT(fieldref::MaxAbsDiff(c.mask, ones, 0x7), kFieldTolerance) << "r, g, b settle at 1, borders included";
    const FloatImage fresh = FreshField(host.input.Stored(), maxU, maxV, 480, 96, 2.0f, 0.12f);
    const float lumaDiff = fieldref::MaxAbsDiff(c.mask, fresh, 0x8);
    EXPECT_LT(lumaDiff, kFieldTolerance) << "a is the input's luma";
    fieldgpu::ReportDifference("pipeline: Full Frame luma", lumaDiff);
    ExpectCleanState(host);
}

TEST_F(FieldPipeline, FirstTwoFramesUseNoHistoryThenStabilizationAndSmoothingBlend) {
    ProbeEffect& effect = Effect(240, 48);
    // Twice the field size, so the mask pass samples texel centres.
    const FloatImage a = fieldgpu::Figure(960, 192, 1), b = fieldgpu::Figure(960, 192, 2);
    Host& host = NewHost(240, 48, a, 960, 256);
    const float maxU = 1.0f, maxV = 192.0f / 256.0f;
    const FloatImage cleared = FloatImage::Filled(960, 256, 0, 0, 0, 0);
    const float amin60 = fx::AdoptionRate(0.8f, float(kFrame60));

    // Frames 1 and 2 (warm-up): the stabilized alpha is the input's, the field
    // is the fresh one, no motion, no physics.
    Capture second;
    for (int frame = 0; frame < 2; ++frame) {
        host.SetPicture(frame == 0 ? a : b);
        ASSERT_EQ(host.Frame(effect, frame * kFrame60), FFResult(FF_SUCCESS));
        const Capture& c = effect.last;
        ASSERT_NE(c.inputId, host.input.Id()) << "the stabilized input replaces the host's";
        const FloatImage stabilized =
            fieldref::RoundToUnorm8(fieldref::Stabilize(host.input.Stored(), frame == 0 ? cleared : second.input,
                                                         960, 256, amin60, 0.0f));
        EXPECT_LT(fieldref::MaxAbsDiff(c.input, stabilized), kUnorm8Tolerance) << "frame " << frame;
        EXPECT_LT(fieldref::MaxAbsDiff(c.mask, FreshField(c.input, maxU, maxV, 480, 96, 0.0f, 0.12f)),
                  kFieldTolerance)
            << "frame " << frame;
        EXPECT_TRUE(AllZero(c.motion, 0x2)) << "raw motion, frame " << frame;
        EXPECT_TRUE(AllZero(c.phys)) << "physics, frame " << frame;
        second = c;
    }

    // Frame 3: both blend with last frame's results at amin (dtPrev = 1/60).
    host.SetPicture(a);
    ASSERT_EQ(host.Frame(effect, 2 * kFrame60), FFResult(FF_SUCCESS));
    const Capture& c = effect.last;
    const FloatImage stabilized =
        fieldref::RoundToUnorm8(fieldref::Stabilize(host.input.Stored(), second.input, 960, 256, amin60, 1.0f));
    const float stabDiff = fieldref::MaxAbsDiff(c.input, stabilized);
    EXPECT_LT(stabDiff, kUnorm8Tolerance);
    EXPECT_GT(fieldref::MaxAbsDiff(c.input, host.input.Stored(), 0x8), 0.1f) << "history must show";
    const FloatImage smoothed = fieldref::RoundToHalf(
        fieldref::Smooth(FreshField(c.input, maxU, maxV, 480, 96, 0.0f, 0.12f), second.mask, amin60, 1.0f));
    const float fieldDiff = fieldref::MaxAbsDiff(c.mask, smoothed);
    EXPECT_LT(fieldDiff, kSmoothedFieldTolerance);
    fieldgpu::ReportDifference("pipeline: stabilized input", stabDiff);
    fieldgpu::ReportDifference("pipeline: mask field", fieldDiff);
    ExpectCleanState(host);
}

TEST_F(FieldPipeline, AdoptionUsesLastFramesInterval) {
    // Full Frame, uniform grey: the luma channel is smoothed at exactly amin as
    // long as it changes by less than 0.06 a frame.
    ProbeEffect& effect = Effect(240, 48);
    effect.Set("Scope", 0.0f);
    auto grey = [](float l) { return FloatImage::Filled(64, 16, l, l, l, 1.0f); };
    Host& host = NewHost(240, 48, grey(0.4f));
    const double times[] = {0.0, kFrame60, kFrame60 + 0.05, 2 * kFrame60 + 0.05};
    const float lumas[] = {0.4f, 0.4f, 0.43f, 0.45f};
    const float intervals[] = {float(kFrame60), float(kFrame60), 0.05f, float(kFrame60)};
    float previous = 0.0f;
    for (int frame = 0; frame < 4; ++frame) {
        host.SetPicture(grey(lumas[frame]));
        ASSERT_EQ(host.Frame(effect, times[frame]), FFResult(FF_SUCCESS));
        EXPECT_FLOAT_EQ(effect.GetFrameInterval(), intervals[frame]) << "frame " << frame;
        const float fresh = fieldref::ToHalf(host.input.Stored().At(0, 0)[0]);
        const float got = effect.last.mask.At(240, 48)[3];
        if (frame >= 2) {
            // Frame 4 runs after the 0.05 s gap: its rate is 1 - 0.72^3, not 0.28.
            const float amin = fx::AdoptionRate(0.8f, intervals[frame - 1]);
            EXPECT_NEAR(got, previous + amin * (fresh - previous), 1e-3f) << "frame " << frame;
        }
        previous = got;
    }
    ExpectCleanState(host);
}

// ---- Motion field --------------------------------------------------------------------

TEST_F(FieldPipeline, StillPictureGivesNoMotionAndADecayingHistory) {
    ProbeEffect& effect = Effect(240, 48);
    effect.Set("Scope", 0.0f);  // unstabilized input: the luma steps are exact
    auto grey = [](float l) { return FloatImage::Filled(64, 16, l, l, l, 1.0f); };
    Host& host = NewHost(240, 48, grey(0.2f));
    double t = 0.0;
    // Warm-up against the cleared pair: no motion although the luma "changed".
    for (int frame = 0; frame < 2; ++frame, t += kFrame30) {
        ASSERT_EQ(host.Frame(effect, t), FFResult(FF_SUCCESS));
        EXPECT_TRUE(AllZero(effect.last.motion, 0x3)) << "frame " << frame;
    }
    // The whole picture changes: full motion everywhere.
    host.SetPicture(grey(0.8f));
    ASSERT_EQ(host.Frame(effect, t), FFResult(FF_SUCCESS));
    EXPECT_LT(fieldref::MaxAbsDiff(effect.last.motion, FloatImage::Filled(480, 96, 1, 1, 0, 1), 0x3), 1e-3f);
    // Still at 30 fps: raw 0, history x 0.9^2 per frame (a uniform trail has
    // nothing to spread to). Then a 0.05 s frame and one after it: the decay
    // follows the previous frame's interval, 0.81 then 0.9^3.
    float history = effect.last.motion.At(100, 50)[0];
    const double steps[] = {kFrame30, kFrame30, kFrame30, 0.05, kFrame30};
    const float factors[] = {0.81f, 0.81f, 0.81f, 0.81f, 0.729f};
    for (int i = 0; i < 5; ++i) {
        t += steps[i];
        ASSERT_EQ(host.Frame(effect, t), FFResult(FF_SUCCESS));
        const FloatImage& m = effect.last.motion;
        EXPECT_TRUE(AllZero(m, 0x2)) << "raw motion of a still picture";
        const float expected = history * factors[i];
        const FloatImage trail = FloatImage::Filled(480, 96, expected, 0, 0, 0);
        EXPECT_LT(fieldref::MaxAbsDiff(m, trail, 0x1), 2e-3f) << "still frame " << i;
        history = m.At(100, 50)[0];
    }
    ExpectCleanState(host);
}

// ---- Physics and generic inertia ----------------------------------------------------


// What the pass-through body draws: the input at i_uv - Dm * Inertia * maxUV.
FloatImage ExpectedShiftedOutput(const Capture& c, int w, int h, float maxU, float maxV, float inertia,
                                 glslref::vec2* dmAtCentre, glslref::vec2 centre) {
    FloatImage out = FloatImage::Filled(w, h, 0, 0, 0, 0);
    const float aspect = float(h) / float(w);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const glslref::vec2 uv0((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
            const glslref::vec2 dm = fieldref::WrapperShift(fieldref::WrapperTaps(c.phys, uv0, aspect));
            const glslref::vec2 at(uv0.x * maxU - dm.x * inertia * maxU, uv0.y * maxV - dm.y * inertia * maxV);
            const glslref::vec4 s = SampleAt(c.input, at);
            out.Set(x, y, s.x, s.y, s.z, s.w);
        }
    if (dmAtCentre) *dmAtCentre = fieldref::WrapperShift(fieldref::WrapperTaps(c.phys, centre, aspect));
    return out;
}

TEST_F(FieldPipeline, SquareMovingRightDrivesVelocityAndAnOvershootingSpring) {
    const SquareScene scene;
    ProbeEffect& effect = Effect(scene.w, scene.h);
    Host& host = NewHost(scene.w, scene.h, scene.At(0.0));
    struct Sample {
        double t;
        float vx, vy, dx;
    };
    std::vector<Sample> samples;
    float mostNegative = 0.0f;
    Capture atMostNegative;
    FloatImage outputAtMostNegative;
    const int gapFrame = 20;  // arrives 0.05 s after the one before, mid-motion
    float gapVelocity = 0.0f, velocityBeforeGap = 0.0f;
    double t = 0.0;
    for (int frame = 0; t < scene.stop + 1.0; ++frame) {
        if (frame > 0) t += frame == gapFrame ? 0.05 : kFrame30;
        host.SetPicture(scene.At(t));
        ASSERT_EQ(host.Frame(effect, t), FFResult(FF_SUCCESS));
        const Capture& c = effect.last;
        const glslref::vec4 p = SampleAt(c.phys, scene.CentreUV(t));
        samples.push_back({t, p.x, p.y, p.z});
        if (p.z < mostNegative) {
            mostNegative = p.z;
            atMostNegative = c;
            outputAtMostNegative = host.ReadOutput();
        }
        if (frame == gapFrame) {
            // The physics passes use this frame's interval (the stabilization,
            // smoothing and motion passes used the previous one).
            ASSERT_FLOAT_EQ(effect.GetFrameInterval(), 0.05f);
            // The picture moved 0.05 s worth since the frame before: read with
            // this interval the velocity keeps its value (with 1/30 s it would
            // be measured half as fast again).
            // (0.2 against 0.19 the frame before; read with 1/30 s, about 0.25.)
            gapVelocity = p.x;
            velocityBeforeGap = samples[samples.size() - 2].vx;
        }
    }
    EXPECT_NEAR(gapVelocity, velocityBeforeGap, 0.03f);
    for (const Sample& s : samples) {
        if (s.t >= 0.6 && s.t <= scene.stop) {
            // 0.2 W per second is 0.2 uv per second across the width (the
            // smoothed field and the gap frame make it wobble around 0.18).
            EXPECT_GT(s.vx, 0.1f) << "t " << s.t;
            EXPECT_LT(s.vx, 0.3f) << "t " << s.t;
            EXPECT_LT(std::fabs(s.vy), 0.03f) << "t " << s.t;
        }
    }
    // Starting to move right pushes the spring to negative x, within its clamp.
    EXPECT_LT(mostNegative, -0.005f);
    EXPECT_GE(mostNegative, -0.08f);
    // Stopping swings it forward to positive x (the look overshoots the body),
    // then back through 0 before it settles.
    size_t peak = 0;
    for (size_t i = 0; i < samples.size(); ++i)
        if (samples[i].t > scene.stop && (peak == 0 || samples[i].dx > samples[peak].dx)) peak = i;
    ASSERT_GT(peak, 0u);
    EXPECT_GT(samples[peak].dx, 0.005f);
    float afterPeak = 0.0f;
    for (size_t i = peak; i < samples.size(); ++i) afterPeak = std::min(afterPeak, samples[i].dx);
    EXPECT_LT(afterPeak, 0.0f) << "swings back past 0";
    // The body velocity inside the square decays at 1.5 per second, and that
    // slow deceleration keeps a small forward displacement for a while.
    EXPECT_LT(std::fabs(samples.back().dx), 0.25f * samples[peak].dx) << "settles";

    // The pass-through body drew the input displaced by the low-passed spring:
    // sampled to the right of each pixel, so the look lags to the left.
    glslref::vec2 dm;
    ASSERT_TRUE(outputAtMostNegative.Valid());
    const FloatImage expected = ExpectedShiftedOutput(atMostNegative, scene.w, scene.h, 1.0f, 1.0f, 1.0f, &dm,
                                                      scene.CentreUV(0.3));
    EXPECT_LT(dm.x, -0.002f);
    // llvmpipe filters the RGBA8 input with 8-bit weights: 1/100 at the edges.
    const float outDiff = fieldref::MaxAbsDiff(outputAtMostNegative, expected);
    EXPECT_LT(outDiff, 0.01f);
    fieldgpu::ReportDifference("pipeline: generic inertia", outDiff);
    ExpectCleanState(host);
}

TEST_F(FieldPipeline, InertiaZeroGivesNoShiftButVelocitiesAreMeasured) {
    const SquareScene scene;
    ProbeEffect& effect = Effect(scene.w, scene.h);
    effect.Set("Inertia", 0.0f);
    Host& host = NewHost(scene.w, scene.h, scene.At(0.0));
    float fastest = 0.0f;
    for (int frame = 0; frame < 10; ++frame) {
        const double t = frame * kFrame30;
        host.SetPicture(scene.At(t));
        ASSERT_EQ(host.Frame(effect, t), FFResult(FF_SUCCESS));
        EXPECT_TRUE(AllZero(effect.last.phys, 0xC)) << "displacement, frame " << frame;
        // The output is the input, unshifted (pixel centres: exact).
        EXPECT_LT(fieldref::MaxAbsDiff(host.ReadOutput(), effect.last.input), 1e-6f) << "frame " << frame;
        fastest = std::max(fastest, SampleAt(effect.last.phys, scene.CentreUV(t)).x);
    }
    EXPECT_GT(fastest, 0.05f);
    ExpectCleanState(host);
}

TEST_F(FieldPipeline, InertiaPrefilterRunsAboveHalfAMillionRenderPixels) {
    struct Case {
        int w, h;
        float renderScale;  // Render_Scale option
        bool prefilter;
    };
    // 1280 x 720 = 921,600 render pixels; at 50% 230,400; 960 x 520 = 499,200.
    const Case cases[] = {{1280, 720, 1.0f, true}, {1280, 720, 3.0f, false}, {960, 520, 1.0f, false}};
    for (const Case& c : cases) {
        ProbeEffect& effect = Effect(c.w, c.h);
        effect.Set("Render_Scale", c.renderScale);
        const SquareScene scene{160, 100, 10.0};
        Host& host = NewHost(c.w, c.h, scene.At(0.0));
        // Enough frames to move the spring where the prefilter runs; the
        // decision alone is visible on the first frame.
        for (int frame = 0; frame < (c.prefilter ? 5 : 1); ++frame) {
            host.SetPicture(scene.At(frame * kFrame30));
            ASSERT_EQ(host.Frame(effect, frame * kFrame30), FFResult(FF_SUCCESS));
        }
        const Capture& cap = effect.last;
        EXPECT_EQ(cap.inertiaPre, c.prefilter ? 1.0f : 0.0f) << c.w << "x" << c.h << " scale " << c.renderScale;
        ASSERT_EQ(cap.inertia.Valid(), c.prefilter) << "inertiaField bound";
        if (c.prefilter) {
            const FloatImage expected = fieldref::RoundToHalf(fieldref::InertiaPrefilter(cap.phys, float(c.h) / float(c.w)));
            const float diff = fieldref::MaxAbsDiff(cap.inertia, expected);
            EXPECT_LT(diff, 1e-3f);
            EXPECT_GT(fieldref::MaxAbsDiff(cap.inertia, FloatImage::Filled(480, 270, 0, 0, 0, 1), 0x3), 2e-3f)
                << "the moving square displaced the spring";
            fieldgpu::ReportDifference("pipeline: inertia prefilter", diff);
        }
        ExpectCleanState(host);
        effects.back()->DeInitGL();
        effects.pop_back();
        hosts.pop_back();
    }
}

TEST_F(FieldPipeline, FieldSizeChangeRemakesTheFieldsAndWarmsUpAgain) {
    const SquareScene scene;
    ProbeEffect& effect = Effect(scene.w, scene.h);
    Host& host = NewHost(scene.w, scene.h, scene.At(0.0));
    double t = 0.0;
    for (int frame = 0; frame < 6; ++frame, t += kFrame30) {
        host.SetPicture(scene.At(t));
        ASSERT_EQ(host.Frame(effect, t), FFResult(FF_SUCCESS));
    }
    ASSERT_FALSE(AllZero(effect.last.phys)) << "the square moves";
    const FFGLViewportStruct taller{0, 0, 240, 60};
    ASSERT_EQ(effect.Resize(&taller), FFResult(FF_SUCCESS));
    for (int frame = 0; frame < 3; ++frame) {
        t += 0.05;
        host.SetPicture(scene.At(t));
        ASSERT_EQ(host.Frame(effect, t), FFResult(FF_SUCCESS));
        const Capture& c = effect.last;
        ASSERT_EQ(c.mask.height, 120);
        if (frame == 0) {
            EXPECT_FLOAT_EQ(effect.GetFrameInterval(), float(kFrame60)) << "last time forgotten";
        }
        if (frame < 2) {
            EXPECT_TRUE(AllZero(c.phys)) << "frame " << frame;
            EXPECT_TRUE(AllZero(c.motion, 0x2)) << "frame " << frame;
            EXPECT_LT(fieldref::MaxAbsDiff(c.mask, FreshField(c.input, 1.0f, 1.0f, 480, 120, 0.0f, 0.12f)),
                      kFilteredFieldTolerance)
                << "frame " << frame;
        } else {
            EXPECT_FALSE(AllZero(c.phys)) << "warm again";
        }
    }
    ExpectCleanState(host);
}

// ---- Input stabilization ------------------------------------------------------------------

TEST_F(FieldPipeline, StabilizationPairFollowsTheInputAndTheRenderScale) {
    ProbeEffect& effect = Effect(200, 120);
    const FloatImage picture = FloatImage::Filled(100, 60, 0.3f, 0.2f, 0.1f, 0.6f);
    Host& host = NewHost(200, 120, picture, 128, 128);
    ASSERT_EQ(host.Frame(effect, 0.0), FFResult(FF_SUCCESS));
    EXPECT_EQ(effect.last.input.width, 128) << "the hardware size at full scale";
    EXPECT_EQ(effect.last.input.height, 128);
    effect.Set("Render_Scale", 3.0f);  // 50%: 100 x 60
    ASSERT_EQ(host.Frame(effect, kFrame60), FFResult(FF_SUCCESS));
    EXPECT_EQ(effect.last.input.width, 100) << "capped at the render size";
    EXPECT_EQ(effect.last.input.height, 60);

    // A pair that cannot be made (a hardware size no driver allows): the host
    // input is used and the frame goes on; the next frame makes it again and
    // warms up (the alpha jump from 0.6 to 0.65 is not blended).
    effect.Set("Render_Scale", 1.0f);
    const FFGLTextureStruct truthful = host.description;
    host.description.HardwareWidth = 1u << 20;
    ASSERT_EQ(host.Frame(effect, 2 * kFrame60), FFResult(FF_SUCCESS));
    EXPECT_EQ(effect.last.inputId, host.input.Id());
    host.description = truthful;
    host.SetPicture(FloatImage::Filled(100, 60, 0.3f, 0.2f, 0.1f, 0.65f));
    ASSERT_EQ(host.Frame(effect, 3 * kFrame60), FFResult(FF_SUCCESS));
    EXPECT_NE(effect.last.inputId, host.input.Id());
    EXPECT_NEAR(effect.last.input.At(10, 10)[3], host.input.Stored().At(10, 10)[3], 1e-6f);
    ExpectCleanState(host);
}

TEST_F(FieldPipeline, StabilizationSwitchedBackOnWarmsUpAgain) {
    ProbeEffect& effect = Effect(240, 48);
    auto withAlpha = [](float a) { return FloatImage::Filled(64, 16, 0.5f * a, 0.4f * a, 0.3f * a, a); };
    Host& host = NewHost(240, 48, withAlpha(0.5f));
    struct Step {
        float alpha, edgeSmooth;
        bool stabilized;
        float want;  // stabilized alpha, or the mask field's r when not stabilized
    };
    const float amin = fx::AdoptionRate(0.8f, float(kFrame60));
    const float a2 = 0.5f + amin * 0.1f;  // a 0.1 step follows at amin
    const Step steps[] = {
        {0.5f, 0.8f, true, 0.5f},  {0.5f, 0.8f, true, 0.5f}, {0.6f, 0.8f, true, a2},
        {0.7f, 0.0f, false, 0.7f},  // off: host input, smoothing adopts the new field fully
        {0.6f, 0.8f, true, 0.6f},  {0.65f, 0.8f, true, 0.65f},  // back on: two frames unblended
        {0.7f, 0.8f, true, 0.65f + amin * 0.05f},
    };
    for (size_t i = 0; i < sizeof(steps) / sizeof(steps[0]); ++i) {
        const Step& s = steps[i];
        host.SetPicture(withAlpha(s.alpha));
        effect.Set("Edge_Smooth", s.edgeSmooth);
        ASSERT_EQ(host.Frame(effect, double(i) * kFrame60), FFResult(FF_SUCCESS));
        const Capture& c = effect.last;
        EXPECT_EQ(c.inputId != host.input.Id(), s.stabilized) << "step " << i;
        const float got = s.stabilized ? c.input.At(8, 8)[3] : c.mask.At(240, 48)[0];
        EXPECT_NEAR(got, s.want, kUnorm8Tolerance) << "step " << i;
    }
    ExpectCleanState(host);
}

// ---- The common library on the real fields ------------------------------------------------

TEST_F(FieldPipeline, LibraryFieldReadersSeeTheRealFields) {
    const char* body = R"GLSL(
void main()
{
    vec2 uv = fxUV0 / maxUV;
    int m = int(Probe_Out + 0.5);
    vec4 src = srcPM(uv);
    if (m == 0) fragColor = field(uv);
    else if (m == 1) fragColor = vec4(fieldGrad(uv, 2) * 0.01, bodyVel(uv));
    else if (m == 2) fragColor = vec4(inertiaD(uv) * 10.0, bodyVelP(uv));
    else if (m == 3) fragColor = vec4(inertiaP(uv) * 10.0, maskAt(uv), motionAt(uv).r);
    else if (m == 4) fragColor = vol3DPM(src, uv, 1.0);
    else if (m == 5) fragColor = make3DPM(src, uv, 0.9, 0.6, 0.7);
    else fragColor = rimTube3(uv, 0.6, vec3(0.2), vec3(0.9, 0.5, 0.1), vec3(1.0), 0.9, 0.35, 0.55);
}
)GLSL";
    const SquareScene scene;
    ProbeEffect& effect = Effect(scene.w, scene.h, body);
    EXPECT_FALSE(effect.UsesGenericInertia());
    Host& host = NewHost(scene.w, scene.h, scene.At(0.0), 256, 64);
    const float maxU = 240.0f / 256.0f, maxV = 48.0f / 64.0f;
    const char* names[] = {"field", "fieldGrad/bodyVel", "inertiaD/bodyVelP", "inertiaP/maskAt/motionAt",
                           "vol3DPM", "make3DPM", "rimTube3"};
    // Looser where the library raises to high powers (pow(x, 110) highlights).
    const float tolerances[] = {1e-5f, 1e-4f, 1e-4f, 1e-4f, 2e-3f, 1e-2f, 1e-2f};
    for (int frame = 0; frame < 13; ++frame) {
        const double t = frame * kFrame30;
        const int mode = frame - 6;
        effect.Set("Probe_Out", float(std::max(mode, 0)));
        host.SetPicture(scene.At(t));
        ASSERT_EQ(host.Frame(effect, t), FFResult(FF_SUCCESS));
        if (mode < 0) continue;
        const Capture& c = effect.last;
        glslref::LibraryInputs in;
        in.input = &c.input;
        in.mask = &c.mask;
        in.phys = &c.phys;
        in.maxUV = {maxU, maxV};
        in.fieldTexel = {1.0f / 480.0f, 1.0f / 96.0f};
        in.resolution = {float(scene.w), float(scene.h)};
        in.time = c.time;
        FloatImage expected = FloatImage::Filled(scene.w, scene.h, 0, 0, 0, 0);
        for (int y = 0; y < scene.h; ++y)
            for (int x = 0; x < scene.w; ++x) {
                using namespace glslref;
                const vec2 uv((float(x) + 0.5f) / float(scene.w), (float(y) + 0.5f) / float(scene.h));
                const vec4 src = srcPM(in, uv);
                vec4 v;
                switch (mode) {
                case 0: v = field(in, uv); break;
                case 1: {
                    const vec2 g = fieldGrad(in, uv, 2), b = bodyVel(in, uv);
                    v = vec4(g.x * 0.01f, g.y * 0.01f, b.x, b.y);
                    break;
                }
                case 2: {
                    const vec2 d = inertiaD(in, uv), b = bodyVelP(in, uv);
                    v = vec4(d.x * 10.0f, d.y * 10.0f, b.x, b.y);
                    break;
                }
                case 3: {
                    const vec2 d = inertiaP(in, uv);
                    v = vec4(d.x * 10.0f, d.y * 10.0f, maskAt(in, uv), SampleLinear(c.motion, uv).x);
                    break;
                }
                case 4: v = vol3DPM(in, src, uv, 1.0f); break;
                case 5: v = make3DPM(in, src, uv, 0.9f, 0.6f, 0.7f); break;
                default:
                    v = rimTube3(in, uv, 0.6f, vec3(0.2f), vec3(0.9f, 0.5f, 0.1f), vec3(1.0f), 0.9f, 0.35f, 0.55f);
                    break;
                }
                expected.Set(x, y, v.x, v.y, v.z, v.w);
            }
        const float diff = fieldref::MaxAbsDiff(host.ReadOutput(), expected);
        EXPECT_LT(diff, tolerances[mode]) << names[mode];
        fieldgpu::ReportDifference(std::string("library: ") + names[mode], diff);
    }
    ExpectCleanState(host);
}

}  // namespace
