// ClockEnvTest.cpp - the demo-clock switch is read from the environment once;
// CTest runs this binary with FX_DEMO_CLOCK set to "0" and again without it.
#include <gtest/gtest.h>

#include <cstdlib>

#include "FrameClock.h"

TEST(FrameClockSwitch, PresenceAloneSelectsTheHostClock) {
    const bool expected = std::getenv("EXPECT_DEMO_CLOCK") != nullptr;
    EXPECT_EQ(FrameClock::DemoClockEnabled(), expected);
    FrameClock clock;
    clock.SetHostTime(7.25);
    clock.Advance();
    if (expected) {
        EXPECT_FLOAT_EQ(clock.Time(), 7.25f);
    } else {
        EXPECT_LT(clock.Time(), 5.0f);  // seconds since construction
    }
}
