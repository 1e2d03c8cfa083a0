// FieldPasses.h - the GPU passes that turn the host's input into the person
// fields: input stabilization, mask, the two blurs, field smoothing, motion,
// the body's flow and motion, the physics step, and the inertia prefilter.
//
// Each Draw function is one full-screen draw of the screen quad into `out`
// with the viewport at out's size, reading only what it is given (textures,
// targets, uniforms). fieldTexel is taken from the target's size, so at the
// framework's 480-texel width it is (1/480, 1/field height). Temporal passes
// read `previous` and write `out`, which must be different targets; the
// caller advances its pair afterwards (flip and warm-up count-down, one call:
// TargetPair in FieldPipeline.h, which runs these passes in frame order).
//
// Each draw is one pass of the runner (PassRun.h): it restores the
// framebuffer bindings and the viewport, unbinds the textures it bound, and
// leaves program 0 and texture unit 0 active. Blend, depth and scissor are not
// touched (the caller keeps them off). A pass whose program is not linked or
// whose target is missing draws nothing.
#pragma once

#include "FFGLGL.h"
#include "FieldMath.h"
#include "PassRun.h"

namespace fx {

// The support programs of the field passes, compiled through the shared
// program cache (identical programs in one GL context are shared).
struct FieldPrograms {
    ffglex::FFGLShader mask;  // the mask and motion passes, one draw
    ffglex::FFGLShader blur;
    ffglex::FFGLShader physics;
    ffglex::FFGLShader flowPyramid;
    ffglex::FFGLShader flowLk;
    ffglex::FFGLShader flowGather;
    ffglex::FFGLShader bodyMotion;
    ffglex::FFGLShader stabilization;
    ffglex::FFGLShader fieldSmoothing;
    ffglex::FFGLShader inertiaPrefilter;

    // Compiles in the order mask (with motion), blur, physics (flow pyramid,
    // flow, gather, body motion, step), stabilization, field smoothing,
    // inertia prefilter and stops at the first failure (the
    // compiler's message has been logged). False when any failed; programs
    // already compiled stay until Release.
    bool Compile();
    void Release();
};

// Input stabilization into an RGBA8 target: calms the input's alpha.
// warm 0 passes the input's alpha through.
void DrawStabilization(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, ffglex::TextureView input,
                       const ffglex::FFGLFBO& previous, const ffglex::FFGLFBO& out, float amin, float warm);

// Mask pass into the mask raw target. maskMode: 0 alpha, 1 luma key, 2 whole
// frame, 3 the person matte read from `matte` (uv space, red channel; an
// empty view means no matte yet: coverage 0).
void DrawMask(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, ffglex::TextureView input, float maxU,
              float maxV, float maskMode, float lumaKey, const ffglex::FFGLFBO& out, ffglex::TextureView matte = {});

// The motion pass's targets and values: last frame's motion field, this
// frame's, the sensitivity, the decay factor per frame and the warm flag.
struct MotionPass {
    const ffglex::FFGLFBO& previous;
    const ffglex::FFGLFBO& out;
    float sens, decay, warm;
};

// Horizontal blur maskRaw -> blurTemp, then vertical blur blurTemp -> maskRaw.
void DrawBlurs(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, const ffglex::FFGLFBO& maskRaw,
               const ffglex::FFGLFBO& blurTemp);

// Field smoothing: current (the blurred mask raw target) blended into previous.
void DrawFieldSmoothing(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
                        const ffglex::FFGLFBO& current, const ffglex::FFGLFBO& previous,
                        const ffglex::FFGLFBO& out, float amin, float warm);

// Render sizes above this many pixels read the body lag from the inertia
// prefilter (one read per pixel) instead of nine taps of the physics field per
// pixel. The prefilter's fixed cost is below the taps' from about a quarter of
// a megapixel; the low-pass read between field texels differs from the taps by
// a small fraction of a pixel of displacement.
constexpr double kInertiaPrefilterAbovePixels = 500000.0;

// The mask pass and the motion pass in one draw (they read the same input
// samples), through `framebuffer` with the mask raw target and the motion
// target attached. Both targets have the field size.
void DrawMaskAndMotion(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, ffglex::TextureView input,
                       float maxU, float maxV, float maskMode, float lumaKey, const ffglex::FFGLFBO& maskOut,
                       ffglex::TextureView matte, const MotionPass& motion, TwoTargetFramebuffer& framebuffer);

// The body's motion below the field: a pyramid of the tracking signal (levels
// 1 to 4, each half the size of the one above; the field is level 0), the
// coarse-to-fine flow at levels 4, 3 and 2, the finest level's structure
// tensors and tensor-weighted flow gathered to the size of level 4, and there
// the body motion pair (velocity and displacement, spring velocity; two
// targets each, the current one last frame's).
inline constexpr int kFlowLevels = 4;
inline int FlowLevelSize(int fieldSize, int level) {
    const int s = (fieldSize + (1 << level) - 1) >> level;
    return s > 1 ? s : 1;
}

struct BodyMotion {
    ffglex::FFGLFBO levels[kFlowLevels];  // level l + 1: (now, last, d/dx now, d/dy now), RGBA16F
    ffglex::FFGLFBO flows[3];             // flow at level l + 2, RGBA32F; at level 2 the weighted tensor
    ffglex::FFGLFBO finestFlow;           // level 2: the weighted tensor times the flow, RGBA32F
    ffglex::FFGLFBO gatheredTensor;       // flows[0] averaged to level 4's size, RGBA32F
    ffglex::FFGLFBO gatheredFlow;         // finestFlow averaged to level 4's size, RGBA32F
    ffglex::FFGLFBO state[2];             // (velocity uv/s, displacement uv), RGBA32F
    ffglex::FFGLFBO spring[2];            // (spring velocity uv/s, 0, 0), RGBA32F
    int index = 0;                        // the current (last frame's) state and spring
    TwoTargetFramebuffer finestFramebuffer;
    TwoTargetFramebuffer gatherFramebuffer;
    TwoTargetFramebuffer bodyFramebuffer[2];
    // Two step framebuffers, so pairs that flip every frame re-attach nothing.
    TwoTargetFramebuffer step[2];
    int lastStep = 1;

    // Makes every target for a field of this size; the state and spring
    // pairs are cleared (the caller's warm-up counter keeps the rest out).
    bool Make(int fieldWidth, int fieldHeight);
    void Release();
    const ffglex::FFGLFBO& State() const { return state[index]; }
    const ffglex::FFGLFBO& Spring() const { return spring[index]; }
};

// The physics step: the flow pyramid of this frame's mask field and last
// frame's signal (the velocity pair's b, a), the coarse-to-fine flow, the body
// motion with its spring (at level 4's size; flips `motion`'s pair), then one
// draw writing the velocity pair's target (spring velocity, this frame's soft
// mask and luma) and the physics pair's target (body velocity, displacement).
// dtSeconds is this frame's interval. Draws nothing when a program or target
// is missing or the sizes do not fit.
void DrawPhysics(FieldPrograms& programs, const ffglex::FFGLScreenQuad& quad, const ffglex::FFGLFBO& maskField,
                 const ffglex::FFGLFBO& velocityPrevious, const ffglex::FFGLFBO& velocityOut,
                 const ffglex::FFGLFBO& physicsOut, BodyMotion& motion, float dtSeconds, float warm, float inertia);

// Inertia prefilter of this frame's physics field; aspYX = viewport H / max(W, 1).
void DrawInertiaPrefilter(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
                          const ffglex::FFGLFBO& physField, const ffglex::FFGLFBO& out, float aspYX);

}  // namespace fx
