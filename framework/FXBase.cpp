// FXBase.cpp - framework parameters, life cycle and the frame pipeline.
#include "FXBase.h"

#include <cstring>

#include "FFGLPluginInfo.h"
#include "MatteView.h"
#include "Platform.h"
#include "QuickstartShaders.h"
#include "FrameworkShaders.h"
#include "ShaderAssembly.h"
#include "UnitTable.h"

namespace fx {

bool TargetPair::Make(int width, int height, GLenum internalFormat) {
    Release();
    if (!targets[0].Create(static_cast<GLuint>(width), static_cast<GLuint>(height), internalFormat) ||
        !targets[1].Create(static_cast<GLuint>(width), static_cast<GLuint>(height), internalFormat)) {
        Release();
        return false;
    }
    index = 0;
    return true;
}

void TargetPair::Release() {
    targets[0].Release();
    targets[1].Release();
    index = 0;
}

void TargetPair::Clear() {
    ClearTarget(targets[0]);
    ClearTarget(targets[1]);
}

void ClearTarget(const ffglex::FFGLFBO& target) {
    if (!target.GetGLID()) return;
    ffglex::ScopedFBOBinding bind(target.GetGLID());
    // The clear colour is left at its FFGL default, transparent black.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}

}  // namespace fx

namespace {
std::string DisplayNameOf(const std::string& name) {
    std::string shown = name;
    for (char& c : shown)
        if (c == '_') c = ' ';
    return shown;
}
}  // namespace

FXBase::FXBase() = default;
FXBase::~FXBase() = default;

void FXBase::SetupFramework(const std::string& effectBody, int with3D, int autoMaterial, int maskDefault) {
    RegisterFrameworkParams(autoMaterial, maskDefault, with3D != 0);
    TakeEffectProgram(fx::AssembleProgramText(effectBody, with3D != 0, brandingOn_, genericInertiaSaid_), with3D != 0);
}

void FXBase::SetupFramework(const ffglex::ShaderText& effectBody, int with3D, int autoMaterial, int maskDefault) {
    RegisterFrameworkParams(autoMaterial, maskDefault, with3D != 0);
    TakeEffectProgram(fx::AssembleProgramText(effectBody, with3D != 0, brandingOn_, genericInertiaSaid_), with3D != 0);
}

void FXBase::RegisterFrameworkParams(int autoMaterial, int maskDefault, bool with3D) {
    autoMaterial_ = autoMaterial < 0 ? 0 : (autoMaterial > 9 ? 9 : autoMaterial);

    fx::RegisterFrameworkBlock(*this, with3D, maskDefault);
    for (std::shared_ptr<ffglqs::Param>& param : paramsAfterFramework_) AddParam(std::move(param));
    paramsAfterFramework_.clear();

    for (size_t i = 0; i < GetNumParams(); ++i) SetParamDisplayName(i, DisplayNameOf(GetParamAt(i)->GetName()));
}

void FXBase::TakeEffectProgram(fx::AssembledProgram program, bool with3D) {
    genericInertia_ = program.genericInertia;
    SetFragmentShader(std::move(program.text));

    // The framework's own program switches (main_wrapper.glsl).
    if (with3D) AddParamSwitch("FX_USE_STUDIO", fx::framework_params::kStudio3D.name, 0.001f);
    if (genericInertia_) {
        AddParamSwitch("FX_USE_INERTIA", fx::framework_params::kInertia.name, 0.0f);
        inertiaTapsBit_ = AddProgramSwitch("FX_USE_INERTIA_TAPS");
        inertiaPrefilterBit_ = AddProgramSwitch("FX_USE_INERTIA_PRE");
    }
}

int FXBase::AddProgramSwitch(const char* define) {
    for (size_t i = 0; i < switchDefines_.size(); ++i)
        if (switchDefines_[i] == define) return static_cast<int>(i);
    if (switchDefines_.size() >= 32) return -1;
    switchDefines_.emplace_back(define);
    return static_cast<int>(switchDefines_.size() - 1);
}

void FXBase::SetOverlaySwitch(const char* define) { overlayBit_ = AddProgramSwitch(define); }

void FXBase::AddParamSwitch(const char* define, const char* param, float offAtOrBelow) {
    const int bit = AddProgramSwitch(define);
    if (bit < 0) return;
    ParamSwitch sw;
    sw.bit = bit;
    sw.param = param;
    sw.offAtOrBelow = offAtOrBelow;
    paramSwitches_.push_back(std::move(sw));
}

uint32_t FXBase::SwitchesOff() {
    uint32_t off = 0;
    for (const ParamSwitch& sw : paramSwitches_)
        if (sw.resolved && sw.resolved->GetValue() <= sw.offAtOrBelow) off |= 1u << sw.bit;
    // Exactly one way of reading the body's lag is used in a frame.
    if (inertiaTapsBit_ >= 0 && inertiaPrefilterBit_ >= 0)
        off |= 1u << (prefilterWanted_ ? inertiaTapsBit_ : inertiaPrefilterBit_);
    CollectSwitchesOff(&off);
    return off;
}

ffglex::FFGLShader& FXBase::FrameProgram() {
    // The host viewport and the render size decide the frame's passes, so
    // they are read here, before the program is chosen (step 4 of Render).
    glGetIntegerv(GL_VIEWPORT, hostViewport_);
    renderScale_ = fx::RenderScale(fx::Nearest(params_.renderScale.Value()), hostViewport_[2], hostViewport_[3]);
    renderSize_ = fx::RenderSize(hostViewport_[2], hostViewport_[3], renderScale_);
    prefilterWanted_ = genericInertia_ && static_cast<double>(renderSize_.width) * renderSize_.height >
                                               fx::kInertiaPrefilterAbovePixels;

    frameProgram_ = &shader;
    overlayProgram_ = nullptr;
    if (!variantsOn_ || !shader.IsReady()) return *frameProgram_;
    const uint32_t off = SwitchesOff();
    const uint32_t overlayOff = overlayBit_ >= 0 ? 1u << overlayBit_ : 0u;
    if (overlayOff && !(off & overlayOff)) {
        // The overlay is on: the variant without it draws the whole output
        // and the one with it (or the full program, the same picture) only
        // the overlay's rectangles. Without the first, one draw as before.
        ffglex::FFGLShader* withOverlay = nullptr;
        ffglex::FFGLShader* without = nullptr;
        variants_.SelectPair(off, off | overlayOff, &withOverlay, &without);
        ffglex::FFGLShader* full = withOverlay ? withOverlay : &shader;
        if (without) {
            frameProgram_ = without;
            overlayProgram_ = full;
        } else {
            frameProgram_ = full;
        }
    } else if (ffglex::FFGLShader* variant = variants_.Select(off)) {
        frameProgram_ = variant;
    }
    return *frameProgram_;
}

FFResult FXBase::Init() {
    // The parameters every layer has registered by now, found once.
    params_.Resolve(*this);
    // The support programs of the field passes, stopping at the first failure.
    if (!fieldPrograms_.Compile()) return FF_FAIL;

    // Program variants: the parameters of the switches found once; FX_FULL_PROGRAM
    // (any value) keeps every frame on the full program, for comparisons.
    for (ParamSwitch& sw : paramSwitches_) sw.resolved = GetParam(sw.param);
    variantsOn_ = !platform::GetEnv("FX_FULL_PROGRAM", nullptr) && !switchDefines_.empty();
    frameProgram_ = nullptr;
    if (variantsOn_) {
        variants_.Setup(ffglqs::kEffectVertexShader, EffectFragmentSource(), switchDefines_,
                        ffglex::HasParallelShaderCompile());
        // The variant of the parameters as they are now (a new instance: the
        // defaults), before the first frame needs it; with the overlay on,
        // the one without it too, so a driver that cannot compile in the
        // background still draws the overlay in two parts.
        const uint32_t off = SwitchesOff();
        variants_.Prepare(off);
        if (overlayBit_ >= 0) variants_.Prepare(off | (1u << overlayBit_));
    }
    // The blit of a scaled picture: compiled here, so that the first frame at
    // another Render_Scale compiles nothing (a failure only keeps frames at
    // full size, as before).
    EnsureBlitProgram();
    // Likewise the person matte's input program, for the first frame with
    // "Person Matte" (a failure leaves the mask empty, as before).
    personMatte_.CompileProgram();
    return FF_SUCCESS;
}

void FXBase::Clean() {
    debris_.Release();
    variants_.Release();
    frameProgram_ = nullptr;
    overlayProgram_ = nullptr;
    overlayQuads_.Release();
    blitProgram_.Release();
    fx::ReleaseSharedTarget(scaledTarget_);
    ReleaseFieldTargets();
    scaledWidth_ = scaledHeight_ = 0;
    blitFailed_ = false;
    // ---- person-field passes
    fieldPrograms_.Release();
    stabPair_.Release();
    stabWidth_ = stabHeight_ = 0;
    stabActive_ = false;
    // ---- end person-field passes
    personMatte_.Release();
    perfLog_.Release();
    passTimer_.Release();
}

bool FXBase::EnsureFieldTargets() {
    const fx::Size2 size = fx::FieldSize(static_cast<int>(viewport_.width), static_cast<int>(viewport_.height));
    if (size.width == fieldWidth_ && size.height == fieldHeight_ && maskRawTarget_.IsValid() &&
        blurTempTarget_.IsValid())
        return true;

    ReleaseFieldTargets();
    const GLuint w = static_cast<GLuint>(size.width), h = static_cast<GLuint>(size.height);
    bool ok = maskRawTarget_.Create(w, h, GL_RGBA16F) && blurTempTarget_.Create(w, h, GL_RGBA16F) &&
              fieldPair_.Make(size.width, size.height, GL_RGBA16F) &&
              motionPair_.Make(size.width, size.height, GL_RGBA16F) &&
              physicsPair_.Make(size.width, size.height, GL_RGBA16F) &&
              velocityPair_.Make(size.width, size.height, GL_RGBA16F) && inertiaTarget_.Create(w, h, GL_RGBA16F) &&
              bodyMotion_.Make(size.width, size.height);
    if (!ok) {
        ReleaseFieldTargets();
        return false;
    }
    // Every field starts empty, so nothing stale or undefined is ever sampled.
    fx::ClearTarget(maskRawTarget_);
    fx::ClearTarget(blurTempTarget_);
    fieldPair_.Clear();
    motionPair_.Clear();
    physicsPair_.Clear();
    velocityPair_.Clear();
    fx::ClearTarget(inertiaTarget_);
    fieldWidth_ = size.width;
    fieldHeight_ = size.height;
    fieldWarmup_ = motionWarmup_ = physicsWarmup_ = 2;
    lastPhysicsTime_ = -1.0;
    return true;
}

void FXBase::ReleaseFieldTargets() {
    maskRawTarget_.Release();
    blurTempTarget_.Release();
    fieldPair_.Release();
    motionPair_.Release();
    physicsPair_.Release();
    velocityPair_.Release();
    inertiaTarget_.Release();
    maskMotionFramebuffer_.Release();
    bodyMotion_.Release();
    fieldWidth_ = fieldHeight_ = 0;
}

bool FXBase::EnsureBlitProgram() {
    if (!blitProgram_.IsReady() && !blitFailed_) {
        if (!blitProgram_.Compile(ffglex::SourceText(fx::glsl::support_vert), ffglex::SourceText(fx::glsl::blit_frag)))
            blitFailed_ = true;
    }
    return blitProgram_.IsReady();
}

const ffglex::FFGLFBO* FXBase::ScaledTarget() {
    if (EnsureBlitProgram() && fx::AcquireSharedTarget(scaledTarget_, renderSize_.width, renderSize_.height)) {
        scaledWidth_ = renderSize_.width;
        scaledHeight_ = renderSize_.height;
        return &scaledTarget_->target;
    }
    scaledWidth_ = scaledHeight_ = 0;
    return nullptr;
}

FFResult FXBase::Render(ProcessOpenGLStruct* gl) {
    drewScaled_ = false;
    drewDebris_ = false;
    // 1. Input.
    if (!gl || gl->numInputTextures < 1 || !gl->inputTextures || !gl->inputTextures[0]) return FF_FAIL;
    const FFGLTextureStruct input = *gl->inputTextures[0];
    if (input.Width == 0 || input.Height == 0 || input.Handle == 0) return FF_FAIL;
    // A handle that names no texture (never made, or deleted by the host)
    // would leave a GL error in the host's context once bound.
    if (!glIsTexture(input.Handle)) return FF_FAIL;
    // A hardware size below the picture size would put maxUV above 1.
    const GLuint hwWidth = input.HardwareWidth >= input.Width ? input.HardwareWidth : input.Width;
    const GLuint hwHeight = input.HardwareHeight >= input.Height ? input.HardwareHeight : input.Height;
    const float maxU = static_cast<float>(input.Width) / static_cast<float>(hwWidth);
    const float maxV = static_cast<float>(input.Height) / static_cast<float>(hwHeight);

    // 2. Person-field targets at the field size of the stored viewport.
    if (!EnsureFieldTargets()) return FF_FAIL;

    // 3. Mask mode and key. A missing Scope overrides nothing.
    const float scope = params_.scope.Value();
    const float maskMode = fx::MaskMode(params_.maskSource.Value(), scope);
    const float lumaKey = params_.lumaKey.Value();

    // 4. Host viewport, render scale and size (read before the program was
    // chosen, in FrameProgram).
    const int vpW = hostViewport_[2], vpH = hostViewport_[3];
    perfLog_.FrameStart(fx::ProcessPerfSwitch(), fx::ProcessDiagnosticsEnv());

    StartPassGroup(fx::PassGroup::Stab);
    // 5. Base adoption rate, from last frame's interval (this frame's is
    // measured only after the motion pass).
    const float edgeSmooth = params_.edgeSmooth.Value();
    const float amin = fx::AdoptionRate(edgeSmooth, frameInterval_);

    // 6. Input stabilization; its result replaces the host input for the rest
    // of the frame (it covers the whole hardware texture, so maxUV holds).
    ffglex::TextureView frameInput = ffglex::HostTextureView(input);
    if (scope >= 0.5f && edgeSmooth > 0.001f) {
        if (!stabActive_) stabWarmup_ = fx::kWarmupFrames;
        stabActive_ = true;
        const fx::StabilizationSize size =
            fx::StabilizationSizeFor(static_cast<int>(hwWidth), static_cast<int>(hwHeight),
                                     fx::IsScaled(renderScale_), renderSize_.width, renderSize_.height);
        bool ready = size.width == stabWidth_ && size.height == stabHeight_ && stabPair_.targets[0].IsValid();
        if (!ready) {
            stabPair_.Release();
            ready = stabPair_.Make(size.width, size.height, GL_RGBA8);
            // Cleared: a vanishing pixel takes its colour from the previous
            // target even while warming up, so it must not be undefined.
            if (ready) stabPair_.Clear();
            stabWidth_ = ready ? size.width : 0;
            stabHeight_ = ready ? size.height : 0;
            stabWarmup_ = fx::kWarmupFrames;
        }
        if (ready) {  // else the host input is used and the next frame tries again
            fx::DrawStabilization(fieldPrograms_.stabilization, quad, frameInput, stabPair_.Current(),
                                  stabPair_.Other(), amin, fx::WarmFlag(stabWarmup_));
            stabPair_.Flip();
            fx::CountDown(stabWarmup_);
            frameInput = stabPair_.Current().View();
        }
    } else {
        stabActive_ = false;
    }

    StartPassGroup(fx::PassGroup::Fields);
    // 7. Mask field: mask, both blurs, smoothing against last frame's field.
    // The person matte: this frame's input goes to the network, the newest
    // matte it finished comes back (PersonMatte never waits).
    const GLuint matteTexture =
        maskMode == fx::kMaskModeMatte
            ? personMatte_.Update(quad, frameInput.name, maxU, maxV,
                                  viewport_.height ? static_cast<float>(viewport_.width) / static_cast<float>(viewport_.height) : 0.0f)
            : 0;
    const ffglex::TextureView matte{matteTexture, fx::kMatteWidth, fx::kMatteHeight};
    // 8. Motion field, drawn with the mask (both read the same input samples).
    if (motionFieldOn_) {
        const float decay = fx::MotionDecayFactor(params_.motionDecay.Value(), frameInterval_);
        const fx::MotionPass motion{motionPair_.Current(), motionPair_.Other(), params_.motionSens.Value(), decay,
                                    fx::WarmFlag(motionWarmup_)};
        fx::DrawMaskAndMotion(fieldPrograms_.mask, quad, frameInput, maxU, maxV, maskMode, lumaKey, maskRawTarget_,
                              matte, motion, maskMotionFramebuffer_);
        motionPair_.Flip();
        fx::CountDown(motionWarmup_);
    } else {
        fx::DrawMask(fieldPrograms_.mask, quad, frameInput, maxU, maxV, maskMode, lumaKey, maskRawTarget_, matte);
    }
    fx::DrawBlurs(fieldPrograms_.blur, quad, maskRawTarget_, blurTempTarget_);
    fx::DrawFieldSmoothing(fieldPrograms_.fieldSmoothing, quad, maskRawTarget_, fieldPair_.Current(),
                           fieldPair_.Other(), edgeSmooth > 0.001f ? amin : 1.0f, fx::WarmFlag(fieldWarmup_));
    fieldPair_.Flip();
    fx::CountDown(fieldWarmup_);

    // 9. Frame interval from the host's clock.
    frameInterval_ = fx::FrameInterval(clock_.HostTime(), lastPhysicsTime_);

    // 10. Physics with this frame's interval: the body's flow over a small
    // pyramid of the field, its motion and spring below the field, then one
    // draw into both pairs; the velocity and physics pairs flip together.
    const float inertia = params_.inertia.Value();
    fx::DrawPhysics(fieldPrograms_, quad, fieldPair_.Current(), velocityPair_.Current(), velocityPair_.Other(),
                    physicsPair_.Other(), bodyMotion_, frameInterval_, fx::WarmFlag(physicsWarmup_), inertia);
    physicsPair_.Flip();
    velocityPair_.Flip();
    fx::CountDown(physicsWarmup_);

    // 11. Inertia prefilter for outputs too large for per-pixel taps.
    if (prefilterWanted_ && inertia > 0.0f && inertiaTarget_.IsValid())
        fx::DrawInertiaPrefilter(fieldPrograms_.inertiaPrefilter, quad, physicsPair_.Current(), inertiaTarget_,
                                 static_cast<float>(vpH) / static_cast<float>(vpW > 1 ? vpW : 1));

    // 12. Fields are ready for the layers that read them (every pass above
    // restored the host viewport and framebuffer).
    UpdateFromFields();

    // 13. Groups kept for passes between the fields and the main pass.
    StartPassGroup(fx::PassGroup::Hist);
    StartPassGroup(fx::PassGroup::Pre);
    StartPassGroup(fx::PassGroup::State);

    // 14. Main pass: into the debris source target when debris runs, else
    // into the shared scaled target when scaled, else straight to the host.
    StartPassGroup(fx::PassGroup::Main);
    fx::DebrisParams debris;
    debris.material = params_.material.Value();
    debris.amount = params_.debris.Value();
    debris.inertia = inertia;
    debris.collide = params_.collide.Value();
    debris.ground = params_.ground.Value();
    const ffglex::FFGLFBO* target =
        debris_.Target(debris, autoMaterial_, renderSize_, fx::Size2{hostViewport_[2], hostViewport_[3]});
    drewDebris_ = target != nullptr;
    if (!target && fx::IsScaled(renderScale_)) target = ScaledTarget();
    DrawMainPass(frameInput, maxU, maxV, target);

    // 15. Blit the scaled picture over the host's viewport.
    StartPassGroup(fx::PassGroup::Blit);
    if (target && !drewDebris_) {
        drewScaled_ = true;
        BlitToHost(gl->HostFBO, scaledTarget_->target.GetTextureID());
    }

    // 16. Debris: simulation, atlas and the composite into the host's output
    // (which also does the upscale). Should the composite not draw, the
    // picture still reaches the output without debris.
    StartPassGroup(fx::PassGroup::Debris);
    if (drewDebris_) {
        fx::DebrisFrameInputs frame;
        frame.maskField = fieldPair_.Current().GetTextureID();
        frame.motionField = motionPair_.Current().GetTextureID();
        frame.physField = physicsPair_.Current().GetTextureID();
        frame.motionFieldOn = motionFieldOn_;
        frame.dtSeconds = frameInterval_;
        frame.hostFbo = gl->HostFBO;
        frame.hostViewport = hostViewport_;
        if (!debris_.Run(quad, frame) && EnsureBlitProgram()) BlitToHost(gl->HostFBO, debris_.SourceTexture());
    }

    // 17. Diagnostics finish the frame.
    FinishDiagnostics();
    return FF_SUCCESS;
}

void FXBase::FinishDiagnostics() {
    const fx::DiagnosticsEnv& env = fx::ProcessDiagnosticsEnv();
    passTimer_.FrameEnd(fx::ProcessPassTimeTotals(), env);
    if (!perfLog_.On()) return;
    std::string name;
    if (const CFFGLPluginInfo* info = GetRegisteredPluginInfo()) {
        const char* field = info->GetPluginInfo()->PluginName;
        name.assign(field, strnlen(field, sizeof(info->GetPluginInfo()->PluginName)));
    }
    perfLog_.FrameEnd(hostViewport_[2], hostViewport_[3], renderScale_, name, env);
}

void FXBase::DrawMainPass(ffglex::TextureView input, float maxU, float maxV, const ffglex::FFGLFBO* target) {
    drewOverlaySplit_ = false;
    overlayRectCount_ = 0;
    mainPassFrame_.width = target ? static_cast<float>(target->GetWidth()) : static_cast<float>(viewport_.width);
    mainPassFrame_.height = target ? static_cast<float>(target->GetHeight()) : static_cast<float>(viewport_.height);
    ffglex::FFGLShader& effect = EffectShader();
    glUseProgram(effect.GetGLID());

    GLint previousDraw = 0, previousRead = 0;
    if (target) {
        glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
        glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
        glBindFramebuffer(GL_FRAMEBUFFER, target->GetGLID());
        glViewport(0, 0, static_cast<GLsizei>(target->GetWidth()), static_cast<GLsizei>(target->GetHeight()));
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    {
        // Every texture the pass reads, by unit; unit 6 is the effect's to
        // bind in its hooks, unbound with the rest.
        fx::UnitTable units;
        units.Add(fx::kUnitInput, input.name);
        units.Add(fx::kUnitMask, fieldPair_.Current().GetTextureID());
        units.Add(fx::kUnitMotion, motionPair_.Current().GetTextureID());
        units.Add(fx::kUnitPhysics, physicsPair_.Current().GetTextureID());
        units.AddRestoreOnly(fx::kUnitEffect);
        if (prefilterWanted_) units.Add(fx::kUnitInertia, inertiaTarget_.GetTextureID());
        units.Bind();

        const float beatClock = fx::BarClock(clock_.BarPhase(), barCounter_, lastBarPhase_);
        SetMainPassUniforms(effect, maxU, maxV, target, beatClock);
        const int drawWidth = target ? static_cast<int>(target->GetWidth()) : hostViewport_[2];
        const int drawHeight = target ? static_cast<int>(target->GetHeight()) : hostViewport_[3];
        if (overlayProgram_ && !OverlayRectsWorthIt(target, drawWidth, drawHeight)) {
            // The overlay reaches so much of the output that one draw with it
            // costs less than two parts.
            frameProgram_ = overlayProgram_;
            overlayProgram_ = nullptr;
            glUseProgram(frameProgram_->GetGLID());
            SetFrameUniforms(*frameProgram_);
            SetMainPassUniforms(*frameProgram_, maxU, maxV, target, beatClock);
        }
        quad.Draw();
        if (overlayProgram_) DrawOverlayPart(maxU, maxV, target, beatClock);
        AfterEffectDraw();
        if (brandingOn_) AfterBrandDraw();

        // One restore for the whole pass: every unit unbound, unit 0 active.
        units.Restore();
    }

    if (target) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(previousDraw));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(previousRead));
        glViewport(hostViewport_[0], hostViewport_[1], hostViewport_[2], hostViewport_[3]);
    }
}

