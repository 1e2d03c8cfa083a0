// MatteModel.cpp - the bounds-checked .tflite flatbuffer walk behind
// ReadMatteModel. Every read goes through Flat, which checks the position and
// length against the byte count and latches the first fault; the walk then
// stops at the next check and the model is refused.
#include "MatteModel.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace fx {
namespace {

// TensorFlow Lite's numbers for what this reader understands.
enum : int32_t {
    // Builtin operator codes as the file stores them; ReadOp's switch accepts these and refuses
    // any other code, naming it by number.
    kOpAdd = 0,
    kOpAveragePool2D = 1,
    kOpConv2D = 3,
    kOpDepthwiseConv2D = 4,
    kOpDequantize = 6,
    kOpLogistic = 14,
    kOpMul = 18,
    kOpRelu = 19,
    kOpResizeBilinear = 23,
    kOpCustom = 32,
    kOpMean = 40,
    kOpHardSwish = 117,
};
// Tensor type codes: ReadTensor refuses every other type, and Run later refuses any computed
// tensor that is not float32.
enum : int8_t { kTypeFloat32 = 0, kTypeFloat16 = 1, kTypeInt32 = 2 };
// Tags of the options union stored beside each operator; ReadOp checks that the tag matches the
// operator before it reads any option field.
enum : uint8_t {
    kOptionsNone = 0,
    kOptionsConv2D = 1,
    kOptionsDepthwise = 2,
    kOptionsPool2D = 5,
    kOptionsAdd = 11,
    kOptionsResizeBilinear = 15,
    kOptionsMul = 21,
    kOptionsReducer = 27,
};
// The only custom operator name accepted, compared in full with the operator code's custom string.
constexpr const char* kTransposeConvBiasName = "Convolution2DTransposeBias";

// Expands an IEEE half. Exponent 0 gives mantissa x 2^-24 (zero and subnormals), 31 gives infinity
// or NaN, and any other exponent restores the hidden bit. Example: 0x3c00 has exponent 15 and
// mantissa 0, so 0x400 x 2^(15-25) = 1024 x 2^-10 = 1.0.
float HalfToFloat(uint16_t h) {
    const uint32_t sign = (h >> 15) & 1u;
    const int exponent = (h >> 10) & 0x1f;
    const uint32_t mantissa = h & 0x3ffu;
    float magnitude;
    if (exponent == 0) {
        magnitude = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        magnitude = mantissa ? std::numeric_limits<float>::quiet_NaN() : std::numeric_limits<float>::infinity();
    } else {
        magnitude = std::ldexp(static_cast<float>(mantissa | 0x400u), exponent - 25);
    }
    return sign ? -magnitude : magnitude;
}

// A flatbuffer table: its position, its vtable and both sizes.
struct Table {
    size_t pos = 0;
    size_t vtable = 0;
    // vtableSize counts the vtable's bytes including its two size entries; tableSize counts the
    // table's inline bytes from pos. Field checks every slot and offset against both.
    size_t vtableSize = 0;
    size_t tableSize = 0;
    // Set only by TableAt after every check passes; Field returns 0 for an invalid table, so reads
    // through a failed lookup fall back to their defaults.
    bool valid = false;
};

// A vector: element count and the position of the first element.
struct Vec {
    size_t count = 0;
    // Position just past the 4-byte count; 0 means absent, which is String's test for an empty
    // result.
    size_t pos = 0;
};

// Reads the model bytes with a bounds check in every accessor. On a fault it returns zero or a
// fallback value and records only the first fault's message, so callers can read several fields
// and test ok() once afterwards.
class Flat {
public:
    Flat(const uint8_t* bytes, size_t size) : bytes_(bytes), size_(size) {}

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    void Fail(const std::string& why) {
        if (error_.empty()) error_ = why;
    }

    // The test is written as len <= size_ - pos after pos <= size_, so pos + len is never formed
    // and cannot wrap.
    bool Has(size_t pos, size_t len) const { return pos <= size_ && len <= size_ - pos; }

