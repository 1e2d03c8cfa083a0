// FieldPipeline.cpp - the person fields of a frame (see FieldPipeline.h).
#include "FieldPipeline.h"

#include "MatteView.h"

namespace fx {

void ClearTarget(const ffglex::FFGLFBO& target) {
    if (!target.GetGLID()) return;
    ffglex::ScopedFBOBinding bind(target.GetGLID());
    // The clear colour is left at its FFGL default, transparent black.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

bool TargetPair::Make(int width, int height, GLenum internalFormat) {
    Release();
    if (!targets[0].Create(static_cast<GLuint>(width), static_cast<GLuint>(height), internalFormat) ||
        !targets[1].Create(static_cast<GLuint>(width), static_cast<GLuint>(height), internalFormat)) {
        Release();
        return false;
    }
    return true;
}

void TargetPair::Release() {
    targets[0].Release();
    targets[1].Release();
    index = 0;
    warmup = kWarmupFrames;
}

void TargetPair::Clear() {
    ClearTarget(targets[0]);
    ClearTarget(targets[1]);
}

bool FieldPipeline::Compile() { return programs_.Compile(); }

void FieldPipeline::CompileMatte() { matte_.CompileProgram(); }

void FieldPipeline::Release() {
    programs_.Release();
    ReleaseTargets();
    stab_.Release();
    stabSize_ = Size2{};
    stabActive_ = false;
    matte_.Release();
}

bool FieldPipeline::Ensure(int viewportWidth, int viewportHeight) {
    const Size2 size = fx::FieldSize(viewportWidth, viewportHeight);
    if (size.width == fieldWidth_ && size.height == fieldHeight_ && maskRaw_.IsValid() && blurTemp_.IsValid())
        return true;

    ReleaseTargets();
    const GLuint w = static_cast<GLuint>(size.width), h = static_cast<GLuint>(size.height);
    bool ok = maskRaw_.Create(w, h, GL_RGBA16F) && blurTemp_.Create(w, h, GL_RGBA16F);
    for (TargetPair* pair : {&field_, &motion_, &physics_, &velocity_})
        ok = ok && pair->Make(size.width, size.height, GL_RGBA16F);
    ok = ok && inertia_.Create(w, h, GL_RGBA16F) && bodyMotion_.Make(size.width, size.height);
    if (!ok) {
        ReleaseTargets();
        return false;
    }
    // Every field starts empty, so nothing stale or undefined is ever sampled.
    ClearTarget(maskRaw_);
    ClearTarget(blurTemp_);
    for (TargetPair* pair : {&field_, &motion_, &physics_, &velocity_}) pair->Clear();
    ClearTarget(inertia_);
    fieldWidth_ = size.width;
    fieldHeight_ = size.height;
    lastPhysicsTime_ = -1.0;
    return true;
}

void FieldPipeline::ReleaseTargets() {
    maskRaw_.Release();
    blurTemp_.Release();
    for (TargetPair* pair : {&field_, &motion_, &physics_, &velocity_}) pair->Release();
    inertia_.Release();
    maskMotionFramebuffer_.Release();
    bodyMotion_.Release();
    fieldWidth_ = fieldHeight_ = 0;
}

ffglex::TextureView FieldPipeline::Stabilize(const ffglex::FFGLScreenQuad& quad, const FieldFrameInputs& in) {
    if (!(in.scope >= 0.5f && in.edgeSmooth > 0.001f)) {
        stabActive_ = false;
        return in.input;
    }
    if (!stabActive_) stab_.warmup = kWarmupFrames;
    stabActive_ = true;
    const StabilizationSize size = StabilizationSizeFor(in.input.width, in.input.height, in.scaled,
                                                        in.renderSize.width, in.renderSize.height);
    if (size.width != stabSize_.width || size.height != stabSize_.height || !stab_.targets[0].IsValid()) {
        // Cleared: a vanishing pixel takes its colour from the previous
        // target even while warming up, so it must not be undefined.
        const bool made = stab_.Make(size.width, size.height, GL_RGBA8);
        if (made) stab_.Clear();
        stabSize_ = made ? Size2{size.width, size.height} : Size2{};
        if (!made) return in.input;  // the next frame tries again
    }
    const float amin = AdoptionRate(in.edgeSmooth, frameInterval_);
    DrawStabilization(programs_.stabilization, quad, in.input, stab_.Current(), stab_.Other(), amin, stab_.Warm());
    stab_.Advance();
    return stab_.Current().View();
}

void FieldPipeline::Draw(const ffglex::FFGLScreenQuad& quad, const FieldFrameInputs& in,
                         ffglex::TextureView frameInput) {
    // The base adoption rate and the motion decay come from last frame's
    // interval (this frame's is measured only after the motion pass).
    const float amin = AdoptionRate(in.edgeSmooth, frameInterval_);

    // The person matte: this frame's input goes to the network, the newest
    // matte it finished comes back (PersonMatte never waits).
    const GLuint matteTexture =
        in.maskMode == kMaskModeMatte ? matte_.Update(quad, frameInput.name, in.maxU, in.maxV, in.viewportAspect) : 0;
    const ffglex::TextureView matte{matteTexture, kMatteWidth, kMatteHeight};

    // The mask, and the motion field drawn with it (both read the same input
    // samples); both blurs; smoothing against last frame's field.
    if (in.motionOn) {
        const float decay = MotionDecayFactor(in.motionDecay, frameInterval_);
        const MotionPass motion{motion_.Current(), motion_.Other(), in.motionSens, decay, motion_.Warm()};
        DrawMaskAndMotion(programs_.mask, quad, frameInput, in.maxU, in.maxV, in.maskMode, in.lumaKey, maskRaw_, matte,
                          motion, maskMotionFramebuffer_);
        motion_.Advance();
    } else {
        DrawMask(programs_.mask, quad, frameInput, in.maxU, in.maxV, in.maskMode, in.lumaKey, maskRaw_, matte);
    }
    DrawBlurs(programs_.blur, quad, maskRaw_, blurTemp_);
    DrawFieldSmoothing(programs_.fieldSmoothing, quad, maskRaw_, field_.Current(), field_.Other(),
                       in.edgeSmooth > 0.001f ? amin : 1.0f, field_.Warm());
    field_.Advance();

    // This frame's interval from the host's clock.
    frameInterval_ = fx::FrameInterval(in.hostTime, lastPhysicsTime_);

    // Physics with this frame's interval: the body's flow over a small
    // pyramid of the field, its motion and spring below the field, then one
    // draw into both pairs; the velocity and physics pairs flip together.
    DrawPhysics(programs_, quad, field_.Current(), velocity_.Current(), velocity_.Other(), physics_.Other(),
                bodyMotion_, frameInterval_, physics_.Warm(), in.inertia);
    physics_.Advance();
    velocity_.Advance();

    // The inertia prefilter, for outputs too large for per-pixel taps.
    if (in.prefilter && in.inertia > 0.0f && inertia_.IsValid()) {
        const int vpW = in.hostViewport.width;
        DrawInertiaPrefilter(programs_.inertiaPrefilter, quad, physics_.Current(), inertia_,
                             static_cast<float>(in.hostViewport.height) / static_cast<float>(vpW > 1 ? vpW : 1));
    }
}

}  // namespace fx
