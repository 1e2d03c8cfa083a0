// BenchVideo.cpp - what writing clips costs in the command-line host.
//
// Usage: bench_video [frames]   (default 24)
//
// At 1280 x 720, the per-frame path of `ffgl-render ... --out FILE` is timed:
// upload of the input, SET_TIME + PROCESS_OPENGL of the plug-in, read-back of
// the output, and for clips the encoder (its start and final flush
// included). The input is the walking figure, eight pictures made before the
// clock starts and cycled, so the encoders see motion. Printed per case:
//   fps           frames / wall time of the whole run
//   ms/frame      wall time per frame
//   CPU ms/frame  process CPU time per frame (llvmpipe's and the encoder's
//                 threads included)
//   vs copy       fps relative to the copy effect without encoding, measured
//                 in the same run
// Cases: the copy effect with no output (read-back only), then into each
// codec; last the demo clip: Zub Pyroglimmer (Scope Person, Background 1,
// demo clock) on the walking figure at 24 fps for 48 frames into HAP Alpha,
// as `make demo` renders it.
#include <EffectSession.h>
#include <HeadlessGL.h>
#include <Scenes.h>
#include <Video.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace {

double CpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Result {
    double fps = 0, msPerFrame = 0, cpuMsPerFrame = 0;
};

// codec "" renders and reads back without encoding.
bool Measure(const std::string& plugin, const std::vector<std::string>& settings, const std::string& codec,
             const std::string& file, int frames, double fps, Result* out) {
    const int width = 1280, height = 720;
    hostkit::EffectSession s;
    std::string error;
    bool ok = s.Open(plugin, &error) && s.Start(width, height, &error);
    for (size_t i = 0; ok && i + 1 < settings.size(); i += 2) ok = s.SetParam(settings[i], settings[i + 1], &error);
    std::vector<hostkit::Image> inputs;
    for (int i = 0; i < 8; ++i) inputs.push_back(hostkit::RenderScene(hostkit::Scene::Figure, width, height, i / fps));
    // One frame first: programs compiled, targets made.
    hostkit::EffectSession::FrameOptions frame;
    frame.readBack = false;
    ok = ok && s.RenderFrame(inputs[0], frame, nullptr, &error);
    const auto t0 = std::chrono::steady_clock::now();
    const double c0 = CpuSeconds();
    hostkit::VideoWriter writer;
    if (ok && !codec.empty()) ok = writer.Open(file, codec, width, height, static_cast<int>(fps), 1, 1, static_cast<int>(fps), nullptr, &error);
    hostkit::Image output;
    frame.readBack = true;
    for (int i = 0; ok && i < frames; ++i) {
        frame.timeSeconds = i / fps;
        ok = s.RenderFrame(inputs[static_cast<size_t>(i % 8)], frame, &output, &error);
        if (ok && !codec.empty()) ok = writer.Write(output, i, &error);
    }
    if (ok && !codec.empty()) ok = writer.Finish(&error);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - c0;
    if (!ok) {
        std::fprintf(stderr, "bench_video: %s\n", error.c_str());
        return false;
    }
    out->fps = frames / wall;
    out->msPerFrame = 1000 * wall / frames;
    out->cpuMsPerFrame = 1000 * cpu / frames;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 24;
    setenv("FX_DEMO_CLOCK", "1", 1);
    hostkit::HeadlessGL gl;
    std::string error;
    if (!gl.Create(&error)) {
        std::fprintf(stderr, "bench_video: no OpenGL 4.1 core context: %s\n", error.c_str());
        return 1;
    }
    const std::string dir = (std::filesystem::temp_directory_path() / "bench_video").string();
    std::filesystem::create_directories(dir);
    struct Case {
        std::string label, plugin, codec, file;
        std::vector<std::string> settings;
        int frames;
        double fps;
    };
    const std::vector<std::string> demo = {"Scope", "Person", "Background", "1"};
    const Case cases[] = {
        {"copy, read-back only", COPY_PLUGIN_SO, "", "", {}, frames, 30},
        {"copy -> hap (.mov)", COPY_PLUGIN_SO, "hap", "hap.mov", {}, frames, 30},
        {"copy -> hap_alpha (.mov)", COPY_PLUGIN_SO, "hap_alpha", "hap_alpha.mov", {}, frames, 30},
        {"copy -> hap_q (.mov)", COPY_PLUGIN_SO, "hap_q", "hap_q.mov", {}, frames, 30},
        {"copy -> prores4444 (.mov)", COPY_PLUGIN_SO, "prores4444", "prores.mov", {}, frames, 30},
        {"copy -> png (.mov)", COPY_PLUGIN_SO, "png", "png.mov", {}, frames, 30},
        {"copy -> h264 (.mp4)", COPY_PLUGIN_SO, "h264", "h264.mp4", {}, frames, 30},
        {"copy -> vp9 (.webm)", COPY_PLUGIN_SO, "vp9", "vp9.webm", {}, frames, 30},
        {"demo clip: Zub Pyroglimmer -> hap_alpha, 48 frames", PYRO_PLUGIN_SO, "hap_alpha", "demo.mov", demo, 48, 24},
    };
    std::printf("bench_video: 1280x720, %d frames per copy case\n", frames);
    std::printf("%-52s %8s %10s %14s %8s\n", "case", "fps", "ms/frame", "CPU ms/frame", "vs copy");
    double copyFps = 0;
    for (const Case& c : cases) {
        Result r;
        if (!Measure(c.plugin, c.settings, c.codec, c.file.empty() ? "" : dir + "/" + c.file, c.frames, c.fps, &r))
            return 1;
        if (copyFps == 0) copyFps = r.fps;
        std::printf("%-52s %8.1f %10.1f %14.1f %7.2fx\n", c.label.c_str(), r.fps, r.msPerFrame, r.cpuMsPerFrame,
                    r.fps / copyFps);
        std::fflush(stdout);
        if (c.plugin == std::string(PYRO_PLUGIN_SO))
            std::printf("  the 48-frame demo clip takes %.1f s of wall time and %.1f s of CPU time here\n",
                        r.msPerFrame * c.frames / 1000, r.cpuMsPerFrame * c.frames / 1000);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
