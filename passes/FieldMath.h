// FieldMath.h - the per-frame numbers the person-field passes are driven by,
// as plain functions: warm-up counters, adoption and decay rates, the
// stabilization size. Times are in seconds, sizes in pixels.
#pragma once

#include <cmath>

namespace fx {

// A temporal pass ignores its previous texture while its warm-up counter is
// 1 or more; the counter is set to 2 on every (re)start.
inline constexpr int kWarmupFrames = 2;
inline float WarmFlag(int warmupCounter) { return warmupCounter < 1 ? 1.0f : 0.0f; }
inline void CountDown(int& warmupCounter) {
    if (warmupCounter > 0) --warmupCounter;
}

// Base adoption rate of the input stabilization and field smoothing passes:
// 1 - (0.9 * Edge_Smooth)^(60 * interval), in single precision. 0.28 at
// Edge_Smooth 0.8 and 60 fps, 0.1 at 1, 1 at 0.
inline float AdoptionRate(float edgeSmooth, float interval) {
    return 1.0f - std::pow(0.9f * edgeSmooth, 60.0f * interval);
}

// Motion trail decay factor per frame: Motion_Decay (clamped to 0..0.999) is
// the share kept per 1/60 s, whatever the frame rate.
inline float MotionDecayFactor(float motionDecay, float interval) {
    const float d = motionDecay < 0.0f ? 0.0f : (motionDecay > 0.999f ? 0.999f : motionDecay);
    return std::pow(d, 60.0f * interval);
}

// Mask mode: Mask_Source's option index, 2 (whole frame) when Scope is
// "Full Frame".
// Mask modes of the mask pass: 0 alpha, 1 luma key, 2 whole frame, 3 the
// person matte. Mask_Source "Person Matte" (2) becomes mode 3, because 2 is
// taken by Scope "Full Frame".
constexpr float kMaskModeMatte = 3.0f;
inline float MaskMode(float maskSource, float scope) {
    if (scope < 0.5f) return 2.0f;
    return maskSource >= 1.5f && maskSource < 2.5f ? kMaskModeMatte : maskSource;
}

// The stabilization pair covers the input's hardware texture (each side at
// least 1), capped at the render size when the frame is drawn scaled.
struct StabilizationSize {
    int width = 0;
    int height = 0;
};
inline StabilizationSize StabilizationSizeFor(int hardwareWidth, int hardwareHeight, bool scaled, int renderWidth,
                                              int renderHeight) {
    StabilizationSize s{hardwareWidth > 1 ? hardwareWidth : 1, hardwareHeight > 1 ? hardwareHeight : 1};
    if (scaled) {
        if (s.width > renderWidth) s.width = renderWidth;
        if (s.height > renderHeight) s.height = renderHeight;
    }
    return s;
}

}  // namespace fx
