// MainPass.h - the frame's main pass, as one part: the effect program (or
// the variant chosen for the frame, ProgramVariants.h) drawn over the output
// with the input and the person fields, the overlay split (OverlayRects.h),
// and the blit that stretches a picture drawn at a reduced size over the
// host's viewport.
//
// The pass's inputs are declared by sampler name (PassRun.h): the input and
// the fields first, then whatever the hooks add through the FrameContext they
// are handed. The hooks set their uniforms on FrameContext::Program(), the
// program of the draw they run for; with the overlay split they run once per
// program.
//
// Life cycle: Setup (Init: the variants and the blit program) -> per frame
// Choose (before the frame's uniforms), Draw, BlitToHost -> Release (Clean).
// No GL in the constructor. GL state: Draw and BlitToHost restore the
// framebuffer and viewport, and leave program 0 and texture unit 0 with
// nothing bound.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "FFGLGL.h"
#include "FrameMath.h"
#include "OverlayRects.h"
#include "PassRun.h"
#include "ProgramVariants.h"

namespace fx {

// The person fields as the main pass reads them (borrowed; inertia is empty
// when the frame reads the body's lag from per-pixel taps).
struct FieldTextures {
    ffglex::TextureView mask, motion, physics, inertia;
};

// What the main pass hands its hooks.
class FrameContext {
public:
    FrameContext(Pass& pass, const OverlayFrame& drawn, Size2 fieldSize, const FieldTextures& fields)
        : pass_(pass), drawn_(drawn), fieldSize_(fieldSize), fields_(fields) {}
    FrameContext(const FrameContext&) = delete;
    FrameContext& operator=(const FrameContext&) = delete;

    // The program this draw uses (in use while the hooks run).
    ffglex::FFGLShader& Program() const { return pass_.Program(); }
    // The size the pass draws at (its `resolution`).
    const OverlayFrame& Drawn() const { return drawn_; }
    Size2 FieldSize() const { return fieldSize_; }
    const FieldTextures& Fields() const { return fields_; }
    // Binds `texture` for the pass's draws on the sampler's unit (chosen by
    // the pass; a sampler added again keeps its unit) and points the
    // program's `sampler` at it; unbound when the pass ends. The name must
    // outlive the pass (a literal).
    void AddSampler(const char* sampler, GLuint texture) { pass_.Input(sampler, texture); }
    // The unit a sampler of the pass reads from; -1 when it is none of its
    // inputs.
    int SamplerUnit(const char* sampler) const { return pass_.InputUnit(sampler); }

private:
    Pass& pass_;
    OverlayFrame drawn_;
    Size2 fieldSize_;
    FieldTextures fields_;
};

// What the main pass asks of the layers above it, once per draw program.
class MainPassHooks {
public:
    // The frame's uniforms of the quick-start layer, for a program other than
    // the one they were set on before the frame.
    virtual void SetProgramFrameUniforms(ffglex::FFGLShader& program) = 0;
    // The layers' uniforms and samplers for frame.Program().
    virtual void SetLayerUniforms(FrameContext& frame) = 0;
    // The boxes (P space) outside which the overlay is zero.
    virtual void CollectOverlayBoxes(const OverlayFrame& frame, std::vector<OverlayBox>* boxes) = 0;
    // After the pass's draws, its inputs still bound.
    virtual void AfterDraw(FrameContext& frame) = 0;

protected:
    ~MainPassHooks() = default;
};

// The values the main pass sets besides its inputs.
struct MainPassFrame {
    ffglex::TextureView input;   // the frame's input (the host's, or stabilized)
    float maxU = 1.0f, maxV = 1.0f;
    Size2 fieldSize;
    FieldTextures fields;
    bool inertiaPrefilter = false;
    float beatClock = 0.0f;
    Size2 viewport;              // the plug-in's viewport (the host's draw size when drawn straight)
    const GLint* hostViewport = nullptr;  // x, y, w, h as read at the start of the frame
};

class MainPass {
public:
    // Init: the effect program's variants (when `variantsOn`) and the blit.
    void Setup(bool variantsOn, const std::string& vertexText, const ffglex::ShaderSource& fullSource,
               const std::vector<std::string>& defines, bool parallelCompile);
    bool VariantsOn() const { return variantsOn_; }
    // Starts the variant for switches `off` before a frame needs it.
    void Prepare(uint32_t off) { variants_.Prepare(off); }
    // Compiles the blit program on first use; false once it has failed.
    bool EnsureBlitProgram();
    void Release();

    // Before the frame's uniforms: the program for switches `off` (bits),
    // the full program `full` when no variant fits. overlayBit >= 0 names the
    // overlay's switch: while it is on, the variant without it draws the
    // whole output and the one with it only the overlay's rectangles.
    ffglex::FFGLShader& Choose(ffglex::FFGLShader& full, uint32_t off, int overlayBit);
    // The full program, no variant (variants off, or the full program not
    // linked).
    ffglex::FFGLShader& UseFull(ffglex::FFGLShader& full);
    ffglex::FFGLShader* Program() const { return program_; }
    bool DrawsVariant(const ffglex::FFGLShader& full) const { return program_ && program_ != &full; }

    // The pass into `target` (cleared first), or straight into the
    // framebuffer bound now when target is nullptr.
    void Draw(const ffglex::FFGLScreenQuad& quad, const MainPassFrame& frame, const ffglex::FFGLFBO* target,
              MainPassHooks& hooks);
    // Stretches `texture` over the host viewport of hostFbo.
    void BlitToHost(const ffglex::FFGLScreenQuad& quad, GLuint hostFbo, GLuint texture, const GLint hostViewport[4]);

    const ProgramVariants& Variants() const { return variants_; }
    bool DrewOverlaySplit() const { return drewOverlaySplit_; }
    int OverlayRectCount() const { return overlayRectCount_; }
    OverlayFrame Drawn() const { return drawn_; }

private:
    // The main pass's own uniforms, then the layers' (hooks), for the
    // program `pass` uses.
    void SetUniforms(Pass& pass, const MainPassFrame& frame, const ffglex::FFGLFBO* target, MainPassHooks& hooks,
                     FrameContext& context);
    // The overlay's rectangles over a drawn area drawWidth x drawHeight
    // (after the hooks); false when they cover so much of it that one draw
    // with the overlay costs less.
    bool OverlayRectsWorthIt(MainPassHooks& hooks, int drawWidth, int drawHeight);

    bool variantsOn_ = true;
    ProgramVariants variants_;
    ffglex::FFGLShader* program_ = nullptr;
    // Overlay split: this frame's program with the overlay (nullptr: no
    // split), the rectangles' vertices and their draw.
    ffglex::FFGLShader* overlayProgram_ = nullptr;
    std::vector<OverlayBox> overlayBoxes_;
    std::vector<float> overlayVertices_;
    RectQuads overlayQuads_;
    bool drewOverlaySplit_ = false;
    int overlayRectCount_ = 0;
    OverlayFrame drawn_;
    // Scaled output
    ffglex::FFGLShader blitProgram_;
    bool blitFailed_ = false;
};

}  // namespace fx
