// FrameMathTest.cpp - field sizes, render scale and size, frame interval,
// bar clock and the frame clock, on the CPU.
#include <gtest/gtest.h>

#include <cmath>

#include "FrameClock.h"
#include "FrameMath.h"

TEST(FrameMath, FieldSizeFollowsTheViewportAspect) {
    struct Case { int w, h, fw, fh; } cases[] = {
        {1920, 1080, 480, 270}, {1080, 1920, 480, 853}, {0, 0, 480, 480},
        {10000, 100, 480, 16},  {640, 360, 480, 270},   {1, 1, 480, 480},
        {960, 1, 480, 16},      {1000, 1001, 480, 480},  // 480.48 rounds down
    };
    for (const Case& c : cases) {
        fx::Size2 s = fx::FieldSize(c.w, c.h);
        EXPECT_EQ(s.width, c.fw) << c.w << "x" << c.h;
        EXPECT_EQ(s.height, c.fh) << c.w << "x" << c.h;
    }
    EXPECT_EQ(fx::Nearest(2.5), 3);
    EXPECT_EQ(fx::Nearest(-2.5), -3);
}

TEST(FrameMath, RenderScaleAndSize) {
    struct Case { int option, w, h; double scale; int rw, rh; } cases[] = {
        {0, 3840, 2160, 1.0, 3840, 2160},   // Auto at the pixel budget
        {0, 4096, 2160, 1.0, 4096, 2160},   // s = 0.968..., not below 0.92
        {0, 5120, 2880, 0.75, 3840, 2160},
        {0, 7680, 4320, 0.5, 3840, 2160},
        {0, 4320, 2430, 8.0 / 9.0, 3840, 2160},
        {0, 1920, 1080, 1.0, 1920, 1080},
        {0, 0, 0, 1.0, 16, 16},
        {1, 7680, 4320, 1.0, 7680, 4320},   // Full, even above 3840 x 2160
        {2, 1920, 1080, 0.75, 1440, 810},
        {3, 1920, 1080, 0.5, 960, 540},
        {3, 20, 20, 0.5, 16, 16},           // at least 16 per side
    };
    for (const Case& c : cases) {
        const double scale = fx::RenderScale(c.option, c.w, c.h);
        EXPECT_NEAR(scale, c.scale, 1e-9) << c.option << " " << c.w << "x" << c.h;
        fx::Size2 size = fx::RenderSize(c.w, c.h, scale);
        EXPECT_EQ(size.width, c.rw) << c.w << "x" << c.h;
        EXPECT_EQ(size.height, c.rh) << c.w << "x" << c.h;
    }
    EXPECT_FALSE(fx::IsScaled(1.0));
    EXPECT_TRUE(fx::IsScaled(0.75));
}

TEST(FrameMath, FrameIntervalFromTheHostClock) {
    double last = -1.0;
    EXPECT_FLOAT_EQ(fx::FrameInterval(10.0, last), 1.0f / 60);      // first frame
    EXPECT_FLOAT_EQ(fx::FrameInterval(10.0 + 1.0 / 30, last), 1.0f / 30);
    EXPECT_FLOAT_EQ(fx::FrameInterval(10.0 + 1.0 / 30, last), 1.0f / 60);  // standing still
    EXPECT_FLOAT_EQ(fx::FrameInterval(9.0, last), 1.0f / 60);       // going back
    EXPECT_FLOAT_EQ(fx::FrameInterval(9.001, last), 1.0f / 240);    // clamped up
    EXPECT_FLOAT_EQ(fx::FrameInterval(19.0, last), 1.0f / 15);      // clamped down
    EXPECT_FLOAT_EQ(fx::FrameInterval(NAN, last), 1.0f / 60);       // a NaN host time is not kept
    EXPECT_FLOAT_EQ(fx::FrameInterval(20.0, last), 1.0f / 60);
    EXPECT_FLOAT_EQ(fx::FrameInterval(20.05, last), 0.05f);
}

TEST(FrameMath, BarClockCountsWrappedBars) {
    float counter = 0.0f, last = 0.0f;
    EXPECT_FLOAT_EQ(fx::BarClock(0.98f, counter, last), 0.98f);
    EXPECT_FLOAT_EQ(fx::BarClock(0.02f, counter, last), 1.02f);  // wrapped: one more bar
    EXPECT_FLOAT_EQ(fx::BarClock(0.50f, counter, last), 1.50f);
    EXPECT_FLOAT_EQ(fx::BarClock(0.45f, counter, last), 1.45f);  // a small step back is not a bar
}

TEST(FrameClock, DemoModeFollowsTheHostTime) {
    FrameClock clock(0);
    EXPECT_FLOAT_EQ(clock.Bpm(), 120.0f);
    EXPECT_FLOAT_EQ(clock.BarPhase(), 0.0f);
    clock.AdvanceDemo();  // the host never sent a time
    EXPECT_EQ(clock.Frame(), 1);
    EXPECT_FLOAT_EQ(clock.Time(), 0.0f);
    EXPECT_FLOAT_EQ(clock.DeltaTime(), 0.0f);

    clock.SetHostTime(4096.0 * 3 + 1.5);
    clock.AdvanceDemo();
    EXPECT_NEAR(clock.Time(), 1.5f, 1e-3f);
    EXPECT_FLOAT_EQ(clock.DeltaTime(), 0.25f);
    clock.SetHostTime(4096.0 * 3 + 1.6);
    clock.AdvanceDemo();
    EXPECT_NEAR(clock.DeltaTime(), 0.1f, 1e-3f);
    clock.AdvanceDemo();  // standing still
    EXPECT_FLOAT_EQ(clock.DeltaTime(), 0.0f);
    clock.SetHostTime(4096.0 * 3 + 1.0);  // going back
    clock.AdvanceDemo();
    EXPECT_FLOAT_EQ(clock.DeltaTime(), 0.0f);
    clock.SetHostTime(4096.0 * 3 + 11.0);  // jumping 10 s forward
    clock.AdvanceDemo();
    EXPECT_FLOAT_EQ(clock.DeltaTime(), 0.25f);
    clock.SetHostTime(4095.99);  // crossing a multiple of 4096
    clock.AdvanceDemo();
    clock.SetHostTime(4096.01);
    clock.AdvanceDemo();
    EXPECT_NEAR(clock.Time(), 0.01f, 1e-3f);
    EXPECT_FLOAT_EQ(clock.DeltaTime(), 0.0f);
    clock.SetHostTime(-3.0);
    clock.AdvanceDemo();
    EXPECT_FLOAT_EQ(clock.Time(), -3.0f);
    EXPECT_EQ(clock.Frame(), 9);
}

TEST(FrameClock, RealtimeModeCountsFromConstruction) {
    const int64_t start = 1'000'000'000'000LL;
    FrameClock clock(start);
    clock.AdvanceRealtime(start + 2'000'000'000LL);  // first frame, 2 s after creation
    EXPECT_EQ(clock.Frame(), 1);
    EXPECT_NEAR(clock.Time(), 2.0f, 1e-6f);
    EXPECT_NEAR(clock.DeltaTime(), 2.0f, 1e-6f);
    clock.AdvanceRealtime(start + 2'500'000'000LL);
    EXPECT_NEAR(clock.DeltaTime(), 0.5f, 1e-6f);
    clock.AdvanceRealtime(start + 1'000'000'000LL);  // the system clock set back
    EXPECT_NEAR(clock.Time(), 1.0f, 1e-6f);
    EXPECT_NEAR(clock.DeltaTime(), -1.5f, 1e-6f);
}
