// FieldPasses.cpp - draws of the person-field passes (see FieldPasses.h).
#include "FieldPasses.h"

#include "UnitTable.h"

#include "FrameworkShaders.h"

namespace fx {

namespace {

// Output target, its viewport and the program, for one draw.
class PassScope {
public:
    PassScope(const ffglex::FFGLFBO& out, ffglex::FFGLShader& program)
        : fbo_(out.GetGLID()),
          viewport_(0, 0, static_cast<GLsizei>(out.GetWidth()), static_cast<GLsizei>(out.GetHeight())),
          program_(program.GetGLID()) {}

private:
    ffglex::ScopedFBOBinding fbo_;
    ffglex::ScopedViewport viewport_;
    ffglex::ScopedShaderBinding program_;
};

bool CanDraw(const ffglex::FFGLShader& program, const ffglex::FFGLFBO& out) {
    return program.IsReady() && out.GetGLID() != 0 && out.GetWidth() > 0 && out.GetHeight() > 0;
}

void SetFieldTexel(ffglex::FFGLShader& program, const ffglex::FFGLFBO& out) {
    program.Set("fieldTexel", 1.0f / static_cast<float>(out.GetWidth()), 1.0f / static_cast<float>(out.GetHeight()));
}

}  // namespace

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
    if (!CanDraw(program, out)) return;
    PassScope scope(out, program);
    ScopedUnits units;
    units.Sampler(program, "inputTexture", input.name);
    units.Sampler(program, "prevTex", previous.GetTextureID());
    program.Set("amin", amin);
    program.Set("warm", warm);
    quad.Draw();
}

namespace {

// What the mask half of the mask and motion program reads; the motion half's
// previous field comes after, on the next sampler.
void SetMaskInputs(ffglex::FFGLShader& program, ScopedUnits& units, ffglex::TextureView input, float maxU, float maxV,
                   float maskMode, float lumaKey, const ffglex::FFGLFBO& maskOut, ffglex::TextureView matte) {
    units.Sampler(program, "inputTexture", input.name);
    units.Sampler(program, "matteTex", matte.name);
    program.Set("maxUV", maxU, maxV);
    SetFieldTexel(program, maskOut);
    program.Set("maskMode", maskMode);
    program.Set("lumaKey", lumaKey);
}

}  // namespace

void DrawMask(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, ffglex::TextureView input, float maxU,
              float maxV, float maskMode, float lumaKey, const ffglex::FFGLFBO& out, ffglex::TextureView matte) {
    if (!CanDraw(program, out)) return;
    PassScope scope(out, program);
    ScopedUnits units;
    SetMaskInputs(program, units, input, maxU, maxV, maskMode, lumaKey, out, matte);
    units.Sampler(program, "prevTex", 0);
    // Only the mask target is bound: the motion output goes nowhere.
    program.Set("sens", 0.0f);
    program.Set("decay", 0.0f);
    program.Set("warm", 0.0f);
    quad.Draw();
}

void DrawMaskAndMotion(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, ffglex::TextureView input,
                       float maxU, float maxV, float maskMode, float lumaKey, const ffglex::FFGLFBO& maskOut,
                       ffglex::TextureView matte, const MotionPass& motion, TwoTargetFramebuffer& framebuffer) {
    if (!CanDraw(program, maskOut) || !CanDraw(program, motion.out)) return;
    if (motion.out.GetWidth() != maskOut.GetWidth() || motion.out.GetHeight() != maskOut.GetHeight()) return;
    ffglex::ScopedFBOBinding restoreFramebuffer(0);  // restores the caller's binding at the end
    if (!framebuffer.BindWith(maskOut.GetTextureID(), motion.out.GetTextureID())) return;
    ffglex::ScopedViewport viewport(0, 0, static_cast<GLsizei>(maskOut.GetWidth()),
                                    static_cast<GLsizei>(maskOut.GetHeight()));
    ffglex::ScopedShaderBinding bound(program.GetGLID());
    ScopedUnits units;
    SetMaskInputs(program, units, input, maxU, maxV, maskMode, lumaKey, maskOut, matte);
    units.Sampler(program, "prevTex", motion.previous.GetTextureID());
    program.Set("sens", motion.sens);
    program.Set("decay", motion.decay);
    program.Set("warm", motion.warm);
    quad.Draw();
}

void DrawBlurs(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, const ffglex::FFGLFBO& maskRaw,
               const ffglex::FFGLFBO& blurTemp) {
    if (!CanDraw(program, maskRaw) || !CanDraw(program, blurTemp)) return;
    const float texelX = 1.0f / static_cast<float>(maskRaw.GetWidth());
    const float texelY = 1.0f / static_cast<float>(maskRaw.GetHeight());
    {
        PassScope scope(blurTemp, program);
        ScopedUnits units;
        units.Sampler(program, "src", maskRaw.GetTextureID());
        program.Set("dir", texelX, 0.0f);
        program.Set("passIndex", 0.0f);
        quad.Draw();
    }
    {
        PassScope scope(maskRaw, program);
        ScopedUnits units;
        units.Sampler(program, "src", blurTemp.GetTextureID());
        program.Set("dir", 0.0f, texelY);
        program.Set("passIndex", 1.0f);
        quad.Draw();
    }
}

