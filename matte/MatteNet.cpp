// MatteNet.cpp - the plan behind MatteNet: shape checks, activation fusion,
// weight repacking and buffer reuse at Build; a straight walk over the steps
// at Run.
#include "MatteNet.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Defined only where the SSE control register is available, which selects the MXCSR branch of
// FlushDenormals.
#define ZUB_MATTE_FLUSH_DENORMALS 1
#endif

namespace fx {
namespace {

// Limits checked in Build: kernel sides up to 16, strides from 1 to 16, and resize targets up to
// 4096 on each side.
constexpr int kMaxKernel = 16;
constexpr int kMaxStride = 16;
constexpr int kMaxResize = 4096;
constexpr int64_t kArenaAlign = 16;  // floats: 64-byte steps between buffers

// The three kinds that can fold into the step before them as its fused activation.
bool IsActivation(MatteOpKind k) {
    return k == MatteOpKind::Relu || k == MatteOpKind::HardSwish || k == MatteOpKind::Logistic;
}

// Kinds with no matching activation give None; Run calls this only for the three activation kinds.
MatteActivation ActivationOf(MatteOpKind k) {
    switch (k) {
        case MatteOpKind::Relu: return MatteActivation::Relu;
        case MatteOpKind::HardSwish: return MatteActivation::HardSwish;
        case MatteOpKind::Logistic: return MatteActivation::Logistic;
        default: return MatteActivation::None;
    }
}

bool SameShape(MatteShape a, MatteShape b) { return a.h == b.h && a.w == b.w && a.c == b.c; }

}  // namespace

// During Run the network input lives in the caller's buffer, constants live in constants_, and
// every computed tensor lives at its arena offset.
const float* MatteNet::Data(int tensor) const {
    if (tensor == input_) return input_data_;  // read where the caller holds it
    const Slot& s = slots_[static_cast<size_t>(tensor)];
    return s.constant ? s.constant : arena_.data() + s.offset;
}

// Only computed tensors are written here; Build never gives the input or a constant to a step as
// its output.
float* MatteNet::Mutable(int tensor) { return arena_.data() + slots_[static_cast<size_t>(tensor)].offset; }

// Checks each operator in file order against the tensors computed so far and builds one Step per
// operator. It then runs two fusion passes and assigns arena offsets. Any refusal resets the whole
// object, so ready_ is true only after a complete build.
bool MatteNet::Build(const MatteModel& model, std::string* error) {
    *this = MatteNet{};
    auto refuse = [&](const std::string& why) {
        if (error) *error = why;
        *this = MatteNet{};
        return false;
    };
    // A copy of the tensors: Slot::constant and each Step's weights and bias point into these
    // vectors, which are not resized afterwards.
    constants_ = model.tensors;
    const size_t n = constants_.size();
    slots_.resize(n);
    std::vector<bool> rank4(n, false), produced(n, false);
    for (size_t i = 0; i < n; ++i) {
        const std::vector<int>& d = constants_[i].shape;
        Slot& s = slots_[i];
        // Only batch-1 rank-4 tensors get a shape. Other tensors can still serve as weights,
        // biases or sizes, but readable() stops them from being read as pictures.
        if (d.size() == 4 && d[0] == 1) {
            s.shape = MatteShape{d[1], d[2], d[3]};
            rank4[i] = true;
        }
        if (constants_[i].constant) {
            s.constant = constants_[i].values.data();
            produced[i] = true;
        }
    }
    if (model.input < 0 || static_cast<size_t>(model.input) >= n || model.output < 0 ||
        static_cast<size_t>(model.output) >= n)
        return refuse("the network has no input or output");
    input_ = model.input;
    output_ = model.output;
    if (constants_[static_cast<size_t>(input_)].constant || !rank4[static_cast<size_t>(input_)])
        return refuse("the network input must be one picture [1, H, W, C]");
    // The input counts as computed so that the first operator can read it; it never gets an arena
    // buffer.
    produced[static_cast<size_t>(input_)] = true;
    inputShape_ = slots_[static_cast<size_t>(input_)].shape;

    auto shapeOf = [&](int t) { return slots_[static_cast<size_t>(t)].shape; };
    auto readable = [&](int t) { return produced[static_cast<size_t>(t)] && rank4[static_cast<size_t>(t)]; };
    auto constantWithShape = [&](int t, std::initializer_list<int> dims) {
        const MatteTensor& c = constants_[static_cast<size_t>(t)];
        return c.constant && c.shape == std::vector<int>(dims);
    };

    // Each operator must read only tensors already computed and write one that is not, so file
    // order must be a valid execution order and no tensor is written twice.
    for (const MatteOp& op : model.ops) {
        const int out = op.outputs[0];
        const size_t outIndex = static_cast<size_t>(out);
        if (constants_[outIndex].constant || produced[outIndex] || !rank4[outIndex])
            return refuse("an operator writes a constant, an already computed or a non-picture tensor");
        const MatteShape outShape = shapeOf(out);
        Step step;
        step.kind = op.kind;
        step.out = out;
        step.activation = op.activation;
        step.a = op.inputs[0];
        if (!readable(step.a)) return refuse("an operator reads a tensor before it is computed");
        const MatteShape in = shapeOf(step.a);
        switch (op.kind) {
            case MatteOpKind::Conv2D:
            case MatteOpKind::DepthwiseConv2D:
            case MatteOpKind::TransposeConvBias: {
                const MatteTensor& w = constants_[static_cast<size_t>(op.inputs[1])];
                if (!w.constant || w.shape.size() != 4) return refuse("convolution weights must be constant [O, KH, KW, I]");
                // Weights are [O, KH, KW, I]. For depthwise the channel count sits in the last
                // dimension, and the first dimension must be 1.
                const int kh = w.shape[1], kw = w.shape[2];
                const bool depthwise = op.kind == MatteOpKind::DepthwiseConv2D;
                const int oc = depthwise ? w.shape[3] : w.shape[0];
                if ((depthwise ? w.shape[0] != 1 || w.shape[3] != in.c : w.shape[3] != in.c) || oc != outShape.c ||
                    kh > kMaxKernel || kw > kMaxKernel || op.strideH < 1 || op.strideW < 1 ||
                    op.strideH > kMaxStride || op.strideW > kMaxStride)
                    return refuse("convolution weights, strides or channels do not fit its input and output");
                if (!constantWithShape(op.inputs[2], {oc})) return refuse("convolution bias must be constant [O]");
                const bool transpose = op.kind == MatteOpKind::TransposeConvBias;
                // The pad helpers give the padding before the first row and column and the output
                // size, and the output size must equal the declared one.
                const MattePadAxis ay = transpose ? MatteTransposePadFor(op.padding, in.h, kh, op.strideH)
                                                  : MattePadFor(op.padding, in.h, kh, op.strideH);
                const MattePadAxis ax = transpose ? MatteTransposePadFor(op.padding, in.w, kw, op.strideW)
                                                  : MattePadFor(op.padding, in.w, kw, op.strideW);
                if (ay.out != outShape.h || ax.out != outShape.w) return refuse("convolution output size is wrong");
                step.geometry = MatteConvGeometry{kh, kw, op.strideH, op.strideW, ay.before, ax.before};
                step.weights = w.values.data();
                step.bias = constants_[static_cast<size_t>(op.inputs[2])].values.data();
                // Plain and transposed convolutions get weights repacked for their loops;
                // depthwise reads the file layout through step.weights.
                if (op.kind == MatteOpKind::Conv2D) step.packed = MattePackConvWeights(step.weights, oc, kh, kw, in.c);
                if (transpose) step.packed = MattePackTransposeConvWeights(step.weights, oc, kh, kw, in.c);
                // Taps are the multiply-adds per output value: a 3x3 convolution over 32 input
                // channels has 288, and a 3x3 depthwise has 9.
                const int64_t taps = static_cast<int64_t>(kh) * kw * (depthwise ? 1 : in.c);
                // A transposed convolution is counted per input pixel. Example: a 16x16x8 input to
                // 4 channels with 2x2 kernels gives 256 x 4 x 32 = 32768.
                step.macs = (transpose ? in.size() / in.c * oc : outShape.size()) * taps;
                macs_ += step.macs;
                break;
            }
            case MatteOpKind::Mean: {
                // One input means an AVERAGE_POOL_2D, whose strides hold the filter size and must
                // equal the input size. Two inputs mean a MEAN, whose axis tensor must be {1, 2}
                // in either order.
                const bool pool = op.inputs.size() == 1;
                if (pool ? (op.strideW != in.w || op.strideH != in.h)
                         : !(constantWithShape(op.inputs[1], {2}) &&
                             std::min(constants_[static_cast<size_t>(op.inputs[1])].values[0],
                                      constants_[static_cast<size_t>(op.inputs[1])].values[1]) == 1.0f &&
                             std::max(constants_[static_cast<size_t>(op.inputs[1])].values[0],
                                      constants_[static_cast<size_t>(op.inputs[1])].values[1]) == 2.0f))
                    return refuse("only the average over the whole picture is supported");
                if (!SameShape(outShape, MatteShape{1, 1, in.c})) return refuse("average output must be [1, 1, 1, C]");
                break;
            }
            case MatteOpKind::Add:
            case MatteOpKind::Mul: {
                step.b = op.inputs[1];
                if (!readable(step.b)) return refuse("an operator reads a tensor before it is computed");
                MatteShape bs = shapeOf(step.b);
                // Example: a = [1, 1, 8] and b = [32, 32, 8] are swapped, so a becomes the picture
                // and b the per-channel vector.
                if (SameShape(in, MatteShape{1, 1, in.c}) && !SameShape(bs, in)) {
                    std::swap(step.a, step.b);  // both operators commute: keep the picture first
                    bs = in;
                }
                const MatteShape as = shapeOf(step.a);
                // The output must have the picture's shape, and b is either the same shape or one
                // value per channel.
                if (!SameShape(as, outShape) || !(SameShape(bs, as) || SameShape(bs, MatteShape{1, 1, as.c})))
                    return refuse("operand shapes do not fit");
                break;
            }
            case MatteOpKind::ResizeBilinear: {
                if (!constantWithShape(op.inputs[1], {2})) return refuse("resize needs a constant size");
                const std::vector<float>& size = constants_[static_cast<size_t>(op.inputs[1])].values;
                // The reader expanded the size tensor's int32 values to float. Each must lie in
                // 1..4096, and together they must match the declared output height and width.
                if (size[0] < 1 || size[1] < 1 || size[0] > kMaxResize || size[1] > kMaxResize ||
                    !SameShape(outShape, MatteShape{static_cast<int>(size[0]), static_cast<int>(size[1]), in.c}))
                    return refuse("resize output size is wrong");
                step.alignCorners = op.alignCorners;
                step.halfPixelCenters = op.halfPixelCenters;
                break;
            }
            case MatteOpKind::HardSwish:
            case MatteOpKind::Relu:
            case MatteOpKind::Logistic:
                if (!SameShape(in, outShape)) return refuse("activation changes the shape");
                break;
        }
        produced[outIndex] = true;
        steps_.push_back(std::move(step));
    }
    // A constant output is refused even though it counts as computed.
    if (!produced[static_cast<size_t>(output_)] || constants_[static_cast<size_t>(output_)].constant)
        return refuse("the network output is never computed");
    if (macs_ > kMatteMaxMacs) return refuse("the network is too expensive");
    outputShape_ = shapeOf(output_);

    // Fuse an activation into the operator that makes its only input.
    std::vector<int> uses(n, 0);
    // Counts the readers of each tensor. A fused step skips writing its intermediate, so that
    // tensor must have exactly one reader, the activation itself.
    for (const Step& s : steps_) {
        ++uses[static_cast<size_t>(s.a)];
        if (s.b >= 0) ++uses[static_cast<size_t>(s.b)];
    }
    std::vector<Step> fused;
    for (size_t i = 0; i < steps_.size(); ++i) {
        Step& s = steps_[i];
        // Mean, resize, activation steps and steps that already carry an activation are left as
        // they are.
        const bool canFuse = s.kind != MatteOpKind::Mean && s.kind != MatteOpKind::ResizeBilinear &&
                             !IsActivation(s.kind) && s.activation == MatteActivation::None;
        // Only the very next step is considered. Conv followed by Relu becomes one Conv with
        // activation Relu that writes the Relu's output, and the Relu step is dropped. The network
        // output is never the dropped intermediate.
        if (canFuse && i + 1 < steps_.size() && IsActivation(steps_[i + 1].kind) && steps_[i + 1].a == s.out &&
            uses[static_cast<size_t>(s.out)] == 1 && s.out != output_) {
            s.activation = ActivationOf(steps_[i + 1].kind);
            s.out = steps_[i + 1].out;
            ++i;
        }
        fused.push_back(std::move(s));
    }
    steps_ = std::move(fused);

    // Fuse an Add into the convolution (out = act(conv) + other) or the Mul
    // (out = a x b + other) that makes its only-used operand: one pass over
    // the picture instead of two.
    std::fill(uses.begin(), uses.end(), 0);
    // Counted again, because the first pass changed which tensors the steps write.
    for (const Step& s : steps_) {
        ++uses[static_cast<size_t>(s.a)];
        if (s.b >= 0) ++uses[static_cast<size_t>(s.b)];
    }
    fused.clear();
    for (size_t i = 0; i < steps_.size(); ++i) {
        Step& s = steps_[i];
        const bool canTake = s.kind == MatteOpKind::Conv2D || s.kind == MatteOpKind::DepthwiseConv2D ||
                             (s.kind == MatteOpKind::Mul && s.activation == MatteActivation::None);
        if (canTake && i + 1 < steps_.size() && s.out != output_ && uses[static_cast<size_t>(s.out)] == 1) {
            const Step& add = steps_[i + 1];
            // The Add may name this step's output as either operand; other is the remaining one,
            // or -1 when the Add does not read this step.
            const int other = add.a == s.out ? add.b : add.b == s.out ? add.a : -1;
            if (add.kind == MatteOpKind::Add && add.activation == MatteActivation::None && other >= 0 &&
                other != s.out && SameShape(shapeOf(other), shapeOf(s.out))) {
                s.c = other;
                s.out = add.out;
                ++i;
            }
        }
        fused.push_back(std::move(s));
    }
    steps_ = std::move(fused);

    // Buffers: a computed tensor takes the smallest free buffer that holds
    // it, and gives it back after the last step that reads it.
    std::vector<int> lastUse(n, -1);
    // The index of the last step that reads each tensor, taken after fusion; c is the fused Add
    // operand.
    for (size_t i = 0; i < steps_.size(); ++i) {
        lastUse[static_cast<size_t>(steps_[i].a)] = static_cast<int>(i);
        if (steps_[i].b >= 0) lastUse[static_cast<size_t>(steps_[i].b)] = static_cast<int>(i);
        if (steps_[i].c >= 0) lastUse[static_cast<size_t>(steps_[i].c)] = static_cast<int>(i);
    }
    // The output's last use lies past every step, so its buffer is never released and still holds
    // the result when Run returns.
    lastUse[static_cast<size_t>(output_)] = static_cast<int>(steps_.size());
    struct Buffer {
        int64_t offset, capacity;
        bool free;
    };
    std::vector<Buffer> buffers;
    int64_t arenaSize = 0;
    auto allocate = [&](int tensor) {
        // Sizes are rounded up to whole 16-float steps, so 100 floats take 112. The smallest free
        // buffer that is large enough wins; when there is none, a new buffer is appended at the
        // end of the arena.
        const int64_t need = (slots_[static_cast<size_t>(tensor)].shape.size() + kArenaAlign - 1) / kArenaAlign * kArenaAlign;
        Buffer* best = nullptr;
        for (Buffer& b : buffers)
            if (b.free && b.capacity >= need && (!best || b.capacity < best->capacity)) best = &b;
        if (!best) {
            buffers.push_back(Buffer{arenaSize, need, true});
            arenaSize += need;
            best = &buffers.back();
        }
        best->free = false;
        slots_[static_cast<size_t>(tensor)].offset = best->offset;
    };
    auto release = [&](int tensor, int step) {
        const Slot& s = slots_[static_cast<size_t>(tensor)];
        // A tensor's buffer is freed only at its last reader; constants have none. Buffers are
        // matched by offset, and each buffer has its own offset.
        if (s.constant || lastUse[static_cast<size_t>(tensor)] != step) return;
        for (Buffer& b : buffers)
            if (b.offset == s.offset) b.free = true;
    };
    for (size_t i = 0; i < steps_.size(); ++i) {
        // The output is allocated before the step's inputs are released, so a step never writes
        // into a buffer it is still reading.
        allocate(steps_[i].out);
        // Checked after every allocation, since arenaSize only grows.
        if (arenaSize > kMatteMaxArenaFloats) return refuse("the network needs too much memory");
        release(steps_[i].a, static_cast<int>(i));
        // A tensor read twice by the same step is released once.
        if (steps_[i].b >= 0 && steps_[i].b != steps_[i].a) release(steps_[i].b, static_cast<int>(i));
        if (steps_[i].c >= 0 && steps_[i].c != steps_[i].a && steps_[i].c != steps_[i].b)
            release(steps_[i].c, static_cast<int>(i));
    }
    // Zero-filled once; Run writes every computed tensor before any step reads it.
    arena_.assign(static_cast<size_t>(arenaSize), 0.0f);
    ready_ = true;
    return true;
}

const float* MatteNet::Run(const float* rgb) { return Run(rgb, nullptr, nullptr); }

namespace {

// Denormal numbers flushed to zero, in results and operands, for the scope
// of one inference on the calling thread (the caller's mode comes back at
// the end). A denormal costs a microcode assist per lane, and the network's
// small activations and weights make them; zero is as good for a matte.
class FlushDenormals {
public:
#if defined(ZUB_MATTE_FLUSH_DENORMALS)
    FlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }  // FTZ | DAZ
    ~FlushDenormals() { _mm_setcsr(saved_); }

private:
    unsigned saved_;
#elif defined(__aarch64__) && defined(__GNUC__)
    // The register read and written directly: GCC and Clang name their
    // FPCR builtins differently, and both take this.
    FlushDenormals() {
        __asm__ volatile("mrs %0, fpcr" : "=r"(saved_));
        __asm__ volatile("msr fpcr, %0" : : "r"(saved_ | (uint64_t{1} << 24)));  // FZ
    }
    ~FlushDenormals() { __asm__ volatile("msr fpcr, %0" : : "r"(saved_)); }

private:
    uint64_t saved_ = 0;
#else
    FlushDenormals() {}
    ~FlushDenormals() {}
#endif
};

}  // namespace

