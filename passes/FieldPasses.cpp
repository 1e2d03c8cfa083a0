// FieldPasses.cpp - draws of the person-field passes (see FieldPasses.h).
#include "FieldPasses.h"

#include "UnitTable.h"

namespace fx {
namespace passes {
namespace shaders {
extern const char support_vert[];
extern const char stabilize_frag[];
extern const char mask_frag[];
extern const char blur_frag[];
extern const char field_smooth_frag[];
extern const char physics_frag[];
extern const char physics_prep_frag[];
extern const char inertia_prefilter_frag[];
}  // namespace shaders
}  // namespace passes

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
    using namespace passes::shaders;
    return mask.Compile(support_vert, mask_frag) && blur.Compile(support_vert, blur_frag) &&
           physicsPrep.Compile(support_vert, physics_prep_frag) &&
           physics.Compile(support_vert, physics_frag) &&
           stabilization.Compile(support_vert, stabilize_frag) &&
           fieldSmoothing.Compile(support_vert, field_smooth_frag) &&
           inertiaPrefilter.Compile(support_vert, inertia_prefilter_frag);
}

void FieldPrograms::Release() {
    mask.FreeGLResources();
    blur.FreeGLResources();
    physics.FreeGLResources();
    physicsPrep.FreeGLResources();
    stabilization.FreeGLResources();
    fieldSmoothing.FreeGLResources();
    inertiaPrefilter.FreeGLResources();
}

void DrawStabilization(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, GLuint inputTexture,
                       const ffglex::FFGLFBO& previous, const ffglex::FFGLFBO& out, float amin, float warm) {
    if (!CanDraw(program, out)) return;
    PassScope scope(out, program);
    ScopedUnits units;
    units.Bind(0, inputTexture);
    units.Bind(1, previous.GetTextureID());
    program.Set("inputTexture", 0);
    program.Set("prevTex", 1);
    program.Set("amin", amin);
    program.Set("warm", warm);
    quad.Draw();
}

namespace {

// What the mask half of the mask and motion program reads.
void SetMaskInputs(ffglex::FFGLShader& program, ScopedUnits& units, GLuint inputTexture, float maxU, float maxV,
                   float maskMode, float lumaKey, const ffglex::FFGLFBO& maskOut, GLuint matteTexture) {
    units.Bind(0, inputTexture);
    program.Set("inputTexture", 0);
    if (matteTexture) units.Bind(1, matteTexture);
    program.Set("matteTex", 1);
    program.Set("prevTex", 2);
    program.Set("maxUV", maxU, maxV);
    SetFieldTexel(program, maskOut);
    program.Set("maskMode", maskMode);
    program.Set("lumaKey", lumaKey);
}

}  // namespace

void DrawMask(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, GLuint inputTexture, float maxU,
              float maxV, float maskMode, float lumaKey, const ffglex::FFGLFBO& out, GLuint matteTexture) {
    if (!CanDraw(program, out)) return;
    PassScope scope(out, program);
    ScopedUnits units;
    SetMaskInputs(program, units, inputTexture, maxU, maxV, maskMode, lumaKey, out, matteTexture);
    // Only the mask target is bound: the motion output goes nowhere.
    program.Set("sens", 0.0f);
    program.Set("decay", 0.0f);
    program.Set("warm", 0.0f);
    quad.Draw();
}

void DrawMaskAndMotion(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad, GLuint inputTexture,
                       float maxU, float maxV, float maskMode, float lumaKey, const ffglex::FFGLFBO& maskOut,
                       GLuint matteTexture, const MotionPass& motion, TwoTargetFramebuffer& framebuffer) {
    if (!CanDraw(program, maskOut) || !CanDraw(program, motion.out)) return;
    if (motion.out.GetWidth() != maskOut.GetWidth() || motion.out.GetHeight() != maskOut.GetHeight()) return;
    ffglex::ScopedFBOBinding restoreFramebuffer(0);  // restores the caller's binding at the end
    if (!framebuffer.BindWith(maskOut.GetTextureID(), motion.out.GetTextureID())) return;
    ffglex::ScopedViewport viewport(0, 0, static_cast<GLsizei>(maskOut.GetWidth()),
                                    static_cast<GLsizei>(maskOut.GetHeight()));
    ffglex::ScopedShaderBinding bound(program.GetGLID());
    ScopedUnits units;
    SetMaskInputs(program, units, inputTexture, maxU, maxV, maskMode, lumaKey, maskOut, matteTexture);
    units.Bind(2, motion.previous.GetTextureID());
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
        units.Bind(0, maskRaw.GetTextureID());
        program.Set("src", 0);
        program.Set("dir", texelX, 0.0f);
        program.Set("passIndex", 0.0f);
        quad.Draw();
    }
    {
        PassScope scope(maskRaw, program);
        ScopedUnits units;
        units.Bind(0, blurTemp.GetTextureID());
        program.Set("src", 0);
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
    units.Bind(0, current.GetTextureID());
    units.Bind(1, previous.GetTextureID());
    program.Set("curTex", 0);
    program.Set("prevTex", 1);
    program.Set("amin", amin);
    program.Set("warm", warm);
    quad.Draw();
}

