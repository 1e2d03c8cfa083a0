// MatteModel.h - reads a person-segmentation network from .tflite bytes into
// plain data the inference builds on.
//
// What it does:
//   - walks the flatbuffer of a TensorFlow Lite model with bounds checks on
//     every offset, length and count it finds in the bytes (ReadMatteModel);
//   - keeps the first subgraph: its tensors (shape, kind), its operators in
//     execution order with their options, its one input and one output;
//   - expands constant data to float once: float16 weights, float32 data and
//     int32 operands (axes, sizes); a DEQUANTIZE of a constant float16 tensor
//     becomes a constant float tensor and disappears from the operator list.
// What it does not do: run anything, or accept operators the inference does
// not implement (they are refused here, with a message naming them).
//
// Glossary:
//   untrusted bytes  the model file; a truncated, oversized or corrupted file
//                    is refused with a message, never read out of bounds.
//   NHWC             the tensor layout: batch, height, width, channels; every
//                    activation tensor is rank 4 with batch 1.
//
// Usage:
//   MatteModel model; std::string error;
//   if (!ReadMatteModel(bytes, size, model, &error)) { ...refuse... }
//   MatteNet net; net.Build(model, &error);   // MatteNet.h
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fx {

// Limits on what a model file may declare. The built-in networks are far
// below them; they keep a hostile file from asking for unbounded memory.
constexpr size_t kMatteMaxModelBytes = 16u << 20;
constexpr size_t kMatteMaxTensors = 4096;
constexpr size_t kMatteMaxOps = 4096;
constexpr int64_t kMatteMaxTensorElements = 1 << 22;

enum class MatteOpKind {
    Conv2D,             // weights [OC, KH, KW, IC], bias [OC]
    DepthwiseConv2D,    // weights [1, KH, KW, C], bias [C]
    TransposeConvBias,  // weights [OC, KH, KW, IC], bias [OC]; output size = input size x stride
    HardSwish,
    Relu,
    Logistic,
    Mean,               // over height and width, keeping the dimensions
    Mul,                // same shapes, or the second operand [1, 1, 1, C]
    Add,                // same shapes, or the second operand [1, 1, 1, C]
    ResizeBilinear,     // second operand: int32 (new height, new width)
};

enum class MattePadding { Same, Valid };
enum class MatteActivation { None, Relu, Relu6, HardSwish, Logistic };

struct MatteTensor {
    std::vector<int> shape;     // as declared; activation tensors are [1, H, W, C]
    bool constant = false;
    std::vector<float> values;  // constant data expanded to float (int32 operands too)
    std::string name;
};

struct MatteOp {
    MatteOpKind kind = MatteOpKind::Relu;
    std::vector<int> inputs;
    std::vector<int> outputs;
    MattePadding padding = MattePadding::Same;
    int strideW = 1;
    int strideH = 1;
    MatteActivation activation = MatteActivation::None;  // fused by the file (or later by MatteNet)
    bool alignCorners = false;
    bool halfPixelCenters = false;
};

struct MatteModel {
    std::vector<MatteTensor> tensors;
    std::vector<MatteOp> ops;
    int input = -1;
    int output = -1;
    std::string description;
};

// Reads untrusted model bytes. Returns false with a message in *error (when
// given) for anything malformed, oversized or unsupported; `model` is then
// left empty.
bool ReadMatteModel(const uint8_t* bytes, size_t size, MatteModel& model, std::string* error);

}  // namespace fx
