// FrameClock.h - per-instance frame number, time and delta time.
//
// By default the instance measures its own time on the system real-time clock
// from the moment it was constructed. With the environment variable
// FX_DEMO_CLOCK present (any value) the time follows the host's clock instead
// (modulo 4096 s), so a recording driven by the host's timeline looks the same
// on every run. The host time and the beat are stored here too; the framework
// reads them directly. The host time is kept in seconds whatever unit the
// host counts in (HostTimeUnit.h).
#pragma once

#include <cstdint>

#include "HostTimeUnit.h"

class FrameClock {
public:
    // startStampNs: the real-time origin; tests inject it, instances use now.
    FrameClock();
    explicit FrameClock(int64_t startStampNs);

    // The host's value as it sent it: seconds, or milliseconds (detected).
    void SetHostTime(double hostValue) { hostTime_ = hostTimeUnit_.ToSeconds(hostValue); }
    void SetBeatInfo(float bpm, float barPhase) {
        bpm_ = bpm;
        barPhase_ = barPhase;
    }

    // Once per frame, before the uniforms are set.
    void Advance();
    // The two modes, for tests; Advance() picks one from the process switch.
    void AdvanceDemo();
    void AdvanceRealtime(int64_t nowNs);

    // The process-wide demo switch, read from the environment once.
    static bool DemoClockEnabled();

    int32_t Frame() const { return frame_; }
    float Time() const { return time_; }
    float DeltaTime() const { return deltaTime_; }
    double HostTime() const { return hostTime_; }  // seconds
    bool HostSendsMilliseconds() const { return hostTimeUnit_.Milliseconds(); }
    float Bpm() const { return bpm_; }
    float BarPhase() const { return barPhase_; }

private:
    HostTimeUnit hostTimeUnit_;
    double hostTime_ = 0.0;
    float bpm_ = 120.0f;
    float barPhase_ = 0.0f;
    int64_t startStampNs_;
    int32_t frame_ = 0;
    float time_ = 0.0f;
    float deltaTime_ = 0.0f;
    float previousTime_ = 0.0f;
};
