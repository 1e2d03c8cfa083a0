// FieldReference.cpp - CPU evaluations of the person-field passes.
#include "FieldReference.h"

#include <algorithm>
#include <cmath>

namespace fieldref {

using glslref::SampleLinear;
using glslref::vec2;
using glslref::vec4;

namespace {

// Smoothstep below assumes a < b, which every call in this file keeps. For example,
// Smoothstep(0.1, 0.45, 0.275) gives t = 0.5 and returns 0.5 * 0.5 * (3 - 1) = 0.5.
float Clamp(float x, float lo, float hi) { return std::min(std::max(x, lo), hi); }
float Smoothstep(float a, float b, float x) {
    const float t = Clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
float Mix(float a, float b, float t) { return a * (1.0f - t) + b * t; }
// The weights sum to 1, so grey (v, v, v) has luma v. Callers pass either unpremultiplied or
// premultiplied colour, and the meaning of the result follows what they pass.
float Luma(float r, float g, float b) { return 0.299f * r + 0.587f * g + 0.114f * b; }

// The centre of integer texel (x, y) in uv. For example, x = 0 with w = 4 gives 0.125.
vec2 TexelCentre(int x, int y, int w, int h) {
    return vec2((float(x) + 0.5f) / float(w), (float(y) + 0.5f) / float(h));
}
vec2 Clamp01(vec2 p) { return vec2(Clamp(p.x, 0.0f, 1.0f), Clamp(p.y, 0.0f, 1.0f)); }

FloatImage Blank(int w, int h) { return FloatImage::Filled(w, h, 0, 0, 0, 0); }

// The four sub-sample offsets of the mask and motion passes, in their order.
vec2 SubSample(int i, vec2 texel) {
    // Bit 0 of i picks the x sign and bit 1 the y sign. i = 0..3 therefore gives (-,-), (+,-),
    // (-,+), (+,+) quarter-texel offsets, so the four samples surround the texel centre
    // symmetrically.
    return vec2(((i & 1) == 0 ? -0.25f : 0.25f) * texel.x, ((i & 2) == 0 ? -0.25f : 0.25f) * texel.y);
}

// Integer fetch with coordinates clamped into the image, so taps past an edge repeat the edge
// texel, as clamp-to-edge does.
vec4 Texel(const FloatImage& image, int x, int y) {
    x = std::min(std::max(x, 0), image.width - 1);
    y = std::min(std::max(y, 0), image.height - 1);
    const auto t = image.At(x, y);
    return vec4(t[0], t[1], t[2], t[3]);
}

}  // namespace

// Snaps v to the nearest value on the half-float grid. Zero (with its sign), infinities and NaN
// are returned unchanged. For v = 3.0, frexp gives exponent 2, so the spacing is 2^-9, the step of
// half floats in [2, 4). For |v| below 2^-14, the spacing stays at the subnormal step 2^-24.
// nearbyint under the default rounding mode breaks ties to even.
float ToHalf(float v) {
    if (!std::isfinite(v) || v == 0.0f) return v;
    int exponent = 0;
    std::frexp(v, &exponent);  // |v| = m * 2^exponent, m in [0.5, 1)
    // Half floats keep 10 fraction bits; below 2^-14 the spacing stays 2^-24.
    const int spacingExponent = std::max(exponent - 11, -24);
    const float spacing = std::ldexp(1.0f, spacingExponent);
    return std::nearbyint(v / spacing) * spacing;
}

FloatImage RoundToHalf(const FloatImage& image) {
    FloatImage out = image;
    for (float& v : out.rgba) v = ToHalf(v);
    return out;
}

FloatImage RoundToUnorm8(const FloatImage& image) {
    FloatImage out = image;
    // Clamped to [0, 1], then quantised to k/255. For example, 0.5 becomes 127.5, nearbyint makes
    // it 128, and the result is 128/255.
    for (float& v : out.rgba) v = std::nearbyint(Clamp(v, 0.0f, 1.0f) * 255.0f) / 255.0f;
    return out;
}

// Samples the current and previous inputs bilinearly at each output texel centre, so the output
// size can differ from both.
FloatImage Stabilize(const FloatImage& input, const FloatImage& previous, int outW, int outH, float amin,
                     float warm) {
    FloatImage out = Blank(outW, outH);
    for (int y = 0; y < outH; ++y)
        for (int x = 0; x < outW; ++x) {
            const vec2 uv = TexelCentre(x, y, outW, outH);
            const vec4 c = SampleLinear(input, uv);
            const vec4 p = SampleLinear(previous, uv);
            // The blend weight toward the current alpha. It is amin while the alpha change is
            // below 0.1 and reaches 1 once the change is 0.45 or more, so large changes are
            // followed at once.
            const float k = Clamp(amin + Smoothstep(0.1f, 0.45f, std::fabs(c.w - p.w)), 0.0f, 1.0f);
            // When warm is 0.5 or less, the previous frame is ignored and the current alpha is
            // used as is.
            float alpha = warm > 0.5f ? Mix(p.w, c.w, k) : c.w;
            // A nearly empty input texel whose blended alpha is still below 0.1 takes the input
            // alpha, so a faint remainder of the previous frame is not kept.
            if (c.w <= 0.02f && alpha < 0.1f) alpha = c.w;
            float r = 0, g = 0, b = 0;
            // The colour is unpremultiplied from the current sample when it has coverage.
            // Otherwise it comes from the previous sample, and otherwise it is black. It is then
            // premultiplied by the blended alpha. For example, c = (0.2, 0.2, 0.2, 0.5) with an
            // unchanged alpha gives r = 0.4 and stores 0.2.
            if (c.w > 0.02f) {
                r = c.x / c.w, g = c.y / c.w, b = c.z / c.w;
            } else if (p.w > 1e-3f) {
                r = p.x / p.w, g = p.y / p.w, b = p.z / p.w;
            }
            out.Set(x, y, r * alpha, g * alpha, b * alpha, alpha);
        }
    return out;
}

FloatImage Mask(const FloatImage& input, float maxU, float maxV, int w, int h, float maskMode, float lumaKey,
                const FloatImage* matte) {
    FloatImage out = Blank(w, h);
    const vec2 texel(1.0f / float(w), 1.0f / float(h));
    // Rounds maskMode to the nearest integer. Modes other than 1, 2 and 3 use the input alpha as
    // coverage.
    const int mode = int(maskMode + 0.5f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const vec2 uv = TexelCentre(x, y, w, h);
            float m = 0.0f, l = 0.0f;
            for (int i = 0; i < 4; ++i) {
                // The sample point is clamped into [0, 1] before scaling by (maxU, maxV), so it
                // stays within the used part of the input texture.
                const vec4 c = SampleLinear(input, Clamp01(uv + SubSample(i, texel)) * vec2(maxU, maxV));
                // Luma of the unpremultiplied colour. Samples with alpha of 1e-4 or less count as
                // 0.
                const float yl = c.w > 1e-4f ? Luma(c.x / c.w, c.y / c.w, c.z / c.w) : 0.0f;
                float coverage = c.w;
                if (mode == 1)
                    coverage = Smoothstep(lumaKey - 0.04f, lumaKey + 0.04f, yl) * (c.w >= 1e-4f ? 1.0f : 0.0f);
                else if (mode == 2)
                    coverage = 1.0f;
                else if (mode == 3)  // the person matte, over the visible picture
                    coverage = matte ? SampleLinear(*matte, Clamp01(uv + SubSample(i, texel))).x : 0.0f;
                m += coverage;
                l += yl * c.w;
            }
            // r is the mean coverage and a the mean alpha-weighted luma. g and b stay 0 until the
            // blur passes fill them.
            out.Set(x, y, m / 4.0f, 0.0f, 0.0f, l / 4.0f);
        }
    return out;
}

// passIndex 0 blurs along x and any other value blurs along y. The horizontal pass reads r for
// both blurs, while the vertical pass reads the g and b that the first pass wrote, so the two
// passes together give separable 2-D blurs. r and a pass through unchanged.
FloatImage BlurPass(const FloatImage& src, int passIndex) {
    const bool horizontal = passIndex == 0;
    FloatImage out = Blank(src.width, src.height);
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x) {
            const int dx = horizontal ? 1 : 0, dy = horizontal ? 0 : 1;
            float soft = 0, softW = 0, wide = 0, wideW = 0;
            for (int i = -4; i <= 4; ++i) {
                // exp(-i^2 / 8) is a Gaussian with sigma 2 texels, since 2 * sigma^2 = 8.
                const float w = std::exp(-float(i * i) / 8.0f);
                const vec4 s = Texel(src, x + i * dx, y + i * dy);
                soft += w * (horizontal ? s.x : s.y);
                softW += w;
            }
            for (int i = -7; i <= 7; ++i) {
                // The taps are 3 texels apart, so exp(-i^2 / 32) equals exp(-(3i)^2 / 288), a
                // Gaussian with sigma 12 texels over +-21 texels.
                const float w = std::exp(-float(i * i) / 32.0f);
                const vec4 s = Texel(src, x + 3 * i * dx, y + 3 * i * dy);
                wide += w * (horizontal ? s.x : s.z);
                wideW += w;
            }
            const vec4 c = Texel(src, x, y);
            out.Set(x, y, c.x, soft / softW, wide / wideW, c.w);
        }
    return out;
}

FloatImage Gaussian2D(const FloatImage& maskRaw) {
    FloatImage out = Blank(maskRaw.width, maskRaw.height);
    // Normalised 2-D Gaussian over (2 * half + 1)^2 taps spaced `spacing` texels apart,
    // accumulated in double. The g channel uses 81 taps and the b channel 225 taps.
    auto convolve = [&maskRaw](int x, int y, int half, int spacing, double sigmaTexels) {
        double sum = 0.0, weights = 0.0;
        for (int j = -half; j <= half; ++j)
            for (int i = -half; i <= half; ++i) {
                const double di = double(i * spacing), dj = double(j * spacing);
                const double w = std::exp(-(di * di + dj * dj) / (2.0 * sigmaTexels * sigmaTexels));
                sum += w * Texel(maskRaw, x + i * spacing, y + j * spacing).x;
                weights += w;
            }
        return float(sum / weights);
    };
    for (int y = 0; y < maskRaw.height; ++y)
        for (int x = 0; x < maskRaw.width; ++x) {
            const vec4 c = Texel(maskRaw, x, y);
            out.Set(x, y, c.x, convolve(x, y, 4, 1, 2.0), convolve(x, y, 7, 3, 12.0), c.w);
        }
    return out;
}

// Blends each float of all four channels on its own, so previous must hold at least as many floats
// as current. For example, with amin = 0, c = 0.5 and p = 0.3, the difference of 0.2 gives a ≈
// 0.474 and an output ≈ 0.395.
FloatImage Smooth(const FloatImage& current, const FloatImage& previous, float amin, float warm) {
    FloatImage out = Blank(current.width, current.height);
    for (size_t i = 0; i < out.rgba.size(); ++i) {
        const float c = current.rgba[i], p = previous.rgba[i];
        const float a = Clamp(amin + Smoothstep(0.06f, 0.35f, std::fabs(c - p)), 0.0f, 1.0f);
        out.rgba[i] = warm > 0.5f ? Mix(p, c, a) : c;
    }
    return out;
}

FloatImage Motion(const FloatImage& input, float maxU, float maxV, const FloatImage& previous, float sens,
                  float decay, float warm) {
    // The output takes the size of previous, whose r holds the motion history and whose b holds
    // last frame's luma.
    const int w = previous.width, h = previous.height;
    FloatImage out = Blank(w, h);
    const vec2 texel(1.0f / float(w), 1.0f / float(h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const vec2 uv = TexelCentre(x, y, w, h);
            float lc = 0.0f;
            for (int i = 0; i < 4; ++i) {
                const vec4 c = SampleLinear(input, Clamp01(uv + SubSample(i, texel)) * vec2(maxU, maxV));
                // Luma of the premultiplied sample, with no division by alpha.
                lc += Luma(c.x, c.y, c.z);
            }
            lc *= 0.25f;
            const vec4 p = Texel(previous, x, y);
            // sens moves the threshold from 0.14 at 0 down to 0.012 at 1. At sens 1 the ramp runs
            // from 0.012 to 0.05.
            const float thr = Mix(0.14f, 0.012f, sens);
            const float raw = Smoothstep(thr, 2.5f * thr + 0.02f, std::fabs(lc - p.z)) * warm;
            const float nb =
                0.25f * (Texel(previous, x + 1, y).x + Texel(previous, x - 1, y).x + Texel(previous, x, y + 1).x +
                         Texel(previous, x, y - 1).x);
            // The history decays as the mean of the texel's own value and its four clamped
            // neighbours, times decay, and a stronger fresh detection replaces it.
            const float hist = std::max(raw, Mix(p.x, nb, 0.5f) * decay);
            // Storing lc in b makes it the `p.z` that the next frame compares against.
            out.Set(x, y, hist, raw, lc, 1.0f);
        }
    return out;
}

FloatImage FlowPyramidLevel(const FloatImage& fine, const FloatImage* last, int w, int h, bool withGradient) {
    FloatImage out = Blank(w, h);
    const bool fromField = last != nullptr;
    auto nowAt = [&](vec2 p) {
        const vec4 f = SampleLinear(fine, p);
        // From the mask field, the signal mixes g (soft blur) with a (alpha-weighted luma). At
        // lower levels it is the finer level's r.
        return fromField ? 0.75f * f.y + 0.25f * f.w : f.x;
    };
    const vec2 fineTexel(1.0f / float(fine.width), 1.0f / float(fine.height));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const vec2 uv = TexelCentre(x, y, w, h);
            const float now = nowAt(uv);
            const vec4 l = SampleLinear(fromField ? *last : fine, uv);
            const float lastSignal = fromField ? 0.75f * l.z + 0.25f * l.w : l.y;
            float gx = 0, gy = 0;
            if (withGradient) {
                const vec2 dx(2.0f * fineTexel.x, 0.0f), dy(0.0f, 2.0f * fineTexel.y);
                // Central difference over +-2 fine texels, halved, so the result is the change of
                // `now` per two fine texels.
                gx = 0.5f * (nowAt(uv + dx) - nowAt(uv - dx));
                gy = 0.5f * (nowAt(uv + dy) - nowAt(uv - dy));
            }
            // Stores (now, last signal, gx, gy), the layout FlowLk reads as s.x, .y, .z, .w.
            out.Set(x, y, now, lastSignal, gx, gy);
        }
    return out;
}

FloatImage FlowLk(const FloatImage& level, const FloatImage* coarse, bool finest, FloatImage* tensorFlow) {
    const int w = level.width, h = level.height;
    FloatImage out = Blank(w, h);
    if (tensorFlow) *tensorFlow = Blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const vec2 uv = TexelCentre(x, y, w, h);
            vec2 u0(0.0f, 0.0f);
            if (coarse) {
                const vec4 c = SampleLinear(*coarse, uv);
                // The coarser flow is doubled to express it in this level's texels.
                u0 = vec2(2.0f * c.x, 2.0f * c.y);
            }
            double sxx = 0, sxy = 0, syy = 0, sxe = 0, sye = 0;
            for (int j = -2; j <= 2; ++j)
                for (int i = -2; i <= 2; ++i) {
                    const int qx = std::clamp(x + i, 0, w - 1), qy = std::clamp(y + j, 0, h - 1);
                    const vec4 s = Texel(level, qx, qy);
                    const float last =
                        SampleLinear(level, vec2((float(qx) + 0.5f - u0.x) / float(w), (float(qy) + 0.5f - u0.y) / float(h)))
                            .y;
                    const double e = s.x - last;
                    const double wgt = std::exp(-0.25 * double(i * i + j * j));
                    sxx += wgt * s.z * s.z;
                    sxy += wgt * s.z * s.w;
                    syy += wgt * s.w * s.w;
                    sxe += wgt * s.z * e;
                    sye += wgt * s.w * e;
                }
            const double tr = sxx + syy;
            // Regularises the 2x2 system by 2% of the tensor trace, plus 1e-6 so a flat area gives
            // no update. The det floor prevents division by zero.
            const double lambda = 0.02 * tr + 1e-6;
            const double det = std::max((sxx + lambda) * (syy + lambda) - sxy * sxy, 1e-12);
            // Cramer's rule for (T + lambda I) d = -(sxe, sye), clamped to +-1.5 texels per level.
            // With sxx = syy = 1 and sxy = 0, dx = -sxe / 1.04.
            const float dx = Clamp(float(-((syy + lambda) * sxe - sxy * sye) / det), -1.5f, 1.5f);
            const float dy = Clamp(float(-((sxx + lambda) * sye - sxy * sxe) / det), -1.5f, 1.5f);
            const float ux = u0.x + dx, uy = u0.y + dy;
            if (finest) {
                // At the finest level, texels whose r signal is below 0.02 contribute nothing and
                // those above 0.2 contribute fully.
                const double wgt = Smoothstep(0.02f, 0.2f, Texel(level, x, y).x);
                out.Set(x, y, float(wgt * sxx), float(wgt * sxy), float(wgt * syy), 0.0f);
                if (tensorFlow)
                    tensorFlow->Set(x, y, float(wgt * (sxx * ux + sxy * uy)), float(wgt * (sxy * ux + syy * uy)), 0.0f,
                                    0.0f);
            } else {
                // Lower levels pass the refined flow and the trace to the next finer level.
                out.Set(x, y, ux, uy, float(tr), 0.0f);
            }
        }
    return out;
}

