// MatteOps.cpp - the network's operator kernels. The loops (convolutions,
// element-wise operators, resize) live in MatteKernels.inl, compiled here for
// any processor and, where the build allows, once more for AVX2 + FMA
// (MatteKernelsAvx2.cpp), chosen once at the first use by what the processor
// supports. Weight packing and the mean stay here.
#include "MatteOps.h"
#include "MatteKernels.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

// Sixteen SSE registers hold 8 accumulators of 8 lanes: tiles of 4 pixels x
// 16 channels.
#define MATTE_KERNELS_FILL FillMatteKernelsGeneric
// The tile macro and the kernel table's fill name are undefined right after the include, so they
// shape only this instantiation of MatteKernels.inl.
#define MATTE_TILE_PIXELS 4
#include "MatteKernels.inl"
#undef MATTE_KERNELS_FILL
#undef MATTE_TILE_PIXELS

namespace fx {
namespace {

// x times clamp(x + 3, 0, 6) / 6: for example x = -3 gives 0, x = 1 gives 1 * 4 / 6 = 0.667, and x
// >= 3 gives x unchanged.
inline float Hardswish(float x) { return x * std::min(std::max(x + 3.0f, 0.0f), 6.0f) * (1.0f / 6.0f); }
inline size_t Sz(int64_t i) { return static_cast<size_t>(i); }

// Starts from the generic table and lets the AVX2 fill run over it, only when the processor
// reports both AVX2 and FMA.
MatteKernelTable ChooseKernels() {
    MatteKernelTable table;
    FillMatteKernelsGeneric(table);
#if defined(ZUB_MATTE_AVX2)
    if (MatteAvx2Usable()) FillMatteKernelsAvx2(table);
#endif
    return table;
}

}  // namespace

// "Same" gives ceil(in / stride) outputs and puts the smaller half of the total padding first; for
// example in 128, k 3, stride 2 gives out 64, total 63 * 2 + 3 - 128 = 1, before 0. "Valid" gives
// 0 outputs when the input is shorter than the filter.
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

// For example in 64, k 4, stride 2 gives "same" out 128 and total padding 63 * 2 + 4 - 128 = 2,
// before 1. The same input with "valid" gives out 63 * 2 + 4 = 130.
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
    // Reached only for a value outside the enumerators, which passes through unchanged.
    return x;
}

// Output channel o goes to block o / 8, lane o % 8, and each of the kh * kw * ic taps holds 8
// consecutive floats. For oc 12 there are 2 blocks, and lanes 4..7 of the second stay zero from
// the vector's fill, so a kernel can always read whole blocks.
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
    // A function-local static is built once, at the first call, and C++11 makes that first
    // initialisation thread-safe.
    static const MatteKernelTable table = [] {
        MatteKernelTable t;
        FillMatteKernelsGeneric(t);
        return t;
    }();
    return table;
}
const MatteKernelTable& BestKernels() {
    // The processor is probed once, the first time the best table is wanted.
    static const MatteKernelTable table = ChooseKernels();
    return table;
}
// A plain flag: the tables it chooses between are each built by their own static initialisation,
// so relaxed ordering is enough.
std::atomic<bool> g_allowAvx2{true};
}  // namespace

// The table is chosen again on every kernel call, so MatteSelectKernels affects the next call
// made.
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
               const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act,
               const float* residual) {
    MatteKernels().conv(in, inShape, packed, bias, g, out, outShape, act, residual);
}

void MatteDepthwiseConv(const float* in, MatteShape inShape, const float* weights, const float* bias,
                        const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act,
                        const float* residual) {
    MatteKernels().depthwise(in, inShape, weights, bias, g, out, outShape, act, residual);
}

