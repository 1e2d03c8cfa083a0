// DebrisRenderTest.cpp - the debris atlas pass and composite drawn on llvmpipe
// at small sizes and compared with the CPU evaluation of their formulas
// (DebrisCompositeReference), which loops over all 96 pieces at every pixel:
// so these tests also show that drawing each piece as a bounded quad into
// blended layer targets gives the same picture.
//
// Tolerances: the composite's layers and glow sums are half floats (11-bit
// mantissa), so each blended value carries a relative rounding of 2^-11;
// pictures and atlas are float textures here, and the output is a float
// target. kCompositeTolerance covers that and llvmpipe's transcendental
// functions (measured worst: 5e-4). The atlas target is RGBA8: one 8-bit step plus llvmpipe's
// 8-bit filter weights.
#include "DebrisCompositeReference.h"

#include <DebrisRender.h>
#include <FrameworkShaders.h>
#include <ShaderSource.h>
#include <GLStateCheck.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cstdio>
#include <iterator>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace {

using debrisref::FloatImage;
using debrisref::Pieces;

constexpr float kCompositeTolerance = 1.5e-3f;
constexpr float kAtlasTolerance = 2.0f / 255.0f;
constexpr int kW = 64, kH = 36;
constexpr float kAspect = float(kW) / float(kH);

const fx::DebrisPreset& Preset(int index) { return fx::kDebrisPresets[index]; }
enum PresetIndex { kFragment, kSolid, kLeaf, kWater, kViscous, kGasFire, kLight, kSparks, kSand, kDigital };

// The effect's picture: a premultiplied opaque "body" ellipse with a warm
// gradient and a soft rim over a faint, partly transparent background.
FloatImage BodyPicture(int w, int h) {
    FloatImage out = FloatImage::Filled(w, h, 0, 0, 0, 0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float u = (float(x) + 0.5f) / float(w), v = (float(y) + 0.5f) / float(h);
            const float d = std::sqrt((u - 0.5f) * (u - 0.5f) / 0.04f + (v - 0.5f) * (v - 0.5f) / 0.12f);
            const float body = std::clamp((1.1f - d) * 4.0f, 0.0f, 1.0f);
            const float bgA = 0.25f * u * v;
            const float a = body + bgA * (1.0f - body);
            const float r = 0.9f * body + 0.1f * bgA * (1.0f - body);
            const float g = (0.3f + 0.5f * v) * body + 0.2f * bgA * (1.0f - body);
            const float b = 0.1f * u * body + 0.5f * bgA * (1.0f - body);
            out.Set(x, y, r, g, b, a);
        }
    return out;
}

// An atlas with a different colour per tile, detail inside the tiles and
// alpha that varies (some texels almost transparent).
FloatImage AtlasPicture() {
    FloatImage out = FloatImage::Filled(384, 256, 0, 0, 0, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 384; ++x) {
            const int tile = (y / 32) * 12 + x / 32;
            const float lx = float(x % 32) / 31.0f, ly = float(y % 32) / 31.0f;
            const float a = 0.35f + 0.65f * std::fabs(std::sin(float(tile) * 0.7f + 3.0f * lx * ly));
            const float r = 0.5f + 0.5f * std::sin(float(tile) * 1.3f + 4.0f * lx);
            const float g = 0.5f + 0.5f * std::sin(float(tile) * 2.1f + 5.0f * ly);
            const float b = 0.5f + 0.5f * std::cos(float(tile) * 0.9f + 3.0f * (lx - ly));
            out.Set(x, y, r * a, g * a, b * a, a);
        }
    return out;
}

debrisref::Piece MakePiece(float x, float y, float vx, float vy, float life, float size, float phase, float z,
                           float spin, float tilt) {
    debrisref::Piece p;
    p.s0 = {x, y, vx, vy};
    p.s1 = {life, 1.0f, spin, 0.0f};
    p.s2 = {size, phase, 0.0f, 1.0f};
    p.s3 = {z, 0.0f, tilt, 0.0f};
    return p;
}

// A few fixed pieces: in front of the body and behind it, overlapping, fast,
// fading, at the end of life, tumbling past edge-on, on the floor, and a dead
// one on the floor that must cast no shadow.
Pieces FixedPieces() {
    Pieces pieces{};
    pieces[3] = MakePiece(0.31f, 0.56f, 0.4f, -0.2f, 0.9f, 0.09f, 12.3f, -0.4f, 0.7f, 0.5f);
    pieces[17] = MakePiece(0.617f, 0.503f, 0.0f, 0.0f, 0.35f, 0.12f, 55.1f, 0.6f, -1.2f, 2.6f);
    pieces[40] = MakePiece(0.503f, 0.061f, -0.3f, 0.0f, 0.7f, 0.07f, 80.2f, 0.1f, 0.3f, 1.2f);
    pieces[41] = MakePiece(0.523f, 0.497f, 1.5f, 2.0f, 0.6f, 0.1f, 33.3f, -0.2f, 2.2f, 0.2f);
    pieces[77] = MakePiece(0.81f, 0.747f, -0.1f, 0.3f, 0.15f, 0.08f, 4.4f, 1.5f, 0.0f, 0.0f);
    pieces[95] = MakePiece(0.2f, 0.05f, 0.0f, 0.0f, 0.0f, 0.09f, 7.0f, 0.0f, 0.0f, 0.0f);
    return pieces;
}