    template <typename T>
    T Read(size_t pos) {
        T v{};
        // On a short read v stays value-initialized to zero, so the caller goes on with harmless
        // values until it checks ok().
        if (!Has(pos, sizeof(T))) {
            Fail("the model file ends inside a field");
            return v;
        }
        std::memcpy(&v, bytes_ + pos, sizeof(T));
        return v;
    }

    // A table starts with a signed 32-bit offset back to its vtable, so vtable = pos - back, and a
    // negative back puts the vtable after the table. Example: pos 100 and back -8 give a vtable at
    // 108.
    Table TableAt(size_t pos) {
        Table t;
        // After a fault the returned table is invalid, so every read built on it yields a
        // fallback.
        if (!ok()) return t;
        const int32_t back = Read<int32_t>(pos);
        const int64_t vtable = static_cast<int64_t>(pos) - back;
        if (!ok() || vtable < 0 || !Has(static_cast<size_t>(vtable), 4)) {
            Fail("a table's vtable lies outside the model file");
            return t;
        }
        t.pos = pos;
        t.vtable = static_cast<size_t>(vtable);
        t.vtableSize = Read<uint16_t>(t.vtable);
        t.tableSize = Read<uint16_t>(t.vtable + 2);
        // The vtable must hold its two 16-bit sizes (at least 4 bytes) and whole 16-bit slots (an
        // even size). The table must hold at least its own 4-byte vtable offset.
        if (t.vtableSize < 4 || (t.vtableSize & 1u) || !Has(t.vtable, t.vtableSize) || t.tableSize < 4 ||
            !Has(t.pos, t.tableSize)) {
            Fail("a table or its vtable is malformed");
            return t;
        }
        t.valid = true;
        return t;
    }

    // Position of field `index` inside table `t` when present and `width`
    // bytes fit inside the table; 0 when absent (a field never sits at 0).
    size_t Field(const Table& t, size_t index, size_t width) {
        if (!t.valid || !ok()) return 0;
        // Slots follow the two size entries at 2 bytes each. Index 3 sits at byte 10, so a vtable
        // of 10 bytes or fewer lacks it, and the field counts as absent, not as a fault.
        const size_t slot = 4 + 2 * index;
        if (slot + 2 > t.vtableSize) return 0;
        const size_t offset = Read<uint16_t>(t.vtable + slot);
        if (offset == 0) return 0;
        // An offset below 4 would overlap the vtable offset at the table's start. The width test
        // subtracts rather than adds, so it cannot overflow.
        if (offset < 4 || offset > t.tableSize || width > t.tableSize - offset) {
            Fail("a field lies outside its table");
            return 0;
        }
        return t.pos + offset;
    }

    template <typename T>
    T Scalar(const Table& t, size_t index, T fallback) {
        const size_t p = Field(t, index, sizeof(T));
        return p ? Read<T>(p) : fallback;
    }

    // Follows a reference field; 0 when absent.
    size_t Ref(const Table& t, size_t index) {
        const size_t p = Field(t, index, 4);
        if (!p) return 0;
        // A reference is an unsigned offset counted from the field's own position; the 64-bit sum
        // cannot wrap. Target 0 is refused because callers read 0 as absent.
        const uint64_t target = static_cast<uint64_t>(p) + Read<uint32_t>(p);
        if (target >= size_ || target == 0) {
            Fail("a reference points outside the model file");
            return 0;
        }
        return static_cast<size_t>(target);
    }

    Vec VecAt(size_t pos, size_t elementSize) {
        Vec v;
        if (!pos || !ok()) return v;
        const uint32_t count = Read<uint32_t>(pos);
        // The count is a 32-bit value from the file, so the 64-bit product cannot overflow. The
        // bytes > size_ test rejects a length that the size_t cast would cut short on a 32-bit
        // build before Has sees it.
        const uint64_t bytes = static_cast<uint64_t>(count) * elementSize;
        if (!ok() || bytes > size_ || !Has(pos + 4, static_cast<size_t>(bytes))) {
            Fail("a vector runs past the end of the model file");
            return v;
        }
        v.count = count;
        v.pos = pos + 4;
        return v;
    }

