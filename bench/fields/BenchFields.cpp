// BenchFields.cpp - how long the person-field passes take on this GL driver,
// compared with one full-screen copy pass at the same output size.
//
// Usage: bench_fields [width height [rounds]]   (default 1920 1080 30)
//
// Every pass of a frame's field work runs as the framework runs it (input
// stabilization at the input size, mask and motion (one draw), both blurs, field smoothing,
// both physics stages at the field size; the inertia prefilter is listed but
// only runs above fx::kInertiaPrefilterAbovePixels) and, in the same round, the framework's
// blit program copies a full-size RGBA8 texture into a full-size target. Each
// draw is timed alone between two glFinish calls on the CPU clock (llvmpipe
// renders on the CPU, so this is its GPU time); the median over the rounds is
// printed per pass, with the ratio to the copy pass.
#include <FieldPasses.h>
#include <FrameMath.h>
#include <HeadlessGL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "../support/BenchFigures.h"

#include "FrameworkShaders.h"

namespace {

struct TimedPass {
    TimedPass(std::string passName, std::function<void()> passDraw, bool partOfFrame = true)
        : name(std::move(passName)), draw(std::move(passDraw)), inFrame(partOfFrame) {}
    std::string name;
    std::function<void()> draw;
    bool inFrame;  // part of a frame's field work at this size
    std::vector<double> ms;
};

}  // namespace