// Large pieces (many pixels across), so that the bounds of the quads the
// pieces are drawn in are tested to the pixel: young, old and fading, slow
// and fast (motion blur, stretch), turned and tilted.
Pieces LargePieces() {
    Pieces pieces{};
    pieces[8] = MakePiece(0.27f, 0.5f, 0.0f, 0.0f, 0.95f, 0.25f, 21.7f, -0.3f, 0.4f, 0.3f);
    pieces[20] = MakePiece(0.5f, 0.45f, 0.0f, 0.0f, 0.3f, 0.2f, 61.3f, 0.4f, 1.1f, 0.0f);
    pieces[33] = MakePiece(0.74f, 0.55f, 9.0f, 4.0f, 0.8f, 0.15f, 5.9f, -0.2f, -0.6f, 0.9f);
    pieces[70] = MakePiece(0.6f, 0.2f, -3.0f, 9.0f, 0.2f, 0.12f, 90.1f, 0.2f, 2.0f, 2.8f);
    pieces[50] = MakePiece(0.35f, 0.3f, 0.8f, 0.5f, 0.25f, 0.22f, 44.0f, 0.0f, 0.3f, 0.2f);
    pieces[60] = MakePiece(0.8f, 0.8f, -1.2f, -0.4f, 0.9f, 0.18f, 13.0f, -0.1f, -0.8f, 0.1f);
    pieces[61] = MakePiece(0.15f, 0.8f, 0.0f, 0.0f, 0.45f, 0.2f, 77.7f, 0.0f, 0.0f, 0.0f);
    return pieces;
}

float MaxDifference(const FloatImage& a, const FloatImage& b, int* worstX = nullptr, int* worstY = nullptr) {
    float worst = 0.0f;
    for (int y = 0; y < a.height; ++y)
        for (int x = 0; x < a.width; ++x) {
            const auto p = a.At(x, y), q = b.At(x, y);
            for (size_t k = 0; k < 4; ++k) {
                const float d = std::fabs(p[k] - q[k]);
                if (!(d <= worst)) {
                    worst = d;
                    if (worstX) *worstX = x;
                    if (worstY) *worstY = y;
                }
            }
        }
    return worst;
}

ffglex::TextureView View(const testsupport::FloatTexture& texture) {
    return ffglex::TextureView{texture.Id(), texture.Width(), texture.Height()};
}

class DebrisRender : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(testsupport::EnsureTestGL(&error)) << error;
        ASSERT_TRUE(ffglex::LoadGLFunctionsOnce());
        ASSERT_TRUE(renderer.Compile());
        ASSERT_TRUE(quad.Create());
    }
    void TearDown() override {
        renderer.Release();
        materialBuffer.Release();
        quad.Release();
        GLint viewport[4] = {0, 0, 0, 0};
        glGetIntegerv(GL_VIEWPORT, viewport);
        std::string problems;
        for (const std::string& p : hostkit::CheckFFGLState(0, viewport)) problems += p + "; ";
        EXPECT_EQ(problems, "");
    }

    struct StateTextures {
        testsupport::FloatTexture t[4];
        fx::DebrisState Ids() const { return {View(t[0]), View(t[1]), View(t[2]), View(t[3])}; }
    };
    static void Upload(StateTextures& textures, const Pieces& pieces) {
        const auto images = debrisref::StateImages(pieces);
        for (size_t k = 0; k < 4; ++k) ASSERT_TRUE(textures.t[k].Create(images[k], GL_NEAREST));
    }

    // Draws the composite into a float host target larger than the output,
    // at a viewport with an offset, checks that nothing outside the viewport
    // changed, and returns the viewport's pixels.
    FloatImage Composite(const Pieces& pieces, const FloatImage& picture, const FloatImage& atlas,
                         const fx::DebrisPreset& preset, float ptime, float lastDt = 1.0f / 60.0f) {
        StateTextures state;
        Upload(state, pieces);
        testsupport::FloatTexture fxTexture, atlasTexture;
        EXPECT_TRUE(fxTexture.Create(picture));
        EXPECT_TRUE(atlasTexture.Create(atlas));
        return CompositeWith(state.Ids(), fxTexture.Id(), atlasTexture.Id(), preset, ptime, lastDt, picture.width,
                             picture.height);
    }
    // The picture's size goes with it (0: the output's size): at the
    // output's size the composite reads its texels directly.
    FloatImage CompositeWith(const fx::DebrisState& state, GLuint fxTexture, GLuint atlasTexture,
                             const fx::DebrisPreset& preset, float ptime, float lastDt = 1.0f / 60.0f,
                             int fxWidth = 0, int fxHeight = 0) {
        const int w = outW, h = outH;
        testsupport::FloatTarget host;
        EXPECT_TRUE(host.Create(w + 7, h + 5));
        glBindFramebuffer(GL_FRAMEBUFFER, host.Framebuffer());
        glClearColor(0.25f, 0.5f, 0.75f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
        const GLint viewport[4] = {4, 3, w, h};
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        fx::DebrisCompositeInputs in;
        in.fxTexture = ffglex::TextureView{fxTexture, fxWidth > 0 ? fxWidth : w, fxHeight > 0 ? fxHeight : h};
        in.atlasTexture = ffglex::TextureView{atlasTexture, fx::kDebrisAtlasWidth, fx::kDebrisAtlasHeight};
        in.state = state;
        EXPECT_TRUE(materialBuffer.Set(preset));
        in.material = &materialBuffer;
        in.lastDt = lastDt;
        in.aspect = float(w) / float(h);
        in.ptime = ptime;
        EXPECT_TRUE(renderer.DrawComposite(quad, in, host.Framebuffer(), viewport));
        std::string problems;
        for (const std::string& p : hostkit::CheckFFGLState(host.Framebuffer(), viewport)) problems += p + "; ";
        EXPECT_EQ(problems, "");
        GLint materialBinding = -1;  // the host check reads the generic binding only
        glGetIntegeri_v(GL_UNIFORM_BUFFER_BINDING, fx::kDebrisMaterialBinding, &materialBinding);
        EXPECT_EQ(materialBinding, 0);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        const FloatImage all = host.Read();
        FloatImage out = FloatImage::Filled(w, h, 0, 0, 0, 0);
        int outside = 0;
        for (int y = 0; y < all.height; ++y)
            for (int x = 0; x < all.width; ++x) {
                const auto c = all.At(x, y);
                if (x >= 4 && x < 4 + w && y >= 3 && y < 3 + h)
                    out.Set(x - 4, y - 3, c[0], c[1], c[2], c[3]);
                else if (c[0] != 0.25f || c[1] != 0.5f || c[2] != 0.75f || c[3] != 1.0f)
                    ++outside;
            }
        EXPECT_EQ(outside, 0) << "pixels outside the host viewport changed";
        return out;
    }
    FloatImage Reference(const Pieces& pieces, const FloatImage& picture, const FloatImage& atlas,
                         const fx::DebrisPreset& preset, float ptime, float lastDt = 1.0f / 60.0f) {
        debrisref::CompositeInputs in;
        in.fx = &picture;
        in.atlas = &atlas;
        in.pieces = &pieces;
        in.preset = &preset;
        in.lastDt = lastDt;
        in.aspect = float(outW) / float(outH);
        in.ptime = ptime;
        return debrisref::Composite(in, outW, outH);
    }

    // The output size of Composite and Reference (a test may widen it).
    int outW = kW, outH = kH;
    fx::DebrisRenderer renderer;
    fx::DebrisMaterial materialBuffer;
    ffglex::FFGLScreenQuad quad;
};

