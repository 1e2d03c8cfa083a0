// MatteOps.h - the operators of the person-segmentation network on the CPU,
// float32, NHWC with batch 1 (a tensor is height x width x channels, the
// channels of one pixel contiguous).
//
// What it does: each kernel computes one operator over caller-owned buffers
// whose sizes the caller has checked (MatteNet checks them against the model
// once, when it builds its plan). Convolutions take their activation fused,
// so the network makes one pass over memory per layer. The 1x1 and KxK
// convolutions read weights repacked once by the Pack* functions into blocks
// of 8 output channels, so the inner loops run 8 lanes at a time from
// registers.
// What it does not do: allocate, check shapes, or run anything on more than
// one thread.
//
// Padding: `padTop` / `padLeft` are the rows and columns of zeros before the
// picture, as TensorFlow Lite's "same" padding computes them (MattePadFor).
#pragma once

#include <cstdint>
#include <vector>

#include "MatteModel.h"

namespace fx {

struct MatteShape {
    int h = 1;
    int w = 1;
    int c = 1;
    int64_t size() const { return static_cast<int64_t>(h) * w * c; }
};

constexpr int kMatteLanes = 8;  // output channels per weight block

// Output size and leading padding along one axis for a filter of `k` taps.
struct MattePadAxis {
    int out = 0;
    int before = 0;
};
MattePadAxis MattePadFor(MattePadding padding, int in, int k, int stride);
// The same for a transposed convolution (output = input x stride for "same").
MattePadAxis MatteTransposePadFor(MattePadding padding, int in, int k, int stride);

float MatteActivate(MatteActivation act, float x);

// Weights [OC][KH][KW][IC] into blocks [OC/8 rounded up][KH][KW][IC][8], the
// missing channels of the last block zero.
std::vector<float> MattePackConvWeights(const float* weights, int oc, int kh, int kw, int ic);

struct MatteConvGeometry {
    int kh = 1, kw = 1;
    int strideH = 1, strideW = 1;
    int padTop = 0, padLeft = 0;
};

// out = act(conv(in, weights) + bias) [+ residual]; packed weights from
// MattePackConvWeights. `residual`, when given, has the output's shape and is
// added after the activation (a residual connection in the same pass).
void MatteConv(const float* in, MatteShape inShape, const float* packed, const float* bias,
               const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act,
               const float* residual = nullptr);

// Depthwise: weights [KH][KW][C], one filter per channel; `residual` as above.
void MatteDepthwiseConv(const float* in, MatteShape inShape, const float* weights, const float* bias,
                        const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act,
                        const float* residual = nullptr);

// Transposed convolution weights [OC][KH][KW][IC] (as in the model) into
// blocks [taps/8 rounded up][IC][8] of the taps t = (ky * KW + kx) * OC + o,
// the missing taps of the last block zero.
std::vector<float> MattePackTransposeConvWeights(const float* weights, int oc, int kh, int kw, int ic);

// Transposed convolution with bias; packed weights from
// MattePackTransposeConvWeights.
void MatteTransposeConv(const float* in, MatteShape inShape, const float* packed, const float* bias,
                        const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act);

// Average over height and width: out has shape 1 x 1 x C.
void MatteMeanHW(const float* in, MatteShape inShape, float* out);

// out = a (op) b, with b either of a's shape or 1 x 1 x C (broadcast over
// the pixels); add when `add`, multiply otherwise.
void MatteBinary(const float* a, MatteShape aShape, const float* b, MatteShape bShape, bool add, float* out,
                 MatteActivation act);

// out = act(a x b + addend), b as above, addend of a's shape, in one pass.
void MatteMulAdd(const float* a, MatteShape aShape, const float* b, MatteShape bShape, const float* addend,
                 float* out, MatteActivation act);

void MatteActivateAll(const float* in, int64_t count, float* out, MatteActivation act);

// Bilinear resize as TensorFlow Lite does it (align corners, half-pixel
// centres; borders clamp).
void MatteResizeBilinear(const float* in, MatteShape inShape, float* out, MatteShape outShape, bool alignCorners,
                         bool halfPixelCenters);

}  // namespace fx
