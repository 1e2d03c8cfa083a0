// BenchDebris.cpp - how long the debris passes take on this GL driver with
// all 96 pieces alive, compared with one full-screen copy pass at the same
// output size, measured in the same run.
//
// Usage: bench_debris [rounds [WIDTHxHEIGHT]]   (default 15 rounds, 1280x720 and 1920x1080)
//
// Per material ("None", "Sparks", "Gas Fire"; "None" runs no debris pass),
// every round uploads a fresh state in which all 96 pieces are alive,
// spread around a figure the way the simulation throws them (sizes from the
// material's range with its wide spread, some in front of the body, some
// behind, all ages), then times alone, each between two glFinish calls on
// the CPU clock (llvmpipe renders on the CPU, so this is its GPU time): the
// four simulation stages, the atlas pass (every piece newborn) and the
// composite into an RGBA8 output, and the framework's blit program copying a
// full-size RGBA8 texture into a full-size target. Medians over the rounds
// are printed, and the medians of the per-round ratios to the copy pass timed
// around each round's debris passes. A debris frame costs the
// simulation, the atlas pass and the composite more than the same frame
// without debris (where the main pass draws straight into the output).
// Last, per size, how far the clouds' reduced layers (see DebrisRender.h)
// leave the picture from the full-resolution composite on one such state.
#include "BenchDebrisSim.h"
#include "../support/BenchFigures.h"

#include <DebrisRender.h>
#include <HeadlessGL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "FrameworkShaders.h"