// Every material (all nine shapes) with the fixed pieces and with large ones,
// GPU against the per-pixel loop over all 96 pieces.
TEST_F(DebrisRender, CompositeOfFixedPiecesMatchesThePerPixelFormulaForEveryMaterial) {
    const FloatImage picture = BodyPicture(kW, kH);
    const FloatImage atlas = AtlasPicture();
    const Pieces sets[] = {FixedPieces(), LargePieces()};
    // The ten materials, and a cloud that is lit rather than self-lit (no
    // material has one, but the shape allows it).
    std::vector<fx::DebrisPreset> presets(std::begin(fx::kDebrisPresets), std::end(fx::kDebrisPresets));
    presets.push_back(Preset(kGasFire));
    presets.back().mAdditive = 0.3f;
    float worstOverall = 0.0f;
    for (size_t preset = 0; preset < presets.size(); ++preset)
    for (const Pieces& pieces : sets) {
        const fx::DebrisPreset& material = presets[preset];
        SCOPED_TRACE("preset " + std::to_string(preset) + " shape " + std::to_string(material.mShape) +
                     (&pieces == &sets[0] ? " fixed pieces" : " large pieces"));
        const FloatImage gpu = Composite(pieces, picture, atlas, material, 0.37f);
        const FloatImage cpu = Reference(pieces, picture, atlas, material, 0.37f);
        int x = 0, y = 0;
        const float worst = MaxDifference(gpu, cpu, &x, &y);
        worstOverall = std::max(worstOverall, worst);
        std::printf("debris composite, shape %d%s: max |GPU - CPU| %.5f at (%d, %d)\n", material.mShape,
                    material.mShape == 4 && material.mAdditive < 0.5f ? " (lit)" : "", double(worst), x, y);
        EXPECT_LE(worst, kCompositeTolerance);
        // The pieces show: the output differs from the plain picture.
        EXPECT_GT(MaxDifference(cpu, picture), 0.05f);
    }
    std::printf("debris composite: worst |GPU - CPU| %.5f (tolerance %.4f)\n", double(worstOverall),
                double(kCompositeTolerance));
}

FloatImage Transparent(int w, int h) { return FloatImage::Filled(w, h, 0, 0, 0, 0); }

std::array<float, 4> Straight(const std::array<float, 4>& c) {
    return {c[0] / c[3], c[1] / c[3], c[2] / c[3], c[3]};
}

