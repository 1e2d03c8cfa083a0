// DebrisRender.cpp - the debris atlas pass and the layered composite (see
// DebrisRender.h).
#include "DebrisRender.h"

#include "UnitTable.h"

#include <initializer_list>
#include <string>

namespace fx {
namespace passes {
namespace shaders {
extern const char support_vert[];
extern const char debris_atlas_frag[];
extern const char debris_piece_vert[];
extern const char debris_piece_frag[];
extern const char debris_shadow_frag[];
extern const char debris_clear_frag[];
extern const char debris_resolve_frag[];
}  // namespace shaders
}  // namespace passes

namespace {

constexpr GLsizei kQuads = 2 * kDebrisPieces;  // a piece quad and a shadow quad per piece
constexpr int kPieceQuads = 1, kShadowQuads = 2;

// A text without a #version line, with defines in front ("NAME VALUE" each).
std::string WithDefines(std::initializer_list<std::string> defines, const char* text) {
    std::string out = "#version 410 core\n";
    for (const std::string& define : defines) out += "#define " + define + "\n";
    return out + text;
}
std::string WithDefines(const char* define, const char* text) { return WithDefines({std::string(define)}, text); }

// The piece program variant of a preset: its shape (anything outside 0..8
// draws as 8), or 9 for a cloud that is lit (not self-lit enough to glow
// only).
int VariantOf(const DebrisPreset& preset) {
    const int shape = preset.mShape >= 0 && preset.mShape <= 8 ? preset.mShape : 8;
    return shape == 4 && preset.mAdditive < 0.5f ? 9 : shape;
}
int ShapeOfVariant(int variant) { return variant == 9 ? 4 : variant; }
bool VariantIsLit(int variant) { return variant != 3 && variant != 4 && variant != 5 && variant != 6; }
// Shapes whose pieces add glow (the cloud through mAdditive).
bool VariantGlows(int variant) { return (variant >= 4 && variant <= 6) || variant == 9; }
// Shapes drawn in the front and back layers (the star and the spark are
// wholly self-lit: all of them goes into the glow sums).
bool VariantLayers(int variant) { return variant != 5 && variant != 6; }

// Blending of draw buffers 0..3 as found, put back at the end of the scope.
class SavedBlend {
public:
    SavedBlend() {
        for (GLuint i = 0; i < kBuffers; ++i) {
            enabled_[i] = glIsEnabledi(GL_BLEND, i);
            glGetIntegeri_v(GL_BLEND_SRC_RGB, i, &srcRgb_[i]);
            glGetIntegeri_v(GL_BLEND_DST_RGB, i, &dstRgb_[i]);
            glGetIntegeri_v(GL_BLEND_SRC_ALPHA, i, &srcAlpha_[i]);
            glGetIntegeri_v(GL_BLEND_DST_ALPHA, i, &dstAlpha_[i]);
            glGetIntegeri_v(GL_BLEND_EQUATION_RGB, i, &eqRgb_[i]);
            glGetIntegeri_v(GL_BLEND_EQUATION_ALPHA, i, &eqAlpha_[i]);
        }
    }
    ~SavedBlend() {
        for (GLuint i = 0; i < kBuffers; ++i) {
            glBlendFuncSeparatei(i, GLenum(srcRgb_[i]), GLenum(dstRgb_[i]), GLenum(srcAlpha_[i]),
                                 GLenum(dstAlpha_[i]));
            glBlendEquationSeparatei(i, GLenum(eqRgb_[i]), GLenum(eqAlpha_[i]));
            if (enabled_[i])
                glEnablei(GL_BLEND, i);
            else
                glDisablei(GL_BLEND, i);
        }
    }
    SavedBlend(const SavedBlend&) = delete;
    SavedBlend& operator=(const SavedBlend&) = delete;

private:
    static constexpr GLuint kBuffers = 4;
    GLboolean enabled_[kBuffers] = {};
    GLint srcRgb_[kBuffers] = {}, dstRgb_[kBuffers] = {}, srcAlpha_[kBuffers] = {}, dstAlpha_[kBuffers] = {};
    GLint eqRgb_[kBuffers] = {}, eqAlpha_[kBuffers] = {};
};

// Colour write masks of draw buffers 0..3 as found, put back at the end of
// the scope.
class SavedColourMasks {
public:
    SavedColourMasks() {
        for (GLuint i = 0; i < kBuffers; ++i) glGetBooleani_v(GL_COLOR_WRITEMASK, i, masks_[i]);
    }
    ~SavedColourMasks() {
        for (GLuint i = 0; i < kBuffers; ++i) glColorMaski(i, masks_[i][0], masks_[i][1], masks_[i][2], masks_[i][3]);
    }
    SavedColourMasks(const SavedColourMasks&) = delete;
    SavedColourMasks& operator=(const SavedColourMasks&) = delete;

private:
    static constexpr GLuint kBuffers = 4;
    GLboolean masks_[kBuffers][4] = {};
};

// Which of the four layer targets (front, back, front glow + shadow, back
// glow) a draw writes; the alpha of target 2 is the floor shadow.
void WriteLayers(bool front, bool back, bool glow, bool shadow) {
    glColorMaski(0, front, front, front, front);
    glColorMaski(1, back, back, back, back);
    glColorMaski(2, glow, glow, glow, shadow);
    glColorMaski(3, glow, glow, glow, GL_FALSE);
}

void SetPreset(ffglex::FFGLShader& program, const DebrisPreset& preset) {
    program.Set("mLife", preset.mLife);
    program.Set("mStretch", preset.mStretch);
    program.Set("mExpand", preset.mExpand);
    program.Set("mTwinkle", preset.mTwinkle);
    program.Set("mAdditive", preset.mAdditive);
    program.Set("mQuant", preset.mQuant);
    program.Set("mFlutA", preset.mFlutA);
    program.Set("mFlutW", preset.mFlutW);
}

}  // namespace

bool DebrisRenderer::Compile() {
    using namespace passes::shaders;
    return atlas_.Compile(support_vert, debris_atlas_frag) && clear_.Compile(debris_piece_vert, debris_clear_frag) &&
           shadows_.Compile(debris_piece_vert, debris_shadow_frag) &&
           Ensure(resolveWhole_[0], support_vert, WithDefines("DEBRIS_LAYERS 0", debris_resolve_frag));
}

bool DebrisRenderer::Ensure(LazyProgram& lazy, const std::string& vertexText, const std::string& fragmentText) {
    if (!lazy.program.IsReady() && !lazy.failed) lazy.failed = !lazy.program.Compile(vertexText, fragmentText);
    return lazy.program.IsReady();
}

bool DebrisRenderer::IsReady() const {
    return atlas_.IsReady() && clear_.IsReady() && shadows_.IsReady() && resolveWhole_[0].program.IsReady();
}

void DebrisRenderer::Release() {
    atlas_.FreeGLResources();
    clear_.FreeGLResources();
    shadows_.FreeGLResources();
    for (LazyProgram* set : {pieces_, resolveQuads_, resolveWhole_}) {
        const int count = set == pieces_ ? kVariants : 4;
        for (int i = 0; i < count; ++i) {
            set[i].program.FreeGLResources();
            set[i].failed = false;
        }
    }
    ReleaseLayers();
    if (emptyVao_ != 0) glDeleteVertexArrays(1, &emptyVao_);
    emptyVao_ = 0;
}

void DebrisRenderer::ReleaseLayers() {
    if (layerFbo_ != 0) glDeleteFramebuffers(1, &layerFbo_);
    layerFbo_ = 0;
    for (GLuint& texture : layerTextures_) {
        if (texture != 0) glDeleteTextures(1, &texture);
        texture = 0;
    }
    layerWidth_ = layerHeight_ = 0;
}

bool DebrisRenderer::MakeLayers(int width, int height) {
    if (layerFbo_ != 0 && width == layerWidth_ && height == layerHeight_) return true;
    ReleaseLayers();
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    glGenTextures(GLsizei(kLayers), layerTextures_);
    for (GLuint texture : layerTextures_) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, width, height, 0, GL_RGBA, GL_FLOAT, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    glGenFramebuffers(1, &layerFbo_);
    bool complete = false;
    {
        ffglex::ScopedFBOBinding bind(layerFbo_);
        GLenum buffers[kLayers];
        for (GLuint i = 0; i < kLayers; ++i) {
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
            glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[i], GL_TEXTURE_2D, layerTextures_[i], 0);
        }
        glDrawBuffers(GLsizei(kLayers), buffers);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!complete) {
        ReleaseLayers();
        return false;
    }
    layerWidth_ = width;
    layerHeight_ = height;
    return true;
}