FloatImage Gather(const FloatImage& src, int w, int h) {
    FloatImage out = Blank(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const vec2 uv = TexelCentre(x, y, w, h);
            const float ox = 0.25f / float(w), oy = 0.25f / float(h);
            float sum[4] = {0, 0, 0, 0};
            // Four bilinear taps a quarter output texel around each output centre, averaged.
            for (const vec2 o : {vec2(-ox, -oy), vec2(ox, -oy), vec2(-ox, oy), vec2(ox, oy)}) {
                const vec4 t = SampleLinear(src, uv + o);
                sum[0] += t.x, sum[1] += t.y, sum[2] += t.z, sum[3] += t.w;
            }
            out.Set(x, y, 0.25f * sum[0], 0.25f * sum[1], 0.25f * sum[2], 0.25f * sum[3]);
        }
    return out;
}

vec2 BodyVelocityMeasured(const FloatImage& tensor, const FloatImage& tensorFlow, vec2 finestSize, vec2 uv,
                          float aspect, float dt) {
    const int w = tensor.width, h = tensor.height;
    double gxx = 0, gxy = 0, gyy = 0, gux = 0, guy = 0;
    // One sample per 2x2 block of texels. q lies on the shared block corner, so bilinear filtering
    // averages the block. For w = 5, the last sample is at q.x = 1.0 and clamp-to-edge gives texel
    // 4 alone.
    const int gw = (w + 1) / 2, gh = (h + 1) / 2;
    for (int n = 0; n < gh; ++n)
        for (int m = 0; m < gw; ++m) {
            const vec2 q(float(2 * m + 1) / float(w), float(2 * n + 1) / float(h));
            const vec4 g = SampleLinear(tensor, q), f = SampleLinear(tensorFlow, q);
            const double dx = double(q.x - uv.x) * aspect, dy = double(q.y - uv.y);
            // Gaussian with sigma 0.25 in uv, with x scaled by aspect to make it round on screen.
            // The added 0.02 keeps distant blocks contributing.
            const double k = std::exp(-(dx * dx + dy * dy) / (2.0 * 0.25 * 0.25)) + 0.02;
            gxx += k * g.x;
            gxy += k * g.y;
            gyy += k * g.z;
            gux += k * f.x;
            guy += k * f.y;
        }
    const double lambda = 0.02 * (gxx + gyy) + 1e-9;
    const double det = std::max((gxx + lambda) * (gyy + lambda) - gxy * gxy, 1e-18);
    const double ux = ((gyy + lambda) * gux - gxy * guy) / det, uy = ((gxx + lambda) * guy - gxy * gux) / det;
    // Flow in finest texels becomes uv by dividing by finestSize, then uv per second by dividing
    // by dt, clamped to +-4.
    float vx = Clamp(float(ux / finestSize.x / dt), -4.0f, 4.0f);
    float vy = Clamp(float(uy / finestSize.y / dt), -4.0f, 4.0f);
    // Dead zone: speeds below 0.01 give 0, and the full value applies above 0.03.
    const float rest = Smoothstep(0.01f, 0.03f, std::sqrt(vx * vx + vy * vy));
    return vec2(vx * rest, vy * rest);
}