// Nearest depth (z = -1.1: 2.2 times the size, in front of the body) and
// farthest (z = 3: 0.4 times, behind the body, colour dimmed by 45%).
TEST_F(DebrisRender, NearestPieceIsLargeAndInFrontFarthestIsSmallDimAndBehind) {
    const FloatImage body = BodyPicture(kW, kH);
    const FloatImage clear = Transparent(kW, kH);
    const FloatImage atlas = AtlasPicture();
    const fx::DebrisPreset& grain = Preset(kSand);  // round, one colour: the size and colour are easy to read
    auto pieceAt = [](float z) {
        Pieces pieces{};
        pieces[7] = MakePiece(0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.1f, 10.0f, z, 0.0f, 0.0f);
        return pieces;
    };
    auto changed = [](const FloatImage& out, const FloatImage& picture) {
        int count = 0;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const auto a = out.At(x, y), b = picture.At(x, y);
                if (std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]) + std::fabs(a[2] - b[2]) > 0.01f) ++count;
            }
        return count;
    };
    const struct {
        float z;
        const FloatImage* picture;
    } cases[] = {{-1.1f, &body}, {3.0f, &body}, {-1.1f, &clear}, {3.0f, &clear}, {0.0f, &clear}};
    FloatImage outs[5];
    for (size_t k = 0; k < 5; ++k) {
        SCOPED_TRACE("z " + std::to_string(cases[k].z));
        const Pieces pieces = pieceAt(cases[k].z);
        outs[k] = Composite(pieces, *cases[k].picture, atlas, grain, 0.2f);
        EXPECT_LE(MaxDifference(outs[k], Reference(pieces, *cases[k].picture, atlas, grain, 0.2f)), kCompositeTolerance);
    }
    // Over the opaque body: the nearest piece shows, the farthest is hidden.
    EXPECT_GT(changed(outs[0], body), 0);
    EXPECT_EQ(changed(outs[1], body), 0);
    // Widths along the centre row over transparency against the same piece
    // at z = 0: 2.2 times near, 0.4 times far (to a pixel).
    auto width = [&](const FloatImage& out) {
        int count = 0;
        for (int x = 0; x < kW; ++x) count += std::fabs(out.At(x, kH / 2)[3]) > 0.01f ? 1 : 0;
        return float(count);
    };
    const float midWidth = width(outs[4]);
    EXPECT_NEAR(width(outs[2]), 2.22f * midWidth, 2.0f);
    EXPECT_NEAR(width(outs[3]), 0.4f * midWidth, 1.5f);
    // Far is dimmed by 45% (straight colour at the centre, same piece at z = 0).
    const auto far = Straight(outs[3].At(kW / 2, kH / 2)), mid = Straight(outs[4].At(kW / 2, kH / 2));
    for (size_t k = 0; k < 3; ++k) EXPECT_NEAR(far[k], 0.55f * mid[k], 3e-3f) << "channel " << k;
}

// A piece born this frame already shows its snapshot: the atlas pass cuts it
// from this frame's picture before the composite reads the atlas.
TEST_F(DebrisRender, NewbornPieceShowsItsSnapshotInTheSameFrame) {
    const FloatImage picture = BodyPicture(kW, kH);
    Pieces pieces{};
    pieces[5] = MakePiece(0.5f, 0.45f, 0.0f, 0.0f, 1.0f, 0.07f, 10.0f, -0.3f, 0.0f, 0.0f);
    pieces[5].s2[2] = 1.0f;  // spawned this frame
    pieces[30] = MakePiece(0.3f, 0.5f, 0.0f, 0.0f, 0.5f, 0.05f, 3.0f, 0.0f, 0.0f, 0.0f);  // older: keeps its tile
    const FloatImage green = FloatImage::Filled(384, 256, 0.0f, 1.0f, 0.0f, 1.0f);

    StateTextures state;
    Upload(state, pieces);
    testsupport::FloatTexture fxTexture;
    ASSERT_TRUE(fxTexture.Create(picture));
    ffglex::FFGLFBO previous, out;
    ASSERT_TRUE(previous.Create(384, 256, GL_RGBA8));
    ASSERT_TRUE(out.Create(384, 256, GL_RGBA8));
    {
        ffglex::ScopedFBOBinding bind(previous.GetGLID());
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glClearColor(0, 0, 0, 0);
    }
    renderer.DrawAtlas(quad, View(fxTexture), previous, out, state.Ids(), kAspect);
    FloatImage gpuAtlas = FloatImage::Filled(384, 256, 0, 0, 0, 0);
    {
        ffglex::ScopedFBOBinding bind(out.GetGLID());
        glReadPixels(0, 0, 384, 256, GL_RGBA, GL_FLOAT, gpuAtlas.rgba.data());
    }
    const FloatImage cpuAtlas = debrisref::Atlas(picture, green, pieces, kAspect);
    const float atlasWorst = MaxDifference(gpuAtlas, cpuAtlas);
    std::printf("debris atlas: max |GPU - CPU| %.5f (tolerance %.4f)\n", double(atlasWorst), double(kAtlasTolerance));
    EXPECT_LE(atlasWorst, kAtlasTolerance);
    EXPECT_EQ(gpuAtlas.At(6 * 32 + 16, 2 * 32 + 16)[1], 1.0f);  // piece 30's tile untouched

    const fx::DebrisPreset& grain = Preset(kSand);
    const FloatImage gpu = CompositeWith(state.Ids(), fxTexture.Id(), out.GetTextureID(), grain, 0.2f);
    const FloatImage cpu = Reference(pieces, picture, cpuAtlas, grain, 0.2f);
    EXPECT_LE(MaxDifference(gpu, cpu), kCompositeTolerance + kAtlasTolerance);
    // The body there is red-orange, the old tile was green.
    const auto centre = gpu.At(kW / 2, int(0.45f * kH));
    EXPECT_GT(centre[0], centre[1] + 0.1f);
    previous.Release();
    out.Release();
}