void DebrisRenderer::DrawAtlas(const ffglex::FFGLScreenQuad& quad, GLuint fxTexture,
                               const ffglex::FFGLFBO& previousAtlas, const ffglex::FFGLFBO& outAtlas,
                               const DebrisState& state, float aspect) {
    if (!atlas_.IsReady() || outAtlas.GetGLID() == 0 || previousAtlas.GetTextureID() == 0) return;
    ffglex::ScopedFBOBinding fbo(outAtlas.GetGLID());
    ffglex::ScopedViewport viewport(0, 0, kDebrisAtlasWidth, kDebrisAtlasHeight);
    ffglex::ScopedShaderBinding program(atlas_.GetGLID());
    ScopedUnits units;
    units.Bind(0, fxTexture);
    units.Bind(1, previousAtlas.GetTextureID());
    units.Bind(2, state.s0);
    units.Bind(3, state.s2);
    atlas_.Set("fxTex", 0);
    atlas_.Set("prevAtlas", 1);
    atlas_.Set("s0Tex", 2);
    atlas_.Set("s2Tex", 3);
    atlas_.Set("aspect", aspect);
    quad.Draw();
}

bool DebrisRenderer::DrawComposite(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in,
                                   GLuint hostFbo, const GLint hostViewport[4]) {
    if (!IsReady() || in.preset == nullptr || in.fxTexture == 0 || in.atlasTexture == 0 || in.state.s0 == 0 ||
        in.state.s1 == 0 || in.state.s2 == 0 || in.state.s3 == 0)
        return false;
    using namespace passes::shaders;
    const int variant = VariantOf(*in.preset);
    const bool glow = VariantGlows(variant), layers = VariantLayers(variant);
    const int drawn = (layers ? 1 : 0) | (glow ? 2 : 0);
    // Clouds are large and many overlap: clearing and resolving the whole
    // output once costs less than doing it under every quad.
    const bool wholeOutput = ShapeOfVariant(variant) == 4;
    const std::string layersDefine = "DEBRIS_LAYERS " + std::to_string(drawn);
    const bool ready =
        Ensure(pieces_[variant], debris_piece_vert,
               WithDefines({"DEBRIS_SHAPE " + std::to_string(ShapeOfVariant(variant)),
                            std::string("DEBRIS_LIT ") + (VariantIsLit(variant) ? "1" : "0")},
                           debris_piece_frag)) &&
        (wholeOutput ? Ensure(resolveWhole_[drawn], support_vert, WithDefines(layersDefine.c_str(), debris_resolve_frag))
                     : Ensure(resolveQuads_[drawn], debris_piece_vert,
                              WithDefines(layersDefine.c_str(), debris_resolve_frag)));
    if (!ready) return false;
    ffglex::FFGLShader& pieceProgram = pieces_[variant].program;
    const int width = hostViewport[2], height = hostViewport[3];
    if (width <= 0 || height <= 0 || !MakeLayers(width, height)) return false;
    if (emptyVao_ == 0) glGenVertexArrays(1, &emptyVao_);
    if (emptyVao_ == 0) return false;

    // The same uniforms for every quad draw, so all of them cover the same pixels.
    auto setQuadUniforms = [&](ffglex::FFGLShader& program, int quadKinds) {
        program.Set("s0Tex", 2);
        program.Set("s1Tex", 3);
        program.Set("s2Tex", 4);
        program.Set("s3Tex", 5);
        program.Set("aspect", in.aspect);
        program.Set("lastDt", in.lastDt);
        program.Set("mStretch", in.preset->mStretch);
        program.Set("mExpand", in.preset->mExpand);
        program.Set("mFlutA", in.preset->mFlutA);
        program.Set("mFlutW", in.preset->mFlutW);
        program.Set("mQuant", in.preset->mQuant);
        program.Set("mLife", in.preset->mLife);
        program.Set("mShape", in.preset->mShape);
        program.Set("layerSize", float(width), float(height));
        program.Set("quadKinds", quadKinds);
    };

    ScopedUnits units;
    units.Bind(0, in.fxTexture);
    units.Bind(1, in.atlasTexture);
    units.Bind(2, in.state.s0);
    units.Bind(3, in.state.s1);
    units.Bind(4, in.state.s2);
    units.Bind(5, in.state.s3);
    ffglex::ScopedVAOBinding vao(emptyVao_);
    {
        ffglex::ScopedFBOBinding fbo(layerFbo_);
        ffglex::ScopedViewport viewport(0, 0, width, height);
        SavedBlend savedBlend;
        SavedColourMasks savedMasks;
        for (GLuint i = 0; i < kLayers; ++i) glDisablei(GL_BLEND, i);
        WriteLayers(layers, layers, glow, true);
        if (wholeOutput) {
            const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (GLint i = 0; i < GLint(kLayers); ++i) glClearBufferfv(GL_COLOR, i, zero);
        } else {
            ffglex::ScopedShaderBinding bound(clear_.GetGLID());
            setQuadUniforms(clear_, kPieceQuads | kShadowQuads);
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kQuads);
        }
        for (GLuint i = 0; i < kLayers; ++i) glEnablei(GL_BLEND, i);
        for (GLuint i = 0; i < 2; ++i) {  // front and back: premultiplied over, in instance order
            glBlendEquationSeparatei(i, GL_FUNC_ADD, GL_FUNC_ADD);
            glBlendFuncSeparatei(i, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        for (GLuint i = 2; i < 4; ++i) {  // glow sums add up; the floor shadow keeps its maximum
            glBlendEquationSeparatei(i, GL_FUNC_ADD, GL_MAX);
            glBlendFuncSeparatei(i, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
        }
        {
            ffglex::FFGLShader& program = pieceProgram;
            WriteLayers(layers, layers, glow, false);
            ffglex::ScopedShaderBinding bound(program.GetGLID());
            setQuadUniforms(program, kPieceQuads);
            program.Set("fxTex", 0);
            program.Set("atlasTex", 1);
            program.Set("ptime", in.ptime);
            SetPreset(program, *in.preset);
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kQuads);
        }
        {
            WriteLayers(false, false, false, true);
            ffglex::ScopedShaderBinding bound(shadows_.GetGLID());
            setQuadUniforms(shadows_, kShadowQuads);
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kQuads);
        }
    }

    ffglex::ScopedFBOBinding fbo(hostFbo);
    ffglex::ScopedViewport viewport(hostViewport[0], hostViewport[1], width, height);
    for (GLuint i = 0; i < kLayers; ++i) units.Bind(6 + i, layerTextures_[i]);
    // The picture over the whole output, then the layers under the quads; or
    // both at once over the whole output.
    ffglex::FFGLShader* passes[2] = {&resolveWhole_[wholeOutput ? drawn : 0].program,
                                     wholeOutput ? nullptr : &resolveQuads_[drawn].program};
    for (ffglex::FFGLShader* program : passes) {
        if (program == nullptr) continue;
        ffglex::ScopedShaderBinding bound(program->GetGLID());
        program->Set("fxTex", 0);
        program->Set("frontTex", 6);
        program->Set("backTex", 7);
        program->Set("glowFrontTex", 8);
        program->Set("glowBackTex", 9);
        const GLint originLocation = program->Location("layerOrigin");
        if (originLocation >= 0) glUniform2i(originLocation, hostViewport[0], hostViewport[1]);
        if (program == passes[0]) {
            program->Set("layerSize", float(width), float(height));
            quad.Draw();
        } else {
            setQuadUniforms(*program, kPieceQuads | kShadowQuads);
            glBindVertexArray(emptyVao_);  // the screen quad's draw unbound it
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kQuads);
        }
    }
    return true;
}

}  // namespace fx
