// FieldMathTest.cpp - the per-frame numbers of the field passes (CPU only):
// field sizes, adoption and decay rates, warm-up counting, stabilization size.
#include <FieldMath.h>
#include <FrameMath.h>

#include <gtest/gtest.h>

namespace {

TEST(FieldMath, FieldSizeFollowsTheViewportAspect) {
    struct Case {
        int w, h, fieldH;
    };
    const Case cases[] = {{1920, 1080, 270}, {1080, 1920, 853}, {10000, 100, 16}, {0, 0, 480}, {640, 480, 360},
                          {1, 1, 480},       {3, 1, 160},       {960, 1, 16},     {500, 1000, 960}};
    for (const Case& c : cases) {
        const fx::Size2 s = fx::FieldSize(c.w, c.h);
        EXPECT_EQ(s.width, 480) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.fieldH) << c.w << "x" << c.h;
    }
    // Taller than 1:2 the field shrinks evenly to 960 high, at least 16 wide.
    struct Tall {
        int w, h, fieldW;
    };
    const Tall tall[] = {{499, 1000, 479}, {10, 345, 28}, {16, 4000, 16}, {1, 90, 16}, {-5, 20, 48}, {1, 100000, 16}};
    for (const Tall& c : tall) {
        const fx::Size2 s = fx::FieldSize(c.w, c.h);
        EXPECT_EQ(s.width, c.fieldW) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, fx::kMaxFieldHeight) << c.w << "x" << c.h;
    }
    // Halves round away from zero: 480 * 33 / 64 = 247.5 -> 248.
    EXPECT_EQ(fx::FieldSize(64, 33).height, 248);
}

TEST(FieldMath, AdoptionRateIsPerSixtiethOfASecond) {
    EXPECT_NEAR(fx::AdoptionRate(0.8f, 1.0f / 60.0f), 0.28f, 1e-6f);
    EXPECT_NEAR(fx::AdoptionRate(1.0f, 1.0f / 60.0f), 0.1f, 1e-6f);
    EXPECT_EQ(fx::AdoptionRate(0.0f, 1.0f / 60.0f), 1.0f);
    // At 30 fps one frame holds two sixtieths: 1 - 0.72^2.
    EXPECT_NEAR(fx::AdoptionRate(0.8f, 1.0f / 30.0f), 1.0f - 0.72f * 0.72f, 1e-6f);
}

TEST(FieldMath, MotionDecayIsClampedAndPerSixtiethOfASecond) {
    EXPECT_NEAR(fx::MotionDecayFactor(0.9f, 1.0f / 30.0f), 0.81f, 1e-6f);
    EXPECT_NEAR(fx::MotionDecayFactor(0.9f, 1.0f / 60.0f), 0.9f, 1e-6f);
    EXPECT_NEAR(fx::MotionDecayFactor(2.0f, 1.0f / 60.0f), 0.999f, 1e-6f);
    EXPECT_EQ(fx::MotionDecayFactor(-1.0f, 1.0f / 60.0f), 0.0f);
    EXPECT_EQ(fx::MotionDecayFactor(0.0f, 1.0f / 60.0f), 0.0f);
}

TEST(FieldMath, WarmupIgnoresHistoryForTwoFrames) {
    int counter = fx::kWarmupFrames;
    float flags[4];
    for (float& f : flags) {
        f = fx::WarmFlag(counter);
        fx::CountDown(counter);
    }
    EXPECT_EQ(flags[0], 0.0f);
    EXPECT_EQ(flags[1], 0.0f);
    EXPECT_EQ(flags[2], 1.0f);
    EXPECT_EQ(flags[3], 1.0f);
    EXPECT_EQ(counter, 0);
}

TEST(FieldMath, MaskModeAndStabilizationSize) {
    EXPECT_EQ(fx::MaskMode(1.0f, 0.0f), 2.0f);  // Full Frame overrides the source
    EXPECT_EQ(fx::MaskMode(1.0f, 1.0f), 1.0f);
    EXPECT_EQ(fx::MaskMode(0.0f, 1.0f), 0.0f);
    EXPECT_EQ(fx::MaskMode(2.0f, 1.0f), fx::kMaskModeMatte);  // "Person Matte"
    EXPECT_EQ(fx::MaskMode(2.0f, 0.0f), 2.0f);

    // 1920 x 1080 inside a 2048 x 2048 texture at full scale: the hardware size.
    fx::StabilizationSize s = fx::StabilizationSizeFor(2048, 2048, false, 1920, 1080);
    EXPECT_EQ(s.width, 2048);
    EXPECT_EQ(s.height, 2048);
    // At 50% of a 1920 x 1080 viewport: capped at the render size.
    s = fx::StabilizationSizeFor(2048, 2048, true, 960, 540);
    EXPECT_EQ(s.width, 960);
    EXPECT_EQ(s.height, 540);
    s = fx::StabilizationSizeFor(0, 0, false, 16, 16);
    EXPECT_EQ(s.width, 1);
    EXPECT_EQ(s.height, 1);
}

}  // namespace
