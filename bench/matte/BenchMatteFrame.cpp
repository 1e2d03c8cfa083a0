// BenchMatteFrame.cpp - what Mask_Source "Person Matte" adds to the host's
// render thread, measured in one run next to "Alpha (ZubAlpha)" and a
// one-pass copy effect, with the worker on its own thread as in a host.
//
// Usage: bench_matte_frame [frames [plugin.so [copy.so]]]   (default 60 frames)
//
// At 1280 x 720 each case is instantiated, given one opaque photograph-like
// picture (the walking figure over an opaque ground, uploaded once), warmed
// up for 12 frames, then timed for `frames` frames of SET_TIME +
// PROCESS_OPENGL + glFinish. Printed per case: the median CPU time of the
// calling thread inside PROCESS_OPENGL ("render thread"), the median wall
// time of a frame, and the ratio of the render-thread time to the copy
// effect's. The difference of the first two rows is the matte's added cost:
// polling the fence, mapping and converting the read-back, smoothing and
// uploading a result, and issuing the downscale and the read (on llvmpipe
// the driver does that read on the calling thread; a GPU does it on its own).
// The demo clock is off: the network runs on the worker's thread.
#include <EffectSession.h>
#include <HeadlessGL.h>
#include <Scenes.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "../support/BenchFigures.h"

namespace {

double ThreadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

bool Measure(const std::string& plugin, int frames, const std::vector<std::string>& settings, double* threadMs,
             double* wallMs) {
    const int width = 1280, height = 720;
    hostkit::EffectSession s;
    std::string error;
    if (!s.Open(plugin, &error) || !s.Start(width, height, &error)) {
        std::fprintf(stderr, "bench_matte_frame: %s\n", error.c_str());
        return false;
    }
    for (size_t i = 0; i + 1 < settings.size(); i += 2)
        if (!s.SetParam(settings[i], settings[i + 1], &error)) {
            std::fprintf(stderr, "bench_matte_frame: %s\n", error.c_str());
            return false;
        }
    hostkit::Image input = hostkit::RenderScene(hostkit::Scene::Figure, width, height, 0.0);
    for (size_t i = 0; i < input.rgba.size(); i += 4) {  // opaque: the figure over a grey ground
        const int a = input.rgba[i + 3];
        for (int c = 0; c < 3; ++c) input.rgba[i + static_cast<size_t>(c)] = static_cast<uint8_t>(input.rgba[i + static_cast<size_t>(c)] + (255 - a) * 90 / 255);
        input.rgba[i + 3] = 255;
    }
    const double fps = 30.0;
    int frame = 0;
    hostkit::EffectSession::FrameOptions warm;
    warm.readBack = false;
    for (; frame < 12; ++frame) {
        warm.timeSeconds = frame / fps;
        if (!s.RenderFrame(input, warm, nullptr, &error)) {
            std::fprintf(stderr, "bench_matte_frame: %s\n", error.c_str());
            return false;
        }
    }
    glFinish();
    const FFGLTextureStruct texture = s.Input().Describe();
    std::vector<double> thread, wall;
    for (int i = 0; i < frames; ++i, ++frame) {
        s.Output().Bind();
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = ThreadCpuSeconds();
        s.Host().SetTime(s.Instance(), frame / fps);
        const bool ok = s.Host().Process(s.Instance(), &texture, s.Output().Fbo());
        const double c1 = ThreadCpuSeconds();
        glFinish();
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) return false;
        thread.push_back((c1 - c0) * 1e3);
        wall.push_back(std::chrono::duration<double>(t1 - t0).count() * 1e3);
    }
    *threadMs = bench::Median(thread);
    *wallMs = bench::Median(wall);
    return s.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 60;
    const std::string pyro = argc > 2 ? argv[2] : PYRO_PLUGIN_SO;
    const std::string copy = argc > 3 ? argv[3] : COPY_PLUGIN_SO;
    unsetenv("FX_DEMO_CLOCK");
    hostkit::HeadlessGL gl;
    std::string error;
    if (!gl.Create(&error) || !gl.MakeCurrent()) {
        std::fprintf(stderr, "bench_matte_frame: no GL context: %s\n", error.c_str());
        return 1;
    }
    std::printf("GL renderer: %s; 1280x720, %d timed frames per case\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)), frames);
    struct Case {
        const char* label;
        std::string path;
        std::vector<std::string> settings;
    };
    const Case cases[] = {
        {"Pyroglimmer, Person + Alpha", pyro, {"Scope", "Person", "Mask_Source", "Alpha (ZubAlpha)"}},
        {"Pyroglimmer, Person + Person Matte", pyro, {"Scope", "Person", "Mask_Source", "Person Matte"}},
        {"copy effect (one pass)", copy, {}},
    };
    double results[3][2] = {};
    for (int i = 0; i < 3; ++i)
        if (!Measure(cases[i].path, frames, cases[i].settings, &results[i][0], &results[i][1])) return 1;
    std::printf("%-36s %16s %12s %14s\n", "case", "render thread", "ms/frame", "thread / copy");
    for (int i = 0; i < 3; ++i)
        std::printf("%-36s %13.3f ms %12.2f %14.2f\n", cases[i].label, results[i][0], results[i][1],
                    results[i][0] / std::max(results[2][0], 1e-6));
    std::printf("render-thread time added by the person matte: %.3f ms per frame\n", results[1][0] - results[0][0]);
    return 0;
}
