// FXBase.cpp - framework parameters, life cycle and the frame pipeline.
#include "FXBase.h"

#include <cstring>

#include "FFGLPluginInfo.h"
#include "Platform.h"
#include "QuickstartShaders.h"
#include "ShaderAssembly.h"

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
    // they are read here, before the program is chosen (step 3 of Render).
    glGetIntegerv(GL_VIEWPORT, hostViewport_);
    renderScale_ = fx::RenderScale(fx::Nearest(params_.renderScale.Value()), hostViewport_[2], hostViewport_[3]);
    renderSize_ = fx::RenderSize(hostViewport_[2], hostViewport_[3], renderScale_);
    prefilterWanted_ = genericInertia_ && static_cast<double>(renderSize_.width) * renderSize_.height >
                                               fx::kInertiaPrefilterAbovePixels;

    if (!mainPass_.VariantsOn() || !shader.IsReady()) return mainPass_.UseFull(shader);
    return mainPass_.Choose(shader, SwitchesOff(), overlayBit_);
}

FFResult FXBase::Init() {
    // The parameters every layer has registered by now, found once.
    params_.Resolve(*this);
    // The support programs of the field passes, stopping at the first failure.
    if (!fields_.Compile()) return FF_FAIL;

    // Program variants: the parameters of the switches found once; FX_FULL_PROGRAM
    // (any value) keeps every frame on the full program, for comparisons.
    for (ParamSwitch& sw : paramSwitches_) sw.resolved = GetParam(sw.param);
    const bool variantsOn = !platform::GetEnv("FX_FULL_PROGRAM", nullptr) && !switchDefines_.empty();
    mainPass_.Setup(variantsOn, ffglqs::kEffectVertexShader, EffectFragmentSource(), switchDefines_,
                    variantsOn && ffglex::HasParallelShaderCompile());
    if (variantsOn) {
        // The variant of the parameters as they are now (a new instance: the
        // defaults), before the first frame needs it; with the overlay on,
        // the one without it too, so a driver that cannot compile in the
        // background still draws the overlay in two parts.
        const uint32_t off = SwitchesOff();
        mainPass_.Prepare(off);
        if (overlayBit_ >= 0) mainPass_.Prepare(off | (1u << overlayBit_));
    }
    // The blit of a scaled picture: compiled here, so that the first frame at
    // another Render_Scale compiles nothing (a failure only keeps frames at
    // full size, as before).
    mainPass_.EnsureBlitProgram();
    // Likewise the person matte's input program, for the first frame with
    // "Person Matte" (a failure leaves the mask empty, as before).
    fields_.CompileMatte();
    return FF_SUCCESS;
}

void FXBase::Clean() {
    debris_.Release();
    mainPass_.Release();
    fx::ReleaseSharedTarget(scaledTarget_);
    fields_.Release();
    perfLog_.Release();
    passTimer_.Release();
}