    // An absent field makes Ref return 0, and VecAt turns 0 into an empty Vec without a fault.
    Vec VecField(const Table& t, size_t index, size_t elementSize) { return VecAt(Ref(t, index), elementSize); }

    Table TableIn(const Vec& v, size_t i) {
        // Each element of a table vector is a 4-byte offset relative to its own slot. Read records
        // a fault for a slot past the end of the bytes.
        const size_t slot = v.pos + 4 * i;
        const uint64_t target = static_cast<uint64_t>(slot) + Read<uint32_t>(slot);
        if (!ok() || target >= size_) {
            Fail("a table reference points outside the model file");
            return Table{};
        }
        return TableAt(static_cast<size_t>(target));
    }

    std::string String(const Table& t, size_t index) {
        const Vec v = VecField(t, index, 1);
        if (!v.pos) return std::string();
        // The counted bytes are taken as they are, with no terminator required.
        return std::string(reinterpret_cast<const char*>(bytes_ + v.pos), v.count);
    }

    std::vector<int> Ints(const Table& t, size_t index) {
        const Vec v = VecField(t, index, 4);
        std::vector<int> out;
        // A fault here or earlier gives an empty vector; callers test ok() before they trust its
        // size.
        if (!ok()) return out;
        out.reserve(v.count);
        for (size_t i = 0; i < v.count; ++i) out.push_back(Read<int32_t>(v.pos + 4 * i));
        return out;
    }

    // Unchecked: Run calls it only for bytes 4..7, after confirming that size_ is at least 8.
    const uint8_t* Bytes(size_t pos) const { return bytes_ + pos; }

private:
    const uint8_t* bytes_;
    size_t size_;
    std::string error_;
};

// Maps the file's fused-activation codes. Any other code is refused, so an unknown activation is
// never run as None.
bool ReadActivation(int8_t code, MatteActivation& out) {
    switch (code) {
        case 0: out = MatteActivation::None; return true;
        case 1: out = MatteActivation::Relu; return true;
        case 3: out = MatteActivation::Relu6; return true;
        default: return false;
    }
}

// Code 0 maps to Same and 1 to Valid, and any other code refuses the operator. An absent padding
// field reads as 0, which is Same.
bool ReadPadding(int8_t code, MattePadding& out) {
    if (code == 0) out = MattePadding::Same;
    else if (code == 1) out = MattePadding::Valid;
    else return false;
    return true;
}

struct OpCode {
    int32_t builtin = -1;
    std::string custom;
};

// Reads the file in one pass, in dependency order: operator codes, buffers, tensors (which need
// the buffers), input and output, then operators (which need the codes, the tensors and their
// types). It keeps only the first refusal message, as Flat keeps only its first fault.
class ModelReader {
public:
    ModelReader(const uint8_t* bytes, size_t size) : flat_(bytes, size), size_(size) {}