BodyMotionResult BodyMotionStep(const FloatImage& tensor, const FloatImage& tensorFlow, vec2 finestSize,
                                const FloatImage& state, const FloatImage& spring, float aspect, float dt, float warm,
                                float inertia) {
    const int w = tensor.width, h = tensor.height;
    BodyMotionResult result{Blank(w, h), Blank(w, h)};
    const float k = 101.0f;
    // Damping 2 * 0.35 * sqrt(k) ≈ 7.03, a damping ratio of 0.35 for unit mass.
    const float damping = 2.0f * 0.35f * std::sqrt(k);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const vec2 measured =
                BodyVelocityMeasured(tensor, tensorFlow, finestSize, TexelCentre(x, y, w, h), aspect, dt);
            const vec4 P = Texel(state, x, y);
            const vec4 S = Texel(spring, x, y);
            // Per-frame follow fraction. With dt = 1/60 it is 1 - exp(-0.4167) ≈ 0.341.
            const float follow = 1.0f - std::exp(-25.0f * dt);
            const float vx = Mix(P.x, measured.x, follow) * warm, vy = Mix(P.y, measured.y, follow) * warm;
            const float ax = Clamp((vx - P.x) / dt, -6.0f, 6.0f), ay = Clamp((vy - P.y) / dt, -6.0f, 6.0f);
            // The velocity is updated before the displacement, which then uses the new velocity.
            // Inertia drives the spring against the clamped acceleration.
            const float svx = S.x + (-k * P.z - damping * S.x - 3.0f * inertia * ax) * dt;
            const float svy = S.y + (-k * P.w - damping * S.y - 3.0f * inertia * ay) * dt;
            // Displacement is limited to +-0.08. warm 0 zeroes every stored value.
            const float Dx = Clamp(P.z + svx * dt, -0.08f, 0.08f), Dy = Clamp(P.w + svy * dt, -0.08f, 0.08f);
            result.state.Set(x, y, vx, vy, Dx * warm, Dy * warm);
            result.spring.Set(x, y, svx * warm, svy * warm, 0.0f, 0.0f);
        }
    return result;
}