// Returns nullptr until a Build has succeeded. The input pointer is held only during this call,
// and the result points into the arena, so the next Run overwrites it.
const float* MatteNet::Run(const float* rgb, StepHook afterStep, void* context) {
    if (!ready_) return nullptr;
    // Lives for the whole loop, so every step runs with denormals flushed; its destructor restores
    // the caller's mode on return.
    const FlushDenormals flush;
    input_data_ = rgb;
    for (size_t i = 0; i < steps_.size(); ++i) {
        const Step& s = steps_[i];
        const MatteShape in = slots_[static_cast<size_t>(s.a)].shape;
        const MatteShape outShape = slots_[static_cast<size_t>(s.out)].shape;
        const float* a = Data(s.a);
        float* out = Mutable(s.out);
        switch (s.kind) {
            case MatteOpKind::Conv2D:
                MatteConv(a, in, s.packed.data(), s.bias, s.geometry, out, outShape, s.activation,
                          s.c >= 0 ? Data(s.c) : nullptr);
                break;
            case MatteOpKind::DepthwiseConv2D:
                MatteDepthwiseConv(a, in, s.weights, s.bias, s.geometry, out, outShape, s.activation,
                                   s.c >= 0 ? Data(s.c) : nullptr);
                break;
            case MatteOpKind::TransposeConvBias:
                MatteTransposeConv(a, in, s.packed.data(), s.bias, s.geometry, out, outShape, s.activation);
                break;
            case MatteOpKind::Mean:
                MatteMeanHW(a, in, out);
                // Only an activation read from an AVERAGE_POOL_2D's options reaches this point,
                // since the fusion pass skips Mean steps.
                if (s.activation != MatteActivation::None) MatteActivateAll(out, in.c, out, s.activation);
                break;
            case MatteOpKind::Add:
            case MatteOpKind::Mul:
                // Only a Mul can carry c, because the Add fusion pass never lets an Add absorb
                // another Add.
                if (s.c >= 0) {
                    MatteMulAdd(a, in, Data(s.b), slots_[static_cast<size_t>(s.b)].shape, Data(s.c), out, s.activation);
                    break;
                }
                MatteBinary(a, in, Data(s.b), slots_[static_cast<size_t>(s.b)].shape, s.kind == MatteOpKind::Add, out,
                            s.activation);
                break;
            case MatteOpKind::ResizeBilinear:
                MatteResizeBilinear(a, in, out, outShape, s.alignCorners, s.halfPixelCenters);
                break;
            case MatteOpKind::HardSwish:
            case MatteOpKind::Relu:
            case MatteOpKind::Logistic:
                MatteActivateAll(a, in.size(), out, ActivationOf(s.kind));
                break;
        }
        // Called after each step's output is written, with the step's index.
        if (afterStep) afterStep(context, i);
    }
    const float* result = Data(output_);
    input_data_ = nullptr;
    return result;
}

