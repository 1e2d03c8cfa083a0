// DebrisRender.cpp - the debris atlas pass and the layered composite (see
// DebrisRender.h).
#include "DebrisRender.h"

#include "UnitTable.h"

#include "FrameworkShaders.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <string>

namespace fx {

namespace {

constexpr GLsizei kQuads = 2 * kDebrisPieces;  // a piece quad and a shadow quad per piece
constexpr int kPieceQuads = 1, kShadowQuads = 2;
// The tile classes of the reduced path's output pass (debris_tiles.vert):
// nothing, under, over, both, and those with something under in the floor
// band.
constexpr int kTileKinds[] = {0, 1, 2, 3, 5, 7};
// The reduced layers and their over/under pair are small: full floats, so
// that no half-float rounding adds to the interpolation's error (measured no
// slower than half floats on the software rasterizer).
constexpr GLenum kScaledFormat = GL_RGBA32F;

// The source of an embedded text with defines ("NAME VALUE" each).
std::string WithDefines(std::initializer_list<std::string> defines, const ffglex::ShaderText& text) {
    ffglex::ShaderSource source;
    for (const std::string& define : defines) {
        const size_t space = define.find(' ');
        source.Define(define.substr(0, space), space == std::string::npos ? "" : define.substr(space + 1));
    }
    return source.Add(text).Text();
}
std::string WithDefines(const char* define, const ffglex::ShaderText& text) {
    return WithDefines({std::string(define)}, text);
}

// The piece program variant of a preset: its shape (anything outside 0..8
// draws as 8), or 9 for a cloud that is lit (not self-lit enough to glow
// only).
int VariantOf(const DebrisPreset& preset) {
    const int shape = preset.mShape >= 0 && preset.mShape <= 8 ? preset.mShape : 8;
    return shape == 4 && preset.mAdditive < 0.5f ? 9 : shape;
}
int ShapeOfVariant(int variant) { return variant == 9 ? 4 : variant; }
// What the pieces of a variant can draw besides the floor shadow: 1 the front
// and back layers, 2 the glow sums, 3 both.
int DrawnOf(int variant);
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

int DrawnOf(int variant) { return (VariantLayers(variant) ? 1 : 0) | (VariantGlows(variant) ? 2 : 0); }

bool PictureAtOutputSize(const DebrisCompositeInputs& in, const GLint hostViewport[4]) {
    return in.fxTexture.width == hostViewport[2] && in.fxTexture.height == hostViewport[3];
}

// One texture for a render target: no mipmaps, clamp-to-edge, the given
// filtering. The 2D binding is put back.
void MakeTargetTexture(ffglex::GLTexture* texture, GLenum internalFormat, GLenum format, int width, int height,
                       GLint filter) {
    GLint previous = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous);
    texture->Create(width, height);
    glBindTexture(GL_TEXTURE_2D, texture->Name());
    glTexImage2D(GL_TEXTURE_2D, 0, GLint(internalFormat), width, height, 0, format, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, GLuint(previous));
}

// A framebuffer drawing into `count` textures (draw buffers 0..count-1);
// released again (false) when it is not complete.
bool MakeFramebuffer(ffglex::GLFramebuffer* fbo, const GLuint* textures, GLuint count) {
    if (!fbo->Create()) return false;
    bool complete = false;
    {
        ffglex::ScopedFBOBinding bind(fbo->Name());
        GLenum buffers[4] = {GL_NONE, GL_NONE, GL_NONE, GL_NONE};
        for (GLuint i = 0; i < count && i < 4; ++i) {
            buffers[i] = GL_COLOR_ATTACHMENT0 + i;
            glFramebufferTexture2D(GL_FRAMEBUFFER, buffers[i], GL_TEXTURE_2D, textures[i], 0);
        }
        glDrawBuffers(GLsizei(count), buffers);
        complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    }
    if (!complete) fbo->Release();
    return complete;
}

// Rows of an output `height` pixels high whose centres lie in the floor band
// (uv.y < 0.08), as the shadow program tests them; at least 1.
int FloorBandRows(int height) {
    int rows = 0;
    while (rows < height && (float(rows) + 0.5f) / float(height) < 0.08f) ++rows;
    return rows > 0 ? rows : 1;
}

// The resolve's text: what the pieces draw (DEBRIS_LAYERS), the reduced
// path's tile class (DEBRIS_SCALED) and whether the picture is read texel by
// texel (DEBRIS_FETCH).
std::string ResolveText(int layers, int scaled, bool fetch) {
    return WithDefines({"DEBRIS_LAYERS " + std::to_string(layers), "DEBRIS_SCALED " + std::to_string(scaled),
                        std::string("DEBRIS_FETCH ") + (fetch ? "1" : "0")},
                       glsl::debris_resolve_frag);
}

// Which of the four layer targets (front, back, front glow + shadow, back
// glow) a draw writes; the alpha of target 2 is the floor shadow.
void WriteLayers(bool front, bool back, bool glow, bool shadow) {
    glColorMaski(0, front, front, front, front);
    glColorMaski(1, back, back, back, back);
    glColorMaski(2, glow, glow, glow, shadow);
    glColorMaski(3, glow, glow, glow, GL_FALSE);
}

// The grid the quad programs draw on (debris_piece.vert): uv 0..1 spans
// width x height texels, whose texel (0, 0) sits at offset in a target of
// targetWidth x targetHeight; grow widens every quad (P units).
struct QuadGrid {
    float width = 1.0f, height = 1.0f;
    float offsetX = 0.0f, offsetY = 0.0f;
    float targetWidth = 1.0f, targetHeight = 1.0f;
    float grow = 0.0f;
};
QuadGrid WholeTarget(float width, float height) {
    QuadGrid grid;
    grid.width = grid.targetWidth = width;
    grid.height = grid.targetHeight = height;
    return grid;
}

// The textures a program on the piece quads reads, by sampler: the state
// (debris_piece.vert), and for the piece programs the picture and the atlas
// as well. Bound in `units`, the draw's own scope.
void QuadSamplers(ScopedUnits& units, ffglex::FFGLShader& program, const DebrisState& state) {
    units.SharedSampler(program, "s0Tex", state.s0.name);
    units.SharedSampler(program, "s1Tex", state.s1.name);
    units.SharedSampler(program, "s2Tex", state.s2.name);
    units.SharedSampler(program, "s3Tex", state.s3.name);
}
void PieceSamplers(ScopedUnits& units, ffglex::FFGLShader& program, const DebrisCompositeInputs& in) {
    QuadSamplers(units, program, in.state);
    units.SharedSampler(program, "fxTex", in.fxTexture.name);
    units.SharedSampler(program, "atlasTex", in.atlasTexture.name);
}
// The four layers (front, back, front glow + floor shadow, back glow).
void LayerSamplers(ScopedUnits& units, ffglex::FFGLShader& program, const ffglex::GLTexture* layers) {
    units.SharedSampler(program, "frontTex", layers[0].Name());
    units.SharedSampler(program, "backTex", layers[1].Name());
    units.SharedSampler(program, "glowFrontTex", layers[2].Name());
    units.SharedSampler(program, "glowBackTex", layers[3].Name());
}

// The same uniforms for every quad draw on one grid, so all of them cover
// the same texels (the material comes from its block).
void SetQuadUniforms(ffglex::FFGLShader& program, const DebrisCompositeInputs& in, int quadKinds,
                     const QuadGrid& grid) {
    program.Set("aspect", in.aspect);
    program.Set("lastDt", in.lastDt);
    program.Set("layerSize", grid.width, grid.height);
    program.Set("layerOffset", grid.offsetX, grid.offsetY);
    program.Set("targetSize", grid.targetWidth, grid.targetHeight);
    program.Set("quadGrow", grid.grow);
    program.Set("quadKinds", quadKinds);
    program.Set("pieceSide", 0);
}

// Blending of the four layer targets: front and back premultiplied over in
// instance order, glow sums added, the floor shadow (alpha of target 2) kept
// as its maximum.
void BlendLayers() {
    for (GLuint i = 0; i < 4; ++i) glEnablei(GL_BLEND, i);
    for (GLuint i = 0; i < 2; ++i) {
        glBlendEquationSeparatei(i, GL_FUNC_ADD, GL_FUNC_ADD);
        glBlendFuncSeparatei(i, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    }
    for (GLuint i = 2; i < 4; ++i) {
        glBlendEquationSeparatei(i, GL_FUNC_ADD, GL_MAX);
        glBlendFuncSeparatei(i, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
    }
}

// Asks the queue for programs one after the other: Ready once every one is,
// Waiting while any is not, Failed at the first failure (which ends the chain).
struct StatusOfAll {
    ProgramQueue& queue;
    ProgramStatus status = ProgramStatus::Ready;
    bool operator()(QueuedProgram& p, const std::string& vertexText, const std::string& fragmentText) {
        const ProgramStatus s = queue.Want(p, vertexText, fragmentText);
        if (s == ProgramStatus::Failed) status = s;
        if (s == ProgramStatus::Waiting && status == ProgramStatus::Ready) status = s;
        return s != ProgramStatus::Failed;
    }
};

// The piece program of a variant (bySide: one layer's pieces at a time, the
// reduced path).
std::string PieceText(int variant, bool bySide) {
    const std::string shape = "DEBRIS_SHAPE " + std::to_string(ShapeOfVariant(variant));
    const std::string lit = std::string("DEBRIS_LIT ") + (VariantIsLit(variant) ? "1" : "0");
    return bySide ? WithDefines({shape, lit, "DEBRIS_SIDE 1"}, glsl::debris_piece_frag)
                  : WithDefines({shape, lit}, glsl::debris_piece_frag);
}

}  // namespace

template <class Want>
bool DebrisRenderer::ForDirect(int variant, int fetch, Want&& want) {
    using namespace glsl;
    using ffglex::SourceText;
    const int drawn = DrawnOf(variant);
    // Clouds are large and many overlap: clearing and resolving the whole
    // output once costs less than doing it under every quad.
    const bool wholeOutput = ShapeOfVariant(variant) == 4;
    return want(pieces_[variant], SourceText(debris_piece_vert), PieceText(variant, false)) &&
           want(resolveWhole_[fetch][0], SourceText(support_vert), ResolveText(0, 0, fetch != 0)) &&
           (wholeOutput ? want(resolveWhole_[fetch][drawn], SourceText(support_vert), ResolveText(drawn, 0, fetch != 0))
                        : want(resolveQuads_[fetch][drawn], SourceText(debris_piece_vert), ResolveText(drawn, 0, fetch != 0)));
}

template <class Want>
bool DebrisRenderer::ForScaled(int variant, int fetch, Want&& want) {
    using namespace glsl;
    using ffglex::SourceText;
    const int drawn = DrawnOf(variant);
    const std::string layersDefine = "DEBRIS_LAYERS " + std::to_string(drawn);
    bool ok = want(piecesBySide_[variant], SourceText(debris_piece_vert), PieceText(variant, true)) &&
              want(combine_[drawn], SourceText(support_vert), WithDefines(layersDefine.c_str(), debris_combine_frag)) &&
              want(shadowBand_, SourceText(debris_piece_vert), WithDefines("DEBRIS_SHADOW_BAND 1", debris_shadow_frag)) &&
              want(cover_, SourceText(debris_piece_vert), SourceText(debris_cover_frag));
    for (int kind : kTileKinds)
        ok = ok && want(resolveTiles_[fetch][kind], SourceText(debris_tiles_vert), ResolveText(0, kind, fetch != 0));
    return ok;
}

ProgramStatus DebrisRenderer::CoreStatus() {
    using namespace glsl;
    using ffglex::SourceText;
    // Every program is asked for (so all of them start together where the
    // driver compiles in the background); the first failure ends it.
    StatusOfAll want{queue_};
    want(atlas_, SourceText(support_vert), SourceText(debris_atlas_frag)) &&
        want(clear_, SourceText(debris_piece_vert), SourceText(debris_clear_frag)) &&
        want(shadows_, SourceText(debris_piece_vert), WithDefines("DEBRIS_SHADOW_BAND 0", debris_shadow_frag)) &&
        want(resolveWhole_[0][0], SourceText(support_vert), ResolveText(0, 0, false));
    return want.status;
}

ProgramStatus DebrisRenderer::CompositeStatus(const DebrisPreset& preset, int outputHeight,
                                              bool pictureAtOutputSize) {
    StatusOfAll want{queue_};
    const int variant = VariantOf(preset), fetch = pictureAtOutputSize ? 1 : 0;
    if (LayerScaleFor(preset, outputHeight) > 1)
        ForScaled(variant, fetch, want);
    else
        ForDirect(variant, fetch, want);
    return want.status;
}

void DebrisRenderer::QueueAhead(int outputHeight, bool pictureAtOutputSize) {
    using namespace glsl;
    using ffglex::SourceText;
    auto ahead = [&](LazyProgram& p, const std::string& vertexText, const std::string& fragmentText) {
        queue_.Ahead(p, vertexText, fragmentText);
        return true;
    };
    ahead(atlas_, SourceText(support_vert), SourceText(debris_atlas_frag));
    ahead(clear_, SourceText(debris_piece_vert), SourceText(debris_clear_frag));
    ahead(shadows_, SourceText(debris_piece_vert), WithDefines("DEBRIS_SHADOW_BAND 0", debris_shadow_frag));
    ahead(resolveWhole_[0][0], SourceText(support_vert), ResolveText(0, 0, false));
    const int likelyFetch = pictureAtOutputSize ? 1 : 0;
    for (int fetch : {likelyFetch, 1 - likelyFetch}) {
        for (const DebrisPreset& preset : kDebrisPresets) {
            const int variant = VariantOf(preset);
            const bool reduced = LayerScaleFor(preset, outputHeight) > 1;
            if (reduced) ForScaled(variant, fetch, ahead);
            ForDirect(variant, fetch, ahead);
            if (!reduced && ShapeOfVariant(variant) == 4) ForScaled(variant, fetch, ahead);
        }
    }
}

bool DebrisRenderer::Ensure(LazyProgram& lazy, const std::string& vertexText, const std::string& fragmentText) {
    return queue_.Want(lazy, vertexText, fragmentText) == ProgramStatus::Ready;
}

bool DebrisRenderer::IsReady() const {
    return atlas_.Ready() && clear_.Ready() && shadows_.Ready() && resolveWhole_[0][0].Ready();
}

void DebrisRenderer::Release() {
    // The queue points at the programs: it forgets them first.
    queue_.Clear();
    atlas_.Release();
    clear_.Release();
    shadows_.Release();
    auto release = [](LazyProgram* set, int count) {
        for (int i = 0; i < count; ++i) set[i].Release();
    };
    release(pieces_, kVariants);
    release(piecesBySide_, kVariants);
    for (int fetch = 0; fetch < 2; ++fetch) {
        release(resolveQuads_[fetch], 4);
        release(resolveWhole_[fetch], 4);
        release(resolveTiles_[fetch], 8);
    }
    release(combine_, 4);
    release(&shadowBand_, 1);
    release(&cover_, 1);
    ReleaseLayers();
    emptyVao_.Release();
}

void DebrisRenderer::ReleaseLayers() {
    layerFbo_.Release();
    for (ffglex::GLTexture& texture : layerTextures_) texture.Release();
    layerWidth_ = layerHeight_ = 0;
    layerFormat_ = 0;
    ReleaseScaledTargets();
}

void DebrisRenderer::ReleaseScaledTargets() {
    combinedFbo_.Release();
    sideFbo_[0].Release();
    sideFbo_[1].Release();
    for (ffglex::GLTexture& texture : combinedTextures_) texture.Release();
    bandFbo_.Release();
    bandTexture_.Release();
    bandWidth_ = bandRows_ = 0;
    coverFbo_.Release();
    coverTexture_.Release();
    coverWidth_ = coverHeight_ = 0;
}

bool DebrisRenderer::MakeLayers(int width, int height, GLenum format) {
    if (layerFbo_.Live() && width == layerWidth_ && height == layerHeight_ && format == layerFormat_) return true;
    ReleaseLayers();
    GLuint names[kLayers] = {};
    for (GLuint i = 0; i < kLayers; ++i) {
        MakeTargetTexture(&layerTextures_[i], format, GL_RGBA, width, height, GL_NEAREST);
        names[i] = layerTextures_[i].Name();
    }
    if (!MakeFramebuffer(&layerFbo_, names, kLayers)) {
        ReleaseLayers();
        return false;
    }
    layerWidth_ = width;
    layerHeight_ = height;
    layerFormat_ = format;
    return true;
}

bool DebrisRenderer::MakeScaledTargets(int width, int height, int bandRows) {
    const int coverWidth = (width + kTileSize - 1) / kTileSize, coverHeight = (height + kTileSize - 1) / kTileSize;
    if (combinedFbo_.Live() && bandFbo_.Live() && coverFbo_.Live() && bandWidth_ == width && bandRows_ == bandRows &&
        coverWidth_ == coverWidth && coverHeight_ == coverHeight)
        return true;
    // The pair follows the layers (made just before, at their size).
    ReleaseScaledTargets();
    for (ffglex::GLTexture& texture : combinedTextures_)
        MakeTargetTexture(&texture, kScaledFormat, GL_RGBA, layerWidth_, layerHeight_, GL_LINEAR);
    const GLuint combined[2] = {combinedTextures_[0].Name(), combinedTextures_[1].Name()};
    const GLuint front[2] = {layerTextures_[0].Name(), layerTextures_[2].Name()};
    const GLuint back[2] = {layerTextures_[1].Name(), layerTextures_[3].Name()};
    MakeTargetTexture(&bandTexture_, GL_R16F, GL_RED, width, bandRows, GL_NEAREST);
    MakeTargetTexture(&coverTexture_, GL_RG8, GL_RG, coverWidth, coverHeight, GL_NEAREST);
    const GLuint band = bandTexture_.Name(), cover = coverTexture_.Name();
    const bool made = MakeFramebuffer(&combinedFbo_, combined, 2) && MakeFramebuffer(&sideFbo_[0], front, 2) &&
                      MakeFramebuffer(&sideFbo_[1], back, 2) && MakeFramebuffer(&bandFbo_, &band, 1) &&
                      MakeFramebuffer(&coverFbo_, &cover, 1);
    if (!made) {
        ReleaseLayers();
        return false;
    }
    bandWidth_ = width;
    bandRows_ = bandRows;
    coverWidth_ = coverWidth;
    coverHeight_ = coverHeight;
    return true;
}

int DebrisRenderer::LayerScaleFor(const DebrisPreset& preset, int outputHeight) const {
    if (ShapeOfVariant(VariantOf(preset)) != 4) return 1;
    if (forcedScale_ > 0) return forcedScale_;
    // About 270 layer texels over the picture's height (nearest, halves up).
    return std::max(1, (outputHeight + 135) / 270);
}

void DebrisRenderer::DrawAtlas(const ffglex::FFGLScreenQuad& quad, ffglex::TextureView fxTexture,
                               const ffglex::FFGLFBO& previousAtlas, const ffglex::FFGLFBO& outAtlas,
                               const DebrisState& state, float aspect) {
    if (!atlas_.program.IsReady() || outAtlas.GetGLID() == 0 || previousAtlas.GetTextureID() == 0) return;
    ffglex::FFGLShader& program = atlas_.program;
    ffglex::ScopedFBOBinding fbo(outAtlas.GetGLID());
    ffglex::ScopedViewport viewport(0, 0, kDebrisAtlasWidth, kDebrisAtlasHeight);
    ffglex::ScopedShaderBinding bound(program.GetGLID());
    ScopedUnits units;
    units.Sampler(program, "fxTex", fxTexture.name);
    units.Sampler(program, "prevAtlas", previousAtlas.GetTextureID());
    units.Sampler(program, "s0Tex", state.s0.name);
    units.Sampler(program, "s2Tex", state.s2.name);
    program.Set("aspect", aspect);
    quad.Draw();
}

ffglex::FFGLShader& DebrisRenderer::WithMaterial(LazyProgram& lazy) {
    AttachDebrisMaterial(lazy);
    return lazy.program;
}

bool DebrisRenderer::DrawComposite(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in,
                                   GLuint hostFbo, const GLint hostViewport[4]) {
    const DebrisPreset* preset = in.material ? in.material->Preset() : nullptr;
    if (!IsReady() || preset == nullptr || in.fxTexture.Empty() || in.atlasTexture.Empty() || in.state.s0.Empty() ||
        in.state.s1.Empty() || in.state.s2.Empty() || in.state.s3.Empty())
        return false;
    using namespace glsl;
    using ffglex::SourceText;
    const int variant = VariantOf(*preset);
    const int scale = LayerScaleFor(*preset, hostViewport[3]);
    if (scale > 1) return DrawScaled(quad, in, hostFbo, hostViewport, variant, scale);
    const bool glow = VariantGlows(variant), layers = VariantLayers(variant);
    const int drawn = DrawnOf(variant);
    // Clouds are large and many overlap: clearing and resolving the whole
    // output once costs less than doing it under every quad.
    const bool wholeOutput = ShapeOfVariant(variant) == 4;
    const int fetch = PictureAtOutputSize(in, hostViewport) ? 1 : 0;
    if (!ForDirect(variant, fetch, [this](LazyProgram& p, const std::string& v, const std::string& f) {
            return Ensure(p, v, f);
        }))
        return false;
    const int width = hostViewport[2], height = hostViewport[3];
    if (width <= 0 || height <= 0 || !MakeLayers(width, height, GL_RGBA16F)) return false;
    if (!emptyVao_.Create()) return false;

    // The output's pixels: the same grid for every quad draw.
    const QuadGrid grid = WholeTarget(float(width), float(height));
    auto setQuadUniforms = [&](ffglex::FFGLShader& program, int quadKinds) {
        SetQuadUniforms(program, in, quadKinds, grid);
    };

    ffglex::ScopedVAOBinding vao(emptyVao_.Name());
    ffglex::ScopedUniformBufferBinding material(kDebrisMaterialBinding, in.material->Buffer());
    // Every draw below binds its textures here, each once: the state and the
    // picture for the layers, then the layers too for the resolve (each
    // layer is bound only after it has been drawn).
    ScopedUnits units;
    {
        ffglex::ScopedFBOBinding fbo(layerFbo_.Name());
        ffglex::ScopedViewport viewport(0, 0, width, height);
        SavedBlend savedBlend;
        SavedColourMasks savedMasks;
        for (GLuint i = 0; i < kLayers; ++i) glDisablei(GL_BLEND, i);
        WriteLayers(layers, layers, glow, true);
        if (wholeOutput) {
            const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            for (GLint i = 0; i < GLint(kLayers); ++i) glClearBufferfv(GL_COLOR, i, zero);
        } else {
            ffglex::FFGLShader& program = WithMaterial(clear_);
            ffglex::ScopedShaderBinding bound(program.GetGLID());
            QuadSamplers(units, program, in.state);
            setQuadUniforms(program, kPieceQuads | kShadowQuads);
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kQuads);
        }
        BlendLayers();
        {
            ffglex::FFGLShader& program = WithMaterial(pieces_[variant]);
            WriteLayers(layers, layers, glow, false);
            ffglex::ScopedShaderBinding bound(program.GetGLID());
            PieceSamplers(units, program, in);
            setQuadUniforms(program, kPieceQuads);
            program.Set("ptime", in.ptime);
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kQuads);
        }
        {
            ffglex::FFGLShader& program = WithMaterial(shadows_);
            WriteLayers(false, false, false, true);
            ffglex::ScopedShaderBinding bound(program.GetGLID());
            QuadSamplers(units, program, in.state);
            setQuadUniforms(program, kShadowQuads);
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kQuads);
        }
    }

    ffglex::ScopedFBOBinding fbo(hostFbo);
    ffglex::ScopedViewport viewport(hostViewport[0], hostViewport[1], width, height);
    // The picture over the whole output, then the layers under the quads; or
    // both at once over the whole output.
    LazyProgram* passes[2] = {&resolveWhole_[fetch][wholeOutput ? drawn : 0],
                              wholeOutput ? nullptr : &resolveQuads_[fetch][drawn]};
    for (LazyProgram* pass : passes) {
        if (pass == nullptr) continue;
        const bool quads = pass == passes[1];
        ffglex::FFGLShader& program = quads ? WithMaterial(*pass) : pass->program;
        ffglex::ScopedShaderBinding bound(program.GetGLID());
        units.SharedSampler(program, "fxTex", in.fxTexture.name);
        LayerSamplers(units, program, layerTextures_);
        const GLint originLocation = program.Location("layerOrigin");
        if (originLocation >= 0) glUniform2i(originLocation, hostViewport[0], hostViewport[1]);
        if (!quads) {
            program.Set("layerSize", float(width), float(height));
            quad.Draw();
        } else {
            QuadSamplers(units, program, in.state);
            setQuadUniforms(program, kPieceQuads | kShadowQuads);
            glBindVertexArray(emptyVao_.Name());  // the screen quad's draw unbound it
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kQuads);
        }
    }
    return true;
}

