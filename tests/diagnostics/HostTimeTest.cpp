// HostTimeTest.cpp - host time in seconds or milliseconds: what the frame
// interval and the demo clock see for the sequences hosts actually send.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "FrameClock.h"
#include "FrameMath.h"

namespace {

struct Frame {
    double hostValue;   // what the host sends before the frame
    double seconds;     // the host time the pipeline reads
    float interval;     // the frame interval it measures
};

struct Case {
    const char* what;
    std::vector<Frame> frames;
    bool milliseconds;  // the unit read after the last frame
};

constexpr float k60 = 1.0f / 60, k15 = 1.0f / 15;

// Ordinary playback from `start`, n frames at `fps`, in seconds or ms.
std::vector<Frame> Playback(double startSeconds, double fps, int n, bool ms) {
    std::vector<Frame> frames;
    for (int i = 0; i < n; ++i) {
        const double s = startSeconds + i / fps;
        frames.push_back({ms ? s * 1000.0 : s, s, i == 0 ? k60 : static_cast<float>(1.0 / fps)});
    }
    return frames;
}

std::vector<Case> Cases() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<Case> cases = {
        {"seconds at 24 fps", Playback(12.0, 24, 8, false), false},
        {"seconds at 60 fps", Playback(0.0, 60, 8, false), false},
        {"seconds at 144 fps", Playback(3600.0, 144, 8, false), false},
        {"ms at 30 fps from 0", Playback(0.0, 30, 8, true), true},
        {"ms at 60 fps from 0", Playback(0.0, 60, 8, true), true},
        // Mid-timeline: the first value is read as seconds (nothing tells yet),
        // the second as ms; the step between them is a jump back.
        {"ms at 30 fps mid-timeline",
         {{57945.2, 57945.2, k60}, {57978.5, 57.9785, k60}, {58011.8, 58.0118, 1.0f / 30.03f},
          {58045.1, 58.0451, 1.0f / 30.03f}},
         true},
        // Garbage before the first real frames poisons neither unit nor interval.
        {"garbage, then ms at 60 fps",
         {{-6e66, -6e66, k60}, {1000.0, 1000.0, k60}, {1016.0, 1.016, k60}, {1032.0, 1.032, 0.016f},
          {1048.0, 1.048, 0.016f}},
         true},
        {"NaN, then ms at 25 fps",
         {{nan, nan, k60}, {5000.0, 5000.0, k60}, {5040.0, 5.04, k60}, {5080.0, 5.08, 0.04f}},
         true},
        {"garbage, then seconds at 50 fps",
         {{-6e66, -6e66, k60}, {10.0, 10.0, k60}, {10.02, 10.02, 0.02f}, {10.04, 10.04, 0.02f}},
         false},
        // A seek backwards (or a loop): one frame at 1/60, the unit stays.
        {"ms, seek backwards",
         {{5000.0, 5000.0, k60}, {5040.0, 5.04, k60}, {5080.0, 5.08, 0.04f}, {2000.0, 2.0, k60},
          {2040.0, 2.04, 0.04f}},
         true},
        {"seconds, seek backwards",
         {{5.0, 5.0, k60}, {5.04, 5.04, 0.04f}, {2.0, 2.0, k60}, {2.04, 2.04, 0.04f}},
         false},
        // A pause: the time stands, the interval is 1/60, the unit stays.
        {"ms, pause",
         {{0.0, 0.0, k60}, {40.0, 0.04, 0.04f}, {40.0, 0.04, k60}, {40.0, 0.04, k60}, {80.0, 0.08, 0.04f}},
         true},
        // A seek forward among ordinary frames stays seconds (clamped as always).
        {"seconds, seek forward 10 s",
         {{1.0, 1.0, k60}, {1.02, 1.02, 0.02f}, {1.04, 1.04, 0.02f}, {11.04, 11.04, k15}, {11.06, 11.06, 0.02f}},
         false},
        {"ms, seek forward 10 s",
         {{1000.0, 1000.0, k60}, {1020.0, 1.02, k60}, {1040.0, 1.04, 0.02f}, {11040.0, 11.04, k15},
          {11060.0, 11.06, 0.02f}},
         true},
    };
    return cases;
}

}  // namespace

TEST(HostTime, IntervalAndClockForHostSequences) {
    for (const Case& c : Cases()) {
        FrameClock clock(0);
        double lastPhysicsTime = -1.0;
        for (size_t i = 0; i < c.frames.size(); ++i) {
            const Frame& f = c.frames[i];
            clock.SetHostTime(f.hostValue);
            clock.AdvanceDemo();
            const float interval = fx::FrameInterval(clock.HostTime(), lastPhysicsTime);
            const std::string where = std::string(c.what) + ", frame " + std::to_string(i + 1);
            if (std::isnan(f.seconds)) {
                EXPECT_TRUE(std::isnan(clock.HostTime())) << where;
            } else {
                EXPECT_NEAR(clock.HostTime(), f.seconds, 1e-9 * std::max(1.0, std::fabs(f.seconds))) << where;
                // The demo clock follows the same seconds.
                if (std::fabs(f.seconds) < 4096.0) {
                    EXPECT_NEAR(clock.Time(), f.seconds, 1e-3) << where;
                }
            }
            EXPECT_NEAR(interval, f.interval, 2e-5f) << where;
        }
        EXPECT_EQ(clock.HostSendsMilliseconds(), c.milliseconds) << c.what;
    }
}

// A seconds-based host gets back exactly the values it sent.
TEST(HostTime, SecondsPassUnchanged) {
    FrameClock clock(0);
    for (int i = 0; i < 200; ++i) {
        const double t = 7.0 + i * 0.0417 + (i % 7 == 0 ? 0.5 : 0.0);  // uneven frames, some late
        clock.SetHostTime(t);
        EXPECT_EQ(clock.HostTime(), t) << i;
    }
    EXPECT_FALSE(clock.HostSendsMilliseconds());
}