// Clouds drawn into layers at 1/f of the output size and read back with
// linear filtering, against the per-pixel formula at every output pixel.
// Linear interpolation over h = f pixels misses a smooth Q by at most
// (h^2 / 8) (max |Q_xx| + max |Q_yy|). A cloud is three Gaussian lobes of
// heights 0.32, 0.224, 0.192 and widths 0.477, 0.408, 0.378 of its size s
// (in pixels), each with |second derivative| <= height / width^2, so
// sum(height / width^2) = 4.1 / s^2 per axis; its colour carries at most
// 1.28 (the variety factor) and self-lit and layer shares add up to it. So a
// piece adds at most (h^2 / 8) * 2 * 1.28 * 4.1 / s^2 = 1.31 (h / s)^2 where
// it reaches, and the tolerance at a pixel is the sum over the pieces that
// reach it plus the full-resolution tolerance. The pieces are large enough (s >= 8 f) that this bound is
// tighter than the error of evaluating the layers half a texel off (at f =
// 2; f = 3 also has layers that do not divide the output evenly); the atlas
// colour is smooth within every tile. A cloud over the top edge checks the
// texel of margin around the output; one on the floor casts a shadow, which
// stays at output pixels.
TEST_F(DebrisRender, CloudsInReducedLayersMatchThePerPixelFormulaWithinTheInterpolationError) {
    // Wide enough that the 32-pixel tiles of the output pass fall into every
    // class: clouds in front on the left, one over the top edge, with one
    // behind them (over, both, with and without the floor band), one behind
    // on the floor on the right (under only, with and without the floor
    // band), the picture alone between them.
    outW = 400;
    outH = 72;
    const FloatImage picture = BodyPicture(outW, outH);
    const FloatImage atlas = AtlasPicture();
    Pieces pieces{};
    // x, y, vx, vy, life, size, phase, z, spin, tilt
    pieces[4] = MakePiece(0.12f, 0.85f, 0.1f, 0.2f, 0.98f, 0.36f, 12.3f, -0.3f, 0.4f, 0.0f);  // in front, top edge
    pieces[23] = MakePiece(0.14f, 0.6f, -0.2f, 0.3f, 0.97f, 0.34f, 71.1f, -0.2f, 2.0f, 0.0f);  // in front, over it
    pieces[50] = MakePiece(0.22f, 0.45f, 0.0f, 0.0f, 0.97f, 0.37f, 33.3f, 0.2f, 1.0f, 0.0f);    // behind them
    pieces[88] = MakePiece(0.9f, 0.05f, 0.0f, 0.0f, 0.97f, 0.36f, 18.2f, 0.0f, 0.0f, 0.0f);   // behind, on the floor
    const fx::DebrisPreset& gas = Preset(kGasFire);
    for (int scale : {2, 3}) {
        SCOPED_TRACE("layer scale 1/" + std::to_string(scale));
        // The bound at each pixel: the pieces within 2.6 of their (grown)
        // sizes plus the filter's reach (their coverage is below 0.001
        // beyond 2.05 sizes).
        const float aspect = float(outW) / float(outH);
        struct Reach {
            float x, y, radius, error;
        };
        std::vector<Reach> reaches;
        for (const debrisref::Piece& piece : pieces) {
            if (piece.s1[0] <= 0.0f) continue;
            const float persp = 2.0f / std::max(2.0f + piece.s3[0], 0.35f);
            const float sizePixels = piece.s2[0] * persp * float(outH);
            ASSERT_GE(sizePixels, 8.0f * float(scale));
            const float t = std::clamp(piece.s1[0] / 0.5f, 0.0f, 1.0f);
            const float endBlur = 1.0f - t * t * (3.0f - 2.0f * t);
            const float grown = piece.s2[0] * persp * (1.0f + gas.mExpand * (1.0f - piece.s1[0])) * (1.0f + 0.35f * endBlur);
            reaches.push_back({aspect * 0.5f + (piece.s0[0] * aspect - aspect * 0.5f) * persp,
                               0.5f + (piece.s0[1] - 0.5f) * persp, 2.6f * grown + 2.0f * float(scale) / float(outH),
                               1.31f * (float(scale) / sizePixels) * (float(scale) / sizePixels)});
        }
        renderer.ForceCloudLayerScale(scale);
        const FloatImage gpu = Composite(pieces, picture, atlas, gas, 0.37f);
        const int lowWidth = int(std::lround(double(outW) / scale)), lowHeight = int(std::lround(double(outH) / scale));
        EXPECT_EQ(renderer.LayerWidth(), lowWidth + 2);  // the layers were drawn reduced, with the margin
        EXPECT_EQ(renderer.LayerHeight(), lowHeight + 2);
        const FloatImage cpu = Reference(pieces, picture, atlas, gas, 0.37f);
        float worstRatio = 0.0f, worst = 0.0f;
        int over = 0;
        for (int y = 0; y < outH; ++y)
            for (int x = 0; x < outW; ++x) {
                const float px = (float(x) + 0.5f) / float(outH), py = (float(y) + 0.5f) / float(outH);
                float bound = kCompositeTolerance;
                for (const Reach& r : reaches)
                    if (std::hypot(px - r.x, py - r.y) < r.radius) bound += r.error;
                float difference = 0.0f;
                for (size_t k = 0; k < 4; ++k) difference = std::max(difference, std::fabs(gpu.At(x, y)[k] - cpu.At(x, y)[k]));
                worst = std::max(worst, difference);
                worstRatio = std::max(worstRatio, difference / bound);
                over += difference > bound ? 1 : 0;
            }
        std::printf("debris clouds at 1/%d: max |GPU - CPU| %.5f, at most %.2f of the bound at its pixel\n", scale,
                    double(worst), double(worstRatio));
        EXPECT_EQ(over, 0) << "pixels beyond the interpolation bound";
        EXPECT_GT(MaxDifference(cpu, picture), 0.1f);  // the clouds show

        // Without living clouds every tile is the picture alone.
        Pieces dead = pieces;
        for (debrisref::Piece& piece : dead) piece.s1[0] = 0.0f;
        EXPECT_LE(MaxDifference(Composite(dead, picture, atlas, gas, 0.37f), picture), 1e-6f);
    }
    renderer.ForceCloudLayerScale(0);
    // The choice by output height: full resolution at test sizes, reduced
    // from 405 lines up, other shapes always at full resolution.
    EXPECT_EQ(renderer.LayerScaleFor(gas, kH), 1);
    EXPECT_EQ(renderer.LayerScaleFor(gas, 404), 1);
    EXPECT_EQ(renderer.LayerScaleFor(gas, 405), 2);
    EXPECT_EQ(renderer.LayerScaleFor(gas, 720), 3);
    EXPECT_EQ(renderer.LayerScaleFor(gas, 1080), 4);
    EXPECT_EQ(renderer.LayerScaleFor(Preset(kSparks), 1080), 1);
    EXPECT_EQ(renderer.LayerScaleFor(Preset(kLight), 1080), 1);
}