PhysicsResult PhysicsStep(const FloatImage& field, const FloatImage& state, const FloatImage& spring, float warm) {
    const int w = field.width, h = field.height;
    PhysicsResult result{Blank(w, h), Blank(w, h)};
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const vec2 uv = TexelCentre(x, y, w, h);
            const vec4 F = Texel(field, x, y);
            // The wide-blurred mask (b) gates motion to texels near the body.
            const float near = Smoothstep(0.01f, 0.08f, F.z) * warm;
            const vec4 B = SampleLinear(state, uv);
            const vec4 S = SampleLinear(spring, uv);
            // Field g and a are stored unchanged beside the gated spring velocity.
            result.velocity.Set(x, y, S.x * near, S.y * near, F.y, F.w);
            result.physics.Set(x, y, B.x * near, B.y * near, B.z * near, B.w * near);
        }
    return result;
}

FloatImage InertiaPrefilter(const FloatImage& phys, float aspYX) {
    FloatImage out = Blank(phys.width, phys.height);
    for (int y = 0; y < phys.height; ++y)
        for (int x = 0; x < phys.width; ++x) {
            const vec2 uv = TexelCentre(x, y, phys.width, phys.height);
            float sx = 0, sy = 0;
            for (int k = 0; k < 9; ++k) {
                // Golden-angle spiral. The radius grows as sqrt(k / 8) up to 0.04, and x is scaled
                // by aspYX so the disc is round on screen.
                const float a = 2.39996f * float(k);
                const float r = k == 0 ? 0.0f : 0.04f * std::sqrt(float(k) / 8.0f);
                const vec2 o(std::cos(a) * r * aspYX, std::sin(a) * r);
                const float wgt = k == 0 ? 2.0f : 1.0f;
                const vec4 s = SampleLinear(phys, Clamp01(uv + o));
                sx += wgt * s.z;
                sy += wgt * s.w;
            }
            // The centre weight of 2 plus eight weights of 1 sum to 10.
            out.Set(x, y, sx / 10.0f, sy / 10.0f, 0.0f, 1.0f);
        }
    return out;
}