    bool Run(MatteModel& model) {
        // Eight bytes hold the root offset (bytes 0..3) and the file identifier (bytes 4..7). A
        // null input reaches this point with size 0.
        if (size_ < 8 || size_ > kMatteMaxModelBytes) return Refuse("the model file is empty, truncated or too large");
        if (std::memcmp(flat_.Bytes(4), "TFL3", 4) != 0) return Refuse("not a TensorFlow Lite model (no TFL3 mark)");
        const Table root = flat_.TableAt(flat_.Read<uint32_t>(0));
        if (!flat_.ok()) return Refuse(flat_.error());
        // Field 0 of the root is the schema version. Only 3 is accepted, and an absent field reads
        // as 0 and is refused.
        if (flat_.Scalar<uint32_t>(root, 0, 0) != 3) return Refuse("unsupported model schema version");
        model.description = flat_.String(root, 3);

        const Vec codes = flat_.VecField(root, 1, 4);
        if (codes.count > kMatteMaxOps) return Refuse("too many operator codes");
        // The loop stops at the first fault, and the later ok() test reports it.
        for (size_t i = 0; i < codes.count && flat_.ok(); ++i) {
            const Table c = flat_.TableIn(codes, i);
            OpCode code;
            const int32_t old = flat_.Scalar<int8_t>(c, 0, 0);
            const int32_t now = flat_.Scalar<int32_t>(c, 3, 0);
            // The code is stored in two fields, a narrow int8 one and a wider int32 one. Taking
            // the larger gives the same result whichever of the two the file fills.
            code.builtin = old > now ? old : now;
            code.custom = flat_.String(c, 1);
            opCodes_.push_back(code);
        }

        // Kept for ReadTensor, which looks up each tensor's buffer by index.
        buffers_ = flat_.VecField(root, 4, 4);
        const Vec subgraphs = flat_.VecField(root, 2, 4);
        if (!flat_.ok()) return Refuse(flat_.error());
        // Only subgraph 0 is read; any further subgraphs are ignored.
        if (subgraphs.count < 1) return Refuse("the model has no subgraph");
        const Table graph = flat_.TableIn(subgraphs, 0);

        const Vec tensors = flat_.VecField(graph, 0, 4);
        if (tensors.count > kMatteMaxTensors) return Refuse("too many tensors");
        model.tensors.resize(tensors.count);
        // Each type starts as float32 and is updated per tensor; DEQUANTIZE folding and the final
        // type check both use these values.
        std::vector<int8_t> types(tensors.count, kTypeFloat32);
        for (size_t i = 0; i < tensors.count && flat_.ok(); ++i) {
            // ReadTensor has already recorded its own refusal, so false is passed straight up.
            if (!ReadTensor(flat_.TableIn(tensors, i), model.tensors[i], types[i])) return false;
        }

        const std::vector<int> inputs = flat_.Ints(graph, 1);
        const std::vector<int> outputs = flat_.Ints(graph, 2);
        if (!flat_.ok()) return Refuse(flat_.error());
        if (inputs.size() != 1 || outputs.size() != 1) return Refuse("the network must have one input and one output");
        if (!ValidTensor(model, inputs[0]) || !ValidTensor(model, outputs[0])) return Refuse("bad input or output tensor");
        model.input = inputs[0];
        model.output = outputs[0];

        const Vec ops = flat_.VecField(graph, 3, 4);
        if (ops.count > kMatteMaxOps) return Refuse("too many operators");
        for (size_t i = 0; i < ops.count && flat_.ok(); ++i) {
            if (!ReadOp(flat_.TableIn(ops, i), model, types)) return false;
        }
        if (!flat_.ok()) return Refuse(flat_.error());
        // A computed float16 or int32 tensor is refused here. A DEQUANTIZE folded earlier has
        // already marked its output constant and float32, so it passes.
        for (size_t i = 0; i < model.tensors.size(); ++i) {
            if (!model.tensors[i].constant && types[i] != kTypeFloat32)
                return Refuse("a computed tensor is not float32: " + model.tensors[i].name);
        }
        return true;
    }

    const std::string& error() const { return error_; }

private:
    bool Refuse(const std::string& why) {
        if (error_.empty()) error_ = why;
        return false;
    }

    static bool ValidTensor(const MatteModel& model, int index) {
        return index >= 0 && static_cast<size_t>(index) < model.tensors.size();
    }

