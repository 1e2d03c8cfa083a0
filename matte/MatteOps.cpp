// MatteOps.cpp - the network's operator kernels. The convolutions keep their
// accumulators in 8-lane vectors (GCC/Clang vector extensions: one AVX
// register or two SSE registers) and fuse bias and activation into the
// store, so each layer is one pass over its input and output.
#include "MatteOps.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The 8-lane vectors never cross a function boundary that is not inlined
// here, so GCC's note that passing them changes the ABI without AVX does not
// apply.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace fx {
namespace {

typedef float V8 __attribute__((vector_size(32)));

inline V8 Load8(const float* p) {
    V8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline V8 Splat8(float x) { return V8{x, x, x, x, x, x, x, x}; }

inline float Hardswish(float x) { return x * std::min(std::max(x + 3.0f, 0.0f), 6.0f) * (1.0f / 6.0f); }

// Stores `count` lanes of `acc` with the activation applied.
inline void Store8(float* out, const V8& acc, int count, MatteActivation act) {
    float lanes[kMatteLanes];
    std::memcpy(lanes, &acc, sizeof lanes);
    switch (act) {
        case MatteActivation::None: break;
        case MatteActivation::Relu:
            for (float& v : lanes) v = std::max(v, 0.0f);
            break;
        case MatteActivation::Relu6:
            for (float& v : lanes) v = std::min(std::max(v, 0.0f), 6.0f);
            break;
        case MatteActivation::HardSwish:
            for (float& v : lanes) v = Hardswish(v);
            break;
        case MatteActivation::Logistic:
            for (float& v : lanes) v = 1.0f / (1.0f + std::exp(-v));
            break;
    }
    std::memcpy(out, lanes, sizeof(float) * static_cast<size_t>(count));
}

inline V8 BiasBlock(const float* bias, int block, int oc) {
    float lanes[kMatteLanes] = {};
    const int first = block * kMatteLanes;
    for (int j = 0; j < kMatteLanes && first + j < oc; ++j) lanes[j] = bias[first + j];
    return Load8(lanes);
}

inline size_t Idx(int64_t i) { return static_cast<size_t>(i); }

// 1x1, stride 1, no padding: a matrix product of pixels x IC by IC x OC,
// four pixels by eight output channels per register block.
void Conv1x1(const float* in, MatteShape inShape, const float* packed, const float* bias, float* out, int oc,
             MatteActivation act) {
    const int ic = inShape.c;
    const int64_t pixels = static_cast<int64_t>(inShape.h) * inShape.w;
    const int blocks = (oc + kMatteLanes - 1) / kMatteLanes;
    int64_t p = 0;
    for (; p + 4 <= pixels; p += 4) {
        const float* x0 = in + Idx(p * ic);
        const float* x1 = x0 + ic;
        const float* x2 = x1 + ic;
        const float* x3 = x2 + ic;
        float* y = out + Idx(p * oc);
        for (int b = 0; b < blocks; ++b) {
            const float* w = packed + Idx(static_cast<int64_t>(b) * ic * kMatteLanes);
            const V8 b8 = BiasBlock(bias, b, oc);
            V8 a0 = b8, a1 = b8, a2 = b8, a3 = b8;
            for (int k = 0; k < ic; ++k) {
                const V8 w8 = Load8(w + k * kMatteLanes);
                a0 += Splat8(x0[k]) * w8;
                a1 += Splat8(x1[k]) * w8;
                a2 += Splat8(x2[k]) * w8;
                a3 += Splat8(x3[k]) * w8;
            }
            const int count = std::min(kMatteLanes, oc - b * kMatteLanes);
            float* yb = y + b * kMatteLanes;
            Store8(yb, a0, count, act);
            Store8(yb + oc, a1, count, act);
            Store8(yb + 2 * oc, a2, count, act);
            Store8(yb + 3 * oc, a3, count, act);
        }
    }
    for (; p < pixels; ++p) {
        const float* x = in + Idx(p * ic);
        float* y = out + Idx(p * oc);
        for (int b = 0; b < blocks; ++b) {
            const float* w = packed + Idx(static_cast<int64_t>(b) * ic * kMatteLanes);
            V8 a = BiasBlock(bias, b, oc);
            for (int k = 0; k < ic; ++k) a += Splat8(x[k]) * Load8(w + k * kMatteLanes);
            Store8(y + b * kMatteLanes, a, std::min(kMatteLanes, oc - b * kMatteLanes), act);
        }
    }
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

void MatteConv(const float* in, MatteShape inShape, const float* packed, const float* bias,
               const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act) {
    const int oc = outShape.c;
    if (g.kh == 1 && g.kw == 1 && g.strideH == 1 && g.strideW == 1 && g.padTop == 0 && g.padLeft == 0 &&
        inShape.h == outShape.h && inShape.w == outShape.w) {
        Conv1x1(in, inShape, packed, bias, out, oc, act);
        return;
    }
    const int ic = inShape.c;
    const int blocks = (oc + kMatteLanes - 1) / kMatteLanes;
    const int64_t taps = static_cast<int64_t>(g.kh) * g.kw * ic;
    for (int oy = 0; oy < outShape.h; ++oy) {
        for (int ox = 0; ox < outShape.w; ++ox) {
            float* y = out + Idx((static_cast<int64_t>(oy) * outShape.w + ox) * oc);
            const int iy0 = oy * g.strideH - g.padTop;
            const int ix0 = ox * g.strideW - g.padLeft;
            for (int b = 0; b < blocks; ++b) {
                const float* wb = packed + Idx(b * taps * kMatteLanes);
                V8 a = BiasBlock(bias, b, oc);
                for (int ky = 0; ky < g.kh; ++ky) {
                    const int iy = iy0 + ky;
                    if (iy < 0 || iy >= inShape.h) continue;
                    for (int kx = 0; kx < g.kw; ++kx) {
                        const int ix = ix0 + kx;
                        if (ix < 0 || ix >= inShape.w) continue;
                        const float* x = in + Idx((static_cast<int64_t>(iy) * inShape.w + ix) * ic);
                        const float* w = wb + Idx((static_cast<int64_t>(ky) * g.kw + kx) * ic * kMatteLanes);
                        for (int k = 0; k < ic; ++k) a += Splat8(x[k]) * Load8(w + k * kMatteLanes);
                    }
                }
                Store8(y + b * kMatteLanes, a, std::min(kMatteLanes, oc - b * kMatteLanes), act);
            }
        }
    }
}

void MatteDepthwiseConv(const float* in, MatteShape inShape, const float* weights, const float* bias,
                        const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act) {
    const int c = inShape.c;
    const int vecEnd = c - c % kMatteLanes;
    for (int oy = 0; oy < outShape.h; ++oy) {
        const int iy0 = oy * g.strideH - g.padTop;
        const int kyBegin = std::max(0, -iy0);
        const int kyEnd = std::min(g.kh, inShape.h - iy0);
        for (int ox = 0; ox < outShape.w; ++ox) {
            const int ix0 = ox * g.strideW - g.padLeft;
            const int kxBegin = std::max(0, -ix0);
            const int kxEnd = std::min(g.kw, inShape.w - ix0);
            float* y = out + Idx((static_cast<int64_t>(oy) * outShape.w + ox) * c);
            for (int ch = 0; ch < vecEnd; ch += kMatteLanes) {
                V8 a = Load8(bias + ch);
                for (int ky = kyBegin; ky < kyEnd; ++ky) {
                    const float* x =
                        in + Idx((static_cast<int64_t>(iy0 + ky) * inShape.w + ix0 + kxBegin) * c + ch);
                    const float* w = weights + Idx((static_cast<int64_t>(ky) * g.kw + kxBegin) * c + ch);
                    for (int kx = 0; kx < kxEnd - kxBegin; ++kx) a += Load8(x + kx * c) * Load8(w + kx * c);
                }
                Store8(y + ch, a, kMatteLanes, act);
            }
            for (int ch = vecEnd; ch < c; ++ch) {
                float a = bias[ch];
                for (int ky = kyBegin; ky < kyEnd; ++ky)
                    for (int kx = kxBegin; kx < kxEnd; ++kx)
                        a += in[Idx((static_cast<int64_t>(iy0 + ky) * inShape.w + ix0 + kx) * c + ch)] *
                             weights[Idx((static_cast<int64_t>(ky) * g.kw + kx) * c + ch)];
                y[ch] = MatteActivate(act, a);
            }
        }
    }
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