bool TwoTargetFramebuffer::BindWith(GLuint texture0, GLuint texture1) {
    if (!fbo_) glGenFramebuffers(1, &fbo_);
    if (!fbo_) return false;
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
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
    if (fbo_) glDeleteFramebuffers(1, &fbo_);
    fbo_ = 0;
    attached_[0] = attached_[1] = 0;
}

bool PhysicsScratch::Make(int fieldWidth, int fieldHeight) {
    Release();
    const GLuint w = static_cast<GLuint>(fieldWidth + 2 * kPhysicsPad);
    const GLuint h = static_cast<GLuint>(fieldHeight + 2 * kPhysicsPad);
    if (!differences.Initialise(w, h, GL_RGBA32F) || !neighbours.Initialise(w, h, GL_RGBA32F)) {
        Release();
        return false;
    }
    return true;
}

void PhysicsScratch::Release() {
    differences.Release();
    neighbours.Release();
    prep.Release();
    step[0].Release();
    step[1].Release();
    lastStep = 1;
}

void DrawPhysics(FieldPrograms& programs, const ffglex::FFGLScreenQuad& quad, const ffglex::FFGLFBO& maskField,
                 const ffglex::FFGLFBO& physicsPrevious, const ffglex::FFGLFBO& velocityPrevious,
                 const ffglex::FFGLFBO& velocityOut, const ffglex::FFGLFBO& physicsOut, PhysicsScratch& scratch,
                 float dtSeconds, float warm, float inertia) {
    if (!programs.physicsPrep.IsReady() || !programs.physics.IsReady()) return;
    if (!velocityOut.GetGLID() || !physicsOut.GetGLID() || !scratch.differences.GetGLID() ||
        !scratch.neighbours.GetGLID())
        return;
    const GLuint width = velocityOut.GetWidth(), height = velocityOut.GetHeight();
    if (width == 0 || height == 0 || physicsOut.GetWidth() != width || physicsOut.GetHeight() != height ||
        scratch.differences.GetWidth() != width + 2 * kPhysicsPad ||
        scratch.differences.GetHeight() != height + 2 * kPhysicsPad)
        return;

    ffglex::ScopedFBOBinding restoreFramebuffer(0);  // restores the caller's binding at the end
    {
        if (!scratch.prep.BindWith(scratch.differences.GetTextureID(), scratch.neighbours.GetTextureID())) return;
        ffglex::ScopedViewport viewport(0, 0, static_cast<GLsizei>(scratch.differences.GetWidth()),
                                        static_cast<GLsizei>(scratch.differences.GetHeight()));
        ffglex::ScopedShaderBinding program(programs.physicsPrep.GetGLID());
        ScopedUnits units;
        units.Bind(0, maskField.GetTextureID());
        units.Bind(1, physicsPrevious.GetTextureID());
        units.Bind(2, velocityPrevious.GetTextureID());
        programs.physicsPrep.Set("fieldTex", 0);
        programs.physicsPrep.Set("physTex", 1);
        programs.physicsPrep.Set("physVTex", 2);
        programs.physicsPrep.Set("pad", kPhysicsPad);
        quad.Draw();
    }

    // The step framebuffer that already has these outputs, else the one not used last.
    int which = 1 - scratch.lastStep;
    for (int i = 0; i < 2; ++i)
        if (scratch.step[i].Has(velocityOut.GetTextureID(), physicsOut.GetTextureID())) which = i;
    scratch.lastStep = which;
    if (!scratch.step[which].BindWith(velocityOut.GetTextureID(), physicsOut.GetTextureID())) return;
    ffglex::ScopedViewport viewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    ffglex::ScopedShaderBinding program(programs.physics.GetGLID());
    ScopedUnits units;
    units.Bind(0, maskField.GetTextureID());
    units.Bind(1, physicsPrevious.GetTextureID());
    units.Bind(2, velocityPrevious.GetTextureID());
    units.Bind(3, scratch.differences.GetTextureID());
    units.Bind(4, scratch.neighbours.GetTextureID());
    ffglex::FFGLShader& step = programs.physics;
    step.Set("fieldTex", 0);
    step.Set("physTex", 1);
    step.Set("physVTex", 2);
    step.Set("differences", 3);
    step.Set("neighbours", 4);
    step.Set("pad", kPhysicsPad);
    step.Set("dt", dtSeconds);
    step.Set("warm", warm);
    step.Set("inertia", inertia);
    quad.Draw();
}

void DrawInertiaPrefilter(ffglex::FFGLShader& program, const ffglex::FFGLScreenQuad& quad,
                          const ffglex::FFGLFBO& physField, const ffglex::FFGLFBO& out, float aspYX) {
    if (!CanDraw(program, out)) return;
    PassScope scope(out, program);
    ScopedUnits units;
    units.Bind(0, physField.GetTextureID());
    program.Set("physTex", 0);
    program.Set("aspYX", aspYX);
    quad.Draw();
}

}  // namespace fx