std::vector<float> MattePackTransposeConvWeights(const float* weights, int oc, int kh, int kw, int ic) {
    // The products are taken in int64_t. Tap t = (ky * kw + kx) * oc + o goes to block t / 8, lane
    // t % 8, with ic rows of 8 per block. For kh = kw = 2 and oc = 3: 12 taps, 2 blocks, and o =
    // 1, ky = 1, kx = 0 gives t = 7, the last lane of block 0.
    const int64_t taps = static_cast<int64_t>(kh) * kw * oc;
    const int64_t blocks = (taps + kMatteLanes - 1) / kMatteLanes;
    std::vector<float> packed(Sz(blocks * ic * kMatteLanes), 0.0f);
    for (int o = 0; o < oc; ++o)
        for (int ky = 0; ky < kh; ++ky)
            for (int kx = 0; kx < kw; ++kx) {
                const int64_t t = (static_cast<int64_t>(ky) * kw + kx) * oc + o;
                const float* w = weights + Sz(((static_cast<int64_t>(o) * kh + ky) * kw + kx) * ic);
                for (int i = 0; i < ic; ++i)
                    packed[Sz(((t / kMatteLanes) * ic + i) * kMatteLanes + t % kMatteLanes)] = w[i];
            }
    return packed;
}

void MatteTransposeConv(const float* in, MatteShape inShape, const float* packed, const float* bias,
                        const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act) {
    MatteKernels().transposeConv(in, inShape, packed, bias, g, out, outShape, act);
}

void MatteMeanHW(const float* in, MatteShape inShape, float* out) {
    const int c = inShape.c;
    constexpr int kChunk = 64;  // channels summed at once, on the stack
    // Channels are summed 64 at a time, so the two accumulators fit on the stack for any channel
    // count.
    for (int first = 0; first < c; first += kChunk) {
        const int n = std::min(kChunk, c - first);
        double sum[kChunk] = {};
        for (int y = 0; y < inShape.h; ++y) {
            // The float sum covers only one row, and the double sum covers the rows, so rounding
            // error grows with the width rather than with the whole picture.
            float row[kChunk] = {};  // one row in float (the loop vectorises), the rows in double
            const float* x = in + Sz(static_cast<int64_t>(y) * inShape.w * c + first);
            for (int px = 0; px < inShape.w; ++px, x += c)
                for (int ch = 0; ch < n; ++ch) row[ch] += x[ch];
            for (int ch = 0; ch < n; ++ch) sum[ch] += row[ch];
        }
        const double pixels = static_cast<double>(inShape.h) * inShape.w;
        for (int ch = 0; ch < n; ++ch) out[first + ch] = static_cast<float>(sum[ch] / pixels);
    }
}

void MatteBinary(const float* a, MatteShape aShape, const float* b, MatteShape bShape, bool add, float* out,
                 MatteActivation act) {
    const int64_t pixels = static_cast<int64_t>(aShape.h) * aShape.w;
    // Broadcast only when b is 1 x 1 and a has several pixels. A 1 x 1 a then has b of its own
    // shape and takes the element-wise path.
    const bool broadcast = bShape.h == 1 && bShape.w == 1 && pixels > 1;
    // nullptr as the addend: plain add or multiply, with nothing fused after it.
    MatteKernels().binary(a, pixels, aShape.c, b, broadcast, add, nullptr, out, act);
}

void MatteMulAdd(const float* a, MatteShape aShape, const float* b, MatteShape bShape, const float* addend,
                 float* out, MatteActivation act) {
    const int64_t pixels = static_cast<int64_t>(aShape.h) * aShape.w;
    const bool broadcast = bShape.h == 1 && bShape.w == 1 && pixels > 1;
    // add is false here, so the kernel multiplies, then adds `addend`, then applies the
    // activation.
    MatteKernels().binary(a, pixels, aShape.c, b, broadcast, false, addend, out, act);
}

void MatteActivateAll(const float* in, int64_t count, float* out, MatteActivation act) {
    MatteKernels().activate(in, count, out, act);
}

void MatteResizeBilinear(const float* in, MatteShape inShape, float* out, MatteShape outShape, bool alignCorners,
                         bool halfPixelCenters) {
    MatteKernels().resize(in, inShape, out, outShape, alignCorners, halfPixelCenters);
}

}  // namespace fx