vec2 WrapperTaps(const FloatImage& phys, vec2 uv0, float aspYX) {
    float sx = 0, sy = 0, ws = 0;
    for (int k = 0; k < 9; ++k) {
        const float a = 2.39996f * float(k);
        const float r = k == 0 ? 0.0f : 0.04f * std::sqrt(float(k) / 8.0f);
        const vec2 o(std::cos(a) * r * aspYX, std::sin(a) * r);
        const float wgt = k == 0 ? 2.0f : 1.0f;
        const vec4 s = SampleLinear(phys, Clamp01(uv0 + o));
        sx += wgt * s.z;
        sy += wgt * s.w;
        ws += wgt;
    }
    // ws is 10, as in InertiaPrefilter.
    return vec2(sx / ws, sy / ws);
}

vec2 WrapperShift(vec2 dm) {
    const float dl = std::sqrt(dm.x * dm.x + dm.y * dm.y);
    // Limits the length to 0.02 and keeps the direction. For example, (0.03, 0.04) has length 0.05
    // and becomes (0.012, 0.016).
    if (dl > 0.02f) dm = dm * (0.02f / dl);
    // Lengths below 0.0015 give zero, and the full shift applies from 0.005.
    return dm * Smoothstep(0.0015f, 0.005f, dl);
}

float MaxAbsDiff(const FloatImage& a, const FloatImage& b, unsigned channels) {
    // A size mismatch returns infinity, so any tolerance comparison fails.
    if (a.width != b.width || a.height != b.height) return INFINITY;
    float worst = 0.0f;
    for (size_t i = 0; i < a.rgba.size(); ++i)
        if (channels & (1u << (i % 4))) worst = std::max(worst, std::fabs(a.rgba[i] - b.rgba[i]));
    return worst;
}

}  // namespace fieldref
