// DebrisSim.cpp - the debris targets and the simulation draws (see DebrisSim.h).
#include "DebrisSim.h"

#include "UnitTable.h"

#include "FrameworkShaders.h"

namespace fx {

namespace {
// The debris renderer's atlas: 12 x 8 tiles of 32 x 32 texels.
constexpr GLuint kAtlasWidth = 384;
// The atlas pair is sized 384 x 256 here, the same for both sides, so CurrentAtlas and OtherAtlas
// always match in size.
constexpr GLuint kAtlasHeight = 256;

// Binds the target and sets the viewport to its size only for the clear; both scoped objects
// restore the caller's framebuffer and viewport when the function returns.
void Clear(const ffglex::FFGLFBO& target) {
    ffglex::ScopedFBOBinding bind(target.GetGLID());
    ffglex::ScopedViewport viewport(0, 0, static_cast<GLsizei>(target.GetWidth()),
                                    static_cast<GLsizei>(target.GetHeight()));
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClear(GL_COLOR_BUFFER_BIT);
}
}  // namespace

// Checks all eight state targets (both sides of the four stages) and then both atlas targets; one
// invalid target makes the whole set not ready.
bool DebrisTargets::Ready() const {
    for (const auto& side : state)
        for (const ffglex::FFGLFBO& t : side)
            if (!t.IsValid()) return false;
    return atlas[0].IsValid() && atlas[1].IsValid();
}

bool DebrisTargets::Make() {
    // Releases first, so a second Make replaces the old targets and does not leak them.
    Release();
    bool ok = true;
    for (auto& side : state)
        for (ffglex::FFGLFBO& t : side) ok = ok && t.Create(static_cast<GLuint>(kDebrisPieces), 1, GL_RGBA32F);
    for (ffglex::FFGLFBO& t : atlas)
        ok = ok && t.Create(kAtlasWidth, kAtlasHeight, GL_RGBA8);
    if (!ok) {
        // On any failure, everything created so far is released, so a failed Make leaves no target
        // behind.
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
    // Resets the side index so that after the next Make, side 0 is the current side.
    index = 0;
}

float DebrisSeed(int frameCounter) {
    // Worked example: a counter of 10000 gives 10000 % 9973 = 27, and 27 * 0.61803 + 1 = 17.68681.
    return static_cast<float>(frameCounter % 9973) * 0.61803f + 1.0f;
}

float DebrisAspect(int width, int height) {
    // A height below 1 would divide by zero or give a meaningless ratio, so 1.7778 is returned
    // instead; 1920 x 1080 gives 1.7778 as well.
    return height < 1 ? 1.7778f : static_cast<float>(width) / static_cast<float>(height);
}

bool DebrisSim::Compile() {
    program_.failed = !program_.program.Compile(ffglex::SourceText(glsl::support_vert), ffglex::SourceText(glsl::debris_sim_frag));
    return !program_.failed;
}

ProgramStatus DebrisSim::Status(ProgramQueue& queue) {
    return queue.Want(program_, ffglex::SourceText(glsl::support_vert), ffglex::SourceText(glsl::debris_sim_frag));
}

void DebrisSim::Ahead(ProgramQueue& queue) {
    queue.Ahead(program_, ffglex::SourceText(glsl::support_vert), ffglex::SourceText(glsl::debris_sim_frag));
}

void DebrisSim::Release() { program_.Release(); }

void DebrisSim::Draw(const ffglex::FFGLScreenQuad& quad, const DebrisSimInputs& in, const DebrisTargets& targets) {
    const DebrisPreset* preset = in.material ? in.material->Preset() : nullptr;
    // A null material gives a null preset, so this one test covers a missing material as well as a
    // missing preset.
    if (!program_.Ready() || !preset || !targets.Ready()) return;
    AttachDebrisMaterial(program_);
    ffglex::FFGLShader& program = program_.program;

    // The previous framebuffers and viewport come back at the end of scope.
    ffglex::ScopedFBOBinding restoreFramebuffer(targets.OtherState(0).GetGLID());
    ffglex::ScopedViewport viewport(0, 0, static_cast<GLsizei>(kDebrisPieces), 1);
    ffglex::ScopedShaderBinding useProgram(program.GetGLID());
    // Binds the material's uniform buffer at kDebrisMaterialBinding, where AttachDebrisMaterial
    // set up the program's block.
    ffglex::ScopedUniformBufferBinding material(kDebrisMaterialBinding, in.material->Buffer());

    ScopedUnits units;
    units.Sampler(program, "fxTex", in.fxTexture.name);
    units.Sampler(program, "s0Tex", targets.CurrentState(0).GetTextureID());
    units.Sampler(program, "s1Tex", targets.CurrentState(1).GetTextureID());
    units.Sampler(program, "s2Tex", targets.CurrentState(2).GetTextureID());
    units.Sampler(program, "physTex", in.physField.name);
    units.Sampler(program, "fieldTex", in.maskField.name);
    units.Sampler(program, "motionTex", in.motionField.name);
    units.Sampler(program, "s3Tex", targets.CurrentState(3).GetTextureID());

    program.Set("useMotion", in.useMotion);
    program.Set("dt", in.dtSeconds);
    program.Set("amount", in.amount);
    program.Set("inertia", in.inertia);
    program.Set("seed", in.seed);
    program.Set("aspect", in.aspect);
    // The slider value is multiplied by the preset's collide factor here, so the shader receives
    // the combined value.
    program.Set("mCollide", in.collide * preset->collide);
    program.Set("mFloor", in.ground);

    // Every stage reads only the current side and writes only the other side, so the four draws
    // all see last frame's state whatever their order. The index is not flipped here; that is left
    // to the caller.
    for (int stage = 0; stage < kDebrisStateTextures; ++stage) {
        glBindFramebuffer(GL_FRAMEBUFFER, targets.OtherState(stage).GetGLID());
        program.Set("stage", static_cast<float>(stage));
        quad.Draw();
    }
}

}  // namespace fx