// No living piece: the output is the source picture (also when it is drawn
// at a smaller render size), and dead pieces on the floor cast no shadow.
TEST_F(DebrisRender, WithoutLivingPiecesTheOutputIsTheSourcePicture) {
    Pieces pieces{};
    for (int i = 0; i < fx::kDebrisPieces; ++i) {
        const float t = float(i) / 95.0f;
        pieces[size_t(i)] = MakePiece(t, 0.04f + 0.3f * t, 0.1f, 0.0f, i % 2 ? 0.0f : -0.5f, 0.1f, float(i), 0.0f,
                                      0.0f, 0.0f);
    }
    const FloatImage atlas = AtlasPicture();
    for (int scale : {1, 2}) {
        const FloatImage picture = BodyPicture(kW / scale, kH / scale);
        for (int preset : {kFragment, kLight}) {
            const FloatImage gpu = Composite(pieces, picture, atlas, Preset(preset), 0.5f);
            FloatImage expected = FloatImage::Filled(kW, kH, 0, 0, 0, 0);
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const auto c = debrisref::SampleLinear(picture, (float(x) + 0.5f) / kW, (float(y) + 0.5f) / kH);
                    expected.Set(x, y, c[0], c[1], c[2], c[3]);
                }
            EXPECT_LE(MaxDifference(gpu, expected), scale == 1 ? 1e-6f : 1e-3f) << "scale 1/" << scale;
        }
    }
}

// Extreme and broken states never give anything but valid premultiplied
// colour: alpha in 0..1, colour between 0 and alpha, no NaN.
TEST_F(DebrisRender, OutputIsValidPremultipliedUnderExtremeStates) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    Pieces pieces{};
    const float values[][10] = {
        // x, y, vx, vy, life, size, phase, z, spin, tilt
        {0.5f, 0.5f, 1e5f, -1e5f, 1.0f, 0.2f, 1e7f, -1.1f, 1e8f, 1e8f},
        {0.4f, 0.5f, 0.0f, 0.0f, 1e3f, 3.0f, 97.0f, -50.0f, 0.0f, 3.14159f},
        {0.6f, 0.4f, 0.0f, 0.0f, 1e-7f, 0.0f, 0.0f, 1e6f, 0.0f, 1.5708f},
        {0.5f, 0.03f, 0.0f, 0.0f, 0.5f, 0.5f, 5.0f, -1e6f, 0.0f, 0.0f},
        {1e6f, -1e6f, 0.0f, 0.0f, 1.0f, 1e3f, 1.0f, 0.0f, 0.0f, 0.0f},
        {0.5f, 0.5f, 0.0f, 0.0f, 0.8f, -0.1f, -5.0f, -2.0f, 0.0f, 0.0f},
        {0.5f, 0.5f, 0.0f, 0.0f, 0.8f, 0.05f, 2.0f, -0.5f, 0.0f, 0.0f},  // overlaps everything in front
        {nan, 0.5f, nan, 0.0f, 0.9f, 0.1f, 1.0f, 0.0f, 0.0f, 0.0f},
        {0.5f, 0.5f, inf, 0.0f, 0.9f, inf, 1.0f, -inf, 0.0f, 0.0f},
        {0.3f, 0.3f, 0.0f, 0.0f, nan, 0.1f, 1.0f, nan, nan, 0.0f},
    };
    for (size_t k = 0; k < std::size(values); ++k) {
        const float* v = values[k];
        pieces[k * 9] = MakePiece(v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
    }
    const FloatImage picture = BodyPicture(kW, kH);
    const FloatImage atlas = AtlasPicture();
    for (int preset = 0; preset < fx::kDebrisPresetCount; ++preset) {
        const FloatImage out = Composite(pieces, picture, atlas, Preset(preset), 1e3f, 1.0f / 15.0f);
        int bad = 0;
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const auto c = out.At(x, y);
                const bool ok = c[3] >= 0.0f && c[3] <= 1.0f && c[0] >= 0.0f && c[0] <= c[3] && c[1] >= 0.0f &&
                                c[1] <= c[3] && c[2] >= 0.0f && c[2] <= c[3];
                if (!ok) ++bad;
            }
        EXPECT_EQ(bad, 0) << "preset " << preset;
    }
}

