// MatteOps.cpp - the network's operator kernels. The convolutions live in
// MatteKernels.inl, compiled here for any processor and, where the build
// allows, once more for AVX2 + FMA (MatteKernelsAvx2.cpp), chosen once at the
// first use by what the processor supports.
#include "MatteOps.h"
#include "MatteKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#define MATTE_KERNELS_FILL FillMatteKernelsGeneric
#include "MatteKernels.inl"
#undef MATTE_KERNELS_FILL

namespace fx {
namespace {

inline float Hardswish(float x) { return x * std::min(std::max(x + 3.0f, 0.0f), 6.0f) * (1.0f / 6.0f); }

MatteKernelTable ChooseKernels() {
    MatteKernelTable table;
    FillMatteKernelsGeneric(table);
#if defined(ZUB_MATTE_AVX2)
    if (MatteAvx2Usable()) FillMatteKernelsAvx2(table);
#endif
    return table;
}

}  // namespace

MattePadAxis MattePadFor(MattePadding padding, int in, int k, int stride) {
    MattePadAxis a;
    if (padding == MattePadding::Same) {
        a.out = (in + stride - 1) / stride;
        a.before = std::max((a.out - 1) * stride + k - in, 0) / 2;
    } else {
        a.out = in >= k ? (in - k) / stride + 1 : 0;
        a.before = 0;
    }
    return a;
}

MattePadAxis MatteTransposePadFor(MattePadding padding, int in, int k, int stride) {
    MattePadAxis a;
    if (padding == MattePadding::Same) {
        a.out = in * stride;
        a.before = std::max((in - 1) * stride + k - a.out, 0) / 2;
    } else {
        a.out = (in - 1) * stride + k;
        a.before = 0;
    }
    return a;
}

float MatteActivate(MatteActivation act, float x) {
    switch (act) {
        case MatteActivation::None: return x;
        case MatteActivation::Relu: return std::max(x, 0.0f);
        case MatteActivation::Relu6: return std::min(std::max(x, 0.0f), 6.0f);
        case MatteActivation::HardSwish: return Hardswish(x);
        case MatteActivation::Logistic: return 1.0f / (1.0f + std::exp(-x));
    }
    return x;
}

std::vector<float> MattePackConvWeights(const float* weights, int oc, int kh, int kw, int ic) {
    const int blocks = (oc + kMatteLanes - 1) / kMatteLanes;
    const size_t taps = static_cast<size_t>(kh) * static_cast<size_t>(kw) * static_cast<size_t>(ic);
    std::vector<float> packed(static_cast<size_t>(blocks) * taps * kMatteLanes, 0.0f);
    for (int o = 0; o < oc; ++o) {
        const size_t block = static_cast<size_t>(o / kMatteLanes);
        const size_t lane = static_cast<size_t>(o % kMatteLanes);
        for (size_t t = 0; t < taps; ++t)
            packed[(block * taps + t) * kMatteLanes + lane] = weights[static_cast<size_t>(o) * taps + t];
    }
    return packed;
}

namespace {
const MatteKernelTable& GenericKernels() {
    static const MatteKernelTable table = [] {
        MatteKernelTable t;
        FillMatteKernelsGeneric(t);
        return t;
    }();
    return table;
}
const MatteKernelTable& BestKernels() {
    static const MatteKernelTable table = ChooseKernels();
    return table;
}
std::atomic<bool> g_allowAvx2{true};
}  // namespace

const MatteKernelTable& MatteKernels() { return g_allowAvx2.load(std::memory_order_relaxed) ? BestKernels() : GenericKernels(); }

void MatteSelectKernels(bool allowAvx2) { g_allowAvx2.store(allowAvx2, std::memory_order_relaxed); }

bool MatteAvx2Usable() {
#if defined(ZUB_MATTE_AVX2)
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
    return false;
#endif
}

void MatteConv(const float* in, MatteShape inShape, const float* packed, const float* bias,
               const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act) {
    MatteKernels().conv(in, inShape, packed, bias, g, out, outShape, act);
}

void MatteDepthwiseConv(const float* in, MatteShape inShape, const float* weights, const float* bias,
                        const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act) {
    MatteKernels().depthwise(in, inShape, weights, bias, g, out, outShape, act);
}

void MatteTransposeConv(const float* in, MatteShape inShape, const float* weights, const float* bias,
                        const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act) {
    const int ic = inShape.c;
    const int oc = outShape.c;
    const int64_t pixels = static_cast<int64_t>(outShape.h) * outShape.w;
    for (int64_t p = 0; p < pixels; ++p)
        for (int o = 0; o < oc; ++o) out[Idx(p * oc + o)] = bias[o];
    for (int iy = 0; iy < inShape.h; ++iy) {
        for (int ix = 0; ix < inShape.w; ++ix) {
            const float* x = in + Idx((static_cast<int64_t>(iy) * inShape.w + ix) * ic);
            for (int ky = 0; ky < g.kh; ++ky) {
                const int oy = iy * g.strideH + ky - g.padTop;
                if (oy < 0 || oy >= outShape.h) continue;
                for (int kx = 0; kx < g.kw; ++kx) {
                    const int ox = ix * g.strideW + kx - g.padLeft;
                    if (ox < 0 || ox >= outShape.w) continue;
                    float* y = out + Idx((static_cast<int64_t>(oy) * outShape.w + ox) * oc);
                    for (int o = 0; o < oc; ++o) {
                        const float* w = weights + Idx(((static_cast<int64_t>(o) * g.kh + ky) * g.kw + kx) * ic);
                        float s = 0.0f;
                        for (int k = 0; k < ic; ++k) s += x[k] * w[k];
                        y[o] += s;
                    }
                }
            }
        }
    }
    if (act != MatteActivation::None) MatteActivateAll(out, pixels * oc, out, act);
}

void MatteMeanHW(const float* in, MatteShape inShape, float* out) {
    const int c = inShape.c;
    const int64_t pixels = static_cast<int64_t>(inShape.h) * inShape.w;
    std::vector<double> sum(static_cast<size_t>(c), 0.0);
    for (int64_t p = 0; p < pixels; ++p)
        for (int ch = 0; ch < c; ++ch) sum[static_cast<size_t>(ch)] += in[Idx(p * c + ch)];
    for (int ch = 0; ch < c; ++ch)
        out[ch] = static_cast<float>(sum[static_cast<size_t>(ch)] / static_cast<double>(pixels));
}

void MatteBinary(const float* a, MatteShape aShape, const float* b, MatteShape bShape, bool add, float* out,
                 MatteActivation act) {
    const int c = aShape.c;
    const int64_t pixels = static_cast<int64_t>(aShape.h) * aShape.w;
    const bool broadcast = bShape.h == 1 && bShape.w == 1 && pixels > 1;
    for (int64_t p = 0; p < pixels; ++p) {
        const float* x = a + Idx(p * c);
        const float* z = broadcast ? b : b + Idx(p * c);
        float* y = out + Idx(p * c);
        if (add)
            for (int ch = 0; ch < c; ++ch) y[ch] = x[ch] + z[ch];
        else
            for (int ch = 0; ch < c; ++ch) y[ch] = x[ch] * z[ch];
    }
    if (act != MatteActivation::None) MatteActivateAll(out, pixels * c, out, act);
}

void MatteActivateAll(const float* in, int64_t count, float* out, MatteActivation act) {
    switch (act) {
        case MatteActivation::None:
            if (out != in) std::memmove(out, in, Idx(count) * sizeof(float));
            break;
        case MatteActivation::Relu:
            for (int64_t i = 0; i < count; ++i) out[Idx(i)] = std::max(in[Idx(i)], 0.0f);
            break;
        case MatteActivation::Relu6:
            for (int64_t i = 0; i < count; ++i) out[Idx(i)] = std::min(std::max(in[Idx(i)], 0.0f), 6.0f);
            break;
        case MatteActivation::HardSwish:
            for (int64_t i = 0; i < count; ++i) out[Idx(i)] = Hardswish(in[Idx(i)]);
            break;
        case MatteActivation::Logistic:
            for (int64_t i = 0; i < count; ++i) out[Idx(i)] = 1.0f / (1.0f + std::exp(-in[Idx(i)]));
            break;
    }
}

void MatteResizeBilinear(const float* in, MatteShape inShape, float* out, MatteShape outShape, bool alignCorners,
                         bool halfPixelCenters) {
    const int c = inShape.c;
    auto scale = [&](int inSize, int outSize) {
        if (alignCorners && outSize > 1) return static_cast<float>(inSize - 1) / static_cast<float>(outSize - 1);
        return static_cast<float>(inSize) / static_cast<float>(outSize);
    };
    const float sy = scale(inShape.h, outShape.h);
    const float sx = scale(inShape.w, outShape.w);
    auto source = [&](int o, float s, int inSize, int& lo, int& hi, float& frac) {
        const float pos = halfPixelCenters ? (static_cast<float>(o) + 0.5f) * s - 0.5f : static_cast<float>(o) * s;
        const float fl = std::floor(pos);
        lo = std::min(std::max(static_cast<int>(fl), 0), inSize - 1);
        hi = std::min(std::max(static_cast<int>(std::ceil(pos)), 0), inSize - 1);
        frac = pos - fl;
    };
    for (int oy = 0; oy < outShape.h; ++oy) {
        int y0, y1;
        float fy;
        source(oy, sy, inShape.h, y0, y1, fy);
        for (int ox = 0; ox < outShape.w; ++ox) {
            int x0, x1;
            float fx;
            source(ox, sx, inShape.w, x0, x1, fx);
            const float* p00 = in + Idx((static_cast<int64_t>(y0) * inShape.w + x0) * c);
            const float* p01 = in + Idx((static_cast<int64_t>(y0) * inShape.w + x1) * c);
            const float* p10 = in + Idx((static_cast<int64_t>(y1) * inShape.w + x0) * c);
            const float* p11 = in + Idx((static_cast<int64_t>(y1) * inShape.w + x1) * c);
            float* y = out + Idx((static_cast<int64_t>(oy) * outShape.w + ox) * c);
            for (int ch = 0; ch < c; ++ch) {
                const float top = p00[ch] + (p01[ch] - p00[ch]) * fx;
                const float bottom = p10[ch] + (p11[ch] - p10[ch]) * fx;
                y[ch] = top + (bottom - top) * fy;
            }
        }
    }
}

}  // namespace fx