int main(int argc, char** argv) {
    int width = 1920, height = 1080, rounds = 30;
    if (argc >= 3) {
        width = std::atoi(argv[1]);
        height = std::atoi(argv[2]);
    }
    if (argc >= 4) rounds = std::atoi(argv[3]);
    if (width < 16 || height < 16 || rounds < 1) {
        std::fprintf(stderr, "usage: bench_fields [width height [rounds]]  (width, height >= 16)\n");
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

    fx::FieldPrograms programs;
    ffglex::FFGLShader copy;
    ffglex::FFGLScreenQuad quad;
    if (!programs.Compile() || !copy.Compile(ffglex::SourceText(fx::glsl::support_vert), ffglex::SourceText(fx::glsl::blit_frag)) ||
        !quad.Create()) {
        std::fprintf(stderr, "programs did not compile\n");
        return 1;
    }

    // Input as a host hands it over, RGBA8 at the output size.
    GLuint input = 0;
    glGenTextures(1, &input);
    glBindTexture(GL_TEXTURE_2D, input);
    const std::vector<unsigned char> picture = bench::PersonPicture(width, height);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, picture.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);

    const fx::Size2 field = fx::FieldSize(width, height);
    const GLuint fw = GLuint(field.width), fh = GLuint(field.height);
    ffglex::FFGLFBO stab[2], maskRaw, blurTemp, fieldPair[2], motion[2], phys[2], vel[2], inertia, copyTarget;
    bool ok = stab[0].Create(GLuint(width), GLuint(height), GL_RGBA8) &&
              stab[1].Create(GLuint(width), GLuint(height), GL_RGBA8) &&
              copyTarget.Create(GLuint(width), GLuint(height), GL_RGBA8) &&
              maskRaw.Create(fw, fh, GL_RGBA16F) && blurTemp.Create(fw, fh, GL_RGBA16F) &&
              inertia.Create(fw, fh, GL_RGBA16F);
    fx::BodyMotion bodyMotion;
    ok = ok && bodyMotion.Make(field.width, field.height);
    for (int i = 0; i < 2; ++i)
        ok = ok && fieldPair[i].Create(fw, fh, GL_RGBA16F) && motion[i].Create(fw, fh, GL_RGBA16F) &&
             phys[i].Create(fw, fh, GL_RGBA16F) && vel[i].Create(fw, fh, GL_RGBA16F);
    if (!ok) {
        std::fprintf(stderr, "targets could not be made\n");
        return 1;
    }

    const float amin = fx::AdoptionRate(0.8f, 1.0f / 60.0f);
    const float decay = fx::MotionDecayFactor(0.9f, 1.0f / 60.0f);
    const bool prefilter = double(width) * double(height) > fx::kInertiaPrefilterAbovePixels;
    const ffglex::TextureView stabilized = stab[1].View();
    const ffglex::TextureView host{input, static_cast<GLsizei>(width), static_cast<GLsizei>(height)};
    std::vector<TimedPass> passes;
    passes.emplace_back("input stabilization", [&] {
        fx::DrawStabilization(programs.stabilization, quad, host, stab[0], stab[1], amin, 1.0f);
    });
    fx::TwoTargetFramebuffer maskMotion;
    passes.emplace_back("mask + motion (1 draw)", [&] {
        fx::DrawMaskAndMotion(programs.mask, quad, stabilized, 1.0f, 1.0f, 0.0f, 0.12f, maskRaw, {},
                              fx::MotionPass{motion[0], motion[1], 0.5f, decay, 1.0f}, maskMotion);
    });
    passes.emplace_back("blurs (2 draws)", [&] { fx::DrawBlurs(programs.blur, quad, maskRaw, blurTemp); });
    passes.emplace_back("field smoothing", [&] {
        fx::DrawFieldSmoothing(programs.fieldSmoothing, quad, maskRaw, fieldPair[0], fieldPair[1], amin, 1.0f);
    });
    passes.emplace_back("physics (flow pyramid, flow, body motion, step)", [&] {
        fx::DrawPhysics(programs, quad, fieldPair[1], vel[0], vel[1], phys[1], bodyMotion, 1.0f / 60.0f, 1.0f, 1.0f);
    });
    passes.emplace_back(
        "inertia prefilter",
        [&] {
            fx::DrawInertiaPrefilter(programs.inertiaPrefilter, quad, phys[1], inertia,
                                     float(height) / float(width));
        },
        prefilter);
    TimedPass copyPass("full-screen copy", [&] {
                           ffglex::ScopedFBOBinding bind(copyTarget.GetGLID());
                           ffglex::ScopedViewport viewport(0, 0, width, height);
                           ffglex::ScopedShaderBinding program(copy.GetGLID());
                           ffglex::ScopedSamplerActivation unit(0);
                           ffglex::Scoped2DTextureBinding texture(input);
                           copy.Set("src", 0);
                           quad.Draw();
                       });

    auto time = [](TimedPass& pass, bool record) {
        glFinish();
        const auto start = std::chrono::steady_clock::now();
        pass.draw();
        glFinish();
        const auto end = std::chrono::steady_clock::now();
        if (record) pass.ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    };
    for (int round = -2; round < rounds; ++round) {  // two rounds to warm caches and compile shader variants
        for (TimedPass& p : passes) time(p, round >= 0);
        time(copyPass, round >= 0);
    }

    const double copyMs = bench::Median(copyPass.ms);
    const GLubyte* renderer = glGetString(GL_RENDERER);
    std::printf("bench_fields: %d x %d output, field %d x %d, %d rounds, renderer %s\n", width, height, field.width,
                field.height, rounds, renderer ? reinterpret_cast<const char*>(renderer) : "?");
    std::printf("  %-22s %10s %10s\n", "pass", "median ms", "x copy");
    double frameMs = 0.0;
    for (const TimedPass& p : passes) {
        const double ms = bench::Median(p.ms);
        if (p.inFrame) frameMs += ms;
        std::printf("  %-22s %10.3f %10.2f%s\n", p.name.c_str(), ms, copyMs > 0 ? ms / copyMs : 0.0,
                    p.inFrame ? "" : "   (not run at this size)");
    }
    std::printf("  %-22s %10.3f %10.2f\n", copyPass.name.c_str(), copyMs, 1.0);
    std::printf("  %-22s %10.3f %10.2f\n", "field passes, per frame", frameMs, copyMs > 0 ? frameMs / copyMs : 0.0);

    programs.Release();
    bodyMotion.Release();
    maskMotion.Release();
    copy.Release();
    quad.Release();
    for (ffglex::FFGLFBO* t : {&stab[0], &stab[1], &maskRaw, &blurTemp, &fieldPair[0], &fieldPair[1], &motion[0],
                               &motion[1], &phys[0], &phys[1], &vel[0], &vel[1], &inertia, &copyTarget})
        t->Release();
    glDeleteTextures(1, &input);
    return 0;
}
