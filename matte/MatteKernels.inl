// MatteKernels.inl - the loops of the inference, compiled twice: by
// MatteOps.cpp for any processor (SSE2 on x86-64, NEON on 64-bit ARM) and by
// MatteKernelsAvx2.cpp with AVX2 and FMA. Each includer defines
// MATTE_KERNELS_FILL, the name of the function that hands out its kernels,
// and MATTE_TILE_PIXELS, the pixels of one register tile of the 1x1 and KxK
// convolutions (as many as its vector registers hold: 2 x MATTE_TILE_PIXELS
// accumulators of 8 lanes).
//
// Everything here has internal linkage and uses no library template or
// inline function: a copy compiled for AVX2 must never be picked by the
// linker for the generic path.
//
// The accumulators are 8-lane vectors (one AVX register, two SSE or NEON
// registers). The convolutions work on register tiles of several pixels x 16
// output channels (two blocks of 8): per input tap, two weight vectors are
// loaded and each pixel's input value is broadcast once, so each load feeds
// several multiply-adds. Bias starts the accumulators and the activation is
// applied, on whole vectors, as the tile is stored. The depthwise loops keep
// a row of input vectors in registers and reuse each one for the output
// pixels whose filters cover it.

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"  // the vectors never cross a non-inlined call
#endif

#define MATTE_INLINE inline __attribute__((always_inline))

