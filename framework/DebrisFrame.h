// DebrisFrame.h - the debris frame of the framework: whether debris runs this
// frame, the resources it needs, and the passes after the main pass.
//
// A debris frame: the main pass draws the effect at render size into the
// shared debris source target (Target), then Run advances the 96 pieces
// (four simulation stages), cuts the newborn pieces' pictures into the atlas,
// flips the debris index and composites picture and pieces into the host's
// output at the host viewport; no blit pass runs.
//
// Resources: the three debris programs (simulation, atlas, composite) are
// compiled on the first frame that wants debris; when any fails all are
// released and a latch keeps debris off until Release (the framework's
// Clean). The ten debris targets are made once and cleared (all slots free);
// a render-size change only updates the recorded size. Targets or a source
// target that cannot be made skip debris for the frame only.
//
// No GL in the constructor; Release with the context current.
#pragma once

#include "DebrisRender.h"
#include "DebrisSim.h"
#include "FrameMath.h"
#include "SharedTargets.h"

namespace fx {

// What the framework reads each frame for debris (its fallbacks when a
// parameter is missing: Debris 0, Material 0, Inertia 1, Collide 1, Ground 1).
struct DebrisParams {
    float material = 0.0f;  // Material option value; 0 = "None"
    float amount = 0.0f;    // Debris
    float inertia = 1.0f;
    float collide = 1.0f;
    float ground = 1.0f;
};

// The person fields and the output of this frame, for Run.
struct DebrisFrameInputs {
    GLuint maskField = 0;
    GLuint motionField = 0;
    GLuint physField = 0;
    bool motionFieldOn = true;       // else candidates are not asked for motion
    float dtSeconds = 1.0f / 60.0f;  // this frame's interval
    GLuint hostFbo = 0;
    const GLint* hostViewport = nullptr;  // x, y, width, height
};

class DebrisFrame {
public:
    // Step "main": the target the main pass draws into when this is a debris
    // frame (Material not "None", Debris above 0.001, programs, targets and
    // the source target ready), else nullptr (draw as without debris).
    const ffglex::FFGLFBO* Target(const DebrisParams& params, int autoMaterial, Size2 renderSize);

    // Step "debris", only after Target answered a target this frame. True when
    // the composite drew the output; false when it could not, and the caller
    // must put the source picture (SourceTexture) on the output itself.
    bool Run(const ffglex::FFGLScreenQuad& quad, const DebrisFrameInputs& in);

    // Releases programs, the ten targets and the source target handle, zeroes
    // the recorded size and clears the failure latch.
    void Release();

    GLuint SourceTexture() const { return source_ ? source_->target.GetTextureID() : 0; }
    bool Failed() const { return failed_; }
    bool ProgramsReady() const { return sim_.IsReady() && renderer_.IsReady(); }
    int FrameCounter() const { return frameCounter_; }
    float Ptime() const { return ptime_; }
    Size2 RecordedSize() const { return {width_, height_}; }
    const DebrisTargets& Targets() const { return targets_; }

private:
    bool CompilePrograms();

    DebrisSim sim_;
    DebrisRenderer renderer_;
    DebrisTargets targets_;
    SharedTargetHandle source_ = nullptr;
    const DebrisPreset* preset_ = nullptr;  // this frame's material
    DebrisParams params_;
    bool failed_ = false;
    int frameCounter_ = 0;
    float ptime_ = 0.0f;
    int width_ = 0;
    int height_ = 0;
};

// For tests: while on, the debris programs count as failing to compile (the
// compile is not attempted), so the failure path can be driven on a driver
// that compiles them.
void SetDebrisCompileFailureForTests(bool fail);

}  // namespace fx
