// FieldPipeline.h - the person fields of a frame, as one part: input
// stabilization, the mask (with the person matte when it is the source), the
// motion field, the two blurs, field smoothing, the body's motion and the
// physics step, and the inertia prefilter, with every target, pair and
// program they use.
//
// The fields are made at a fixed 480-texel width (FieldSize) of the plug-in's
// viewport. A pair holds last frame's field and the target this frame's is
// drawn into, with its own warm-up counter: a pass reads Warm(), then
// Advance() flips the pair and counts the warm-up down, one call.
//
// Life cycle: Compile (programs; Init) -> per frame Ensure, Stabilize, Draw ->
// Release (Clean; a later Compile starts afresh). No GL in the constructor.
// GL state: every pass restores the framebuffer and viewport, and leaves
// program 0 and texture unit 0 with nothing bound.
#pragma once

#include "FFGLGL.h"
#include "FieldPasses.h"
#include "FrameMath.h"
#include "PersonMatte.h"

namespace fx {

// Clears a target to transparent black.
void ClearTarget(const ffglex::FFGLFBO& target);

// What the layers reading the fields are handed once a frame, after the field
// passes: the fields' size (0 x 0 before the first field), this frame's mask
// and motion fields (borrowed for the call) and this frame's interval.
struct FieldsFrame {
    Size2 size;
    const ffglex::FFGLFBO& mask;
    const ffglex::FFGLFBO& motion;
    float interval = 1.0f / 60.0f;
};

// Two same-size targets: a pass reads Current() and writes Other(); Advance()
// then flips them and counts the pair's warm-up down.
struct TargetPair {
    ffglex::FFGLFBO targets[2];
    int index = 0;
    int warmup = 0;

    ffglex::FFGLFBO& Current() { return targets[index]; }
    const ffglex::FFGLFBO& Current() const { return targets[index]; }
    ffglex::FFGLFBO& Other() { return targets[1 - index]; }
    float Warm() const { return WarmFlag(warmup); }
    void Advance() {
        index = 1 - index;
        CountDown(warmup);
    }
    // Made (not yet cleared) with the warm-up counter at kWarmupFrames.
    bool Make(int width, int height, GLenum internalFormat);
    void Release();
    void Clear();
};

// What one frame's fields are made from.
struct FieldFrameInputs {
    ffglex::TextureView input;  // the host's input, at its hardware size (at least the picture's)
    float maxU = 1.0f, maxV = 1.0f;
    float scope = 1.0f, maskMode = 0.0f, lumaKey = 0.0f, edgeSmooth = 0.0f, inertia = 0.0f;
    float motionSens = 0.0f, motionDecay = 0.0f;
    bool motionOn = false;
    bool prefilter = false;            // the inertia prefilter is wanted this frame
    bool scaled = false;               // the frame is drawn at a reduced render size
    Size2 renderSize;
    Size2 hostViewport;                // its aspect shapes the prefilter
    float viewportAspect = 0.0f;       // the plug-in's viewport (W / H; 0: unknown), for the matte
    double hostTime = 0.0;
};

class FieldPipeline {
public:
    // The support programs; false at the first that fails.
    bool Compile();
    // The person matte's input program, for the first frame with "Person
    // Matte" (a failure leaves the mask empty).
    void CompileMatte();
    void Release();

    // The field targets at the field size of a viewport; made (cleared, warm-
    // up counters restarted) when the size changes. False when they cannot be.
    bool Ensure(int viewportWidth, int viewportHeight);

    // Input stabilization: its result replaces the host input for the rest of
    // the frame (it covers the whole hardware texture, so maxUV holds); the
    // host input itself while it is off or its pair cannot be made.
    ffglex::TextureView Stabilize(const ffglex::FFGLScreenQuad& quad, const FieldFrameInputs& in);
    // The mask field (with motion), then this frame's interval from the host
    // clock, the physics, and the inertia prefilter when wanted, from
    // `frameInput` (Stabilize's answer).
    void Draw(const ffglex::FFGLScreenQuad& quad, const FieldFrameInputs& in, ffglex::TextureView frameInput);

    Size2 FieldSize() const { return {fieldWidth_, fieldHeight_}; }
    float FrameInterval() const { return frameInterval_; }
    const ffglex::FFGLFBO& MaskField() const { return field_.Current(); }
    const ffglex::FFGLFBO& MotionField() const { return motion_.Current(); }
    FieldsFrame Frame() const { return FieldsFrame{FieldSize(), MaskField(), MotionField(), FrameInterval()}; }
    const ffglex::FFGLFBO& PhysicsField() const { return physics_.Current(); }
    const ffglex::FFGLFBO& InertiaField() const { return inertia_; }
    const PersonMatte& Matte() const { return matte_; }

private:
    void ReleaseTargets();

    FieldPrograms programs_;
    // The fields: mask raw, blur temp, field, motion, physics, velocity, inertia.
    ffglex::FFGLFBO maskRaw_;
    ffglex::FFGLFBO blurTemp_;
    TargetPair field_;
    TargetPair motion_;
    TargetPair physics_;   // flips with velocity_, one warm-up for both
    TargetPair velocity_;
    ffglex::FFGLFBO inertia_;
    BodyMotion bodyMotion_;                      // flow pyramid, body velocity and spring below the field
    TwoTargetFramebuffer maskMotionFramebuffer_;  // mask raw and motion targets, one draw
    int fieldWidth_ = 0;
    int fieldHeight_ = 0;
    // Input stabilization at the input's hardware size (capped when scaled).
    TargetPair stab_;
    Size2 stabSize_;
    bool stabActive_ = false;
    PersonMatte matte_;
    // The clock: this frame's interval, measured after the motion pass.
    float frameInterval_ = 1.0f / 60.0f;
    double lastPhysicsTime_ = -1.0;
};

}  // namespace fx
