// FrameMath.h - the sizes, scales and clocks of one frame, as plain functions.
//
// nearest(x) rounds halves away from zero and is used by every size
// computation. Sizes are in pixels, times in seconds.
#pragma once

#include <cmath>

namespace fx {

inline int Nearest(double x) { return static_cast<int>(std::lround(x)); }

struct Size2 {
    int width = 0;
    int height = 0;
    bool operator==(const Size2& o) const { return width == o.width && height == o.height; }
    bool operator!=(const Size2& o) const { return !(*this == o); }
};

inline constexpr int kFieldWidth = 480;

// The tallest field: twice its width, so every output up to 1:2 (9:16
// portrait included) keeps the full 480-texel field. It is far below the
// smallest texture limit GL 4.1 allows (16384).
inline constexpr int kMaxFieldHeight = 2 * kFieldWidth;

// 480 wide, height following the viewport's aspect, at least 16. An output
// taller than 1:2 (a vertical LED strip) shrinks the field evenly to
// kMaxFieldHeight high and at least 16 wide, so its cost stays bounded and it
// always fits a texture.
inline Size2 FieldSize(int viewportWidth, int viewportHeight) {
    const double w = viewportWidth > 1 ? viewportWidth : 1;
    const double h = viewportHeight > 1 ? viewportHeight : 1;
    const int height = Nearest(kFieldWidth * h / w);
    if (height <= kMaxFieldHeight) return Size2{kFieldWidth, height > 16 ? height : 16};
    const int width = Nearest(kMaxFieldHeight * w / h);
    return Size2{width > 16 ? width : 16, kMaxFieldHeight};
}

// Render_Scale option (rounded): 0 Auto, 1 Full, 2 75%, 3 50%.
inline double RenderScale(int option, int viewportWidth, int viewportHeight) {
    switch (option) {
    case 1: return 1.0;
    case 2: return 0.75;
    case 3: return 0.5;
    default: break;
    }
    // Auto: keep the drawn pixel count at or below 3840 x 2160.
    const double pixels = static_cast<double>(viewportWidth) * static_cast<double>(viewportHeight);
    if (pixels <= 1.0) return 1.0;
    const double s = std::sqrt(8294400.0 / pixels);
    return s < 0.92 ? s : 1.0;
}

inline Size2 RenderSize(int viewportWidth, int viewportHeight, double scale) {
    const int w = Nearest(viewportWidth * scale);
    const int h = Nearest(viewportHeight * scale);
    return Size2{w > 16 ? w : 16, h > 16 ? h : 16};
}

inline bool IsScaled(double scale) { return scale < 0.999; }

// Interval between frames from the host's clock: 1/60 when the clock did not
// advance (or on the first frame), else clamped to [1/240, 1/15]. Updates
// lastTime (negative = none yet).
inline float FrameInterval(double now, double& lastTime) {
    float interval = 1.0f / 60.0f;
    // Written so that a NaN host time also lands on 1/60 and is not kept.
    if (lastTime >= 0.0 && now > lastTime) {
        double d = now - lastTime;
        d = d < 1.0 / 240.0 ? 1.0 / 240.0 : (d > 1.0 / 15.0 ? 1.0 / 15.0 : d);
        interval = static_cast<float>(d);
    }
    lastTime = std::isnan(now) ? -1.0 : now;
    return interval;
}

// Bars elapsed: the counter grows when the bar phase wraps around.
inline float BarClock(float phase, float& barCounter, float& lastPhase) {
    if (phase < lastPhase - 0.5f) barCounter += 1.0f;
    lastPhase = phase;
    return barCounter + phase;
}

}  // namespace fx
