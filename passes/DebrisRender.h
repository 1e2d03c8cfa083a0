// DebrisRender.h - the two passes that turn the debris state into pictures:
// the atlas pass (newborn pieces cut their square of the effect's picture into
// their tile) and the composite (the effect's picture with every living piece
// drawn as a lit 3D shape in front of or behind the body, glows and floor
// contact shadows, into the host's output).
//
// How the composite stays cheap: the look is defined per output pixel over all
// 96 pieces, but a piece only touches the pixels within its reach. So every
// draw that depends on pieces covers only quads: one per living piece bounding
// where it can show (debris_piece.vert), and one per piece near the floor
// bounding its contact shadow (instanced draws; the vertex stage reads the
// state textures, dead pieces collapse to nothing). Under those quads the four
// float layer targets (at output size) are cleared, the pieces are blended
// into them in instance order = index order (front and back layers
// premultiplied "over", the two glow sums added, the floor shadow kept as a
// maximum), and afterwards the resolve puts picture, layers, glows and shadow
// together into the output. Everywhere else the output is the effect's
// picture, drawn by one full-screen pass. The result equals the per-pixel
// loop over all pieces up to the layers' half-float rounding (see
// tests/debris). The piece program is compiled once per shape (and for a
// cloud, lit or self-lit), so each keeps only its own code; draws write only
// the layers their pieces can change.
//
// Clouds are soft (sums of Gaussians), large and overlapping: at full
// resolution they would cover the output many times over. So from 405 output
// lines up their layers are drawn at 1/f of the output size in each
// dimension (f from the output height, LayerScaleFor), with one texel of
// margin around the output so that filtering never reads past an evaluated
// texel: the layers are cleared whole, the pieces in front and those behind
// are drawn in two draws (each writes its layer and its glow sum), the
// layers are put together into what goes over and what goes under the
// picture (debris_combine), and the output pass reads those two with linear
// filtering. The floor shadows, narrow vertically, stay at output pixels in
// a texture of the floor band's rows. The output pass runs per 32-pixel
// tile, classed at tile resolution by the quads grown by a tile and the
// filter's reach: the picture alone, or the resolve of only what the tile
// can hold (under, over, both, with or without the floor band), so every
// output pixel is shaded once by the program it needs. The difference from
// the per-pixel formula is the error of linear interpolation over f pixels:
// small where the clouds and their atlas colours are smooth over a few
// layer texels (tests/debris), larger at the smallest young clouds and at
// sharp colour edges of their snapshots (bench_debris prints it on a state
// of 96 clouds: at 720 and 1080 lines under 0.2% of the pixels are more
// than 4/255 off, the largest difference about 0.14).
//
// Every input texture is named by its sampler only (ScopedUnits::Sampler
// picks the unit), draw by draw; the material comes in one uniform buffer
// (DebrisMaterial.h).
//
// GL state: both draws restore the framebuffer bindings and the viewport,
// leave program 0, texture unit 0 active, every unit they used unbound, no
// uniform buffer and no vertex array bound, and leave blending (enable, functions, equations) and
// the colour masks of draw buffers 0-3 as found. Depth and scissor are not
// touched (the caller keeps them off).
#pragma once

#include "DebrisMaterial.h"
#include "DebrisPresets.h"
#include "FFGLGL.h"
#include "ProgramQueue.h"

#include <string>

namespace fx {

// This frame's piece state textures (96 x 1 RGBA32F each).
struct DebrisState {
    ffglex::TextureView s0, s1, s2, s3;
};

struct DebrisCompositeInputs {
    // The debris source target: this frame's effect picture (render size).
    // At the host viewport's size the composite reads its texels directly
    // instead of filtering (the same values, cheaper); a size of 0 x 0 counts
    // as unknown (filtered).
    ffglex::TextureView fxTexture;
    ffglex::TextureView atlasTexture;          // the atlas written this frame
    DebrisState state;                         // the state written this frame
    const DebrisMaterial* material = nullptr;  // holding this frame's preset
    float lastDt = 1.0f / 60.0f, aspect = 1.7778f, ptime = 0.0f;
};

// Atlas size and grid: 12 x 8 tiles of 32 x 32 texels, piece i in column
// i mod 12, row i div 12.
inline constexpr int kDebrisAtlasWidth = 384;
inline constexpr int kDebrisAtlasHeight = 256;

class DebrisRenderer {
public:
    DebrisRenderer() = default;  // no GL here
    DebrisRenderer(const DebrisRenderer&) = delete;
    DebrisRenderer& operator=(const DebrisRenderer&) = delete;

    // Compiles the atlas program and the composite's programs; false when any
    // failed (the compiler's message has been written). Programs already
    // compiled stay until Release. The piece program of a shape is compiled
    // by the first composite that needs it; one that fails is not tried again
    // before Release, and such composites answer false. This is the queue's
    // inline way (its default); in its ahead way it only asks for them.
    bool Compile() { return CoreStatus() == ProgramStatus::Ready; }
    bool IsReady() const;
    // Programs, layer targets and the vertex array.
    void Release();

    // The programs compile through this queue (Programs().Configure picks
    // how: inline by default).
    ProgramQueue& Programs() { return queue_; }
    const ProgramQueue& Programs() const { return queue_; }
    // The programs every composite needs (the atlas, the quad clear, the
    // floor shadows, the picture alone), wanted now.
    ProgramStatus CoreStatus();
    // The programs the composite of `preset` at this output height needs,
    // wanted now (the picture at the output's size or filtered): Ready when
    // DrawComposite can draw this frame.
    ProgramStatus CompositeStatus(const DebrisPreset& preset, int outputHeight, bool pictureAtOutputSize);
    // Queues ahead of need every program a composite of any preset can
    // need: both kinds of picture (the likely one first) and, for clouds,
    // the full and the reduced layers (the one of this output height first).
    void QueueAhead(int outputHeight, bool pictureAtOutputSize);

