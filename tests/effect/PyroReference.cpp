// PyroReference.cpp - see PyroReference.h. The tables are the effect's
// palettes, typed in from the effect's design independently of its GLSL.
#include "PyroReference.h"

#include <algorithm>
#include <cmath>

namespace pyroref {

namespace {

const RGB kInferno[16] = {
    {0.083f, 0.064f, 0.154f}, {0.127f, 0.081f, 0.249f}, {0.131f, 0.111f, 0.267f}, {0.155f, 0.129f, 0.311f},
    {0.161f, 0.150f, 0.325f}, {0.171f, 0.173f, 0.336f}, {0.186f, 0.195f, 0.349f}, {0.223f, 0.211f, 0.378f},
    {0.276f, 0.234f, 0.403f}, {0.372f, 0.254f, 0.418f}, {0.504f, 0.276f, 0.405f}, {0.626f, 0.322f, 0.365f},
    {0.713f, 0.452f, 0.353f}, {0.825f, 0.640f, 0.375f}, {0.927f, 0.802f, 0.421f}, {0.969f, 0.927f, 0.548f}};

const RGB kTint[16] = {
    {0.021f, 0.014f, 0.042f}, {0.078f, 0.049f, 0.152f}, {0.083f, 0.066f, 0.175f}, {0.089f, 0.083f, 0.195f},
    {0.097f, 0.102f, 0.214f}, {0.106f, 0.120f, 0.234f}, {0.115f, 0.137f, 0.253f}, {0.121f, 0.152f, 0.271f},
    {0.126f, 0.165f, 0.285f}, {0.131f, 0.175f, 0.295f}, {0.136f, 0.188f, 0.307f}, {0.143f, 0.204f, 0.323f},
    {0.152f, 0.224f, 0.345f}, {0.161f, 0.248f, 0.369f}, {0.174f, 0.272f, 0.391f}, {0.222f, 0.358f, 0.472f}};

RGB Mix(RGB a, RGB b, float t) { return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t}; }

// Scales the clamped x by 15 so the 16 stops form 15 equal segments. The index is capped at 14, so
// x = 1 gives i = 14 with fraction 1 and lands exactly on stops[15]. For x = 0.5: xs = 7.5, i = 7,
// and the result is halfway between stops[7] and stops[8].
RGB Lookup(const RGB* stops, float x) {
    const float xs = std::clamp(x, 0.0f, 1.0f) * 15.0f;
    const int i = std::min(static_cast<int>(std::floor(xs)), 14);
    return Mix(stops[i], stops[i + 1], xs - static_cast<float>(i));
}

}  // namespace

RGB Inferno(float x) { return Lookup(kInferno, x); }
RGB TintBackground(float x) { return Lookup(kTint, x); }

// Weighted sum of the straight channels; the weights add up to 1, so white gives 1.
float Luma(RGB c) { return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b; }

float HeatOf(float L, const BodyHeat& body) {
    // Heat from brightness alone. L is floored at 1e-30 so a negative luma cannot reach pow and
    // give NaN. For L = 0.5: 0.5^0.8 ≈ 0.574, then × 1.25 + 0.12 ≈ 0.838, which is inside the
    // clamp.
    const float byBrightness = std::clamp(std::pow(std::max(L, 1e-30f), 0.8f) * 1.25f + 0.12f, 0.0f, 1.0f);
    // Written as !(amount > 0) so that a zero, negative or NaN amount all fall back to
    // brightness-only heat.
    if (!(body.amount > 0.0f)) return byBrightness;
    // The warm end, 0.74 (red) .. 1, spread over the person's low .. high luma.
    const float t = std::clamp((L - body.low) / std::max(body.high - body.low, 0.02f), 0.0f, 1.0f);
    const float byBody = 0.74f + 0.26f * t;
    // k is capped at 1, so an amount above 1 cannot push the heat past byBody. With k = 0.5 the
    // heat is midway between the two estimates.
    const float k = std::min(body.amount, 1.0f);
    return byBrightness + (byBody - byBrightness) * k;
}

RGB ThermalColour(RGB s, float m, float tint, const BodyHeat& body) {
    const float L = Luma(s);
    // The straight colour is first pulled toward the tint palette by `tint`, then toward the
    // inferno colour by the mask m. With m = 0 and tint = 0 the input comes back unchanged.
    const RGB bg = Mix(s, TintBackground(L * 1.15f), tint);
    return Mix(bg, Inferno(HeatOf(L, body)), m);
}

float ScanBand(float uvY, float tSeconds) {
    // phase is the fractional part of t/4, so the band's centre sweeps uv.y from 0 to 1 every 4
    // seconds and jumps back without wrapping. At |uvY − phase| = 0.025, d = 1 and the band adds
    // 0.07·e⁻¹ ≈ 0.026.
    const float phase = tSeconds * 0.25f - std::floor(tSeconds * 0.25f);
    const float d = (uvY - phase) * 40.0f;
    return 0.07f * std::exp(-d * d);
}

}  // namespace pyroref