// A bright self-lit piece behind the body glows through the transparent and
// translucent parts of the picture, not through the opaque ones.
TEST_F(DebrisRender, SelfLitPieceBehindTheBodyGlowsThroughTransparentPartsOnly) {
    FloatImage picture = FloatImage::Filled(kW, kH, 0, 0, 0, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (x < kW / 2 - 2)
                picture.Set(x, y, 0.2f, 0.1f, 0.05f, 1.0f);  // opaque body
            else if (x < kW / 2 + 1)
                picture.Set(x, y, 0.1f, 0.05f, 0.02f, 0.5f);  // translucent rim
        }
    Pieces pieces{};
    pieces[12] = MakePiece(0.5f, 0.5f, 0.0f, 0.0f, 1.0f, 0.2f, 3.0f, 0.3f, 0.0f, 0.0f);
    const FloatImage atlas = AtlasPicture();
    const FloatImage gpu = Composite(pieces, picture, atlas, Preset(kLight), 0.25f);
    EXPECT_LE(MaxDifference(gpu, Reference(pieces, picture, atlas, Preset(kLight), 0.25f)), kCompositeTolerance);
    const int y = kH / 2;
    const auto opaque = gpu.At(kW / 2 - 4, y), rim = gpu.At(kW / 2 - 1, y), open = gpu.At(kW / 2 + 2, y);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(opaque[k], picture.At(kW / 2 - 4, y)[k]) << "channel " << k;
    EXPECT_GT(rim[0], picture.At(kW / 2 - 1, y)[0] + 0.05f);
    EXPECT_GT(open[0], 0.05f);
    EXPECT_GT(open[3], 0.05f);
}

// Digital pieces blink: a piece is hidden in a 1/15-s slot when
// hash21Cheap(i, slot) < 0.18, so about 18% of the slots.
TEST_F(DebrisRender, DigitalPiecesAreHiddenInAbout18PercentOfTheSlots) {
    int hiddenCpu = 0, total = 0;
    for (int slot = 0; slot < 600; ++slot)
        for (int i = 0; i < fx::kDebrisPieces; ++i, ++total)
            if (debrisref::H21(float(i), float(slot)) < 0.18f) ++hiddenCpu;
    EXPECT_NEAR(float(hiddenCpu) / float(total), 0.18f, 0.01f);

    // On the GPU: 96 pieces on a 12 x 8 grid, each centred on a pixel.
    Pieces pieces{};
    int px[fx::kDebrisPieces], py[fx::kDebrisPieces];
    for (int i = 0; i < fx::kDebrisPieces; ++i) {
        px[i] = 2 + 5 * (i % 12);
        py[i] = 2 + 4 * (i / 12);
        pieces[size_t(i)] = MakePiece((float(px[i]) + 0.5f) / kW, (float(py[i]) + 0.5f) / kH, 0.0f, 0.0f, 1.0f,
                                      0.04f, float(i), 0.0f, 0.0f, 0.0f);
    }
    StateTextures state;
    Upload(state, pieces);
    testsupport::FloatTexture fxTexture, atlasTexture;
    ASSERT_TRUE(fxTexture.Create(Transparent(kW, kH)));
    ASSERT_TRUE(atlasTexture.Create(FloatImage::Filled(384, 256, 1.0f, 1.0f, 1.0f, 1.0f)));
    int hiddenGpu = 0, mismatches = 0, samples = 0;
    for (int slot = 100; slot < 130; ++slot) {
        const float ptime = (float(slot) + 0.5f) / 15.0f;
        const FloatImage out = CompositeWith(state.Ids(), fxTexture.Id(), atlasTexture.Id(), Preset(kDigital), ptime);
        for (int i = 0; i < fx::kDebrisPieces; ++i, ++samples) {
            const bool hidden = out.At(px[i], py[i])[3] < 0.5f;
            hiddenGpu += hidden ? 1 : 0;
            if (hidden != (debrisref::H21(float(i), std::floor(15.0f * ptime)) < 0.18f)) ++mismatches;
        }
    }
    EXPECT_NEAR(float(hiddenGpu) / float(samples), 0.18f, 0.03f);
    EXPECT_LE(mismatches, 2) << "of " << samples;
}