namespace fx {
namespace {

typedef float V8 __attribute__((vector_size(32)));
typedef int32_t I8 __attribute__((vector_size(32)));

constexpr int kTilePixels = MATTE_TILE_PIXELS;

MATTE_INLINE V8 Load8(const float* p) {
    V8 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

MATTE_INLINE void Put8(float* p, const V8& v) { __builtin_memcpy(p, &v, sizeof v); }

MATTE_INLINE V8 Splat8(float x) { return V8{x, x, x, x, x, x, x, x}; }

// Lane-wise max and min. Where the vector registers are narrower than 8
// lanes, a comparison of 8-lane vectors is lowered lane by lane: compare
// the 4-lane halves instead.
typedef float V4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));

template <bool Max>
MATTE_INLINE V8 Extreme8(const V8& a, const V8& b) {
#if defined(__AVX__)
    return Max ? (a > b ? a : b) : (a < b ? a : b);
#else
    V4 h[4];
    __builtin_memcpy(&h[0], &a, sizeof a);
    __builtin_memcpy(&h[2], &b, sizeof b);
    V8 r;
    for (int i = 0; i < 2; ++i) {
        const I4 mask = Max ? h[i] > h[i + 2] : h[i] < h[i + 2];
        I4 ia, ib;
        __builtin_memcpy(&ia, &h[i], sizeof ia);
        __builtin_memcpy(&ib, &h[i + 2], sizeof ib);
        const I4 bits = (ia & mask) | (ib & ~mask);
        __builtin_memcpy(reinterpret_cast<char*>(&r) + i * 16, &bits, sizeof bits);
    }
    return r;
#endif
}
MATTE_INLINE V8 Max8(const V8& a, const V8& b) { return Extreme8<true>(a, b); }
MATTE_INLINE V8 Min8(const V8& a, const V8& b) { return Extreme8<false>(a, b); }

inline float MinF(float a, float b) { return a < b ? a : b; }
inline float MaxF(float a, float b) { return a > b ? a : b; }
inline int MinI(int a, int b) { return a < b ? a : b; }
inline int MaxI(int a, int b) { return a > b ? a : b; }
inline size_t Idx(int64_t i) { return static_cast<size_t>(i); }

// e^x for x in [-80, 80] (clamped outside, so that neither it nor the
// logistic built on it ever makes a denormal, which costs a microcode assist
// per lane): 2^n x a degree-6 polynomial of the remainder, within 2 units in
// the last place of float.
MATTE_INLINE V8 Exp8(V8 x) {
    x = Min8(Max8(x, Splat8(-80.0f)), Splat8(80.0f));
    const V8 round = Splat8(12582912.0f);  // 1.5 x 2^23: adding it rounds to an integer
    const V8 n = (x * Splat8(1.44269504088896341f) + round) - round;
    V8 r = x - n * Splat8(0.693359375f);
    r = r - n * Splat8(-2.12194440e-4f);
    V8 p = Splat8(1.9875691500e-4f);
    p = p * r + Splat8(1.3981999507e-3f);
    p = p * r + Splat8(8.3334519073e-3f);
    p = p * r + Splat8(4.1665795894e-2f);
    p = p * r + Splat8(1.6666665459e-1f);
    p = p * r + Splat8(5.0000001201e-1f);
    p = (p * r) * r + r + Splat8(1.0f);
    const I8 bits = (__builtin_convertvector(n, I8) + 127) << 23;
    V8 scale;
    __builtin_memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

template <MatteActivation A>
MATTE_INLINE V8 Act8(const V8& v) {
    const V8 zero = Splat8(0.0f);
    if (A == MatteActivation::Relu) return Max8(v, zero);
    if (A == MatteActivation::Relu6) return Min8(Max8(v, zero), Splat8(6.0f));
    if (A == MatteActivation::HardSwish)
        return v * Min8(Max8(v + Splat8(3.0f), zero), Splat8(6.0f)) * Splat8(1.0f / 6.0f);
    if (A == MatteActivation::Logistic) return Splat8(1.0f) / (Splat8(1.0f) + Exp8(-v));
    return v;
}

template <MatteActivation A>
MATTE_INLINE float Act(float v) {
    if (A == MatteActivation::Relu) return MaxF(v, 0.0f);
    if (A == MatteActivation::Relu6) return MinF(MaxF(v, 0.0f), 6.0f);
    if (A == MatteActivation::HardSwish) return v * MinF(MaxF(v + 3.0f, 0.0f), 6.0f) * (1.0f / 6.0f);
    if (A == MatteActivation::Logistic) return Act8<A>(Splat8(v))[0];
    return v;
}

// Stores `count` lanes (1..8) of `sum` with the activation applied, plus
// the same lanes of `res` when there is one (a residual added after it).
template <MatteActivation A>
MATTE_INLINE void Store8(float* out, const float* res, const V8& sum, int count) {
    V8 v = Act8<A>(sum);
    if (count == kMatteLanes) {
        if (res) v += Load8(res);
        Put8(out, v);
    } else {
        for (int j = 0; j < count; ++j) out[j] = res ? v[j] + res[j] : v[j];
    }
}

// The residual at the same place as `y` (null when there is none).
MATTE_INLINE const float* At(const float* res, int64_t offset) { return res ? res + offset : nullptr; }

MATTE_INLINE V8 BiasBlock(const float* bias, int block, int oc) {
    const int first = block * kMatteLanes;
    if (first + kMatteLanes <= oc) return Load8(bias + first);
    V8 v = Splat8(0.0f);
    for (int j = 0; j < kMatteLanes && first + j < oc; ++j) v[j] = bias[first + j];
    return v;
}

// A register tile: PX pixels x NB blocks of 8 output channels.
template <int PX, int NB>
struct Tile {
    V8 acc[static_cast<size_t>(PX)][static_cast<size_t>(NB)];

    MATTE_INLINE void Init(const float* bias, int block, int oc) {
        for (int b = 0; b < NB; ++b) {
            const V8 v = BiasBlock(bias, block + b, oc);
            for (int p = 0; p < PX; ++p) acc[p][b] = v;
        }
    }

    // acc[p][b] += sum over k < n of x[p * xStep + k] * w[b * wStride + 8k + lane].
    MATTE_INLINE void Accumulate(const float* x, int64_t xStep, const float* w, int64_t wStride, int n) {
        for (int k = 0; k < n; ++k) {
            V8 wv[static_cast<size_t>(NB)];
#pragma GCC unroll 4
            for (int b = 0; b < NB; ++b) wv[b] = Load8(w + b * wStride + k * kMatteLanes);
#pragma GCC unroll 8
            for (int p = 0; p < PX; ++p) {
                const V8 s = Splat8(x[p * xStep + k]);
#pragma GCC unroll 4
                for (int b = 0; b < NB; ++b) acc[p][b] += s * wv[b];
            }
        }
    }

    // Stores the tile; `Full` when every block has 8 channels (no lane loop,
    // so the accumulators go from registers to the output).
    template <MatteActivation A, bool Full>
    MATTE_INLINE void Store(float* y, const float* res, int64_t yStep, int block, int oc) const {
#pragma GCC unroll 8
        for (int p = 0; p < PX; ++p)
#pragma GCC unroll 4
            for (int b = 0; b < NB; ++b) {
                const int64_t at = p * yStep + (block + b) * kMatteLanes;
                if (Full) {
                    V8 v = Act8<A>(acc[p][b]);
                    if (res) v += Load8(res + at);
                    Put8(y + at, v);
                } else {
                    Store8<A>(y + at, At(res, at), acc[p][b], MinI(kMatteLanes, oc - (block + b) * kMatteLanes));
                }
            }
    }

    template <MatteActivation A>
    MATTE_INLINE void Store(float* y, const float* res, int64_t yStep, int block, int oc) const {
        if ((block + NB) * kMatteLanes <= oc) Store<A, true>(y, res, yStep, block, oc);
        else Store<A, false>(y, res, yStep, block, oc);
    }
};

// 1x1 tiles of PX pixels over every block of output channels.
template <MatteActivation A, int PX>
MATTE_INLINE void Conv1x1Pixels(const float* x, int ic, const float* packed, const float* bias, float* y,
                                const float* res, int oc) {
    const int blocks = (oc + kMatteLanes - 1) / kMatteLanes;
    const int64_t blockStride = static_cast<int64_t>(ic) * kMatteLanes;
    int b = 0;
    for (; b + 2 <= blocks; b += 2) {
        Tile<PX, 2> t;
        t.Init(bias, b, oc);
        t.Accumulate(x, ic, packed + Idx(b * blockStride), blockStride, ic);
        t.template Store<A>(y, res, oc, b, oc);
    }
    if (b < blocks) {
        Tile<PX, 1> t;
        t.Init(bias, b, oc);
        t.Accumulate(x, ic, packed + Idx(b * blockStride), blockStride, ic);
        t.template Store<A>(y, res, oc, b, oc);
    }
}

// 1x1, stride 1, no padding: pixels x IC times IC x OC.
template <MatteActivation A>
void Conv1x1(const float* in, int64_t pixels, int ic, const float* packed, const float* bias, float* out,
             const float* res, int oc) {
    int64_t p = 0;
    for (; p + kTilePixels <= pixels; p += kTilePixels)
        Conv1x1Pixels<A, kTilePixels>(in + Idx(p * ic), ic, packed, bias, out + Idx(p * oc), At(res, p * oc), oc);
    for (; p < pixels; ++p)
        Conv1x1Pixels<A, 1>(in + Idx(p * ic), ic, packed, bias, out + Idx(p * oc), At(res, p * oc), oc);
}

// One output pixel of any convolution, the taps outside the picture skipped.
template <MatteActivation A>
void ConvPixel(const float* in, MatteShape inShape, const float* packed, const float* bias, const MatteConvGeometry& g,
               float* out, const float* res, MatteShape outShape, int oy, int ox) {
    const int ic = inShape.c;
    const int oc = outShape.c;
    const int blocks = (oc + kMatteLanes - 1) / kMatteLanes;
    const int64_t taps = static_cast<int64_t>(g.kh) * g.kw * ic;
    const int iy0 = oy * g.strideH - g.padTop;
    const int kyBegin = MaxI(0, -iy0), kyEnd = MinI(g.kh, inShape.h - iy0);
    const int ix0 = ox * g.strideW - g.padLeft;
    const int kxBegin = MaxI(0, -ix0), kxEnd = MinI(g.kw, inShape.w - ix0);
    const int64_t at = (static_cast<int64_t>(oy) * outShape.w + ox) * oc;
    float* y = out + at;
    const float* r = At(res, at);
    for (int b = 0; b < blocks; ++b) {
        const float* wb = packed + Idx(b * taps * kMatteLanes);
        V8 a = BiasBlock(bias, b, oc);
        for (int ky = kyBegin; ky < kyEnd; ++ky) {
            const float* x = in + Idx((static_cast<int64_t>(iy0 + ky) * inShape.w + ix0 + kxBegin) * ic);
            const float* w = wb + Idx((static_cast<int64_t>(ky) * g.kw + kxBegin) * ic * kMatteLanes);
            const int n = (kxEnd - kxBegin) * ic;  // the taps of one filter row are contiguous
            for (int k = 0; k < n; ++k) a += Splat8(x[k]) * Load8(w + k * kMatteLanes);
        }
        Store8<A>(y + b * kMatteLanes, At(r, b * kMatteLanes), a, MinI(kMatteLanes, oc - b * kMatteLanes));
    }
}

// PX output pixels of one row whose filters lie inside the picture across
// (rows above and below it are skipped), NB blocks of channels from `block`.
template <MatteActivation A, int PX, int NB>
MATTE_INLINE void ConvRowTile(const float* in, MatteShape inShape, const float* packed, const float* bias,
                              const MatteConvGeometry& g, float* y, const float* res, int oc, int block, int iy0,
                              int ix0, int kyBegin, int kyEnd) {
    const int ic = inShape.c;
    const int n = g.kw * ic;  // the taps of one filter row are contiguous
    const int64_t blockStride = static_cast<int64_t>(g.kh) * n * kMatteLanes;
    const int64_t xStep = static_cast<int64_t>(g.strideW) * ic;
    Tile<PX, NB> t;
    t.Init(bias, block, oc);
    for (int ky = kyBegin; ky < kyEnd; ++ky) {
        const float* x = in + Idx((static_cast<int64_t>(iy0 + ky) * inShape.w + ix0) * ic);
        const float* w = packed + Idx(block * blockStride + static_cast<int64_t>(ky) * n * kMatteLanes);
        t.Accumulate(x, xStep, w, blockStride, n);
    }
    t.template Store<A>(y, res, oc, block, oc);
}

// Any filter size, stride and padding: tiles of pixels along a row where the
// filter lies inside the picture across, single pixels at the left and right
// edges.
template <MatteActivation A>
void ConvKxK(const float* in, MatteShape inShape, const float* packed, const float* bias, const MatteConvGeometry& g,
             float* out, const float* res, MatteShape outShape) {
    const int oc = outShape.c;
    const int blocks = (oc + kMatteLanes - 1) / kMatteLanes;
    // Output columns whose filter lies inside the picture: [inLo, inHi).
    int inLo = 0;
    while (inLo < outShape.w && inLo * g.strideW - g.padLeft < 0) ++inLo;
    int inHi = inLo;
    while (inHi < outShape.w && inHi * g.strideW - g.padLeft + g.kw <= inShape.w) ++inHi;
    for (int oy = 0; oy < outShape.h; ++oy) {
        const int iy0 = oy * g.strideH - g.padTop;
        const int kyBegin = MaxI(0, -iy0), kyEnd = MinI(g.kh, inShape.h - iy0);
        int ox = 0;
        for (; ox < inLo; ++ox) ConvPixel<A>(in, inShape, packed, bias, g, out, res, outShape, oy, ox);
        for (; ox + kTilePixels <= inHi; ox += kTilePixels) {
            const int64_t at = (static_cast<int64_t>(oy) * outShape.w + ox) * oc;
            float* y = out + at;
            const float* r = At(res, at);
            const int ix0 = ox * g.strideW - g.padLeft;
            int b = 0;
            for (; b + 2 <= blocks; b += 2)
                ConvRowTile<A, kTilePixels, 2>(in, inShape, packed, bias, g, y, r, oc, b, iy0, ix0, kyBegin, kyEnd);
            if (b < blocks)
                ConvRowTile<A, kTilePixels, 1>(in, inShape, packed, bias, g, y, r, oc, b, iy0, ix0, kyBegin, kyEnd);
        }
        for (; ox < outShape.w; ++ox) ConvPixel<A>(in, inShape, packed, bias, g, out, res, outShape, oy, ox);
    }
}

template <MatteActivation A>
void ConvImpl(const float* in, MatteShape inShape, const float* packed, const float* bias, const MatteConvGeometry& g,
              float* out, const float* res, MatteShape outShape) {
    if (g.kh == 1 && g.kw == 1 && g.strideH == 1 && g.strideW == 1 && g.padTop == 0 && g.padLeft == 0 &&
        inShape.h == outShape.h && inShape.w == outShape.w) {
        Conv1x1<A>(in, static_cast<int64_t>(inShape.h) * inShape.w, inShape.c, packed, bias, out, res, outShape.c);
    } else {
        ConvKxK<A>(in, inShape, packed, bias, g, out, res, outShape);
    }
}

// One output pixel of a depthwise convolution, any filter and position.
template <MatteActivation A>
void DepthwisePixel(const float* in, MatteShape inShape, const float* weights, const float* bias,
                    const MatteConvGeometry& g, float* out, const float* res, MatteShape outShape, int oy, int ox,
                    int chBegin) {
    const int c = inShape.c;
    const int vecEnd = c - c % kMatteLanes;
    const int iy0 = oy * g.strideH - g.padTop;
    const int kyBegin = MaxI(0, -iy0), kyEnd = MinI(g.kh, inShape.h - iy0);
    const int ix0 = ox * g.strideW - g.padLeft;
    const int kxBegin = MaxI(0, -ix0), kxEnd = MinI(g.kw, inShape.w - ix0);
    const int64_t at = (static_cast<int64_t>(oy) * outShape.w + ox) * c;
    float* y = out + at;
    const float* r = At(res, at);
    for (int ch = chBegin; ch < vecEnd; ch += kMatteLanes) {
        V8 a = Load8(bias + ch);
        for (int ky = kyBegin; ky < kyEnd; ++ky) {
            const float* x = in + Idx((static_cast<int64_t>(iy0 + ky) * inShape.w + ix0 + kxBegin) * c + ch);
            const float* w = weights + Idx((static_cast<int64_t>(ky) * g.kw + kxBegin) * c + ch);
            for (int kx = 0; kx < kxEnd - kxBegin; ++kx) a += Load8(x + kx * c) * Load8(w + kx * c);
        }
        Store8<A>(y + ch, At(r, ch), a, kMatteLanes);
    }
    for (int ch = MaxI(vecEnd, chBegin); ch < c; ++ch) {
        float a = bias[ch];
        for (int ky = kyBegin; ky < kyEnd; ++ky)
            for (int kx = kxBegin; kx < kxEnd; ++kx)
                a += in[Idx((static_cast<int64_t>(iy0 + ky) * inShape.w + ix0 + kx) * c + ch)] *
                     weights[Idx((static_cast<int64_t>(ky) * g.kw + kx) * c + ch)];
        y[ch] = r ? Act<A>(a) + r[ch] : Act<A>(a);
    }
}

// Depthwise K x K at stride S, 8 channels of up to PX output pixels along a
// row: the input row's vectors that the PX filters cover are loaded once
// each and shared. `Edge` checks each column against the picture (zeros
// outside); without it every column is inside.
template <MatteActivation A, int K, int S, int PX, bool Edge>
MATTE_INLINE void DepthwiseTile(const float* in, MatteShape inShape, const float* weights, const float* bias, float* y,
                                const float* res, int ch, int iy0, int kyBegin, int kyEnd, int ix0, int count) {
    constexpr int kSpan = (PX - 1) * S + K;
    const int c = inShape.c;
    V8 acc[static_cast<size_t>(PX)];
    const V8 b = Load8(bias + ch);
#pragma GCC unroll 8
    for (int p = 0; p < PX; ++p) acc[p] = b;
    for (int ky = kyBegin; ky < kyEnd; ++ky) {
        // (no pointer is formed to a column outside the picture)
        const int64_t rowBase = static_cast<int64_t>(iy0 + ky) * inShape.w;
        const float* w = weights + Idx(static_cast<int64_t>(ky) * K * c + ch);
        V8 r[static_cast<size_t>(kSpan)];
#pragma GCC unroll 16
        for (int j = 0; j < kSpan; ++j) {
            const int ix = ix0 + j;
            if (Edge && (ix < 0 || ix >= inShape.w)) r[j] = Splat8(0.0f);
            else r[j] = Load8(in + Idx((rowBase + ix) * c + ch));
        }
#pragma GCC unroll 8
        for (int kx = 0; kx < K; ++kx) {
            const V8 wv = Load8(w + kx * c);
#pragma GCC unroll 8
            for (int p = 0; p < PX; ++p) acc[p] += r[p * S + kx] * wv;
        }
    }
#pragma GCC unroll 8
    for (int p = 0; p < PX; ++p)
        if (!Edge || p < count) Store8<A>(y + p * c + ch, At(res, p * c + ch), acc[p], kMatteLanes);
}

template <MatteActivation A, int K, int S>
void DepthwiseFixed(const float* in, MatteShape inShape, const float* weights, const float* bias,
                    const MatteConvGeometry& g, float* out, const float* res, MatteShape outShape) {
    constexpr int kPx = 4;
    const int c = inShape.c;
    const int vecEnd = c - c % kMatteLanes;
    for (int oy = 0; oy < outShape.h; ++oy) {
        const int iy0 = oy * S - g.padTop;
        const int kyBegin = MaxI(0, -iy0), kyEnd = MinI(K, inShape.h - iy0);
        for (int ox = 0; ox < outShape.w; ox += kPx) {
            const int count = MinI(kPx, outShape.w - ox);
            const int ix0 = ox * S - g.padLeft;
            const int64_t at = (static_cast<int64_t>(oy) * outShape.w + ox) * c;
            float* y = out + at;
            const float* r = At(res, at);
            const bool inside = count == kPx && ix0 >= 0 && ix0 + (kPx - 1) * S + K <= inShape.w;
            for (int ch = 0; ch < vecEnd; ch += kMatteLanes) {
                if (inside)
                    DepthwiseTile<A, K, S, kPx, false>(in, inShape, weights, bias, y, r, ch, iy0, kyBegin, kyEnd, ix0, count);
                else
                    DepthwiseTile<A, K, S, kPx, true>(in, inShape, weights, bias, y, r, ch, iy0, kyBegin, kyEnd, ix0, count);
            }
            if (vecEnd < c)
                for (int p = 0; p < count; ++p)
                    DepthwisePixel<A>(in, inShape, weights, bias, g, out, res, outShape, oy, ox + p, vecEnd);
        }
    }
}

template <MatteActivation A>
void DepthwiseImpl(const float* in, MatteShape inShape, const float* weights, const float* bias,
                   const MatteConvGeometry& g, float* out, const float* res, MatteShape outShape) {
    if (g.kh == g.kw && g.strideH == g.strideW) {
        const int k = g.kh, s = g.strideH;
        if (k == 3 && s == 1) return DepthwiseFixed<A, 3, 1>(in, inShape, weights, bias, g, out, res, outShape);
        if (k == 3 && s == 2) return DepthwiseFixed<A, 3, 2>(in, inShape, weights, bias, g, out, res, outShape);
        if (k == 5 && s == 1) return DepthwiseFixed<A, 5, 1>(in, inShape, weights, bias, g, out, res, outShape);
        if (k == 5 && s == 2) return DepthwiseFixed<A, 5, 2>(in, inShape, weights, bias, g, out, res, outShape);
    }
    for (int oy = 0; oy < outShape.h; ++oy)
        for (int ox = 0; ox < outShape.w; ++ox)
            DepthwisePixel<A>(in, inShape, weights, bias, g, out, res, outShape, oy, ox, 0);
}

template <MatteActivation A>
void ActivateImpl(const float* in, int64_t count, float* out) {
    int64_t i = 0;
    for (; i + kMatteLanes <= count; i += kMatteLanes) Put8(out + i, Act8<A>(Load8(in + i)));
    for (; i < count; ++i) out[i] = Act<A>(in[i]);
}

void Activate(const float* in, int64_t count, float* out, MatteActivation act) {
    switch (act) {
        case MatteActivation::None:
            if (out != in) __builtin_memmove(out, in, Idx(count) * sizeof(float));
            break;
        case MatteActivation::Relu: ActivateImpl<MatteActivation::Relu>(in, count, out); break;
        case MatteActivation::Relu6: ActivateImpl<MatteActivation::Relu6>(in, count, out); break;
        case MatteActivation::HardSwish: ActivateImpl<MatteActivation::HardSwish>(in, count, out); break;
        case MatteActivation::Logistic: ActivateImpl<MatteActivation::Logistic>(in, count, out); break;
    }
}

// Adds the lanes of `sum`, taps first..first+lanes-1 of input pixel
// (iy, ix) of a transposed convolution, where they land on the output. When
// `exact`, every output takes one tap (filter = stride, no padding): the tap
// plus the bias is written.
// A tap's filter row, column and output channel.
struct TapIndex {
    int ky = 0, kx = 0, o = 0;
    MATTE_INLINE void Next(int kw, int oc) {
        if (++o == oc) {
            o = 0;
            if (++kx == kw) {
                kx = 0;
                ++ky;
            }
        }
    }
};

MATTE_INLINE void ScatterTaps(const V8& sum, TapIndex first, int lanes, int iy, int ix, const MatteConvGeometry& g,
                              const float* bias, bool exact, float* out, MatteShape outShape) {
    const int oc = outShape.c;
    TapIndex t = first;
    const int oy0 = iy * g.strideH - g.padTop, ox0 = ix * g.strideW - g.padLeft;
    for (int j = 0; j < lanes; ++j, t.Next(g.kw, oc)) {
        const int oy = oy0 + t.ky, ox = ox0 + t.kx;
        if (exact)
            out[Idx((static_cast<int64_t>(oy) * outShape.w + ox) * oc + t.o)] = sum[j] + bias[t.o];
        else if (oy >= 0 && oy < outShape.h && ox >= 0 && ox < outShape.w)
            out[Idx((static_cast<int64_t>(oy) * outShape.w + ox) * oc + t.o)] += sum[j];
    }
}

// Transposed convolution: each input pixel's kh x kw x oc products, computed
// in blocks of 8 from weights packed as [taps/8][ic][8] (tap t = (ky * kw +
// kx) * oc + o) for 4 pixels at once, are added where they land on an output
// that starts as the bias; the activation then runs over the whole output.
void TransposeConv(const float* in, MatteShape inShape, const float* packed, const float* bias,
                   const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act) {
    constexpr int kPx = 4;
    const int ic = inShape.c;
    const int oc = outShape.c;
    const int taps = g.kh * g.kw * oc;
    const int blocks = (taps + kMatteLanes - 1) / kMatteLanes;
    const int64_t blockStride = static_cast<int64_t>(ic) * kMatteLanes;
    const int64_t pixels = static_cast<int64_t>(outShape.h) * outShape.w;
    const bool exact = g.kh == g.strideH && g.kw == g.strideW && g.padTop == 0 && g.padLeft == 0 &&
                       outShape.h == inShape.h * g.kh && outShape.w == inShape.w * g.kw;
    if (!exact)
        for (int64_t p = 0; p < pixels; ++p)
            for (int o = 0; o < oc; ++o) out[Idx(p * oc + o)] = bias[o];
    for (int iy = 0; iy < inShape.h; ++iy) {
        const float* row = in + Idx(static_cast<int64_t>(iy) * inShape.w * ic);
        int ix = 0;
        for (; ix + kPx <= inShape.w; ix += kPx) {
            TapIndex first;  // of block b
            for (int b = 0; b < blocks; ++b) {
                Tile<kPx, 1> t;
                for (int p = 0; p < kPx; ++p) t.acc[p][0] = Splat8(0.0f);
                t.Accumulate(row + Idx(static_cast<int64_t>(ix) * ic), ic, packed + Idx(b * blockStride), 0, ic);
                const int lanes = MinI(kMatteLanes, taps - b * kMatteLanes);
                for (int p = 0; p < kPx; ++p) ScatterTaps(t.acc[p][0], first, lanes, iy, ix + p, g, bias, exact, out, outShape);
                for (int j = 0; j < lanes; ++j) first.Next(g.kw, oc);
            }
        }
        for (; ix < inShape.w; ++ix) {
            TapIndex first;
            for (int b = 0; b < blocks; ++b) {
                Tile<1, 1> t;
                t.acc[0][0] = Splat8(0.0f);
                t.Accumulate(row + Idx(static_cast<int64_t>(ix) * ic), 0, packed + Idx(b * blockStride), 0, ic);
                const int lanes = MinI(kMatteLanes, taps - b * kMatteLanes);
                ScatterTaps(t.acc[0][0], first, lanes, iy, ix, g, bias, exact, out, outShape);
                for (int j = 0; j < lanes; ++j) first.Next(g.kw, oc);
            }
        }
    }
    Activate(out, pixels * oc, out, act);
}

// out = a (op) b, b of a's shape or one pixel broadcast over a's pixels;
// with an addend (of a's shape), out = a x b + addend.
void Binary(const float* a, int64_t pixels, int c, const float* b, bool broadcast, bool add, const float* addend,
            float* out, MatteActivation act) {
    // A run of elements shares b's elements from the first: one pixel when b
    // is broadcast, else the whole tensor.
    const int64_t run = broadcast ? c : pixels * c;
    const int64_t runs = broadcast ? pixels : 1;
    for (int64_t r = 0; r < runs; ++r) {
        const float* x = a + Idx(r * run);
        const float* z = addend ? addend + Idx(r * run) : nullptr;
        float* y = out + Idx(r * run);
        int64_t i = 0;
        if (add)
            for (; i + kMatteLanes <= run; i += kMatteLanes) Put8(y + i, Load8(x + i) + Load8(b + i));
        else if (z)
            for (; i + kMatteLanes <= run; i += kMatteLanes) Put8(y + i, Load8(x + i) * Load8(b + i) + Load8(z + i));
        else
            for (; i + kMatteLanes <= run; i += kMatteLanes) Put8(y + i, Load8(x + i) * Load8(b + i));
        for (; i < run; ++i) y[i] = add ? x[i] + b[i] : z ? x[i] * b[i] + z[i] : x[i] * b[i];
    }
    if (act != MatteActivation::None) Activate(out, pixels * c, out, act);
}

// Source rows or columns of a bilinear resize, as TensorFlow Lite computes them.
struct ResizeTap {
    int lo, hi;
    float frac;
};

MATTE_INLINE ResizeTap ResizeSource(int o, float scale, int inSize, bool halfPixelCenters) {
    const float pos = halfPixelCenters ? (static_cast<float>(o) + 0.5f) * scale - 0.5f : static_cast<float>(o) * scale;
    const float fl = __builtin_floorf(pos);
    ResizeTap t;
    t.lo = MinI(MaxI(static_cast<int>(fl), 0), inSize - 1);
    t.hi = MinI(MaxI(static_cast<int>(__builtin_ceilf(pos)), 0), inSize - 1);
    t.frac = pos - fl;
    return t;
}

void Resize(const float* in, MatteShape inShape, float* out, MatteShape outShape, bool alignCorners,
            bool halfPixelCenters) {
    const int c = inShape.c;
    const int vecEnd = c - c % kMatteLanes;
    auto scaleOf = [&](int inSize, int outSize) {
        if (alignCorners && outSize > 1) return static_cast<float>(inSize - 1) / static_cast<float>(outSize - 1);
        return static_cast<float>(inSize) / static_cast<float>(outSize);
    };
    const float sy = scaleOf(inShape.h, outShape.h);
    const float sx = scaleOf(inShape.w, outShape.w);
    // Columns in chunks whose source columns are worked out once for every row.
    constexpr int kChunk = 64;
    ResizeTap columns[kChunk];
    for (int first = 0; first < outShape.w; first += kChunk) {
        const int n = MinI(kChunk, outShape.w - first);
        for (int i = 0; i < n; ++i) columns[i] = ResizeSource(first + i, sx, inShape.w, halfPixelCenters);
        for (int oy = 0; oy < outShape.h; ++oy) {
            const ResizeTap ty = ResizeSource(oy, sy, inShape.h, halfPixelCenters);
            const float* row0 = in + Idx(static_cast<int64_t>(ty.lo) * inShape.w * c);
            const float* row1 = in + Idx(static_cast<int64_t>(ty.hi) * inShape.w * c);
            const V8 fy = Splat8(ty.frac);
            float* y = out + Idx((static_cast<int64_t>(oy) * outShape.w + first) * c);
            for (int i = 0; i < n; ++i, y += c) {
                const ResizeTap tx = columns[i];
                const float* p00 = row0 + Idx(static_cast<int64_t>(tx.lo) * c);
                const float* p01 = row0 + Idx(static_cast<int64_t>(tx.hi) * c);
                const float* p10 = row1 + Idx(static_cast<int64_t>(tx.lo) * c);
                const float* p11 = row1 + Idx(static_cast<int64_t>(tx.hi) * c);
                const V8 fx = Splat8(tx.frac);
                int ch = 0;
                for (; ch < vecEnd; ch += kMatteLanes) {
                    const V8 a = Load8(p00 + ch), b = Load8(p10 + ch);
                    const V8 top = a + (Load8(p01 + ch) - a) * fx;
                    const V8 bottom = b + (Load8(p11 + ch) - b) * fx;
                    Put8(y + ch, top + (bottom - top) * fy);
                }
                for (; ch < c; ++ch) {
                    const float top = p00[ch] + (p01[ch] - p00[ch]) * tx.frac;
                    const float bottom = p10[ch] + (p11[ch] - p10[ch]) * tx.frac;
                    y[ch] = top + (bottom - top) * ty.frac;
                }
            }
        }
    }
}

#define MATTE_BY_ACTIVATION(F, ...)                                                        \
    switch (act) {                                                                         \
        case MatteActivation::None: F<MatteActivation::None>(__VA_ARGS__); break;          \
        case MatteActivation::Relu: F<MatteActivation::Relu>(__VA_ARGS__); break;          \
        case MatteActivation::Relu6: F<MatteActivation::Relu6>(__VA_ARGS__); break;        \
        case MatteActivation::HardSwish: F<MatteActivation::HardSwish>(__VA_ARGS__); break; \
        case MatteActivation::Logistic: F<MatteActivation::Logistic>(__VA_ARGS__); break;  \
    }

void Conv(const float* in, MatteShape inShape, const float* packed, const float* bias, const MatteConvGeometry& g,
          float* out, MatteShape outShape, MatteActivation act, const float* residual) {
    MATTE_BY_ACTIVATION(ConvImpl, in, inShape, packed, bias, g, out, residual, outShape)
}

void Depthwise(const float* in, MatteShape inShape, const float* weights, const float* bias, const MatteConvGeometry& g,
               float* out, MatteShape outShape, MatteActivation act, const float* residual) {
    MATTE_BY_ACTIVATION(DepthwiseImpl, in, inShape, weights, bias, g, out, residual, outShape)
}

#undef MATTE_BY_ACTIVATION

}  // namespace

void MATTE_KERNELS_FILL(MatteKernelTable& table) {
    table.conv = &Conv;
    table.depthwise = &Depthwise;
    table.transposeConv = &TransposeConv;
    table.activate = &Activate;
    table.binary = &Binary;
    table.resize = &Resize;
}

}  // namespace fx

#undef MATTE_INLINE
