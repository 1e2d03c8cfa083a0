// DebrisFrame.h - the debris frame of the framework: whether debris runs this
// frame, the resources it needs, and the passes after the main pass.
//
// A debris frame: the main pass draws the effect at render size into the
// shared debris source target (Target), then Run uploads the material when
// it changed (one uniform buffer, DebrisMaterial.h), advances the 96 pieces
// (four simulation stages), cuts the newborn pieces' pictures into the atlas,
// flips the debris index and composites picture and pieces into the host's
// output at the host viewport; no blit pass runs.
//
// Programs: on the demo clock (offline rendering, runs repeat exactly) the
// debris programs are compiled by the first frame that wants them, as that
// frame draws. Live, no frame waits for a compile: from the first frame on,
// every program any Material can need is queued and one is started per
// frame (ProgramQueue.h; where the driver compiles in the background they
// are only polled), a frame that wants one not ready yet moves it to the
// front and draws without debris, as when debris is off. When a program
// every debris frame needs fails, all are released and a latch keeps debris
// off until Release (the framework's Clean); a material's own program that
// fails keeps that material's frames without debris. The ten debris targets are made once and cleared (all slots free);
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
    ffglex::TextureView maskField;
    ffglex::TextureView motionField;
    ffglex::TextureView physField;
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
    // outputSize is the host viewport's: which composite programs it needs.
    // Every frame calls it (the programs queued ahead of need advance here).
    const ffglex::FFGLFBO* Target(const DebrisParams& params, int autoMaterial, Size2 renderSize, Size2 outputSize);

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
    // Programs queued or compiling ahead of need (0 on the demo clock and
    // once all are ready).
    size_t ProgramsOutstanding() const { return renderer_.Programs().Outstanding(); }
    int FrameCounter() const { return frameCounter_; }
    float Ptime() const { return ptime_; }
    Size2 RecordedSize() const { return {width_, height_}; }
    const DebrisTargets& Targets() const { return targets_; }

private:
    // The programs every debris frame needs: Ready, Waiting (live: draw
    // without debris) or Failed (latched).
    ProgramStatus CorePrograms();

    DebrisSim sim_;
    DebrisRenderer renderer_;
    DebrisMaterial material_;  // this frame's preset, for the simulation and the composite
    DebrisTargets targets_;
    SharedTargetHandle source_ = nullptr;
    const DebrisPreset* preset_ = nullptr;  // this frame's material
    DebrisParams params_;
    bool failed_ = false;
    bool configured_ = false;  // the program queue's way chosen, programs queued ahead
    int frameCounter_ = 0;
    float ptime_ = 0.0f;
    int width_ = 0;
    int height_ = 0;
};

// For tests: while on, the debris programs count as failing to compile (the
// compile is not attempted), so the failure path can be driven on a driver
// that compiles them.
void SetDebrisCompileFailureForTests(bool fail);

// For tests: how debris frames configured from now on compile their programs
// (ahead of need, and whether the driver counts as compiling in the
// background), instead of the choice by the clock and the driver; Reset goes
// back to that choice.
void SetDebrisProgramQueueForTests(ProgramQueue::Mode mode, bool parallel);
void ResetDebrisProgramQueueForTests();

}  // namespace fx