template <class T>
GLenum GLTypeOf() {
    return std::is_same<T, int>::value ? GLenum(GL_INT) : GLenum(GL_FLOAT);
}

// The material block as the driver lays it out, in every kind of program that
// reads it, against DebrisPreset, the C++ mirror its buffer is filled from
// (a member moved, renamed or retyped on one side only shows here); and a
// material is uploaded when it changes, not every frame.
TEST_F(DebrisRender, MaterialBlockMatchesDebrisPresetAndUploadsOnlyOnChange) {
    struct Member {
        const char* name;
        size_t offset;
        GLenum type;
    };
#define DEBRIS_MEMBER(m) Member{#m, offsetof(fx::DebrisPreset, m), GLTypeOf<decltype(fx::DebrisPreset::m)>()}
    const Member members[] = {
        DEBRIS_MEMBER(mG),       DEBRIS_MEMBER(mTau),    DEBRIS_MEMBER(mInherit), DEBRIS_MEMBER(mPop),
        DEBRIS_MEMBER(mSpin),    DEBRIS_MEMBER(mFlutA),  DEBRIS_MEMBER(mFlutW),   DEBRIS_MEMBER(mStretch),
        DEBRIS_MEMBER(mExpand),  DEBRIS_MEMBER(mTwinkle), DEBRIS_MEMBER(mAdditive), DEBRIS_MEMBER(mLife),
        DEBRIS_MEMBER(mSizeMin), DEBRIS_MEMBER(mSizeMax), DEBRIS_MEMBER(mSpawn),  DEBRIS_MEMBER(mDrip),
        DEBRIS_MEMBER(mQuant),   DEBRIS_MEMBER(mTurb),   DEBRIS_MEMBER(mShape),   DEBRIS_MEMBER(mSizeBy),
        DEBRIS_MEMBER(mRest),    DEBRIS_MEMBER(mFric),   DEBRIS_MEMBER(collide),
    };
#undef DEBRIS_MEMBER
    ASSERT_EQ(std::size(members), fx::kDebrisMaterialMembers);

    using namespace fx::glsl;
    using ffglex::SourceText;
    const std::string piece = ffglex::ShaderSource().Define("DEBRIS_SHAPE", "0").Define("DEBRIS_LIT", "1")
                                  .Add(debris_piece_frag).Text();
    const std::pair<std::string, std::string> programs[] = {
        {SourceText(support_vert), SourceText(debris_sim_frag)},
        {SourceText(debris_piece_vert), piece},
        {SourceText(debris_piece_vert), SourceText(debris_clear_frag)},
    };
    for (const auto& [vertexText, fragmentText] : programs) {
        ffglex::FFGLShader program;
        ASSERT_TRUE(program.Compile(vertexText, fragmentText));
        const GLuint name = program.GetGLID();
        const GLuint block = glGetUniformBlockIndex(name, "DebrisMaterial");
        ASSERT_NE(block, GL_INVALID_INDEX) << ffglex::ProgramLabelOf(fragmentText);
        GLint size = 0;
        glGetActiveUniformBlockiv(name, block, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
        EXPECT_GE(size, GLint(sizeof(fx::DebrisPreset)));
        EXPECT_LE(size, GLint(fx::kDebrisMaterialBytes));
        for (const Member& member : members) {
            SCOPED_TRACE(member.name);
            GLuint index = GL_INVALID_INDEX;
            glGetUniformIndices(name, 1, &member.name, &index);
            ASSERT_NE(index, GL_INVALID_INDEX);
            GLint offset = -1, type = 0, inBlock = -1;
            glGetActiveUniformsiv(name, 1, &index, GL_UNIFORM_OFFSET, &offset);
            glGetActiveUniformsiv(name, 1, &index, GL_UNIFORM_TYPE, &type);
            glGetActiveUniformsiv(name, 1, &index, GL_UNIFORM_BLOCK_INDEX, &inBlock);
            EXPECT_EQ(size_t(offset), member.offset);
            EXPECT_EQ(GLenum(type), member.type);
            EXPECT_EQ(GLuint(inBlock), block);
        }
        program.Release();
    }

    // One upload per change of material; the buffer holds the preset's bytes.
    fx::DebrisPreset changed = Preset(kSolid);
    ASSERT_TRUE(materialBuffer.Set(Preset(kFragment)));
    ASSERT_TRUE(materialBuffer.Set(Preset(kFragment)));
    EXPECT_EQ(materialBuffer.Uploads(), 1);
    ASSERT_TRUE(materialBuffer.Set(changed));
    ASSERT_TRUE(materialBuffer.Set(Preset(kSolid)));  // the same values from another object
    EXPECT_EQ(materialBuffer.Uploads(), 2);
    changed.mShape = 3;
    ASSERT_TRUE(materialBuffer.Set(changed));
    EXPECT_EQ(materialBuffer.Uploads(), 3);
    fx::DebrisPreset held{};
    {
        ffglex::ScopedBufferBinding bind(GL_UNIFORM_BUFFER, materialBuffer.Buffer());
        glGetBufferSubData(GL_UNIFORM_BUFFER, 0, sizeof(held), &held);
    }
    EXPECT_EQ(std::memcmp(&held, &changed, sizeof(held)), 0);
}

}  // namespace
