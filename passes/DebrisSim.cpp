// DebrisSim.cpp - the debris targets and the simulation draws (see DebrisSim.h).
#include "DebrisSim.h"

#include "UnitTable.h"

#include "FrameworkShaders.h"

namespace fx {

namespace {
// The debris renderer's atlas: 12 x 8 tiles of 32 x 32 texels.
constexpr GLuint kAtlasWidth = 384;
constexpr GLuint kAtlasHeight = 256;

void Clear(const ffglex::FFGLFBO& target) {
    ffglex::ScopedFBOBinding bind(target.GetGLID());
    ffglex::ScopedViewport viewport(0, 0, static_cast<GLsizei>(target.GetWidth()),
                                    static_cast<GLsizei>(target.GetHeight()));
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}
}  // namespace

bool DebrisTargets::Ready() const {
    for (const auto& side : state)
        for (const ffglex::FFGLFBO& t : side)
            if (!t.IsValid()) return false;
    return atlas[0].IsValid() && atlas[1].IsValid();
}

bool DebrisTargets::Make() {
    Release();
    bool ok = true;
    for (auto& side : state)
        for (ffglex::FFGLFBO& t : side) ok = ok && t.Create(static_cast<GLuint>(kDebrisPieces), 1, GL_RGBA32F);
    for (ffglex::FFGLFBO& t : atlas)
        ok = ok && t.Create(kAtlasWidth, kAtlasHeight, GL_RGBA8);
    if (!ok) {
        Release();
        return false;
    }
    for (const auto& side : state)
        for (const ffglex::FFGLFBO& t : side) Clear(t);
    for (const ffglex::FFGLFBO& t : atlas) Clear(t);
    return true;
}

void DebrisTargets::Release() {
    for (auto& side : state)
        for (ffglex::FFGLFBO& t : side) t.Release();
    for (ffglex::FFGLFBO& t : atlas) t.Release();
    index = 0;
}

float DebrisSeed(int frameCounter) {
    return static_cast<float>(frameCounter % 9973) * 0.61803f + 1.0f;
}

float DebrisAspect(int width, int height) {
    return height < 1 ? 1.7778f : static_cast<float>(width) / static_cast<float>(height);
}

bool DebrisSim::Compile() { return program_.Compile(ffglex::SourceText(glsl::support_vert), ffglex::SourceText(glsl::debris_sim_frag)); }

void DebrisSim::Release() { program_.Release(); }

void DebrisSim::Draw(const ffglex::FFGLScreenQuad& quad, const DebrisSimInputs& in, const DebrisTargets& targets) {
    if (!program_.IsReady() || !in.preset || !targets.Ready()) return;
    const DebrisPreset& p = *in.preset;

    // The previous framebuffers and viewport come back at the end of scope.
    ffglex::ScopedFBOBinding restoreFramebuffer(targets.OtherState(0).GetGLID());
    ffglex::ScopedViewport viewport(0, 0, static_cast<GLsizei>(kDebrisPieces), 1);
    ffglex::ScopedShaderBinding useProgram(program_.GetGLID());

    ScopedUnits units;
    units.Sampler(program_, "fxTex", in.fxTexture);
    units.Sampler(program_, "s0Tex", targets.CurrentState(0).GetTextureID());
    units.Sampler(program_, "s1Tex", targets.CurrentState(1).GetTextureID());
    units.Sampler(program_, "s2Tex", targets.CurrentState(2).GetTextureID());
    units.Sampler(program_, "physTex", in.physField);
    units.Sampler(program_, "fieldTex", in.maskField);
    units.Sampler(program_, "motionTex", in.motionField);
    units.Sampler(program_, "s3Tex", targets.CurrentState(3).GetTextureID());

    program_.Set("useMotion", in.useMotion);
    program_.Set("dt", in.dtSeconds);
    program_.Set("amount", in.amount);
    program_.Set("inertia", in.inertia);
    program_.Set("seed", in.seed);
    program_.Set("aspect", in.aspect);
    program_.Set("mCollide", in.collide * p.collide);
    program_.Set("mFloor", in.ground);
    program_.Set("mG", p.mG);
    program_.Set("mTau", p.mTau);
    program_.Set("mInherit", p.mInherit);
    program_.Set("mPop", p.mPop);
    program_.Set("mSpin", p.mSpin);
    program_.Set("mLife", p.mLife);
    program_.Set("mSizeMin", p.mSizeMin);
    program_.Set("mSizeMax", p.mSizeMax);
    program_.Set("mSpawn", p.mSpawn);
    program_.Set("mDrip", p.mDrip);
    program_.Set("mTurb", p.mTurb);
    program_.Set("mSizeBy", p.mSizeBy);
    program_.Set("mRest", p.mRest);
    program_.Set("mFric", p.mFric);

    for (int stage = 0; stage < kDebrisStateTextures; ++stage) {
        glBindFramebuffer(GL_FRAMEBUFFER, targets.OtherState(stage).GetGLID());
        program_.Set("stage", static_cast<float>(stage));
        quad.Draw();
    }
}

}  // namespace fx