    // Fields read: shape 0, type 1, buffer index 2, name 3. A field 6 that is present means sparse
    // storage and is refused.
    bool ReadTensor(const Table& t, MatteTensor& tensor, int8_t& type) {
        tensor.shape = flat_.Ints(t, 0);
        type = flat_.Scalar<int8_t>(t, 1, kTypeFloat32);
        const uint32_t buffer = flat_.Scalar<uint32_t>(t, 2, 0);
        tensor.name = flat_.String(t, 3);
        if (!flat_.ok()) return Refuse(flat_.error());
        if (flat_.Field(t, 6, 4)) return Refuse("sparse tensors are not supported");
        if (tensor.shape.size() > 4) return Refuse("tensor rank above 4: " + tensor.name);
        // The count is checked after each multiply. The running product is capped at 2^22 and a
        // dimension is below 2^31, so no step can overflow int64. An empty shape gives count 1.
        int64_t count = 1;
        for (int d : tensor.shape) {
            if (d < 1) return Refuse("tensor with an empty or negative dimension: " + tensor.name);
            count *= d;
            if (count > kMatteMaxTensorElements) return Refuse("tensor too large: " + tensor.name);
        }
        if (type != kTypeFloat32 && type != kTypeFloat16 && type != kTypeInt32)
            return Refuse("unsupported tensor type: " + tensor.name);
        if (buffer == 0) return true;  // buffer 0 is the empty sentinel: a computed tensor
        if (buffer >= buffers_.count) return Refuse("tensor names a missing buffer: " + tensor.name);
        const Table b = flat_.TableIn(buffers_, buffer);
        const Vec data = flat_.VecField(b, 0, 1);
        if (!flat_.ok()) return Refuse(flat_.error());
        // A buffer with no data vector marks a tensor computed at run time. A field-1 value above
        // 1 is refused, which the message reads as data stored outside the flatbuffer.
        if (!data.pos) {
            if (flat_.Scalar<uint64_t>(b, 1, 0) > 1) return Refuse("buffers outside the flatbuffer are not supported");
            return true;
        }
        // Int32 and float32 both take 4 bytes. Int32 values are converted to float, which is exact
        // for magnitudes up to 2^24.
        const size_t elementSize = type == kTypeFloat16 ? 2 : 4;
        // Example: a [16, 3, 3, 8] float16 tensor has 1152 elements, so it must carry exactly 2304
        // bytes.
        if (data.count != static_cast<size_t>(count) * elementSize)
            return Refuse("tensor data size does not match its shape: " + tensor.name);
        tensor.constant = true;
        tensor.values.resize(static_cast<size_t>(count));
        for (size_t i = 0; i < tensor.values.size(); ++i) {
            float v;
            if (type == kTypeFloat16) v = HalfToFloat(flat_.Read<uint16_t>(data.pos + 2 * i));
            else if (type == kTypeFloat32) v = flat_.Read<float>(data.pos + 4 * i);
            else v = static_cast<float>(flat_.Read<int32_t>(data.pos + 4 * i));
            // NaN or infinity in constant data is refused rather than expanded.
            if (!std::isfinite(v)) return Refuse("tensor data not finite: " + tensor.name);
            tensor.values[i] = v;
        }
        return true;
    }

