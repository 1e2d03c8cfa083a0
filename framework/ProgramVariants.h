// ProgramVariants.h - cheaper copies of the effect program with the features
// a frame does not use compiled out.
//
// GPUs (and llvmpipe above all) pay for both sides of a branch and for a
// loop body at least once, even when a uniform decides it, so a feature that
// is switched off still costs every pixel. The effect program's text guards
// such features with switches, "#if FX_USE_<NAME>", each 1 unless defined
// before. A variant is the same source with "#define FX_USE_<NAME> 0" for
// the features that are off (ShaderSource puts defines right after the
// #version line): same uniforms, same picture while those features stay off.
//
// ProgramVariants keeps a few linked variants per instance, keyed by the bit
// set of switched-off features. A variant that is not ready is never waited
// for on the render thread: when the driver compiles in the background
// (GL_KHR/ARB_parallel_shader_compile) a missing one is started once it has
// been wanted for kSettleFrames frames in a row (a slider swept through 0
// starts nothing) and the full program draws until it has linked; without
// that, only the variant compiled at Init (Prepare) is used and every other
// frame draws the full program.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FFGLGL.h"
#include "ShaderSource.h"

namespace fx {

// The full program's source with "#define <defines[i]> 0" for every bit i set
// in `off`, in bit order, after the full program's own defines.
std::string VariantSource(const ffglex::ShaderSource& fullSource, const std::vector<std::string>& defines,
                          uint32_t off);

class ProgramVariants {
public:
    static constexpr size_t kCapacity = 6;
    static constexpr int kSettleFrames = 8;

    // The texts of the full program, the switch names (bit i = defines[i])
    // and whether the driver compiles in the background.
    void Setup(std::string vertexText, ffglex::ShaderSource fullSource, std::vector<std::string> defines,
               bool parallel);
    // Compiles the variant for `off` now (at Init: the likely first one);
    // with background compiling it is only started.
    void Prepare(uint32_t off);
    // The linked variant for `off`, or nullptr: draw with the full program.
    // Collects finished compiles; starts a missing variant when the driver
    // compiles in the background. One call is one frame.
    ffglex::FFGLShader* Select(uint32_t off);
    // The same for a frame that draws with two variants (the main pass drawn
    // in two parts): each is counted as wanted in this frame.
    void SelectPair(uint32_t offA, uint32_t offB, ffglex::FFGLShader** a, ffglex::FFGLShader** b);
    // Releases every variant (GL context current).
    void Release();

    // ---- read-outs for tests
    size_t Count() const { return entries_.size(); }
    bool Parallel() const { return parallel_; }

private:
    struct Entry {
        uint32_t off = 0;
        uint64_t lastUse = 0;
        std::unique_ptr<ffglex::FFGLShader> program;
    };
    Entry* Find(uint32_t off);
    Entry& Start(uint32_t off);
    // The variant for `off` in the frame counted by uses_, or nullptr.
    ffglex::FFGLShader* Lookup(uint32_t off);

    // A missing variant wanted lately: in which frame last, and for how
    // many frames in a row.
    struct Wanted {
        uint32_t off = 0;
        uint64_t lastFrame = 0;
        int frames = 0;
    };

    std::string vertexText_;
    ffglex::ShaderSource fullSource_;
    bool hasSource_ = false;
    std::vector<std::string> defines_;
    bool parallel_ = false;
    uint64_t uses_ = 0;       // frames counted by Select and SelectPair
    Wanted missing_[2];       // at most two missing variants are tracked
    std::vector<Entry> entries_;
};

}  // namespace fx
