// FrameClock.cpp - per-instance frame clock.
#include "FrameClock.h"

#include <cmath>
#include <mutex>

#include "Platform.h"

FrameClock::FrameClock() : FrameClock(platform::RealtimeNanoseconds()) {}

FrameClock::FrameClock(int64_t startStampNs) : startStampNs_(startStampNs) {}

bool FrameClock::DemoClockEnabled() {
    static std::once_flag once;
    static bool enabled = false;
    std::call_once(once, [] { enabled = platform::GetEnv("FX_DEMO_CLOCK", nullptr); });
    return enabled;
}

void FrameClock::Advance() {
    if (DemoClockEnabled())
        AdvanceDemo();
    else
        AdvanceRealtime(platform::RealtimeNanoseconds());
}

void FrameClock::AdvanceDemo() {
    frame_ = static_cast<int32_t>(static_cast<uint32_t>(frame_) + 1u);  // wraps instead of overflowing
    // fmod truncates, so a negative host time keeps its sign.
    const float t = static_cast<float>(std::fmod(hostTime_, 4096.0));
    const float d = t - previousTime_;
    time_ = t;
    if (d > 0.25f)
        deltaTime_ = 0.25f;
    else if (d > 0.0f)
        deltaTime_ = d;
    else
        deltaTime_ = 0.0f;  // standing still, going back, or NaN
    previousTime_ = t;
}

void FrameClock::AdvanceRealtime(int64_t nowNs) {
    frame_ = static_cast<int32_t>(static_cast<uint32_t>(frame_) + 1u);  // wraps instead of overflowing
    const int64_t elapsedNs = nowNs - startStampNs_;
    const float t = static_cast<float>(elapsedNs) / 1000000.0f / 1000.0f;
    deltaTime_ = t - previousTime_;
    time_ = t;
    previousTime_ = t;
}