    // Operator fields read: code index 0, inputs 1, outputs 2, options tag 3, options table 4,
    // custom options 5. It range-checks the indices, then checks each kind's input count and
    // options and copies them into a MatteOp. A DEQUANTIZE is folded instead of appended.
    bool ReadOp(const Table& t, MatteModel& model, std::vector<int8_t>& types) {
        const uint32_t codeIndex = flat_.Scalar<uint32_t>(t, 0, 0);
        MatteOp op;
        op.inputs = flat_.Ints(t, 1);
        op.outputs = flat_.Ints(t, 2);
        const uint8_t optionsType = flat_.Scalar<uint8_t>(t, 3, kOptionsNone);
        const size_t optionsPos = flat_.Ref(t, 4);
        // Options may be absent. The table then stays invalid, and each case below decides whether
        // that is acceptable.
        const Table options = optionsPos ? flat_.TableAt(optionsPos) : Table{};
        if (!flat_.ok()) return Refuse(flat_.error());
        if (codeIndex >= opCodes_.size()) return Refuse("operator names a missing operator code");
        // Inputs are only range-checked here; MatteNet::Build checks whether they are computed yet
        // and what shapes they have.
        for (int i : op.inputs)
            if (!ValidTensor(model, i)) return Refuse("operator input is not a tensor of the graph");
        if (op.outputs.size() != 1 || !ValidTensor(model, op.outputs[0]))
            return Refuse("operator must have one output tensor of the graph");
        const OpCode& code = opCodes_[codeIndex];

        auto wantInputs = [&](size_t n) { return op.inputs.size() == n; };
        auto wantOptions = [&](uint8_t type) { return optionsType == type && options.valid; };
        auto activation = [&](size_t field) {
            return ReadActivation(flat_.Scalar<int8_t>(options, field, 0), op.activation);
        };

        switch (code.builtin) {
            case kOpDequantize: {
                if (!wantInputs(1)) return Refuse("DEQUANTIZE takes one input");
                MatteTensor& from = model.tensors[static_cast<size_t>(op.inputs[0])];
                MatteTensor& to = model.tensors[static_cast<size_t>(op.outputs[0])];
                // Folding copies the float values that ReadTensor already expanded; the shapes
                // must match so that the copy fills the whole output.
                if (!from.constant || to.constant || from.shape != to.shape)
                    return Refuse("DEQUANTIZE is supported only on constant tensors");
                to.constant = true;
                to.values = from.values;
                // Marks the output float32, so the closing type check in Run accepts it whatever
                // type the file declared.
                types[static_cast<size_t>(op.outputs[0])] = kTypeFloat32;
                return true;  // folded: no operator left to run
            }
            case kOpConv2D:
            case kOpDepthwiseConv2D: {
                const bool depthwise = code.builtin == kOpDepthwiseConv2D;
                op.kind = depthwise ? MatteOpKind::DepthwiseConv2D : MatteOpKind::Conv2D;
                if (!wantInputs(3)) return Refuse("convolution needs input, weights and bias");
                if (!wantOptions(depthwise ? kOptionsDepthwise : kOptionsConv2D))
                    return Refuse("convolution without its options");
                // Depthwise options carry a depth multiplier at field 3, which moves the
                // activation and dilation one field later than in the plain convolution.
                const size_t dilationField = depthwise ? 5 : 4;
                // Dilations must be 1, and an absent dilation reads as 1. A depth multiplier above
                // 1 is refused.
                if (!ReadPadding(flat_.Scalar<int8_t>(options, 0, 0), op.padding) ||
                    !activation(depthwise ? 4 : 3) || flat_.Scalar<int32_t>(options, dilationField, 1) != 1 ||
                    flat_.Scalar<int32_t>(options, dilationField + 1, 1) != 1 ||
                    (depthwise && flat_.Scalar<int32_t>(options, 3, 1) > 1))
                    return Refuse("unsupported convolution options");
                // Absent strides read as 0 here; MatteNet refuses any stride outside 1 to 16.
                op.strideW = flat_.Scalar<int32_t>(options, 1, 0);
                op.strideH = flat_.Scalar<int32_t>(options, 2, 0);
                break;
            }
            case kOpAveragePool2D: {
                // Only the whole-picture average the general network uses: the
                // same as Mean; MatteNet checks that the filter covers the input.
                op.kind = MatteOpKind::Mean;
                if (!wantInputs(1) || !wantOptions(kOptionsPool2D)) return Refuse("AVERAGE_POOL_2D without options");
                if (!activation(5)) return Refuse("unsupported pooling activation");
                op.strideW = flat_.Scalar<int32_t>(options, 3, 0);  // kept as the filter size
                op.strideH = flat_.Scalar<int32_t>(options, 4, 0);
                op.padding = MattePadding::Valid;
                // Padding is preset to Valid, but ReadPadding overwrites it from field 0. An
                // absent field reads as 0, maps to Same and is refused, so the file must state
                // Valid.
                if (!ReadPadding(flat_.Scalar<int8_t>(options, 0, 0), op.padding) || op.padding != MattePadding::Valid)
                    return Refuse("unsupported pooling padding");
                break;
            }
            case kOpMean:
                op.kind = MatteOpKind::Mean;
                // Field 0 is keep-dims. Zero or absent is refused, because MatteNet accepts only a
                // [1, 1, 1, C] average.
                if (!wantInputs(2) || !wantOptions(kOptionsReducer) || flat_.Scalar<uint8_t>(options, 0, 0) == 0)
                    return Refuse("MEAN must keep its dimensions");
                break;
            case kOpHardSwish: op.kind = MatteOpKind::HardSwish; if (!wantInputs(1)) return Refuse("HARD_SWISH takes one input"); break;
            case kOpRelu: op.kind = MatteOpKind::Relu; if (!wantInputs(1)) return Refuse("RELU takes one input"); break;
            case kOpLogistic: op.kind = MatteOpKind::Logistic; if (!wantInputs(1)) return Refuse("LOGISTIC takes one input"); break;
            case kOpAdd:
            case kOpMul:
                op.kind = code.builtin == kOpAdd ? MatteOpKind::Add : MatteOpKind::Mul;
                if (!wantInputs(2)) return Refuse("ADD and MUL take two inputs");
                // Options are optional for ADD and MUL; without them the activation stays None.
                if (options.valid && !activation(0)) return Refuse("unsupported activation");
                break;
            case kOpResizeBilinear:
                op.kind = MatteOpKind::ResizeBilinear;
                if (!wantInputs(2)) return Refuse("RESIZE_BILINEAR takes a picture and a size");
                if (options.valid) {
                    // Without options, both flags stay false.
                    op.alignCorners = flat_.Scalar<uint8_t>(options, 2, 0) != 0;
                    op.halfPixelCenters = flat_.Scalar<uint8_t>(options, 3, 0) != 0;
                }
                break;
            case kOpCustom: {
                if (code.custom != kTransposeConvBiasName) return Refuse("unsupported custom operator: " + code.custom);
                op.kind = MatteOpKind::TransposeConvBias;
                if (!wantInputs(3)) return Refuse("transposed convolution needs input, weights and bias");
                // Its options are three little-endian int32: padding (1 same,
                // 2 valid), stride width, stride height.
                const Vec raw = flat_.VecField(t, 5, 1);
                if (!flat_.ok() || raw.count < 12) return Refuse("transposed convolution without its options");
                const int32_t padding = flat_.Read<int32_t>(raw.pos);
                if (padding != 1 && padding != 2) return Refuse("unsupported transposed convolution padding");
                op.padding = padding == 1 ? MattePadding::Same : MattePadding::Valid;
                op.strideW = flat_.Read<int32_t>(raw.pos + 4);
                op.strideH = flat_.Read<int32_t>(raw.pos + 8);
                break;
            }
            default:
                return Refuse("unsupported operator " + std::to_string(code.builtin));
        }
        // Catches a fault from any option read above, since Scalar returns a fallback instead of
        // stopping.
        if (!flat_.ok()) return Refuse(flat_.error());
        model.ops.push_back(op);
        return true;
    }

    Flat flat_;
    size_t size_;
    std::vector<OpCode> opCodes_;
    Vec buffers_;
    std::string error_;
};

}  // namespace

bool ReadMatteModel(const uint8_t* bytes, size_t size, MatteModel& model, std::string* error) {
    // The model is cleared both before the read and after a failure, so a caller never sees a
    // partly filled model.
    model = MatteModel{};
    // A null pointer is read as an empty file, which Run refuses by its size check before it
    // touches any byte.
    if (!bytes) size = 0;
    ModelReader reader(bytes, size);
    if (reader.Run(model)) return true;
    if (error) *error = reader.error();
    model = MatteModel{};
    return false;
}

}  // namespace fx