void DrawFieldSmoothing(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
                        const ffglex::FFGLFBO& current, const ffglex::FFGLFBO& previous,
                        const ffglex::FFGLFBO& out, float amin, float warm) {
    if (!CanDraw(program, out)) return;
    PassScope scope(out, program);
    ScopedUnits units;
    units.Sampler(program, "curTex", current.GetTextureID());
    units.Sampler(program, "prevTex", previous.GetTextureID());
    program.Set("amin", amin);
    program.Set("warm", warm);
    quad.Draw();
}

bool TwoTargetFramebuffer::BindWith(GLuint texture0, GLuint texture1) {
    if (!fbo_.Create()) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_.Name());
    if (attached_[0] != texture0 || attached_[1] != texture1) {
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture0, 0);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT1, GL_TEXTURE_2D, texture1, 0);
        const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
        glDrawBuffers(2, buffers);
        attached_[0] = texture0;
        attached_[1] = texture1;
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            attached_[0] = attached_[1] = 0;  // attach again next time
            return false;
        }
    }
    return true;
}

void TwoTargetFramebuffer::Release() {
    fbo_.Release();
    attached_[0] = attached_[1] = 0;
}

bool BodyMotion::Make(int fieldWidth, int fieldHeight) {
    Release();
    auto make = [&](ffglex::FFGLFBO& target, int level, GLenum format) {
        return target.Create(static_cast<GLuint>(FlowLevelSize(fieldWidth, level)),
                                 static_cast<GLuint>(FlowLevelSize(fieldHeight, level)), format);
    };
    bool ok = true;
    for (int l = 0; l < kFlowLevels; ++l) ok = ok && make(levels[l], l + 1, GL_RGBA16F);
    for (int i = 0; i < 3; ++i) ok = ok && make(flows[i], i + 2, GL_RGBA32F);
    ok = ok && make(finestFlow, 2, GL_RGBA32F) && make(gatheredTensor, kFlowLevels, GL_RGBA32F) &&
         make(gatheredFlow, kFlowLevels, GL_RGBA32F);
    for (int i = 0; i < 2; ++i)
        ok = ok && make(state[i], kFlowLevels, GL_RGBA32F) && make(spring[i], kFlowLevels, GL_RGBA32F);
    if (!ok) {
        Release();
        return false;
    }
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
    index = 0;
    lastStep = 1;
}