const ffglex::FFGLFBO* FXBase::ScaledTarget() {
    if (mainPass_.EnsureBlitProgram() && fx::AcquireSharedTarget(scaledTarget_, renderSize_.width, renderSize_.height))
        return &scaledTarget_->target;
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

    // 2. Person-field targets at the field size of the stored viewport.
    if (!fields_.Ensure(static_cast<int>(viewport_.width), static_cast<int>(viewport_.height))) return FF_FAIL;

    // 3. What the fields are made from this frame. The host viewport, render
    // scale and size were read before the program was chosen (FrameProgram).
    fx::FieldFrameInputs in;
    in.input = ffglex::TextureView{input.Handle, static_cast<GLsizei>(hwWidth), static_cast<GLsizei>(hwHeight)};
    in.maxU = static_cast<float>(input.Width) / static_cast<float>(hwWidth);
    in.maxV = static_cast<float>(input.Height) / static_cast<float>(hwHeight);
    in.scope = params_.scope.Value();  // a missing Scope overrides nothing
    in.maskMode = fx::MaskMode(params_.maskSource.Value(), in.scope);
    in.lumaKey = params_.lumaKey.Value();
    in.edgeSmooth = params_.edgeSmooth.Value();
    in.inertia = params_.inertia.Value();
    in.motionSens = params_.motionSens.Value();
    in.motionDecay = params_.motionDecay.Value();
    in.motionOn = motionFieldOn_;
    in.prefilter = prefilterWanted_;
    in.scaled = fx::IsScaled(renderScale_);
    in.renderSize = renderSize_;
    in.hostViewport = fx::Size2{hostViewport_[2], hostViewport_[3]};
    in.viewportAspect =
        viewport_.height ? static_cast<float>(viewport_.width) / static_cast<float>(viewport_.height) : 0.0f;
    in.hostTime = clock_.HostTime();
    perfLog_.FrameStart(fx::ProcessPerfSwitch(), fx::ProcessDiagnosticsEnv());

    // 4. Input stabilization (its result is the frame's input from here on),
    // then the fields.
    StartPassGroup(fx::PassGroup::Stab);
    const ffglex::TextureView frameInput = fields_.Stabilize(quad, in);
    StartPassGroup(fx::PassGroup::Fields);
    fields_.Draw(quad, in, frameInput);

    // 5. Fields are ready for the layers that read them (every pass restored
    // the host viewport and framebuffer).
    UpdateFromFields(fields_.Frame());

    // 6. Groups kept for passes between the fields and the main pass.
    StartPassGroup(fx::PassGroup::Hist);
    StartPassGroup(fx::PassGroup::Pre);
    StartPassGroup(fx::PassGroup::State);

    // 7. Main pass: into the debris source target when debris runs, else
    // into the shared scaled target when scaled, else straight to the host.
    StartPassGroup(fx::PassGroup::Main);
    fx::DebrisParams debris;
    debris.material = params_.material.Value();
    debris.amount = params_.debris.Value();
    debris.inertia = in.inertia;
    debris.collide = params_.collide.Value();
    debris.ground = params_.ground.Value();
    const ffglex::FFGLFBO* target = debris_.Target(debris, autoMaterial_, renderSize_, in.hostViewport);
    drewDebris_ = target != nullptr;
    if (!target && in.scaled) target = ScaledTarget();
    fx::MainPassFrame main;
    main.input = frameInput;
    main.maxU = in.maxU;
    main.maxV = in.maxV;
    main.fieldSize = fields_.FieldSize();
    main.fields = fx::FieldTextures{fields_.MaskField().View(), fields_.MotionField().View(),
                                    fields_.PhysicsField().View(), fields_.InertiaField().View()};
    main.inertiaPrefilter = prefilterWanted_;
    main.beatClock = fx::BarClock(clock_.BarPhase(), barCounter_, lastBarPhase_);
    main.viewport = fx::Size2{static_cast<int>(viewport_.width), static_cast<int>(viewport_.height)};
    main.hostViewport = hostViewport_;
    mainPass_.Draw(quad, main, target, *this);

    // 8. Blit the scaled picture over the host's viewport.
    StartPassGroup(fx::PassGroup::Blit);
    if (target && !drewDebris_) {
        drewScaled_ = true;
        mainPass_.BlitToHost(quad, gl->HostFBO, scaledTarget_->target.GetTextureID(), hostViewport_);
    }

    // 9. Debris: simulation, atlas and the composite into the host's output
    // (which also does the upscale). Should the composite not draw, the
    // picture still reaches the output without debris.
    StartPassGroup(fx::PassGroup::Debris);
    if (drewDebris_) {
        fx::DebrisFrameInputs frame;
        frame.maskField = fields_.MaskField().View();
        frame.motionField = fields_.MotionField().View();
        frame.physField = fields_.PhysicsField().View();
        frame.motionFieldOn = motionFieldOn_;
        frame.dtSeconds = fields_.FrameInterval();
        frame.hostFbo = gl->HostFBO;
        frame.hostViewport = hostViewport_;
        if (!debris_.Run(quad, frame) && mainPass_.EnsureBlitProgram())
            mainPass_.BlitToHost(quad, gl->HostFBO, debris_.SourceTexture(), hostViewport_);
    }

    // 10. Diagnostics finish the frame.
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

void FXBase::SetLayerUniforms(fx::FrameContext& frame) {
    if (brandingOn_) SetBrandUniforms(frame);
    SetEffectUniforms(frame);
}