void FXBase::SetMainPassUniforms(ffglex::FFGLShader& program, float maxU, float maxV, const ffglex::FFGLFBO* target,
                                 float beatClock) {
    program.Set("inputTexture", static_cast<int>(fx::kUnitInput));
    program.Set("maskField", static_cast<int>(fx::kUnitMask));
    program.Set("motionField", static_cast<int>(fx::kUnitMotion));
    program.Set("physField", static_cast<int>(fx::kUnitPhysics));
    if (prefilterWanted_) program.Set("inertiaField", static_cast<int>(fx::kUnitInertia));
    program.Set("maxUV", maxU, maxV);
    program.Set("fieldTexel", 1.0f / static_cast<float>(fieldWidth_), 1.0f / static_cast<float>(fieldHeight_));
    if (target)
        program.Set("resolution", static_cast<float>(target->GetWidth()), static_cast<float>(target->GetHeight()));
    program.Set("beatClock", beatClock);
    program.Set("fxInertiaPre", prefilterWanted_ ? 1.0f : 0.0f);
    // The hooks start with unit 0 active (the brand kit's leave unit 1) and
    // set their uniforms on EffectShader(), this program while they run.
    glActiveTexture(GL_TEXTURE0);
    ffglex::FFGLShader* const drawn = frameProgram_;
    frameProgram_ = &program;
    if (brandingOn_) SetBrandUniforms(program.View());
    SetEffectUniforms();
    frameProgram_ = drawn;
}