    // The atlas pass into outAtlas (384 x 256), reading previousAtlas for the
    // tiles of pieces not born this frame. Draws nothing when the program or
    // a target is missing.
    void DrawAtlas(const ffglex::FFGLScreenQuad& quad, ffglex::TextureView fxTexture,
                   const ffglex::FFGLFBO& previousAtlas, const ffglex::FFGLFBO& outAtlas, const DebrisState& state,
                   float aspect);

    // The composite into hostFbo at hostViewport. False, with nothing drawn,
    // when it cannot (programs not compiled, no material or textures, layer
    // targets that cannot be made): the caller then draws without debris.
    bool DrawComposite(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in, GLuint hostFbo,
                       const GLint hostViewport[4]);

    // Size of the layer targets made so far (0 x 0 before the first
    // composite and after Release); for tests.
    int LayerWidth() const { return layerWidth_; }
    int LayerHeight() const { return layerHeight_; }

    // The reduction f of the layers for a material at an output height: 1
    // (full resolution) except for clouds, whose layers are drawn at 1/f of
    // the output size, f = max(1, nearest(height / 270)) (720 lines: 3,
    // 1080: 4; below 405 lines: 1), or the forced value.
    int LayerScaleFor(const DebrisPreset& preset, int outputHeight) const;
    // Forces f for clouds (1 or more; 0 goes back to the choice by height):
    // for tests at small sizes and for measuring the reduction's difference.
    void ForceCloudLayerScale(int scale) { forcedScale_ = scale > 0 ? scale : 0; }

    // Output pixels per side of the tiles of the reduced-layer output pass.
    static constexpr int kTileSize = 32;

private:
    bool MakeLayers(int width, int height, GLenum format);
    // The targets of the reduced path: the over/under pair at the layers'
    // size, a framebuffer per layer side, the floor band's shadow at output
    // width, the tile coverage.
    bool MakeScaledTargets(int width, int height, int bandRows);
    void ReleaseLayers();  // and the targets that follow them
    void ReleaseScaledTargets();
    bool DrawScaled(const ffglex::FFGLScreenQuad& quad, const DebrisCompositeInputs& in, GLuint hostFbo,
                    const GLint hostViewport[4], int variant, int scale);

    // Piece program variants: shapes 0..8, and 9 for a lit cloud (shape 4
    // with mAdditive below 0.5).
    static constexpr int kVariants = 10;
    using LazyProgram = QueuedProgram;
    bool Ensure(LazyProgram& lazy, const std::string& vertexText, const std::string& fragmentText);
    // A program that reads the material, its block attached (ready programs only).
    static ffglex::FFGLShader& WithMaterial(LazyProgram& lazy);
    // Calls want(program, vertexText, fragmentText) for every program the
    // composite of `variant` needs on the full-resolution path or on the
    // reduced one (fetch: the picture read texel by texel); stops at the
    // first call answering false.
    template <class Want>
    bool ForDirect(int variant, int fetch, Want&& want);
    template <class Want>
    bool ForScaled(int variant, int fetch, Want&& want);

    ProgramQueue queue_;
    LazyProgram atlas_;
    LazyProgram clear_;  // clears the layers under the quads
    LazyProgram shadows_;
    LazyProgram pieces_[kVariants];
    // The same, drawing one layer's pieces at a time (the reduced path).
    LazyProgram piecesBySide_[kVariants];
    // The resolve, by what the material's pieces can draw besides the floor
    // shadow (index 1 front and back layers, 2 glow sums, 3 both): under the
    // quads, or over the whole output, where index 0 is the effect's
    // picture alone (compiled by Compile).
    // Each also in two kinds: [1] reads the picture's texels directly (it is
    // at the output's size), [0] filters it.
    LazyProgram resolveQuads_[2][4];
    LazyProgram resolveWhole_[2][4];
    // The reduced path: layers put together (by what the pieces draw, as
    // above), floor shadows into the band texture, tile coverage, and the
    // resolve by tile class (0 the picture alone).
    LazyProgram combine_[4];
    LazyProgram shadowBand_;
    LazyProgram cover_;
    LazyProgram resolveTiles_[2][8];  // by tile class (debris_tiles.vert)
    // Four RGBA16F textures (RGBA32F when reduced): front, back, front glow +
    // floor shadow, back glow.
    static constexpr GLuint kLayers = 4;
    ffglex::GLTexture layerTextures_[kLayers];
    ffglex::GLFramebuffer layerFbo_;
    int layerWidth_ = 0;
    int layerHeight_ = 0;
    GLenum layerFormat_ = 0;
    ffglex::GLVertexArray emptyVao_;  // the piece quads take their corners from gl_VertexID
    int forcedScale_ = 0;
    // Reduced path targets (made with the layers when f > 1).
    ffglex::GLTexture combinedTextures_[2];  // over, under (RGBA16F, linear)
    ffglex::GLFramebuffer combinedFbo_;
    ffglex::GLFramebuffer sideFbo_[2];  // front layer + its glow, back layer + its glow
    ffglex::GLTexture bandTexture_;  // R16F floor shadow, output width x band rows
    ffglex::GLFramebuffer bandFbo_;
    int bandWidth_ = 0, bandRows_ = 0;
    ffglex::GLTexture coverTexture_;  // RG8, one texel per output tile: r under, g over
    ffglex::GLFramebuffer coverFbo_;
    int coverWidth_ = 0, coverHeight_ = 0;
};

}  // namespace fx
