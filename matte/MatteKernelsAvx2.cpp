// MatteKernelsAvx2.cpp - the convolution loops compiled for AVX2 + FMA
// (compile options in CMakeLists.txt); used only when the processor has both.
#include "MatteKernels.h"

#define MATTE_KERNELS_FILL FillMatteKernelsAvx2
#include "MatteKernels.inl"
