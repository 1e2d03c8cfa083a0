// FXBase.h - the effect framework every person-driven effect derives from.
//
// FXBase sits between the quick-start layer and the effect layers. It owns
// the framework parameters, assembles the effect program's fragment text from
// the effect's GLSL body and the common shader library, and runs the frame
// pipeline: person fields at a fixed 480-texel width, the main pass (drawn
// straight into the host's framebuffer, or at a reduced render size into a
// shared target that the blit pass stretches over the output), and the hooks
// through which the derived layers join the frame.
//
// Life cycle: constructor (parameters registered, no GL) -> Init (support
// programs) -> frames (targets made on demand) -> Clean (everything released;
// a later Init starts afresh). The destructor makes no GL call.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "DebrisFrame.h"
#include "Diagnostics.h"
#include "FFGLQuickstart.h"
#include "FieldPasses.h"
#include "FrameMath.h"
#include "OverlayRects.h"
#include "FrameworkParams.h"
#include "PersonMatte.h"
#include "ProgramVariants.h"
#include "ShaderAssembly.h"
#include "SharedTargets.h"

namespace fx {

// Two same-size targets: the pass reads Current() and writes Other(), then Flip().
struct TargetPair {
    ffglex::FFGLFBO targets[2];
    int index = 0;

    ffglex::FFGLFBO& Current() { return targets[index]; }
    ffglex::FFGLFBO& Other() { return targets[1 - index]; }
    void Flip() { index = 1 - index; }
    bool Make(int width, int height, GLenum internalFormat);
    void Release();
    void Clear();
};

// Clears a target to transparent black.
void ClearTarget(const ffglex::FFGLFBO& target);

}  // namespace fx

class FXBase : public ffglqs::Effect {
public:
    FXBase();
    ~FXBase() override;

    FFResult Init() override;
    FFResult Render(ProcessOpenGLStruct* gl) override;
    void Clean() override;

    // ---- hooks for the derived layers, in the order they run in a frame
    virtual void SetEffectUniforms() {}
    virtual void AfterEffectDraw() {}
    virtual void UpdateFromFields() {}
    virtual void SetBrandUniforms(ffglex::ProgramView effectProgram) { (void)effectProgram; }
    virtual void AfterBrandDraw() {}

    // ---- read-outs for the derived layers and tests
    fx::Size2 GetFieldSize() const { return {fieldWidth_, fieldHeight_}; }
    fx::Size2 GetRenderSize() const { return renderSize_; }
    double GetRenderScale() const { return renderScale_; }
    float GetFrameInterval() const { return frameInterval_; }
    bool UsesGenericInertia() const { return genericInertia_; }
    bool DrewScaled() const { return drewScaled_; }
    // The last frame was a debris frame (main pass into the debris source).
    bool DrewDebris() const { return drewDebris_; }
    const fx::DebrisFrame& GetDebris() const { return debris_; }
    int GetAutoMaterial() const { return autoMaterial_; }
    // The current person fields, borrowed (empty before the first frame made
    // them).
    ffglex::TextureView GetMaskFieldTexture() { return fieldPair_.Current().View(); }
    ffglex::TextureView GetMotionFieldTexture() { return motionPair_.Current().View(); }
    ffglex::TextureView GetPhysicsFieldTexture() { return physicsPair_.Current().View(); }
    // The targets holding them, for layers that read a field back.
    const ffglex::FFGLFBO& GetMaskFieldTarget() { return fieldPair_.Current(); }
    const ffglex::FFGLFBO& GetMotionFieldTarget() { return motionPair_.Current(); }
    // The program the main pass draws with this frame: the effect program or
    // one of its variants (ProgramVariants.h); all get the same uniforms.
    ffglex::FFGLShader& EffectShader() { return frameProgram_ ? *frameProgram_ : shader; }
    // True when this frame draws with a variant rather than the full program.
    bool DrawsVariant() const { return frameProgram_ && frameProgram_ != &shader; }
    // The last main pass was drawn in two parts: the program without the
    // overlay over the whole output, the one with it over OverlayRectCount()
    // rectangles (OverlayRects.h). Rectangles covering more than half the
    // output are drawn as one pass with the overlay instead.
    bool DrewOverlaySplit() const { return drewOverlaySplit_; }
    int OverlayRectCount() const { return overlayRectCount_; }
    // The size the main pass draws at (its `resolution`), set before the
    // uniform hooks run; the frame OverlayBoxes is handed.
    fx::OverlayFrame MainPassFrame() const { return mainPassFrame_; }
    const fx::ProgramVariants& Variants() const { return variants_; }
    // The program switches' defines (bit i = ProgramSwitches()[i]).
    const std::vector<std::string>& ProgramSwitches() const { return switchDefines_; }
    // The framework's parameter table (resolved in Init).
    const fx::FrameworkParams& FrameworkParamTable() const { return params_; }
    // The person matte (Mask_Source "Person Matte").
    const fx::PersonMatte& GetPersonMatte() const { return personMatte_; }

protected:
    // Registers the framework parameters, gives every parameter its display
    // name and assembles the effect program. Call last in the effect's
    // constructor, after the switches below are set.
    // The body is an embedded GLSL file (a compile error names its file and
    // line) or a text (named "effect body").
    void SetupFramework(const ffglex::ShaderText& effectBody, int with3D, int autoMaterial, int maskDefault);
    void SetupFramework(const std::string& effectBody, int with3D, int autoMaterial, int maskDefault);
    // Whether the framework lags the effect's look behind the moving body
    // (FX_GENERIC_INERTIA): an effect that drives its look with bodyVel or
    // inertiaD itself says false. Unsaid, the body decides: the lag is on
    // when none of its identifiers (comments left out) contains "bodyVel"
    // or "inertia". Call before SetupFramework.
    void UseGenericInertia(bool on) { genericInertiaSaid_ = on ? fx::GenericInertia::On : fx::GenericInertia::Off; }
    // A parameter registered after the framework's own block, in call order:
    // how an effect grows without moving any earlier parameter's index (and
    // so any value a host saved by index). Call before SetupFramework, which
    // registers these last and names them like every other parameter.
    void AddParamAfterFramework(std::shared_ptr<ffglqs::Param> param) {
        paramsAfterFramework_.push_back(std::move(param));
    }