// Zero for an index past the last step.
int64_t MatteNet::StepMacs(size_t i) const { return i < steps_.size() ? steps_[i].macs : 0; }

std::string MatteNet::DescribeStep(size_t i) const {
    if (i >= steps_.size()) return std::string();
    const Step& s = steps_[i];
    auto shape = [&](int t) {
        const MatteShape m = slots_[static_cast<size_t>(t)].shape;
        return std::to_string(m.h) + "x" + std::to_string(m.w) + "x" + std::to_string(m.c);
    };
    // Indexed by MatteOpKind value, so the names follow the enum's declaration order, as kActs
    // follows MatteActivation's.
    static const char* const kKinds[] = {"Conv",  "Depthwise", "TransposeConv", "HardSwish", "Relu",
                                         "Logistic", "Mean",   "Mul",           "Add",       "Resize"};
    std::string d = kKinds[static_cast<int>(s.kind)];
    // Only the vertical stride is printed.
    if (s.kind == MatteOpKind::Conv2D || s.kind == MatteOpKind::DepthwiseConv2D ||
        s.kind == MatteOpKind::TransposeConvBias)
        d += " " + std::to_string(s.geometry.kh) + "x" + std::to_string(s.geometry.kw) + "/" +
             std::to_string(s.geometry.strideH);
    d += " " + shape(s.a);
    if (s.b >= 0) d += " " + shape(s.b);
    if (s.c >= 0) d += " + " + shape(s.c);
    d += " -> " + shape(s.out);
    static const char* const kActs[] = {"", " relu", " relu6", " hswish", " sigmoid"};
    d += kActs[static_cast<int>(s.activation)];
    return d;
}

}  // namespace fx
