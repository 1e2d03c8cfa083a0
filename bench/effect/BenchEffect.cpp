// BenchEffect.cpp - how fast Zub Pyroglimmer runs in a host on this GL driver,
// next to a minimal effect that copies its input in one pass, both measured
// in the same run with the same input.
//
// Usage: bench_effect [frames [plugin.so [copy.so]]]   (default 40 frames)
//
// For 1280 x 720 and 1920 x 1080: each plug-in is instantiated at that size,
// given the walking figure (uploaded once, so the host's upload is not
// counted), warmed up for 12 frames (targets made, programs compiled, the
// tracker's read-back running), then timed for `frames` frames. A frame is
// SET_TIME + PROCESS_OPENGL + glFinish, as a host waits for it; on llvmpipe
// the GPU is the CPU, so that wall time is the whole cost. Printed per case:
//   fps           1 / median frame time
//   ms/frame      median wall time of a frame
//   plugin CPU    median CPU time of the calling thread inside PROCESS_OPENGL
//                 (the plug-in's own work plus the driver's command set-up,
//                 without waiting for the rasterizer threads)
//   process CPU   median CPU time of the whole process per frame (all of
//                 llvmpipe's threads included)
// The demo clock is on so the effect sees the host's time.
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

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return ts.tv_sec + ts.tv_nsec * 1e-9;
}

struct Result {
    double fps = 0, msPerFrame = 0, pluginCpuMs = 0, processCpuMs = 0;
};

bool Measure(const std::string& plugin, int width, int height, int frames, const std::vector<std::string>& settings,
             Result* out) {
    hostkit::EffectSession s;
    std::string error;
    if (!s.Open(plugin, &error) || !s.Start(width, height, &error)) {
        std::fprintf(stderr, "bench_effect: %s\n", error.c_str());
        return false;
    }
    for (size_t i = 0; i + 1 < settings.size(); i += 2)
        if (!s.SetParam(settings[i], settings[i + 1], &error)) {
            std::fprintf(stderr, "bench_effect: %s\n", error.c_str());
            return false;
        }
    const hostkit::Image input = hostkit::RenderScene(hostkit::Scene::Figure, width, height, 0.0);
    const double fps = 30.0;
    int frame = 0;
    hostkit::EffectSession::FrameOptions warm;
    warm.readBack = false;
    for (; frame < 12; ++frame) {
        warm.timeSeconds = frame / fps;
        if (!s.RenderFrame(input, warm, nullptr, &error)) {
            std::fprintf(stderr, "bench_effect: %s\n", error.c_str());
            return false;
        }
    }
    glFinish();
    const FFGLTextureStruct texture = s.Input().Describe();
    std::vector<double> wall, pluginCpu, processCpu;
    for (int i = 0; i < frames; ++i, ++frame) {
        s.Output().Bind();
        const auto t0 = std::chrono::steady_clock::now();
        const double p0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double c0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        s.Host().SetTime(s.Instance(), frame / fps);
        const bool ok = s.Host().Process(s.Instance(), &texture, s.Output().Fbo());
        const double c1 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        glFinish();
        const double p1 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const auto t1 = std::chrono::steady_clock::now();
        if (!ok) {
            std::fprintf(stderr, "bench_effect: PROCESS_OPENGL failed\n");
            return false;
        }
        wall.push_back(std::chrono::duration<double>(t1 - t0).count());
        pluginCpu.push_back(c1 - c0);
        processCpu.push_back(p1 - p0);
    }
    const double w = Median(wall);
    out->fps = w > 0 ? 1.0 / w : 0;
    out->msPerFrame = w * 1e3;
    out->pluginCpuMs = Median(pluginCpu) * 1e3;
    out->processCpuMs = Median(processCpu) * 1e3;
    return s.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const std::string pyro = argc > 2 ? argv[2] : PYRO_PLUGIN_SO;
    const std::string copy = argc > 3 ? argv[3] : COPY_PLUGIN_SO;
    setenv("FX_DEMO_CLOCK", "1", 1);

    hostkit::HeadlessGL gl;
    std::string error;
    if (!gl.Create(&error) || !gl.MakeCurrent()) {
        std::fprintf(stderr, "bench_effect: no GL context: %s\n", error.c_str());
        return 1;
    }
    std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf("%d timed frames per case after 12 warm-up frames; input: the walking figure\n\n", frames);
    std::printf("%-34s %-10s %8s %10s %12s %13s\n", "plug-in", "size", "fps", "ms/frame", "plugin CPU", "process CPU");
    struct Case {
        const char* label;
        std::string path;
        std::vector<std::string> settings;
    };
    const Case cases[] = {
        {"Zub Pyroglimmer (Scope Person)", pyro, {"Scope", "Person"}},
        {"Zub Pyroglimmer (defaults)", pyro, {}},
        {"copy effect (one pass)", copy, {}},
    };
    const int sizes[][2] = {{1280, 720}, {1920, 1080}};
    for (const auto& size : sizes)
        for (const Case& c : cases) {
            Result r;
            if (!Measure(c.path, size[0], size[1], frames, c.settings, &r)) return 1;
            char dims[16];
            std::snprintf(dims, sizeof(dims), "%dx%d", size[0], size[1]);
            std::printf("%-34s %-10s %8.2f %10.1f %9.2f ms %10.1f ms\n", c.label, dims, r.fps, r.msPerFrame,
                        r.pluginCpuMs, r.processCpuMs);
            std::fflush(stdout);
        }
    return 0;
}
