// MatteNet.h - runs a person-segmentation network read by ReadMatteModel.
//
// What it does:
//   - Build: checks every operator's shapes against what the operator
//     computes (so the kernels never run past a buffer), checks that every
//     tensor is made before it is read, fuses an activation into the
//     operator in front of it and an Add into the convolution or Mul in
//     front of it, repacks convolution weights once, and plans
//     the activation buffers so a tensor's memory is reused once it is dead;
//   - Run: one inference on one picture, on the calling thread, with no
//     allocation after the first run.
// What it does not do: threads, GPU, or any operator not in MatteOps.h.
//
// Usage:
//   MatteNet net; std::string error;
//   if (!net.Build(model, &error)) ...;
//   std::vector<float> rgb(net.input().size());   // H x W x 3, 0..1
//   const float* probability = net.Run(rgb.data());  // H x W x 1, 0..1
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "MatteModel.h"
#include "MatteOps.h"

namespace fx {

// Limits on a network's plan: live activation memory and work per inference.
constexpr int64_t kMatteMaxArenaFloats = int64_t(1) << 24;
constexpr int64_t kMatteMaxMacs = int64_t(1) << 31;

class MatteNet {
public:
    bool Build(const MatteModel& model, std::string* error);
    bool ready() const { return ready_; }

    MatteShape input() const { return inputShape_; }
    MatteShape output() const { return outputShape_; }
    int64_t macs() const { return macs_; }
    size_t stepCount() const { return steps_.size(); }

    // `rgb` holds input().size() floats. Returns output().size() floats, valid
    // until the next Run; nullptr when the network is not built.
    const float* Run(const float* rgb);

    // The same, calling `afterStep(context, i)` once step i is done: the
    // benchmark's per-step profile.
    using StepHook = void (*)(void* context, size_t step);
    const float* Run(const float* rgb, StepHook afterStep, void* context);
    // What step i computes ("Conv2D 3x3/2 128x128x16 -> 64x64x24 HardSwish")
    // and its multiply-accumulates.
    std::string DescribeStep(size_t i) const;
    int64_t StepMacs(size_t i) const;

private:
    struct Step {
        MatteOpKind kind = MatteOpKind::Relu;
        int a = -1, b = -1, out = -1;  // tensor indices (b: second operand when there is one)
        int c = -1;  // a fused Add's other operand: a convolution's residual, a Mul's addend
        const float* weights = nullptr;
        const float* bias = nullptr;
        std::vector<float> packed;
        MatteConvGeometry geometry;
        MatteActivation activation = MatteActivation::None;
        bool alignCorners = false;
        bool halfPixelCenters = false;
        int64_t macs = 0;
    };
    struct Slot {
        MatteShape shape;
        const float* constant = nullptr;
        int64_t offset = -1;  // in the arena, for computed tensors
    };

    const float* Data(int tensor) const;
    float* Mutable(int tensor);

    std::vector<MatteTensor> constants_;  // the model's constant data, kept alive here
    std::vector<Slot> slots_;
    std::vector<Step> steps_;
    std::vector<float> arena_;
    int input_ = -1, output_ = -1;
    const float* input_data_ = nullptr;  // the caller's picture, during Run
    MatteShape inputShape_, outputShape_;
    int64_t macs_ = 0;
    bool ready_ = false;
};

}  // namespace fx
