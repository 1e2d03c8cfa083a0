// DebrisFrame.cpp - the debris frame (see DebrisFrame.h).
#include "DebrisFrame.h"

#include <cmath>

namespace fx {
namespace {
bool g_failCompileForTests = false;
constexpr float kPtimeWrap = 4096.0f;
}  // namespace

void SetDebrisCompileFailureForTests(bool fail) { g_failCompileForTests = fail; }

bool DebrisFrame::CompilePrograms() {
    if (!g_failCompileForTests && sim_.Compile() && renderer_.Compile()) return true;
    sim_.Release();
    renderer_.Release();
    failed_ = true;
    return false;
}

const ffglex::FFGLFBO* DebrisFrame::Target(const DebrisParams& params, int autoMaterial, Size2 renderSize) {
    const int material = Nearest(static_cast<double>(params.material));
    if (material == 0 || !(params.amount > 0.001f) || failed_) return nullptr;
    if (!ProgramsReady() && !CompilePrograms()) return nullptr;
    // Made once, when the first of them is missing; failures retry next frame.
    if (!targets_.Ready() && !targets_.Make()) return nullptr;
    if (!AcquireSharedTarget(source_, renderSize.width, renderSize.height, SharedTargetKind::DebrisSource))
        return nullptr;
    width_ = renderSize.width;
    height_ = renderSize.height;
    preset_ = &kDebrisPresets[DebrisPresetIndex(material, autoMaterial)];
    params_ = params;
    return &source_->target;
}

bool DebrisFrame::Run(const ffglex::FFGLScreenQuad& quad, const DebrisFrameInputs& in) {
    if (!source_ || !preset_ || !in.hostViewport) return false;
    ++frameCounter_;
    ptime_ = std::fmod(ptime_ + in.dtSeconds, kPtimeWrap);  // exact, so always below 4096

    const GLuint fxTexture = source_->target.GetTextureID();
    const float aspect = DebrisAspect(width_, height_);

    DebrisSimInputs sim;
    sim.fxTexture = fxTexture;
    sim.physField = in.physField;
    sim.maskField = in.maskField;
    sim.motionField = in.motionField;
    sim.preset = preset_;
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
    const DebrisState written{targets_.OtherState(0).GetTextureID(), targets_.OtherState(1).GetTextureID(),
                              targets_.OtherState(2).GetTextureID(), targets_.OtherState(3).GetTextureID()};
    renderer_.DrawAtlas(quad, fxTexture, targets_.CurrentAtlas(), targets_.OtherAtlas(), written, aspect);
    targets_.Flip();

    DebrisCompositeInputs composite;
    composite.fxTexture = fxTexture;
    composite.fxWidth = width_;
    composite.fxHeight = height_;
    composite.atlasTexture = targets_.CurrentAtlas().GetTextureID();
    composite.state = written;
    composite.preset = preset_;
    composite.lastDt = in.dtSeconds;
    composite.aspect = aspect;
    composite.ptime = ptime_;
    return renderer_.DrawComposite(quad, composite, in.hostFbo, in.hostViewport);
}

void DebrisFrame::Release() {
    sim_.Release();
    renderer_.Release();
    targets_.Release();
    ReleaseSharedTarget(source_);
    preset_ = nullptr;
    width_ = height_ = 0;
    failed_ = false;
}

}  // namespace fx