    void SetBrandingOn(bool on) { brandingOn_ = on; }
    void SetMotionFieldOn(bool on) { motionFieldOn_ = on; }
    bool BrandingOn() const { return brandingOn_; }
    bool MotionFieldOn() const { return motionFieldOn_; }

    // ---- program variants (ProgramVariants.h); constructors only.
    // A switch the effect text guards a feature with ("#if <define>"); answers
    // its bit for CollectSwitchesOff. At most 32.
    int AddProgramSwitch(const char* define);
    // A switch that is off while the parameter `param` (registered by any
    // layer, found by exact name once at Init) is at or below offAtOrBelow.
    void AddParamSwitch(const char* define, const char* param, float offAtOrBelow);
    // Each frame, before the program is chosen: a layer sets the bits of the
    // features it knows to be unused this frame, then calls its base.
    virtual void CollectSwitchesOff(uint32_t* off) { (void)off; }

    // ---- overlay drawn only where it can show (OverlayRects.h); constructors
    // only. `define` is the switch that compiles the effect's overlay out
    // (made a program switch here if it is not one yet). While it is on, the
    // main pass draws the variant without it over the whole output and the
    // one with it only over the boxes of OverlayBoxes.
    void SetOverlaySwitch(const char* define);
    // Each frame the overlay is on, after the effect's and brand kit's
    // uniform hooks: the boxes (P space) outside which the overlay is exactly
    // zero. Every box may be generous; a box too small cuts the overlay off.
    virtual void OverlayBoxes(const fx::OverlayFrame& frame, std::vector<fx::OverlayBox>* boxes) {
        (void)frame;
        boxes->push_back(fx::WholeOutputBox());
    }

    // Chooses this frame's program (see FFGLQuickstart.h).
    ffglex::FFGLShader& FrameProgram() override;

    // The host viewport as read from GL at the start of the frame.
    GLint hostViewport_[4] = {0, 0, 0, 0};

private:
    // SetupFramework's two steps: the framework's parameters, then the
    // effect program's text and its switches.
    void RegisterFrameworkParams(int autoMaterial, int maskDefault, bool with3D);
    void TakeEffectProgram(fx::AssembledProgram program, bool with3D);
    bool EnsureFieldTargets();
    void ReleaseFieldTargets();
    // Picks the main pass target; nullptr means the host framebuffer.
    const ffglex::FFGLFBO* ScaledTarget();
    // Compiles the blit program on first use; false once it has failed.
    bool EnsureBlitProgram();
    void DrawMainPass(ffglex::TextureView input, float maxU, float maxV, const ffglex::FFGLFBO* target);
    // Sets the main pass's own uniforms and runs the uniform hooks for
    // `program` (in use); the hooks see it as EffectShader().
    void SetMainPassUniforms(ffglex::FFGLShader& program, float maxU, float maxV, const ffglex::FFGLFBO* target,
                             float beatClock);
    // Works out the overlay's rectangles over a drawn area drawWidth x
    // drawHeight (after the uniform hooks); false when they cover so much
    // of it that one draw with the overlay costs less.
    bool OverlayRectsWorthIt(const ffglex::FFGLFBO* target, int drawWidth, int drawHeight);
    // The second part of a split main pass: the overlay program over those
    // rectangles.
    void DrawOverlayPart(float maxU, float maxV, const ffglex::FFGLFBO* target, float beatClock);
    // Stretches `texture` over the host viewport of hostFbo.
    void BlitToHost(GLuint hostFbo, GLuint texture);
    // Pass times: one call where each group of passes starts (Diagnostics.h).
    void StartPassGroup(fx::PassGroup group) { passTimer_.GroupStart(group, fx::ProcessDiagnosticsEnv()); }
    // The end of the frame: pass times, then the performance log.
    void FinishDiagnostics();

