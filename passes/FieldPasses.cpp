// FieldPasses.cpp - draws of the person-field passes (see FieldPasses.h).
#include "FieldPasses.h"

#include "PassRun.h"

#include "FrameworkShaders.h"

namespace fx {

namespace {

// The reciprocal of the target's size, e.g. 1/480 for a 480-texel-wide target.
void SetFieldTexel(Pass& pass, const ffglex::FFGLFBO& out) {
    pass.Set("fieldTexel", 1.0f / static_cast<float>(out.GetWidth()), 1.0f / static_cast<float>(out.GetHeight()));
}

}  // namespace

// All ten programs share one vertex source. `&&` stops at the first failure, compiling in the
// order mask, blur, flow pyramid, flow, gather, body motion, physics, stabilization, field
// smoothing, inertia prefilter.
bool FieldPrograms::Compile() {
    using ffglex::SourceText;
    const std::string vertex = SourceText(glsl::support_vert);
    return mask.Compile(vertex, SourceText(glsl::mask_frag)) && blur.Compile(vertex, SourceText(glsl::blur_frag)) &&
           flowPyramid.Compile(vertex, SourceText(glsl::flow_pyramid_frag)) &&
           flowLk.Compile(vertex, SourceText(glsl::flow_lk_frag)) &&
           flowGather.Compile(vertex, SourceText(glsl::flow_gather_frag)) &&
           bodyMotion.Compile(vertex, SourceText(glsl::body_motion_frag)) &&
           physics.Compile(vertex, SourceText(glsl::physics_frag)) &&
           stabilization.Compile(vertex, SourceText(glsl::stabilize_frag)) &&
           fieldSmoothing.Compile(vertex, SourceText(glsl::field_smooth_frag)) &&
           inertiaPrefilter.Compile(vertex, SourceText(glsl::inertia_prefilter_frag));
}

// Releases all ten programs, whether or not Compile reached them.
void FieldPrograms::Release() {
    mask.Release();
    blur.Release();
    physics.Release();
    flowPyramid.Release();
    flowLk.Release();
    flowGather.Release();
    bodyMotion.Release();
    stabilization.Release();
    fieldSmoothing.Release();
    inertiaPrefilter.Release();
}

void DrawStabilization(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, ffglex::TextureView input,
                       const ffglex::FFGLFBO& previous, const ffglex::FFGLFBO& out, float amin, float warm) {
    // `previous` is read and `out` is written in the same draw, so they must be different targets;
    // the caller flips its pair afterwards.
    Pass pass(program, PassTarget::Of(out));
    pass.Input("inputTexture", input).Input("prevTex", previous.View());
    pass.Set("amin", amin).Set("warm", warm);
    pass.Draw(quad);
}

namespace {

// What the mask half of the mask and motion program reads; the motion half's
// previous field comes after, on the next sampler.
void SetMaskInputs(Pass& pass, ffglex::TextureView input, float maxU, float maxV, float maskMode, float lumaKey,
                   const ffglex::FFGLFBO& maskOut, ffglex::TextureView matte) {
    // The input and matte are bound first, so the caller's prevTex lands on the next sampler.
    // fieldTexel comes from the mask target's size.
    pass.Input("inputTexture", input).Input("matteTex", matte);
    pass.Set("maxUV", maxU, maxV);
    SetFieldTexel(pass, maskOut);
    pass.Set("maskMode", maskMode).Set("lumaKey", lumaKey);
}

}  // namespace

void DrawMask(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, ffglex::TextureView input, float maxU,
              float maxV, float maskMode, float lumaKey, const ffglex::FFGLFBO& out, ffglex::TextureView matte) {
    Pass pass(program, PassTarget::Of(out));
    SetMaskInputs(pass, input, maxU, maxV, maskMode, lumaKey, out, matte);
    // Texture name 0 leaves prevTex empty. With sens, decay and warm all zero, the unbound motion
    // output carries nothing of use.
    pass.Input("prevTex", 0u);
    // Only the mask target is bound: the motion output goes nowhere.
    pass.Set("sens", 0.0f).Set("decay", 0.0f).Set("warm", 0.0f);
    pass.Draw(quad);
}

void DrawMaskAndMotion(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, ffglex::TextureView input,
                       float maxU, float maxV, float maskMode, float lumaKey, const ffglex::FFGLFBO& maskOut,
                       ffglex::TextureView matte, const MotionPass& motion, TwoTargetFramebuffer& framebuffer) {
    // Both outputs go to one two-target framebuffer, so the mask and motion results come from the
    // same input samples in a single draw.
    Pass pass(program, PassTarget::Two(framebuffer, maskOut, motion.out));
    SetMaskInputs(pass, input, maxU, maxV, maskMode, lumaKey, maskOut, matte);
    pass.Input("prevTex", motion.previous.View());
    pass.Set("sens", motion.sens).Set("decay", motion.decay).Set("warm", motion.warm);
    pass.Draw(quad);
}

void DrawBlurs(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, const ffglex::FFGLFBO& maskRaw,
               const ffglex::FFGLFBO& blurTemp) {
    // Returns before drawing if the program is not linked or either target has no GL object. The
    // texel steps use maskRaw's size for both passes.
    if (!program.IsReady() || !maskRaw.GetGLID() || !blurTemp.GetGLID()) return;
    const float texelX = 1.0f / static_cast<float>(maskRaw.GetWidth());
    const float texelY = 1.0f / static_cast<float>(maskRaw.GetHeight());
    {
        // The first pass blurs horizontally (a step of texelX, 0) from maskRaw into blurTemp.
        Pass pass(program, PassTarget::Of(blurTemp));
        pass.Input("src", maskRaw.View()).Set("dir", texelX, 0.0f).Set("passIndex", 0.0f);
        pass.Draw(quad);
    }
    {
        // The second pass blurs vertically from blurTemp back into maskRaw. The result ends in
        // maskRaw, and no pass reads the target it writes.
        Pass pass(program, PassTarget::Of(maskRaw));
        pass.Input("src", blurTemp.View()).Set("dir", 0.0f, texelY).Set("passIndex", 1.0f);
        pass.Draw(quad);
    }
}

void DrawFieldSmoothing(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
                        const ffglex::FFGLFBO& current, const ffglex::FFGLFBO& previous,
                        const ffglex::FFGLFBO& out, float amin, float warm) {
    Pass pass(program, PassTarget::Of(out));
    pass.Input("curTex", current.View()).Input("prevTex", previous.View());
    pass.Set("amin", amin).Set("warm", warm);
    pass.Draw(quad);
}

// Each target is sized by FlowLevelSize. A 480 x 270 field gives levels 1 to 4 of 240x135, 120x68,
// 60x34 and 30x17, since each level rounds up: (270 + 3) >> 2 = 68.
bool BodyMotion::Make(int fieldWidth, int fieldHeight) {
    Release();
    auto make = [&](ffglex::FFGLFBO& target, int level, GLenum format) {
        return target.Create(static_cast<GLuint>(FlowLevelSize(fieldWidth, level)),
                                 static_cast<GLuint>(FlowLevelSize(fieldHeight, level)), format);
    };
    bool ok = true;
    // levels[l] is level l + 1 (RGBA16F), flows[i] is level i + 2, and finestFlow is level 2. The
    // gathered targets and the state and spring pairs are all at level 4.
    for (int l = 0; l < kFlowLevels; ++l) ok = ok && make(levels[l], l + 1, GL_RGBA16F);
    for (int i = 0; i < 3; ++i) ok = ok && make(flows[i], i + 2, GL_RGBA32F);
    ok = ok && make(finestFlow, 2, GL_RGBA32F) && make(gatheredTensor, kFlowLevels, GL_RGBA32F) &&
         make(gatheredFlow, kFlowLevels, GL_RGBA32F);
    for (int i = 0; i < 2; ++i)
        ok = ok && make(state[i], kFlowLevels, GL_RGBA32F) && make(spring[i], kFlowLevels, GL_RGBA32F);
    // On the first failed Create, the rest are skipped and everything is released, so a failed
    // Make leaves no targets.
    if (!ok) {
        Release();
        return false;
    }
    // Only the state and spring pairs are cleared, since those are the targets read as last
    // frame's values. The other targets are written before they are read each frame.
    for (int i = 0; i < 2; ++i)
        for (const ffglex::FFGLFBO* target : {&state[i], &spring[i]}) {
            ffglex::ScopedFBOBinding bind(target->GetGLID());
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glClear(GL_COLOR_BUFFER_BIT);
        }
    return true;
}

void BodyMotion::Release() {
    for (ffglex::FFGLFBO& t : levels) t.Release();
    for (ffglex::FFGLFBO& t : flows) t.Release();
    finestFlow.Release();
    gatheredTensor.Release();
    gatheredFlow.Release();
    finestFramebuffer.Release();
    gatherFramebuffer.Release();
    for (int i = 0; i < 2; ++i) {
        state[i].Release();
        spring[i].Release();
        bodyFramebuffer[i].Release();
        step[i].Release();
    }
    // index 0 makes state[0] and spring[0] current. lastStep 1 makes the first physics step pick
    // step[0].
    index = 0;
    lastStep = 1;
}

namespace {

bool SameSize(const ffglex::FFGLFBO& a, const ffglex::FFGLFBO& b) {
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight();
}

// The body motion's targets fit a field of this size.
bool FitsField(const BodyMotion& motion, GLuint width, GLuint height) {
    // Recomputes each level's size from the given field size and requires a live GL object.
    // Targets made for another size, or never made, fail this check.
    auto fits = [&](const ffglex::FFGLFBO& t, int level) {
        return t.GetGLID() != 0 && t.GetWidth() == GLuint(FlowLevelSize(int(width), level)) &&
               t.GetHeight() == GLuint(FlowLevelSize(int(height), level));
    };
    bool ok = fits(motion.gatheredTensor, kFlowLevels) && fits(motion.gatheredFlow, kFlowLevels) &&
              fits(motion.finestFlow, 2);
    for (int l = 0; l < kFlowLevels; ++l) ok = ok && fits(motion.levels[l], l + 1);
    for (int i = 0; i < 3; ++i) ok = ok && fits(motion.flows[i], i + 2);
    for (int i = 0; i < 2; ++i) ok = ok && fits(motion.state[i], kFlowLevels) && fits(motion.spring[i], kFlowLevels);
    return ok;
}

}  // namespace

void DrawPhysics(FieldPrograms& programs, const ffglex::FFGLScreenQuad& quad, const ffglex::FFGLFBO& maskField,
                 const ffglex::FFGLFBO& velocityPrevious, const ffglex::FFGLFBO& velocityOut,
                 const ffglex::FFGLFBO& physicsOut, BodyMotion& motion, float dtSeconds, float warm, float inertia) {
    // All five programs of the physics chain must be linked; otherwise nothing is drawn.
    for (const ffglex::FFGLShader* p :
         {&programs.flowPyramid, &programs.flowLk, &programs.flowGather, &programs.bodyMotion, &programs.physics})
        if (!p->IsReady()) return;
    const GLuint width = velocityOut.GetWidth(), height = velocityOut.GetHeight();
    // velocityOut sets the field size. Any target of another size, or body-motion targets made for
    // another field, stops the step before any draw.
    if (width == 0 || height == 0 || !velocityOut.GetGLID() || !physicsOut.GetGLID() ||
        !SameSize(physicsOut, velocityOut) || !SameSize(maskField, velocityOut) ||
        !SameSize(velocityPrevious, velocityOut) || !FitsField(motion, width, height))
        return;

    // 1. The pyramid: level 1 from the mask field and last frame's signal, then
    // each level from the one above; gradients where the flow runs (2 to 4).
    for (int l = 0; l < kFlowLevels; ++l) {
        // Level 1 reads the mask field; each deeper level reads the level above it. fineTexel is
        // taken from that source's size.
        const ffglex::FFGLFBO& fine = l == 0 ? maskField : motion.levels[l - 1];
        Pass pass(programs.flowPyramid, PassTarget::Of(motion.levels[l]));
        pass.Input("fineTex", fine.View()).Input("lastTex", velocityPrevious.View());
        pass.Set("fromField", l == 0 ? 1.0f : 0.0f).Set("withGradient", l + 1 >= 2 ? 1.0f : 0.0f);
        pass.Set("fineTexel", 1.0f / static_cast<float>(fine.GetWidth()), 1.0f / static_cast<float>(fine.GetHeight()));
        pass.Draw(quad);
    }

    // 2. Coarse-to-fine flow, level 4 down to level 3 (flows[level - 2]), then
    // level 2 with its tensor outputs. The passes from here on bind their
    // targets in this one framebuffer scope.
    ffglex::ScopedFBOBinding restoreFramebuffer(0);  // restores the caller's binding at the end
    // Runs levels 4, 3, 2. levels[level - 1] is this level's pyramid, flows[level - 1] is the next
    // coarser level's flow, and level 4 has no coarser flow, hence texture 0 and hasCoarse 0.
    for (int level = kFlowLevels; level >= 2; --level) {
        const ffglex::FFGLFBO& out = motion.flows[level - 2];
        PassTarget target = level == 2 ? PassTarget::Two(motion.finestFramebuffer, out, motion.finestFlow)
                                       : PassTarget::Of(out);
        // InCallersScope binds inside restoreFramebuffer's scope, so an early return still
        // restores the caller's binding.
        Pass pass(programs.flowLk, target.InCallersScope());
        if (!pass.Ready()) return;
        pass.Input("levelTex", motion.levels[level - 1].View());
        pass.Input("coarseTex", level < kFlowLevels ? motion.flows[level - 1].GetTextureID() : 0u);
        pass.Set("hasCoarse", level < kFlowLevels ? 1.0f : 0.0f).Set("finest", level == 2 ? 1.0f : 0.0f);
        pass.Draw(quad);
    }

    // 3. The finest level's tensors averaged to level 4's size.
    {
        Pass pass(programs.flowGather,
                  PassTarget::Two(motion.gatherFramebuffer, motion.gatheredTensor, motion.gatheredFlow).InCallersScope());
        if (!pass.Ready()) return;
        // The gather reads the level 2 tensor and the tensor-weighted flow, and its texel step is
        // taken from the level 4 gathered size.
        pass.Input("src0", motion.flows[0].View()).Input("src1", motion.finestFlow.View());
        pass.Set("texel", 1.0f / static_cast<float>(motion.gatheredTensor.GetWidth()),
                 1.0f / static_cast<float>(motion.gatheredTensor.GetHeight()));
        pass.Draw(quad);
    }

    // 4. Body motion and spring into the pair's other targets, then flip.
    {
        // The pass writes side `next` while State() and Spring() still return the current side.
        // index is set only after the draw; setting it earlier would make the pass read the
        // targets it writes.
        const int next = 1 - motion.index;
        Pass pass(programs.bodyMotion,
                  PassTarget::Two(motion.bodyFramebuffer[next], motion.state[next], motion.spring[next])
                      .InCallersScope());
        if (!pass.Ready()) return;
        pass.Input("tensorTex", motion.gatheredTensor.View()).Input("flowTex", motion.gatheredFlow.View());
        pass.Input("stateTex", motion.State().View()).Input("springTex", motion.Spring().View());
        pass.Set("finestSize", static_cast<float>(motion.flows[0].GetWidth()),
                 static_cast<float>(motion.flows[0].GetHeight()));
        pass.Set("aspect", static_cast<float>(width) / static_cast<float>(height));
        pass.Set("dt", dtSeconds).Set("warm", warm).Set("inertia", inertia);
        pass.Draw(quad);
        motion.index = next;
    }

    // 5. The physics step at the field size. The step framebuffer that already
    // has these outputs, else the one not used last.
    int which = 1 - motion.lastStep;
    for (int i = 0; i < 2; ++i)
        if (motion.step[i].Has(velocityOut.GetTextureID(), physicsOut.GetTextureID())) which = i;
    motion.lastStep = which;
    Pass pass(programs.physics, PassTarget::Two(motion.step[which], velocityOut, physicsOut).InCallersScope());
    pass.Input("fieldTex", maskField.View()).Input("stateTex", motion.State().View());
    pass.Input("springTex", motion.Spring().View());
    pass.Set("warm", warm);
    pass.Draw(quad);
}

// aspYX is passed as given; the caller computes it as viewport height over max(width, 1).
void DrawInertiaPrefilter(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
                          const ffglex::FFGLFBO& physField, const ffglex::FFGLFBO& out, float aspYX) {
    Pass pass(program, PassTarget::Of(out));
    pass.Input("physTex", physField.View()).Set("aspYX", aspYX);
    pass.Draw(quad);
}

}  // namespace fx