namespace {

bool SameSize(const ffglex::FFGLFBO& a, const ffglex::FFGLFBO& b) {
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight();
}

// The body motion's targets fit a field of this size.
bool FitsField(const BodyMotion& motion, GLuint width, GLuint height) {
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
    for (const ffglex::FFGLShader* p :
         {&programs.flowPyramid, &programs.flowLk, &programs.flowGather, &programs.bodyMotion, &programs.physics})
        if (!p->IsReady()) return;
    const GLuint width = velocityOut.GetWidth(), height = velocityOut.GetHeight();
    if (width == 0 || height == 0 || !velocityOut.GetGLID() || !physicsOut.GetGLID() ||
        !SameSize(physicsOut, velocityOut) || !SameSize(maskField, velocityOut) ||
        !SameSize(velocityPrevious, velocityOut) || !FitsField(motion, width, height))
        return;

    // 1. The pyramid: level 1 from the mask field and last frame's signal, then
    // each level from the one above; gradients where the flow runs (2 to 4).
    for (int l = 0; l < kFlowLevels; ++l) {
        const ffglex::FFGLFBO& fine = l == 0 ? maskField : motion.levels[l - 1];
        ffglex::FFGLShader& program = programs.flowPyramid;
        PassScope scope(motion.levels[l], program);
        ScopedUnits units;
        units.Sampler(program, "fineTex", fine.GetTextureID());
        units.Sampler(program, "lastTex", velocityPrevious.GetTextureID());
        program.Set("fromField", l == 0 ? 1.0f : 0.0f);
        program.Set("withGradient", l + 1 >= 2 ? 1.0f : 0.0f);
        program.Set("fineTexel", 1.0f / static_cast<float>(fine.GetWidth()),
                    1.0f / static_cast<float>(fine.GetHeight()));
        quad.Draw();
    }

    // 2. Coarse-to-fine flow, level 4 down to level 3 (flows[level - 2]), then
    // level 2 with its tensor outputs.
    ffglex::ScopedFBOBinding restoreFramebuffer(0);  // restores the caller's binding at the end
    for (int level = kFlowLevels; level >= 2; --level) {
        ffglex::FFGLShader& program = programs.flowLk;
        const ffglex::FFGLFBO& out = motion.flows[level - 2];
        if (level == 2) {
            if (!motion.finestFramebuffer.BindWith(out.GetTextureID(), motion.finestFlow.GetTextureID())) return;
        } else {
            glBindFramebuffer(GL_FRAMEBUFFER, out.GetGLID());
        }
        ffglex::ScopedViewport viewport(0, 0, static_cast<GLsizei>(out.GetWidth()),
                                        static_cast<GLsizei>(out.GetHeight()));
        ffglex::ScopedShaderBinding bound(program.GetGLID());
        ScopedUnits units;
        units.Sampler(program, "levelTex", motion.levels[level - 1].GetTextureID());
        units.Sampler(program, "coarseTex", level < kFlowLevels ? motion.flows[level - 1].GetTextureID() : 0);
        program.Set("hasCoarse", level < kFlowLevels ? 1.0f : 0.0f);
        program.Set("finest", level == 2 ? 1.0f : 0.0f);
        quad.Draw();
    }

    // 3. The finest level's tensors averaged to level 4's size.
    {
        if (!motion.gatherFramebuffer.BindWith(motion.gatheredTensor.GetTextureID(),
                                               motion.gatheredFlow.GetTextureID()))
            return;
        ffglex::ScopedViewport viewport(0, 0, static_cast<GLsizei>(motion.gatheredTensor.GetWidth()),
                                        static_cast<GLsizei>(motion.gatheredTensor.GetHeight()));
        ffglex::FFGLShader& program = programs.flowGather;
        ffglex::ScopedShaderBinding bound(program.GetGLID());
        ScopedUnits units;
        units.Sampler(program, "src0", motion.flows[0].GetTextureID());
        units.Sampler(program, "src1", motion.finestFlow.GetTextureID());
        program.Set("texel", 1.0f / static_cast<float>(motion.gatheredTensor.GetWidth()),
                    1.0f / static_cast<float>(motion.gatheredTensor.GetHeight()));
        quad.Draw();
    }

    // 4. Body motion and spring into the pair's other targets, then flip.
    {
        const int next = 1 - motion.index;
        if (!motion.bodyFramebuffer[next].BindWith(motion.state[next].GetTextureID(),
                                                   motion.spring[next].GetTextureID()))
            return;
        ffglex::ScopedViewport viewport(0, 0, static_cast<GLsizei>(motion.gatheredTensor.GetWidth()),
                                        static_cast<GLsizei>(motion.gatheredTensor.GetHeight()));
        ffglex::FFGLShader& program = programs.bodyMotion;
        ffglex::ScopedShaderBinding bound(program.GetGLID());
        ScopedUnits units;
        units.Sampler(program, "tensorTex", motion.gatheredTensor.GetTextureID());
        units.Sampler(program, "flowTex", motion.gatheredFlow.GetTextureID());
        units.Sampler(program, "stateTex", motion.State().GetTextureID());
        units.Sampler(program, "springTex", motion.Spring().GetTextureID());
        program.Set("finestSize", static_cast<float>(motion.flows[0].GetWidth()),
                    static_cast<float>(motion.flows[0].GetHeight()));
        program.Set("aspect", static_cast<float>(width) / static_cast<float>(height));
        program.Set("dt", dtSeconds);
        program.Set("warm", warm);
        program.Set("inertia", inertia);
        quad.Draw();
        motion.index = next;
    }

    // 5. The physics step at the field size. The step framebuffer that already
    // has these outputs, else the one not used last.
    int which = 1 - motion.lastStep;
    for (int i = 0; i < 2; ++i)
        if (motion.step[i].Has(velocityOut.GetTextureID(), physicsOut.GetTextureID())) which = i;
    motion.lastStep = which;
    if (!motion.step[which].BindWith(velocityOut.GetTextureID(), physicsOut.GetTextureID())) return;
    ffglex::ScopedViewport viewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    ffglex::FFGLShader& step = programs.physics;
    ffglex::ScopedShaderBinding bound(step.GetGLID());
    ScopedUnits units;
    units.Sampler(step, "fieldTex", maskField.GetTextureID());
    units.Sampler(step, "stateTex", motion.State().GetTextureID());
    units.Sampler(step, "springTex", motion.Spring().GetTextureID());
    step.Set("warm", warm);
    quad.Draw();
}

void DrawInertiaPrefilter(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
                          const ffglex::FFGLFBO& physField, const ffglex::FFGLFBO& out, float aspYX) {
    if (!CanDraw(program, out)) return;
    PassScope scope(out, program);
    ScopedUnits units;
    units.Sampler(program, "physTex", physField.GetTextureID());
    program.Set("aspYX", aspYX);
    quad.Draw();
}

}  // namespace fx