    // The bits of the switches this frame can turn off, and the program.
    uint32_t SwitchesOff();

    // Program variants
    struct ParamSwitch {
        int bit = 0;
        std::string param;
        float offAtOrBelow = 0.0f;
        std::shared_ptr<ffglqs::Param> resolved;
    };
    std::vector<std::string> switchDefines_;
    std::vector<ParamSwitch> paramSwitches_;
    int inertiaTapsBit_ = -1;
    int inertiaPrefilterBit_ = -1;
    bool variantsOn_ = true;
    fx::ProgramVariants variants_;
    ffglex::FFGLShader* frameProgram_ = nullptr;
    // Overlay split: the switch's bit, this frame's program with the overlay
    // (nullptr: no split), the rectangles' vertices and their draw.
    int overlayBit_ = -1;
    ffglex::FFGLShader* overlayProgram_ = nullptr;
    std::vector<fx::OverlayBox> overlayBoxes_;
    std::vector<float> overlayVertices_;
    fx::RectQuads overlayQuads_;
    bool drewOverlaySplit_ = false;
    int overlayRectCount_ = 0;

    // Parameters read every frame
    fx::FrameworkParams params_;
    // Registered by SetupFramework after its own (AddParamAfterFramework).
    std::vector<std::shared_ptr<ffglqs::Param>> paramsAfterFramework_;

    // Configuration
    int autoMaterial_ = 0;
    bool brandingOn_ = false;
    bool motionFieldOn_ = false;
    bool genericInertia_ = false;
    fx::GenericInertia genericInertiaSaid_ = fx::GenericInertia::Unsaid;

    // Scaled output
    ffglex::FFGLShader blitProgram_;
    fx::SharedTargetHandle scaledTarget_ = nullptr;
    int scaledWidth_ = 0;
    int scaledHeight_ = 0;
    bool blitFailed_ = false;
    bool drewScaled_ = false;

    // Debris: programs, the ten targets, the source target, counter and time
    fx::DebrisFrame debris_;
    bool drewDebris_ = false;

    // Diagnostics
    fx::PerfLog perfLog_;
    fx::PassTimer passTimer_;

    // Person fields (mask raw, blur temp, field, motion, physics, velocity, inertia)
    ffglex::FFGLFBO maskRawTarget_;
    ffglex::FFGLFBO blurTempTarget_;
    fx::TargetPair fieldPair_;
    fx::TargetPair motionPair_;
    fx::TargetPair physicsPair_;
    fx::TargetPair velocityPair_;
    ffglex::FFGLFBO inertiaTarget_;
    fx::BodyMotion bodyMotion_;  // flow pyramid, body velocity and spring below the field
    fx::TwoTargetFramebuffer maskMotionFramebuffer_;  // mask raw and motion targets, one draw
    int fieldWidth_ = 0;
    int fieldHeight_ = 0;
    int fieldWarmup_ = 2;
    int motionWarmup_ = 0;
    int physicsWarmup_ = 0;

    // ---- person-field passes: programs, stabilization pair, counters
    fx::FieldPrograms fieldPrograms_;
    fx::TargetPair stabPair_;
    int stabWidth_ = 0;
    int stabHeight_ = 0;
    int stabWarmup_ = fx::kWarmupFrames;
    bool stabActive_ = false;
    // ---- end person-field passes

    fx::PersonMatte personMatte_;

    // Clocks
    float frameInterval_ = 1.0f / 60.0f;
    double lastPhysicsTime_ = -1.0;
    float barCounter_ = 0.0f;
    float lastBarPhase_ = 0.0f;

    // This frame
    double renderScale_ = 1.0;
    fx::Size2 renderSize_;
    fx::OverlayFrame mainPassFrame_;
    bool prefilterWanted_ = false;
};