bool DebrisRenderer::DrawScaled(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in,
                                GLuint hostFbo, const GLint hostViewport[4], int variant, int scale) {
    using namespace glsl;
    using ffglex::SourceText;
    const int drawn = DrawnOf(variant);
    const bool glow = VariantGlows(variant), layers = VariantLayers(variant);
    const int fetch = PictureAtOutputSize(in, hostViewport) ? 1 : 0;
    if (!ForScaled(variant, fetch, [this](LazyProgram& p, const std::string& v, const std::string& f) {
            return Ensure(p, v, f);
        }))
        return false;
    const int width = hostViewport[2], height = hostViewport[3];
    if (width <= 0 || height <= 0) return false;
    // The reduced grid: uv 0..1 spans lowWidth x lowHeight texels, with one
    // more texel on every side so that filtering at the output's edge reads
    // evaluated texels only.
    const int lowWidth = std::max(1, int(std::lround(double(width) / scale)));
    const int lowHeight = std::max(1, int(std::lround(double(height) / scale)));
    const int bandRows = FloorBandRows(height);
    if (!MakeLayers(lowWidth + 2, lowHeight + 2, kScaledFormat) || !MakeScaledTargets(width, height, bandRows)) return false;
    if (!emptyVao_.Create()) return false;
    QuadGrid low;
    low.width = float(lowWidth);
    low.height = float(lowHeight);
    low.offsetX = low.offsetY = 1.0f;
    low.targetWidth = float(layerWidth_);
    low.targetHeight = float(layerHeight_);
    const GLfloat zero[4] = {0.0f, 0.0f, 0.0f, 0.0f};

    ffglex::ScopedVAOBinding vao(emptyVao_.Name());
    ffglex::ScopedUniformBufferBinding material(kDebrisMaterialBinding, in.material->Buffer());
    {
        SavedBlend savedBlend;
        SavedColourMasks savedMasks;
        // The pieces, the combine, the shadows and the cover: each texture
        // bound once (none of them is drawn into after it is read).
        ScopedUnits units;
        for (GLuint i = 0; i < kLayers; ++i) {
            glDisablei(GL_BLEND, i);
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        {
            // The reduced layers, cleared whole (small).
            ffglex::ScopedFBOBinding fbo(layerFbo_.Name());
            ffglex::ScopedViewport viewport(0, 0, layerWidth_, layerHeight_);
            for (GLint i = 0; i < GLint(kLayers); ++i) glClearBufferfv(GL_COLOR, i, zero);
        }
        {
            // The pieces in front, then those behind, each draw into its
            // layer (premultiplied over, in instance order) and its glow
            // sum (added): two targets per fragment instead of four.
            glEnablei(GL_BLEND, 0);
            glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_FUNC_ADD);
            glBlendFuncSeparatei(0, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
            glEnablei(GL_BLEND, 1);
            glBlendEquationSeparatei(1, GL_FUNC_ADD, GL_FUNC_ADD);
            glBlendFuncSeparatei(1, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
            glColorMaski(0, layers, layers, layers, layers);
            glColorMaski(1, glow, glow, glow, GL_FALSE);
            ffglex::FFGLShader& program = WithMaterial(piecesBySide_[variant]);
            ffglex::ScopedShaderBinding bound(program.GetGLID());
            PieceSamplers(units, program, in);
            SetQuadUniforms(program, in, kPieceQuads, low);
            program.Set("ptime", in.ptime);
            for (int side = 0; side < 2; ++side) {
                ffglex::ScopedFBOBinding fbo(sideFbo_[side].Name());
                ffglex::ScopedViewport viewport(0, 0, layerWidth_, layerHeight_);
                program.Set("pieceSide", side + 1);
                glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kQuads);
            }
        }
        for (GLuint i = 0; i < kLayers; ++i) {
            glDisablei(GL_BLEND, i);
            glColorMaski(i, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        }
        {
            // Over and under, at the layers' size.
            ffglex::ScopedFBOBinding fbo(combinedFbo_.Name());
            ffglex::ScopedViewport viewport(0, 0, layerWidth_, layerHeight_);
            ffglex::FFGLShader& program = combine_[drawn].program;
            ffglex::ScopedShaderBinding bound(program.GetGLID());
            LayerSamplers(units, program, layerTextures_);
            quad.Draw();
            glBindVertexArray(emptyVao_.Name());  // the screen quad's draw unbound it
        }
        {
            // Floor shadows at output pixels, into the band's rows (the
            // target's size limits the draw to them).
            ffglex::ScopedFBOBinding fbo(bandFbo_.Name());
            ffglex::ScopedViewport viewport(0, 0, width, height);
            glClearBufferfv(GL_COLOR, 0, zero);
            glEnablei(GL_BLEND, 0);
            glBlendEquationSeparatei(0, GL_MAX, GL_MAX);
            glBlendFuncSeparatei(0, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
            ffglex::FFGLShader& program = WithMaterial(shadowBand_);
            ffglex::ScopedShaderBinding bound(program.GetGLID());
            QuadSamplers(units, program, in.state);
            SetQuadUniforms(program, in, kShadowQuads, WholeTarget(float(width), float(height)));
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kQuads);
            glDisablei(GL_BLEND, 0);
        }
        {
            // The tiles the pieces (through the filter's reach) and the
            // shadows can touch: every quad grown by half a tile's diagonal,
            // the filter's reach (one layer texel each way) and a pixel, so
            // that a tile touching a quad has its centre inside.
            ffglex::ScopedFBOBinding fbo(coverFbo_.Name());
            ffglex::ScopedViewport viewport(0, 0, coverWidth_, coverHeight_);
            glClearBufferfv(GL_COLOR, 0, zero);
            glEnablei(GL_BLEND, 0);
            glBlendEquationSeparatei(0, GL_MAX, GL_MAX);
            glBlendFuncSeparatei(0, GL_ONE, GL_ONE, GL_ONE, GL_ONE);
            QuadGrid cover = low;
            cover.offsetX = cover.offsetY = 0.0f;
            cover.targetWidth = cover.width;
            cover.targetHeight = cover.height;
            cover.grow = (0.7072f * float(kTileSize) + 1.4143f * float(scale) + 1.0f) / float(height);
            ffglex::FFGLShader& program = WithMaterial(cover_);
            ffglex::ScopedShaderBinding bound(program.GetGLID());
            QuadSamplers(units, program, in.state);
            SetQuadUniforms(program, in, kPieceQuads | kShadowQuads, cover);
            glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, kQuads);
            glDisablei(GL_BLEND, 0);
        }
    }

    // The output, tile by tile: the picture alone where debris cannot show,
    // elsewhere the resolve of what the tile's debris can hold.
    ffglex::ScopedFBOBinding fbo(hostFbo);
    ffglex::ScopedViewport viewport(hostViewport[0], hostViewport[1], width, height);
    ScopedUnits units;  // every tile kind reads the same five textures
    for (int kind : kTileKinds) {
        ffglex::FFGLShader& program = resolveTiles_[fetch][kind].program;
        ffglex::ScopedShaderBinding bound(program.GetGLID());
        units.SharedSampler(program, "fxTex", in.fxTexture.name);
        units.SharedSampler(program, "overTex", combinedTextures_[0].Name());
        units.SharedSampler(program, "underTex", combinedTextures_[1].Name());
        units.SharedSampler(program, "shadowTex", bandTexture_.Name());
        units.SharedSampler(program, "coverTex", coverTexture_.Name());
        program.Set("outputSize", float(width), float(height));
        program.Set("tileSize", float(kTileSize));
        program.Set("tileKeep", kind);
        program.Set("layerSize", float(width), float(height));
        program.Set("lowSize", float(lowWidth), float(lowHeight));
        program.Set("lowOffset", 1.0f, 1.0f);
        program.Set("lowTextureSize", float(layerWidth_), float(layerHeight_));
        program.Set("bandRows", bandRows_);
        const GLint originLocation = program.Location("layerOrigin");
        if (originLocation >= 0) glUniform2i(originLocation, hostViewport[0], hostViewport[1]);
        glDrawArraysInstanced(GL_TRIANGLE_STRIP, 0, 4, coverWidth_ * coverHeight_);
    }
    return true;
}

}  // namespace fx