bool FXBase::OverlayRectsWorthIt(const ffglex::FFGLFBO* target, int drawWidth, int drawHeight) {
    // The overlay's place comes from this frame's hooks, which have just run.
    fx::OverlayFrame frame;
    frame.width = target ? static_cast<float>(target->GetWidth()) : static_cast<float>(viewport_.width);
    frame.height = target ? static_cast<float>(target->GetHeight()) : static_cast<float>(viewport_.height);
    overlayBoxes_.clear();
    OverlayBoxes(frame, &overlayBoxes_);
    overlayVertices_.clear();
    overlayRectCount_ = 0;
    double area = 0.0;
    for (const fx::OverlayBox& box : overlayBoxes_) {
        // Two pixels of margin: the rectangles' own rounding stays inside.
        const fx::PixelRect r = fx::PixelRectOfBox(box, frame, drawWidth, drawHeight, 2);
        if (r.Empty()) continue;
        fx::AppendRectVertices(r, drawWidth, drawHeight, &overlayVertices_);
        ++overlayRectCount_;
        area += static_cast<double>(r.x1 - r.x0) * static_cast<double>(r.y1 - r.y0);
    }
    // Overlaps counted twice: on the side of one draw.
    return area <= 0.5 * static_cast<double>(drawWidth) * static_cast<double>(drawHeight);
}

void FXBase::DrawOverlayPart(float maxU, float maxV, const ffglex::FFGLFBO* target, float beatClock) {
    drewOverlaySplit_ = true;
    if (overlayVertices_.empty()) return;
    ffglex::FFGLShader& program = *overlayProgram_;
    glUseProgram(program.GetGLID());
    SetFrameUniforms(program);
    SetMainPassUniforms(program, maxU, maxV, target, beatClock);
    overlayQuads_.Draw(overlayVertices_);
}

void FXBase::BlitToHost(GLuint hostFbo, GLuint texture) {
    glViewport(hostViewport_[0], hostViewport_[1], hostViewport_[2], hostViewport_[3]);
    ffglex::ScopedFBOBinding bindHost(hostFbo);
    ffglex::ScopedShaderBinding bindProgram(blitProgram_.GetGLID());
    ffglex::ScopedSamplerActivation unit0(0);
    ffglex::Scoped2DTextureBinding bindSource(texture);
    blitProgram_.Set("src", 0);
    quad.Draw();
}