namespace {

float Hash(int i, int k) {
    const double v = std::sin(double(i) * 12.9898 + double(k) * 78.233) * 43758.5453;
    return float(v - std::floor(v));
}

// All 96 pieces alive around the figure's outline, as the simulation leaves
// them a moment after a fast move.
benchdebris::StatePictures AliveState(const fx::DebrisPreset& p) {
    benchdebris::StatePictures s;
    for (auto& v : s) v.assign(size_t(fx::kDebrisPieces) * 4, 0.0f);
    const float sMid = 0.5f * (p.mSizeMin + p.mSizeMax);
    for (int i = 0; i < fx::kDebrisPieces; ++i) {
        const float a = 6.28318f * Hash(i, 1), r = 0.9f + 0.5f * Hash(i, 2);
        const float x = 0.5f + 0.18f * r * std::cos(a), y = 0.45f + 0.4f * r * std::sin(a);
        const float size = std::clamp(sMid * (0.65f + 0.7f * Hash(i, 3)) * std::exp((Hash(i, 4) - 0.5f) * 1.9f),
                                      0.4f * p.mSizeMin, 2.0f * p.mSizeMax);
        const float vx = 0.6f * (Hash(i, 5) - 0.5f) + 0.3f * std::cos(a), vy = 0.6f * (Hash(i, 6) - 0.5f);
        const size_t o = size_t(i) * 4;
        const float v0[4] = {x, y, vx, vy};
        const float v1[4] = {0.05f + 0.95f * Hash(i, 7), std::max(p.mG, 0.05f), 6.28f * Hash(i, 8), 2.0f};
        const float v2[4] = {size, 97.0f * Hash(i, 9), 1.0f, 1.0f};
        const float v3[4] = {1.2f * (Hash(i, 10) - 0.35f), 0.0f, 3.0f * Hash(i, 11), 1.0f};
        for (size_t k = 0; k < 4; ++k) {
            s[0][o + k] = v0[k];
            s[1][o + k] = v1[k];
            s[2][o + k] = v2[k];
            s[3][o + k] = v3[k];
        }
    }
    return s;
}

double TimeMs(const std::function<void()>& draw) {
    glFinish();
    const auto start = std::chrono::steady_clock::now();
    draw();
    glFinish();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The composite's inputs: the picture, this frame's atlas and state, the material.
fx::DebrisCompositeInputs CompositeInputs(ffglex::TextureView input, benchdebris::SimSide& sim,
                                          const fx::DebrisState& state, const fx::DebrisMaterial& material,
                                          float ptime) {
    fx::DebrisCompositeInputs in;
    in.fxTexture = input;
    in.atlasTexture = sim.OtherAtlas().View();
    in.state = state;
    in.material = &material;
    in.aspect = float(input.width) / float(input.height);
    in.ptime = ptime;
    return in;
}

// The clouds' reduced layers against full-resolution ones on one state of
// all 96 clouds alive (the full-resolution composite matches the per-pixel
// formula to half-float rounding, see tests/debris): the largest difference
// over the output and the shares of pixels more than 1/255 and 4/255 off, in
// a float target.
bool CloudDifference(int width, int height, const ffglex::FFGLScreenQuad& quad, ffglex::TextureView input,
                     benchdebris::SimSide& sim, fx::DebrisRenderer& renderer, fx::DebrisMaterial& material) {
    const fx::DebrisPreset& preset = fx::kDebrisPresets[5];
    const float aspect = float(width) / float(height);
    const GLint viewport[4] = {0, 0, width, height};
    sim.Upload(AliveState(preset));
    const std::array<ffglex::TextureView, 4> uploaded = sim.Uploaded();
    const fx::DebrisState state{uploaded[0], uploaded[1], uploaded[2], uploaded[3]};
    renderer.DrawAtlas(quad, input, sim.CurrentAtlas(), sim.OtherAtlas(), state, aspect);
    if (!material.Set(preset)) return false;
    const fx::DebrisCompositeInputs in = CompositeInputs(input, sim, state, material, 1.0f);
    std::vector<float> pictures[2];
    const int scales[2] = {1, 0};  // full resolution, then the choice by height
    for (int k = 0; k < 2; ++k) {
        ffglex::FFGLFBO target;
        if (!target.Create(GLuint(width), GLuint(height), GL_RGBA32F)) return false;
        renderer.ForceCloudLayerScale(scales[k]);
        const bool drawn = renderer.DrawComposite(quad, in, target.GetGLID(), viewport);
        pictures[k].assign(size_t(width) * size_t(height) * 4, 0.0f);
        {
            ffglex::ScopedFBOBinding bind(target.GetGLID());
            glReadPixels(0, 0, width, height, GL_RGBA, GL_FLOAT, pictures[k].data());
        }
        target.Release();
        if (!drawn) return false;
    }
    renderer.ForceCloudLayerScale(0);
    double worst = 0.0;
    size_t over1 = 0, over4 = 0;
    for (size_t i = 0; i < pictures[0].size(); i += 4) {
        double pixel = 0.0;
        for (size_t c = 0; c < 4; ++c) pixel = std::max(pixel, double(std::fabs(pictures[0][i + c] - pictures[1][i + c])));
        worst = std::max(worst, pixel);
        over1 += pixel > 1.0 / 255.0 ? 1 : 0;
        over4 += pixel > 4.0 / 255.0 ? 1 : 0;
    }
    const double pixels = double(size_t(width) * size_t(height));
    std::printf("  Gas Fire layers at 1/%d against full resolution: largest difference %.4f (%.1f/255); "
                "pixels more than 1/255 off %.3f%%, more than 4/255 off %.3f%%\n",
                renderer.LayerScaleFor(preset, height), worst, worst * 255.0, 100.0 * double(over1) / pixels,
                100.0 * double(over4) / pixels);
    return true;
}

struct Material {
    const char* name;
    int preset;  // -1: "None"
};

bool BenchSize(int width, int height, int rounds, const ffglex::FFGLScreenQuad& quad, ffglex::FFGLShader& copy) {
    GLuint input = 0;
    glGenTextures(1, &input);
    glBindTexture(GL_TEXTURE_2D, input);
    const std::vector<unsigned char> picture = bench::PersonPicture(width, height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    ffglex::FFGLFBO output;
    benchdebris::SimSide sim;
    fx::DebrisRenderer renderer;
    fx::DebrisMaterial material;
    const ffglex::TextureView inputView{input, width, height};
    if (!output.Create(GLuint(width), GLuint(height), GL_RGBA8) || !sim.Make(width, height) ||
        !renderer.Compile()) {
        std::fprintf(stderr, "debris programs or targets could not be made\n");
        return false;
    }
    const float aspect = float(width) / float(height);
    const GLint viewport[4] = {0, 0, width, height};
    auto copyDraw = [&] {
        ffglex::ScopedFBOBinding bind(output.GetGLID());
        ffglex::ScopedViewport vp(0, 0, width, height);
        ffglex::ScopedShaderBinding program(copy.GetGLID());
        ffglex::ScopedSamplerActivation unit(0);
        ffglex::Scoped2DTextureBinding texture(input);
        copy.Set("src", 0);
        quad.Draw();
    };

    const Material materials[] = {{"None", -1}, {"Sparks", 7}, {"Gas Fire", 5}, {"(no piece alive)", -2}};
    std::vector<double> copyMs;
    std::printf("bench_debris: %d x %d output, all 96 pieces alive, %d rounds\n", width, height, rounds);
    std::printf("  %-16s %9s %9s %9s %9s %11s %11s\n", "material", "sim ms", "atlas ms", "comp. ms", "copy ms",
                "sim+atlas", "debris frame");
    std::printf("  %-16s %9s %9s %9s %9s %11s %11s\n", "", "", "", "", "", "x copy", "+x copy");
    for (const Material& row : materials) {
        std::vector<double> simMs, atlasMs, compositeMs, copies, simAtlasRatio, frameRatio;
        for (int round = -2; round < rounds; ++round) {  // two rounds to warm caches and shader variants
            const double copyNow = TimeMs(copyDraw);
            copies.push_back(copyNow);
            if (row.preset == -1) continue;
            const fx::DebrisPreset& preset = fx::kDebrisPresets[std::max(row.preset, 0)];
            benchdebris::StatePictures seeded = AliveState(preset);
            if (row.preset == -2) std::fill(seeded[1].begin(), seeded[1].end(), 0.0f);
            sim.Upload(seeded);
            // Uploaded once per material, as a debris frame does it.
            if (!material.Set(preset)) {
                std::fprintf(stderr, "the material buffer could not be made\n");
                return false;
            }
            // Without living pieces the simulation would spawn new ones: the
            // composite then reads the uploaded state.
            const bool noneAlive = row.preset == -2;
            const double s = noneAlive ? 0.0 : TimeMs([&] { sim.Draw(quad, inputView, material, aspect); });
            const std::array<ffglex::TextureView, 4> written = noneAlive ? sim.Uploaded() : sim.Written();
            const fx::DebrisState state{written[0], written[1], written[2], written[3]};
            const double a = TimeMs(
                [&] { renderer.DrawAtlas(quad, inputView, sim.CurrentAtlas(), sim.OtherAtlas(), state, aspect); });
            const fx::DebrisCompositeInputs in =
                CompositeInputs(inputView, sim, state, material, 1.0f + 0.1f * float(round));
            bool drawn = true;
            const double c = TimeMs([&] { drawn = renderer.DrawComposite(quad, in, output.GetGLID(), viewport); });
            if (!drawn) {
                std::fprintf(stderr, "the composite did not draw\n");
                return false;
            }
            if (round >= 0) {
                simMs.push_back(s);
                atlasMs.push_back(a);
                compositeMs.push_back(c);
                // Ratios per round, against the copy pass timed next to them:
                // steadier than ratios of medians on a busy machine.
                const double copyAfter = TimeMs(copyDraw);
                const double copyRound = 0.5 * (copyNow + copyAfter);
                simAtlasRatio.push_back((s + a) / copyRound);
                frameRatio.push_back((s + a + c) / copyRound);
            }
        }
        copies.erase(copies.begin(), copies.begin() + 2);
        copyMs.insert(copyMs.end(), copies.begin(), copies.end());
        const double cp = bench::Median(copies);
        const double s = bench::Median(simMs), a = bench::Median(atlasMs), c = bench::Median(compositeMs);
        std::printf("  %-16s %9.3f %9.3f %9.3f %9.3f %11.2f %11.2f\n", row.name, s, a, c, cp,
                    bench::Median(simAtlasRatio), bench::Median(frameRatio));
    }
    std::printf("  copy pass median over the run: %.3f ms\n", bench::Median(copyMs));
    if (!CloudDifference(width, height, quad, inputView, sim, renderer, material)) {
        std::fprintf(stderr, "the cloud composites could not be compared\n");
        return false;
    }
    renderer.Release();
    material.Release();
    sim.Release();
    output.Release();
    glDeleteTextures(1, &input);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc >= 2 ? std::atoi(argv[1]) : 15;
    std::vector<std::pair<int, int>> sizes = {{1280, 720}, {1920, 1080}};
    if (argc >= 3) {
        int w = 0, h = 0;
        if (std::sscanf(argv[2], "%dx%d", &w, &h) != 2 || w < 16 || h < 16) rounds = 0;
        sizes = {{w, h}};
    }
    if (rounds < 1) {
        std::fprintf(stderr, "usage: bench_debris [rounds [WIDTHxHEIGHT]]\n");
        return 2;
    }
    hostkit::HeadlessGL gl;
    std::string error;
    if (!gl.Create(&error)) {
        std::fprintf(stderr, "no GL context: %s\n", error.c_str());
        return 1;
    }
    if (!ffglex::LoadGLFunctionsOnce()) {
        std::fprintf(stderr, "GL entry points missing\n");
        return 1;
    }
    ffglex::FFGLShader copy;
    ffglex::FFGLScreenQuad quad;
    if (!copy.Compile(ffglex::SourceText(fx::glsl::support_vert), ffglex::SourceText(fx::glsl::blit_frag)) || !quad.Create()) {
        std::fprintf(stderr, "programs did not compile\n");
        return 1;
    }
    const GLubyte* name = glGetString(GL_RENDERER);
    std::printf("renderer %s\n", name ? reinterpret_cast<const char*>(name) : "?");
    bool ok = true;
    for (const auto& size : sizes) ok = ok && BenchSize(size.first, size.second, rounds, quad, copy);
    copy.Release();
    quad.Release();
    return ok ? 0 : 1;
}
