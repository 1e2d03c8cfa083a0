// MatteKernels.inl - the convolution loops of the inference, compiled twice:
// by MatteOps.cpp for any x86-64 (or other) processor and by
// MatteKernelsAvx2.cpp with AVX2 and FMA. Each includer defines
// MATTE_KERNELS_FILL, the name of the function that hands out its kernels.
//
// Everything here has internal linkage and uses no library template or
// inline function: a copy compiled for AVX2 must never be picked by the
// linker for the generic path.
//
// The accumulators are 8-lane vectors (one AVX register, two SSE registers).
// The 1x1 convolution (most of the network's work) computes 4 pixels x 16
// output channels per block from registers; bias and activation are applied
// as the block is stored.

#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"  // the vectors never cross a non-inlined call
#endif

namespace fx {
namespace {

typedef float V8 __attribute__((vector_size(32)));

inline V8 Load8(const float* p) {
    V8 v;
    __builtin_memcpy(&v, p, sizeof v);
    return v;
}

inline V8 Splat8(float x) { return V8{x, x, x, x, x, x, x, x}; }

inline float MinF(float a, float b) { return a < b ? a : b; }
inline float MaxF(float a, float b) { return a > b ? a : b; }
inline int MinI(int a, int b) { return a < b ? a : b; }
inline int MaxI(int a, int b) { return a > b ? a : b; }
inline size_t Idx(int64_t i) { return static_cast<size_t>(i); }

template <MatteActivation A>
inline float Act(float v) {
    if (A == MatteActivation::Relu) return MaxF(v, 0.0f);
    if (A == MatteActivation::Relu6) return MinF(MaxF(v, 0.0f), 6.0f);
    if (A == MatteActivation::HardSwish) return v * MinF(MaxF(v + 3.0f, 0.0f), 6.0f) * (1.0f / 6.0f);
    if (A == MatteActivation::Logistic) return 1.0f / (1.0f + __builtin_expf(-v));
    return v;
}

// Stores `count` lanes (1..8) of `acc` with the activation applied.
template <MatteActivation A>
inline void Store8(float* out, const V8& sum, int count) {
    V8 acc = sum;
    for (int j = 0; j < kMatteLanes; ++j) acc[j] = Act<A>(acc[j]);
    if (count == kMatteLanes) {
        __builtin_memcpy(out, &acc, sizeof acc);
    } else {
        for (int j = 0; j < count; ++j) out[j] = acc[j];
    }
}

inline V8 BiasBlock(const float* bias, int block, int oc) {
    V8 v = Splat8(0.0f);
    const int first = block * kMatteLanes;
    for (int j = 0; j < kMatteLanes && first + j < oc; ++j) v[j] = bias[first + j];
    return v;
}

// 1x1, stride 1, no padding: pixels x IC times IC x OC.
template <MatteActivation A>
void Conv1x1(const float* in, int64_t pixels, int ic, const float* packed, const float* bias, float* out, int oc) {
    const int blocks = (oc + kMatteLanes - 1) / kMatteLanes;
    const int64_t blockStride = static_cast<int64_t>(ic) * kMatteLanes;
    int64_t p = 0;
    for (; p + 4 <= pixels; p += 4) {
        const float* x0 = in + Idx(p * ic);
        const float* x1 = x0 + ic;
        const float* x2 = x1 + ic;
        const float* x3 = x2 + ic;
        float* y = out + Idx(p * oc);
        int b = 0;
        for (; b + 2 <= blocks; b += 2) {
            const float* wa = packed + Idx(b * blockStride);
            const float* wb = wa + blockStride;
            const V8 ba = BiasBlock(bias, b, oc), bb = BiasBlock(bias, b + 1, oc);
            V8 a0 = ba, a1 = ba, a2 = ba, a3 = ba;
            V8 c0 = bb, c1 = bb, c2 = bb, c3 = bb;
            for (int k = 0; k < ic; ++k) {
                const V8 w0 = Load8(wa + k * kMatteLanes);
                const V8 w1 = Load8(wb + k * kMatteLanes);
                const V8 s0 = Splat8(x0[k]), s1 = Splat8(x1[k]), s2 = Splat8(x2[k]), s3 = Splat8(x3[k]);
                a0 += s0 * w0;
                c0 += s0 * w1;
                a1 += s1 * w0;
                c1 += s1 * w1;
                a2 += s2 * w0;
                c2 += s2 * w1;
                a3 += s3 * w0;
                c3 += s3 * w1;
            }
            const int countB = MinI(kMatteLanes, oc - (b + 1) * kMatteLanes);
            float* ya = y + b * kMatteLanes;
            float* yb = ya + kMatteLanes;
            Store8<A>(ya, a0, kMatteLanes);
            Store8<A>(yb, c0, countB);
            Store8<A>(ya + oc, a1, kMatteLanes);
            Store8<A>(yb + oc, c1, countB);
            Store8<A>(ya + 2 * oc, a2, kMatteLanes);
            Store8<A>(yb + 2 * oc, c2, countB);
            Store8<A>(ya + 3 * oc, a3, kMatteLanes);
            Store8<A>(yb + 3 * oc, c3, countB);
        }
        for (; b < blocks; ++b) {
            const float* w = packed + Idx(b * blockStride);
            const V8 b8 = BiasBlock(bias, b, oc);
            V8 a0 = b8, a1 = b8, a2 = b8, a3 = b8;
            for (int k = 0; k < ic; ++k) {
                const V8 w8 = Load8(w + k * kMatteLanes);
                a0 += Splat8(x0[k]) * w8;
                a1 += Splat8(x1[k]) * w8;
                a2 += Splat8(x2[k]) * w8;
                a3 += Splat8(x3[k]) * w8;
            }
            const int count = MinI(kMatteLanes, oc - b * kMatteLanes);
            float* yb = y + b * kMatteLanes;
            Store8<A>(yb, a0, count);
            Store8<A>(yb + oc, a1, count);
            Store8<A>(yb + 2 * oc, a2, count);
            Store8<A>(yb + 3 * oc, a3, count);
        }
    }
    for (; p < pixels; ++p) {
        const float* x = in + Idx(p * ic);
        float* y = out + Idx(p * oc);
        for (int b = 0; b < blocks; ++b) {
            const float* w = packed + Idx(b * blockStride);
            V8 a = BiasBlock(bias, b, oc);
            for (int k = 0; k < ic; ++k) a += Splat8(x[k]) * Load8(w + k * kMatteLanes);
            Store8<A>(y + b * kMatteLanes, a, MinI(kMatteLanes, oc - b * kMatteLanes));
        }
    }
}

// Any filter size, stride and padding: one pixel x 8 output channels per block.
template <MatteActivation A>
void ConvKxK(const float* in, MatteShape inShape, const float* packed, const float* bias, const MatteConvGeometry& g,
             float* out, MatteShape outShape) {
    const int ic = inShape.c;
    const int oc = outShape.c;
    const int blocks = (oc + kMatteLanes - 1) / kMatteLanes;
    const int64_t taps = static_cast<int64_t>(g.kh) * g.kw * ic;
    for (int oy = 0; oy < outShape.h; ++oy) {
        const int iy0 = oy * g.strideH - g.padTop;
        const int kyBegin = MaxI(0, -iy0), kyEnd = MinI(g.kh, inShape.h - iy0);
        for (int ox = 0; ox < outShape.w; ++ox) {
            const int ix0 = ox * g.strideW - g.padLeft;
            const int kxBegin = MaxI(0, -ix0), kxEnd = MinI(g.kw, inShape.w - ix0);
            float* y = out + Idx((static_cast<int64_t>(oy) * outShape.w + ox) * oc);
            for (int b = 0; b < blocks; ++b) {
                const float* wb = packed + Idx(b * taps * kMatteLanes);
                V8 a = BiasBlock(bias, b, oc);
                for (int ky = kyBegin; ky < kyEnd; ++ky) {
                    const float* x = in + Idx((static_cast<int64_t>(iy0 + ky) * inShape.w + ix0 + kxBegin) * ic);
                    const float* w = wb + Idx((static_cast<int64_t>(ky) * g.kw + kxBegin) * ic * kMatteLanes);
                    const int n = (kxEnd - kxBegin) * ic;  // the taps of one filter row are contiguous
                    for (int k = 0; k < n; ++k) a += Splat8(x[k]) * Load8(w + k * kMatteLanes);
                }
                Store8<A>(y + b * kMatteLanes, a, MinI(kMatteLanes, oc - b * kMatteLanes));
            }
        }
    }
}

template <MatteActivation A>
void ConvImpl(const float* in, MatteShape inShape, const float* packed, const float* bias, const MatteConvGeometry& g,
              float* out, MatteShape outShape) {
    if (g.kh == 1 && g.kw == 1 && g.strideH == 1 && g.strideW == 1 && g.padTop == 0 && g.padLeft == 0 &&
        inShape.h == outShape.h && inShape.w == outShape.w) {
        Conv1x1<A>(in, static_cast<int64_t>(inShape.h) * inShape.w, inShape.c, packed, bias, out, outShape.c);
    } else {
        ConvKxK<A>(in, inShape, packed, bias, g, out, outShape);
    }
}

template <MatteActivation A>
void DepthwiseImpl(const float* in, MatteShape inShape, const float* weights, const float* bias,
                   const MatteConvGeometry& g, float* out, MatteShape outShape) {
    const int c = inShape.c;
    const int vecEnd = c - c % kMatteLanes;
    for (int oy = 0; oy < outShape.h; ++oy) {
        const int iy0 = oy * g.strideH - g.padTop;
        const int kyBegin = MaxI(0, -iy0), kyEnd = MinI(g.kh, inShape.h - iy0);
        for (int ox = 0; ox < outShape.w; ++ox) {
            const int ix0 = ox * g.strideW - g.padLeft;
            const int kxBegin = MaxI(0, -ix0), kxEnd = MinI(g.kw, inShape.w - ix0);
            float* y = out + Idx((static_cast<int64_t>(oy) * outShape.w + ox) * c);
            for (int ch = 0; ch < vecEnd; ch += kMatteLanes) {
                V8 a = Load8(bias + ch);
                for (int ky = kyBegin; ky < kyEnd; ++ky) {
                    const float* x =
                        in + Idx((static_cast<int64_t>(iy0 + ky) * inShape.w + ix0 + kxBegin) * c + ch);
                    const float* w = weights + Idx((static_cast<int64_t>(ky) * g.kw + kxBegin) * c + ch);
                    for (int kx = 0; kx < kxEnd - kxBegin; ++kx) a += Load8(x + kx * c) * Load8(w + kx * c);
                }
                Store8<A>(y + ch, a, kMatteLanes);
            }
            for (int ch = vecEnd; ch < c; ++ch) {
                float a = bias[ch];
                for (int ky = kyBegin; ky < kyEnd; ++ky)
                    for (int kx = kxBegin; kx < kxEnd; ++kx)
                        a += in[Idx((static_cast<int64_t>(iy0 + ky) * inShape.w + ix0 + kx) * c + ch)] *
                             weights[Idx((static_cast<int64_t>(ky) * g.kw + kx) * c + ch)];
                y[ch] = Act<A>(a);
            }
        }
    }
}

void Conv(const float* in, MatteShape inShape, const float* packed, const float* bias, const MatteConvGeometry& g,
          float* out, MatteShape outShape, MatteActivation act) {
    switch (act) {
        case MatteActivation::None: ConvImpl<MatteActivation::None>(in, inShape, packed, bias, g, out, outShape); break;
        case MatteActivation::Relu: ConvImpl<MatteActivation::Relu>(in, inShape, packed, bias, g, out, outShape); break;
        case MatteActivation::Relu6: ConvImpl<MatteActivation::Relu6>(in, inShape, packed, bias, g, out, outShape); break;
        case MatteActivation::HardSwish: ConvImpl<MatteActivation::HardSwish>(in, inShape, packed, bias, g, out, outShape); break;
        case MatteActivation::Logistic: ConvImpl<MatteActivation::Logistic>(in, inShape, packed, bias, g, out, outShape); break;
    }
}

void Depthwise(const float* in, MatteShape inShape, const float* weights, const float* bias, const MatteConvGeometry& g,
               float* out, MatteShape outShape, MatteActivation act) {
    switch (act) {
        case MatteActivation::None: DepthwiseImpl<MatteActivation::None>(in, inShape, weights, bias, g, out, outShape); break;
        case MatteActivation::Relu: DepthwiseImpl<MatteActivation::Relu>(in, inShape, weights, bias, g, out, outShape); break;
        case MatteActivation::Relu6: DepthwiseImpl<MatteActivation::Relu6>(in, inShape, weights, bias, g, out, outShape); break;
        case MatteActivation::HardSwish: DepthwiseImpl<MatteActivation::HardSwish>(in, inShape, weights, bias, g, out, outShape); break;
        case MatteActivation::Logistic: DepthwiseImpl<MatteActivation::Logistic>(in, inShape, weights, bias, g, out, outShape); break;
    }
}

}  // namespace

void MATTE_KERNELS_FILL(MatteKernelTable& table) {
    table.conv = &Conv;
    table.depthwise = &Depthwise;
}

}  // namespace fx
