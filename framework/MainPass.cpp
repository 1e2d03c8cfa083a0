// MainPass.cpp - the frame's main pass (see MainPass.h).
#include "MainPass.h"

#include "FrameworkShaders.h"

namespace fx {

// Both chosen programs are cleared so no pointer into an earlier variant set outlives a new Setup.
// Variants are set up only when they are on; otherwise Choose always falls back to the full
// program.
void MainPass::Setup(bool variantsOn, const std::string& vertexText, const ffglex::ShaderSource& fullSource,
                     const std::vector<std::string>& defines, bool parallelCompile) {
    variantsOn_ = variantsOn;
    program_ = nullptr;
    overlayProgram_ = nullptr;
    if (variantsOn_) variants_.Setup(vertexText, fullSource, defines, parallelCompile);
}

bool MainPass::EnsureBlitProgram() {
    // A failed compile is remembered, so the blit program is not recompiled every frame; only
    // Release clears that flag and allows another try.
    if (!blitProgram_.IsReady() && !blitFailed_) {
        if (!blitProgram_.Compile(ffglex::SourceText(glsl::support_vert), ffglex::SourceText(glsl::blit_frag)))
            blitFailed_ = true;
    }
    return blitProgram_.IsReady();
}

void MainPass::Release() {
    variants_.Release();
    program_ = nullptr;
    overlayProgram_ = nullptr;
    overlayQuads_.Release();
    blitProgram_.Release();
    blitFailed_ = false;
}

ffglex::FFGLShader& MainPass::UseFull(ffglex::FFGLShader& full) {
    program_ = &full;
    overlayProgram_ = nullptr;
    return full;
}

// Bit overlayBit of off marks the overlay as off, and a negative bit means there is no overlay.
// For example, overlayBit 3 gives overlayOff 8, and the overlay counts as on while bit 3 of off is
// clear.
ffglex::FFGLShader& MainPass::Choose(ffglex::FFGLShader& full, uint32_t off, int overlayBit) {
    UseFull(full);
    const uint32_t overlayOff = overlayBit >= 0 ? 1u << overlayBit : 0u;
    if (overlayOff && !(off & overlayOff)) {
        // The overlay is on: the variant without it draws the whole output
        // and the one with it (or the full program, the same picture) only
        // the overlay's rectangles. Without the first, one draw as before.
        ffglex::FFGLShader* withOverlay = nullptr;
        ffglex::FFGLShader* without = nullptr;
        // Mask off goes to withOverlay and off | overlayOff goes to without. When the variant
        // without the overlay exists, it draws the whole output and the overlay program is kept
        // for a second, rectangle-only draw.
        variants_.SelectPair(off, off | overlayOff, &withOverlay, &without);
        ffglex::FFGLShader* whole = withOverlay ? withOverlay : &full;
        if (without) {
            program_ = without;
            overlayProgram_ = whole;
        } else {
            program_ = whole;
        }
    } else if (ffglex::FFGLShader* variant = variants_.Select(off)) {
        program_ = variant;
    }
    return *program_;
}

void MainPass::Draw(const ffglex::FFGLScreenQuad& quad, const MainPassFrame& frame, const ffglex::FFGLFBO* target,
                    MainPassHooks& hooks) {
    drewOverlaySplit_ = false;
    overlayRectCount_ = 0;
    // The drawn size is recorded before the program check, so it is set even on frames that draw
    // nothing.
    drawn_.width = static_cast<float>(target ? static_cast<int>(target->GetWidth()) : frame.viewport.width);
    drawn_.height = static_cast<float>(target ? static_cast<int>(target->GetHeight()) : frame.viewport.height);
    if (!program_) return;

    Pass pass(*program_, target ? PassTarget::Of(*target).RestoringViewport(frame.hostViewport)
                                : PassTarget::Current());
    if (!pass.Ready()) return;
    // Only an offscreen target is cleared; the host's current framebuffer is drawn over as it is.
    if (target) pass.Clear();
    pass.Input("inputTexture", frame.input);
    pass.Input("maskField", frame.fields.mask);
    pass.Input("motionField", frame.fields.motion);
    pass.Input("physField", frame.fields.physics);
    if (frame.inertiaPrefilter) pass.Input("inertiaField", frame.fields.inertia);
    FrameContext context(pass, drawn_, frame.fieldSize, frame.fields);

    SetUniforms(pass, frame, target, hooks, context);
    const int drawWidth = target ? static_cast<int>(target->GetWidth()) : frame.hostViewport[2];
    const int drawHeight = target ? static_cast<int>(target->GetHeight()) : frame.hostViewport[3];
    // The rectangles are judged only after SetUniforms, because their place comes from this
    // frame's hooks. A switch to one draw binds a new program, so its frame and layer uniforms
    // must be set again.
    if (overlayProgram_ && !OverlayRectsWorthIt(hooks, drawWidth, drawHeight)) {
        // The overlay reaches so much of the output that one draw with it
        // costs less than two parts.
        program_ = overlayProgram_;
        overlayProgram_ = nullptr;
        pass.UseProgram(*program_);
        hooks.SetProgramFrameUniforms(*program_);
        SetUniforms(pass, frame, target, hooks, context);
    }
    pass.Draw(quad);
    // drewOverlaySplit_ is set even when no rectangle survived, in which case the overlay part
    // draws nothing.
    if (overlayProgram_) {
        // The second part: the program with the overlay over its rectangles.
        drewOverlaySplit_ = true;
        if (!overlayVertices_.empty()) {
            pass.UseProgram(*overlayProgram_);
            hooks.SetProgramFrameUniforms(*overlayProgram_);
            SetUniforms(pass, frame, target, hooks, context);
            overlayQuads_.Draw(overlayVertices_);
        }
    }
    hooks.AfterDraw(context);
}

void MainPass::SetUniforms(Pass& pass, const MainPassFrame& frame, const ffglex::FFGLFBO* target,
                           MainPassHooks& hooks, FrameContext& context) {
    pass.Set("maxUV", frame.maxU, frame.maxV);
    pass.Set("fieldTexel", 1.0f / static_cast<float>(frame.fieldSize.width),
             1.0f / static_cast<float>(frame.fieldSize.height));
    if (target)
        pass.Set("resolution", static_cast<float>(target->GetWidth()), static_cast<float>(target->GetHeight()));
    pass.Set("beatClock", frame.beatClock);
    pass.Set("fxInertiaPre", frame.inertiaPrefilter ? 1.0f : 0.0f);
    hooks.SetLayerUniforms(context);
}

// The split pays off while the summed rectangle area is at most half the output. For 1920 x 1080
// (half is 1,036,800), one 1000 x 1000 rectangle keeps two draws, but 1100 x 1000 falls back to
// one.
bool MainPass::OverlayRectsWorthIt(MainPassHooks& hooks, int drawWidth, int drawHeight) {
    // The overlay's place comes from this frame's hooks, which have just run.
    overlayBoxes_.clear();
    hooks.CollectOverlayBoxes(drawn_, &overlayBoxes_);
    overlayVertices_.clear();
    overlayRectCount_ = 0;
    double area = 0.0;
    for (const OverlayBox& box : overlayBoxes_) {
        // Two pixels of margin: the rectangles' own rounding stays inside.
        const PixelRect r = PixelRectOfBox(box, drawn_, drawWidth, drawHeight, 2);
        if (r.Empty()) continue;
        AppendRectVertices(r, drawWidth, drawHeight, &overlayVertices_);
        ++overlayRectCount_;
        area += static_cast<double>(r.x1 - r.x0) * static_cast<double>(r.y1 - r.y0);
    }
    // Overlaps counted twice: on the side of one draw.
    return area <= 0.5 * static_cast<double>(drawWidth) * static_cast<double>(drawHeight);
}

// The texture is drawn into the host's framebuffer inside the host's viewport with the blit
// program.
void MainPass::BlitToHost(const ffglex::FFGLScreenQuad& quad, GLuint hostFbo, GLuint texture,
                          const GLint hostViewport[4]) {
    Pass pass(blitProgram_, PassTarget::Host(hostFbo, hostViewport));
    pass.Input("src", texture);
    pass.Draw(quad);
}

}  // namespace fx
