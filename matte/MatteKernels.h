// MatteKernels.h - the two builds of the inference loops (MatteKernels.inl)
// and the choice between them. Private to the matte; tests use it to run
// every build the processor can run.
#pragma once

#include "MatteOps.h"

namespace fx {

struct MatteKernelTable {
    // `residual` (optional, of the output's shape) is added after the activation.
    void (*conv)(const float* in, MatteShape inShape, const float* packed, const float* bias,
                 const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act,
                 const float* residual) = nullptr;
    void (*depthwise)(const float* in, MatteShape inShape, const float* weights, const float* bias,
                      const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act,
                      const float* residual) = nullptr;
    void (*transposeConv)(const float* in, MatteShape inShape, const float* packed, const float* bias,
                          const MatteConvGeometry& g, float* out, MatteShape outShape, MatteActivation act) = nullptr;
    void (*activate)(const float* in, int64_t count, float* out, MatteActivation act) = nullptr;
    // out = act(a (op) b), or act(a x b + addend) when an addend is given.
    void (*binary)(const float* a, int64_t pixels, int c, const float* b, bool broadcast, bool add,
                   const float* addend, float* out, MatteActivation act) = nullptr;
    void (*resize)(const float* in, MatteShape inShape, float* out, MatteShape outShape, bool alignCorners,
                   bool halfPixelCenters) = nullptr;
};

void FillMatteKernelsGeneric(MatteKernelTable& table);
#if defined(ZUB_MATTE_AVX2)
void FillMatteKernelsAvx2(MatteKernelTable& table);
#endif
// True when this build has the AVX2 loops and the processor runs them.
bool MatteAvx2Usable();
// The loops in use: the AVX2 ones when usable and allowed, else the generic ones.
const MatteKernelTable& MatteKernels();
// Allows (the default) or forbids the AVX2 loops, for the benchmark and the
// tests that measure or check the generic ones.
void MatteSelectKernels(bool allowAvx2);

}  // namespace fx
