// DebrisFrame.cpp - the debris frame (see DebrisFrame.h).
#include "DebrisFrame.h"

#include <cmath>

#include "FrameClock.h"

namespace fx {
namespace {
// Process-wide test switches, read by CorePrograms and by the first Target of each frame after
// construction or Release.
bool g_failCompileForTests = false;
bool g_queueForTests = false;
ProgramQueue::Mode g_queueModeForTests = ProgramQueue::Mode::Inline;
bool g_queueParallelForTests = false;
constexpr float kPtimeWrap = 4096.0f;
}  // namespace

void SetDebrisCompileFailureForTests(bool fail) { g_failCompileForTests = fail; }

// Only frames that configure after this call are affected, that is, new frames or ones whose
// Release cleared configured_.
void SetDebrisProgramQueueForTests(ProgramQueue::Mode mode, bool parallel) {
    g_queueForTests = true;
    g_queueModeForTests = mode;
    g_queueParallelForTests = parallel;
}

void ResetDebrisProgramQueueForTests() { g_queueForTests = false; }

ProgramStatus DebrisFrame::CorePrograms() {
    ProgramStatus status = ProgramStatus::Failed;
    if (!g_failCompileForTests) {
        const ProgramStatus sim = sim_.Status(renderer_.Programs());
        // Failed from the simulation wins; otherwise the renderer's core status is used, and Ready
        // is lowered to Waiting while the simulation waits. Example: sim Waiting with core Ready
        // gives Waiting.
        status = sim == ProgramStatus::Failed ? sim : renderer_.CoreStatus();
        if (status == ProgramStatus::Ready && sim == ProgramStatus::Waiting) status = sim;
    }
    // On failure the queue is cleared, both program sets are released and failed_ is latched;
    // Target then returns nullptr at once until Release.
    if (status != ProgramStatus::Failed) return status;
    renderer_.Programs().Clear();
    sim_.Release();
    renderer_.Release();
    failed_ = true;
    return status;
}

const ffglex::FFGLFBO* DebrisFrame::Target(const DebrisParams& params, int autoMaterial, Size2 renderSize,
                                           Size2 outputSize) {
    ProgramQueue& programs = renderer_.Programs();
    // Which composite programs are needed depends on whether the picture is drawn at output size.
    const bool pictureAtOutputSize = renderSize.width == outputSize.width && renderSize.height == outputSize.height;
    if (!configured_) {
        // Live, every program is queued from the first frame; on the demo
        // clock each is compiled by the frame that first wants it.
        if (g_queueForTests)
            programs.Configure(g_queueModeForTests, g_queueParallelForTests);
        else if (FrameClock::DemoClockEnabled())
            programs.Configure(ProgramQueue::Mode::Inline, false);
        else
            programs.Configure(ProgramQueue::Mode::Ahead, ffglex::HasParallelShaderCompile());
        // After a latched failure, nothing is queued ahead.
        if (!failed_) {
            sim_.Ahead(programs);
            renderer_.QueueAhead(outputSize.height, pictureAtOutputSize);
        }
        configured_ = true;
    }
    // Step runs every frame, even with debris off, so programs queued ahead keep advancing.
    programs.Step();

    const int material = Nearest(static_cast<double>(params.material));
    // Material 0 means none; NaN in amount also fails the > test, so it counts as off.
    if (material == 0 || !(params.amount > 0.001f) || failed_) return nullptr;
    // ProgramsReady is checked first, so CorePrograms and its failure latch only run while some
    // program is not yet ready.
    if (!ProgramsReady() && CorePrograms() != ProgramStatus::Ready) return nullptr;
    const DebrisPreset* preset = &kDebrisPresets[DebrisPresetIndex(material, autoMaterial)];
    if (renderer_.CompositeStatus(*preset, outputSize.height, pictureAtOutputSize) != ProgramStatus::Ready)
        return nullptr;
    // Made once, when the first of them is missing; failures retry next frame.
    if (!targets_.Ready() && !targets_.Make()) return nullptr;
    if (!AcquireSharedTarget(source_, renderSize.width, renderSize.height, SharedTargetKind::DebrisSource))
        return nullptr;
    // Size, preset and params recorded here are what the following Run uses.
    width_ = renderSize.width;
    height_ = renderSize.height;
    preset_ = preset;
    params_ = params;
    return &source_->target;
}

bool DebrisFrame::Run(const ffglex::FFGLScreenQuad& quad, const DebrisFrameInputs& in) {
    // Run needs source_ and preset_ from Target and a host viewport; if one is missing, nothing is
    // drawn and false is returned.
    if (!source_ || !preset_ || !in.hostViewport) return false;
    // The counter advances once per Run and seeds the simulation through DebrisSeed.
    ++frameCounter_;
    ptime_ = std::fmod(ptime_ + in.dtSeconds, kPtimeWrap);  // exact, so always below 4096

    const ffglex::TextureView fxTexture = source_->target.View();
    const float aspect = DebrisAspect(width_, height_);
    // Uploaded when the material changed since the last debris frame.
    const DebrisMaterial* material = material_.Set(*preset_) ? &material_ : nullptr;

    DebrisSimInputs sim;
    sim.fxTexture = fxTexture;
    // The fields' sizes are not needed: the simulation samples them in uv.
    sim.physField = in.physField;
    sim.maskField = in.maskField;
    sim.motionField = in.motionField;
    sim.material = material;
    sim.dtSeconds = in.dtSeconds;
    sim.amount = params_.amount;
    sim.inertia = params_.inertia;
    sim.collide = params_.collide;
    sim.ground = params_.ground;
    sim.seed = DebrisSeed(frameCounter_);
    sim.aspect = aspect;
    sim.useMotion = in.motionFieldOn ? 1.0f : 0.0f;
    sim_.Draw(quad, sim, targets_);

    // Both the atlas pass and the composite read the state written this frame.
    const DebrisState written{targets_.OtherState(0).View(), targets_.OtherState(1).View(),
                              targets_.OtherState(2).View(), targets_.OtherState(3).View()};
    renderer_.DrawAtlas(quad, fxTexture, targets_.CurrentAtlas(), targets_.OtherAtlas(), written, aspect);
    // Flip comes after DrawAtlas, which reads CurrentAtlas and writes OtherAtlas; after it, the
    // composite reads the new atlas as CurrentAtlas.
    targets_.Flip();

    DebrisCompositeInputs composite;
    composite.fxTexture = fxTexture;
    composite.atlasTexture = targets_.CurrentAtlas().View();
    composite.state = written;
    composite.material = material;
    composite.lastDt = in.dtSeconds;
    composite.aspect = aspect;
    composite.ptime = ptime_;
    return renderer_.DrawComposite(quad, composite, in.hostFbo, in.hostViewport);
}

// Clearing configured_ and failed_ lets the next Target reconfigure the queue and retry compiles;
// frameCounter_ and ptime_ are kept.
void DebrisFrame::Release() {
    renderer_.Programs().Clear();
    configured_ = false;
    sim_.Release();
    renderer_.Release();
    material_.Release();
    targets_.Release();
    ReleaseSharedTarget(source_);
    preset_ = nullptr;
    width_ = height_ = 0;
    failed_ = false;
}

}  // namespace fx
