// MatteKernelsAvx2.cpp - the inference loops compiled for AVX2 + FMA
// (compile options in CMakeLists.txt); used only when the processor has both.
// Sixteen 8-lane registers: tiles of 6 pixels x 16 channels (12
// accumulators, 2 weight vectors, 1 broadcast).
#include "MatteKernels.h"

#define MATTE_KERNELS_FILL FillMatteKernelsAvx2
#define MATTE_TILE_PIXELS 6
#include "MatteKernels.inl"
