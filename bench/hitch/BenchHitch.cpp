// BenchHitch.cpp - the frames a user's changes cost, and memory over a long
// run of random changes.
//
// Usage:
//   bench_hitch [plugin.so [WxH]]
//     At 1280 x 720 (or WxH): the effect is warmed up, then every element of
//     every option parameter is chosen in turn (each change followed by
//     steady frames), the logo is set to a 4000 x 3000 picture and back to a
//     small one, and the output is resized (RESIZE) to 960 x 540 and back.
//     Every frame is SET_TIME + PROCESS_OPENGL + glFinish, timed on the wall
//     clock as a host waits for it, and by the CPU time of the render thread
//     (run with LP_NUM_THREADS=0 so that llvmpipe draws on that thread: then
//     it is the frame's work, which a loaded machine does not inflate).
//     Printed for each: the median frame, the worst frame with the change
//     before it (its cause), the ten worst, and the worst over the median
//     (aim: at most 2).
//   bench_hitch --soak FRAMES [plugin.so [WxH]]  (or --soak-warm, below)
//     FRAMES frames (e.g. 10000) at 160 x 90 (or WxH) with a random change
//     every few frames (ranges, options, texts, logo files, some missing or
//     damaged), printing every 500 frames the resident set (RSS, from
//     /proc/self/statm) and the bytes malloc holds in use (mallinfo2). A leak
//     makes the in-use figure climb; the allocator's high-water mark shows as
//     RSS above in-use that stays level. The growth of both from the first
//     print after warm-up to the last is printed at the end.
// The real-time clock is used (no demo clock): the person matte and the logo
// loader run on their own threads, as in a show. With --demo-clock first,
// the demo clock is on and logos load inside the frame that asks for them
// (the loader's inline mode: how every logo loaded before it had a thread).
#include <EffectSession.h>
#include <HeadlessGL.h>
#include <Image.h>
#include <Scenes.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using hostkit::EffectSession;
using Clock = std::chrono::steady_clock;

struct Frame {
    double ms = 0;
    double cpuMs = 0;   // CPU time of the calling thread over the frame
    std::string cause;  // the change made just before it ("" for a steady frame)
};

// CPU time of the calling thread: with LP_NUM_THREADS=0 llvmpipe draws on
// it, so this is the frame's own work, apart from what other processes on
// a loaded machine take from the wall clock.
double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1000.0 + double(t.tv_nsec) / 1e6;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "bench_hitch: %s\n", what.c_str());
    return 1;
}

bool ParseSize(const char* text, int* w, int* h) { return std::sscanf(text, "%dx%d", w, h) == 2 && *w > 0 && *h > 0; }

std::string TempFolder() {
    char pattern[] = "/tmp/bench_hitch_XXXXXX";
    const char* made = mkdtemp(pattern);
    return made ? made : "/tmp";
}

// A large picture with some structure (a gradient with a figure), so the
// decoder and the reduction do real work.
hostkit::Image BigPicture(int w, int h) { return hostkit::RenderScene(hostkit::Scene::Figure, w, h, 0.7); }

class Runner {
public:
    Runner(EffectSession& session, int w, int h) : session_(session), w_(w), h_(h) {}

    bool Run(const std::string& cause, std::string* error) {
        const hostkit::Image& input = Input();
        EffectSession::FrameOptions options;
        options.timeSeconds = t_;
        options.readBack = false;
        const Clock::time_point begin = Clock::now();
        const double cpuBegin = ThreadCpuMs();
        if (!session_.RenderFrame(input, options, nullptr, error)) return false;
        glFinish();
        frames_.push_back({std::chrono::duration<double, std::milli>(Clock::now() - begin).count(),
                           ThreadCpuMs() - cpuBegin, cause});
        t_ += 1.0 / 60.0;
        return true;
    }
    bool Steady(int count, std::string* error) {
        for (int i = 0; i < count; ++i)
            if (!Run("", error)) return false;
        return true;
    }
    void Resized(int w, int h) { w_ = w, h_ = h; }
    std::vector<Frame>& Frames() { return frames_; }

private:
    const hostkit::Image& Input() {
        if (input_.width != w_ || input_.height != h_) input_ = hostkit::RenderScene(hostkit::Scene::Figure, w_, h_, 0.2);
        return input_;
    }
    EffectSession& session_;
    int w_, h_;
    double t_ = 0;
    hostkit::Image input_;
    std::vector<Frame> frames_;
};

int Sweep(const std::string& plugin, int w, int h) {
    hostkit::HeadlessGL gl;
    std::string error;
    if (!gl.Create(&error)) return Fail(error);
    const std::string folder = TempFolder();
    const std::string bigLogo = folder + "/big.png", smallLogo = folder + "/small.png";
    if (!hostkit::WritePng(bigLogo, BigPicture(4000, 3000), &error) ||
        !hostkit::WritePng(smallLogo, BigPicture(200, 120), &error))
        return Fail(error);

    EffectSession session;
    if (!session.Open(plugin, &error) || !session.Start(w, h, &error)) return Fail(error);
    Runner run(session, w, h);
    if (!session.SetParam("Logo", smallLogo, &error) || !run.Steady(30, &error)) return Fail(error);
    run.Frames().clear();  // warm-up: programs, targets, the first logo

    constexpr int kSteady = 6;
    for (const hostkit::ParamInfo& p : session.Params()) {
        if (p.elementNames.empty() || p.isText) continue;
        const std::string original = std::to_string(static_cast<int>(p.defaultValue));
        for (size_t e = 0; e < p.elementNames.size(); ++e) {
            if (!session.SetParam(p.name, p.elementNames[e], &error)) return Fail(error);
            if (!run.Run(p.name + " = " + p.elementNames[e], &error) || !run.Steady(kSteady, &error)) return Fail(error);
        }
        if (!session.SetParam(p.name, p.elementNames[static_cast<size_t>(p.defaultValue)], &error)) return Fail(error);
        if (!run.Run(p.name + " back to its default", &error) || !run.Steady(kSteady, &error)) return Fail(error);
    }
    if (!session.SetParam("Logo", bigLogo, &error) || !run.Run("Logo = 4000 x 3000 PNG", &error) ||
        !run.Steady(40, &error))
        return Fail(error);
    if (!session.SetParam("Logo", smallLogo, &error) || !run.Run("Logo = 200 x 120 PNG", &error) ||
        !run.Steady(kSteady, &error))
        return Fail(error);
    const int w2 = w * 3 / 4, h2 = h * 3 / 4;
    for (const auto& size : {std::pair<int, int>{w2, h2}, std::pair<int, int>{w, h}}) {
        if (!session.Resize(size.first, size.second, &error)) return Fail(error);
        run.Resized(size.first, size.second);
        if (!run.Run("RESIZE to " + std::to_string(size.first) + " x " + std::to_string(size.second), &error) ||
            !run.Steady(kSteady, &error))
            return Fail(error);
    }
    session.Stop();
    session.Close();

    std::vector<Frame> frames = run.Frames();
    // A frame's cause: the last change at or before it (within the steady
    // frames that follow a change).
    auto causeOf = [&](size_t i) {
        for (size_t k = i + 1; k-- > 0;) {
            if (!frames[k].cause.empty())
                return frames[k].cause + (k == i ? "" : " (+" + std::to_string(i - k) + " frames)");
            if (i - k > 40) break;
        }
        return std::string("steady frame");
    };
    std::printf("bench_hitch: %zu frames at %d x %d, plug-in %s\n", frames.size(), w, h, plugin.c_str());
    // The wall clock as a host sees it, then the render thread's CPU time
    // (the frame's own work when llvmpipe draws on that thread).
    for (int cpu = 0; cpu < 2; ++cpu) {
        std::vector<double> ms;
        for (const Frame& f : frames) ms.push_back(cpu ? f.cpuMs : f.ms);
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        const double median = sorted[sorted.size() / 2];
        std::vector<size_t> order(frames.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return ms[a] > ms[b]; });
        std::printf("%s\n", cpu ? "render thread CPU time:" : "wall clock:");
        std::printf("  median frame   %8.2f ms\n", median);
        std::printf("  worst frame    %8.2f ms   (%.2f x median)   cause: %s\n", ms[order[0]], ms[order[0]] / median,
                    causeOf(order[0]).c_str());
        std::printf("  the ten worst:\n");
        for (size_t k = 0; k < std::min<size_t>(10, order.size()); ++k)
            std::printf("    %8.2f ms  %5.2f x  %s\n", ms[order[k]], ms[order[k]] / median, causeOf(order[k]).c_str());
    }
    std::remove(bigLogo.c_str());
    std::remove(smallLogo.c_str());
    rmdir(folder.c_str());
    return 0;
}

size_t ResidentBytes() {
    long pages = 0, resident = 0;
    FILE* f = std::fopen("/proc/self/statm", "r");
    if (!f) return 0;
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
    return static_cast<size_t>(resident) * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

size_t HeapInUse() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

int Soak(int frameCount, const std::string& plugin, int w, int h, bool warmOptions) {
    hostkit::HeadlessGL gl;
    std::string error;
    if (!gl.Create(&error)) return Fail(error);
    const std::string folder = TempFolder();
    std::vector<std::string> logos = {folder + "/a.png", folder + "/b.png", folder + "/damaged.png",
                                      folder + "/missing.png", ""};
    if (!hostkit::WritePng(logos[0], BigPicture(640, 480), &error) ||
        !hostkit::WritePng(logos[1], BigPicture(90, 300), &error))
        return Fail(error);
    if (FILE* f = std::fopen(logos[2].c_str(), "wb")) {
        std::fputs("\x89PNG\r\n\x1a\n not really", f);
        std::fclose(f);
    }
    EffectSession session;
    if (!session.Open(plugin, &error) || !session.Start(w, h, &error)) return Fail(error);
    Runner run(session, w, h);
    std::mt19937 random(1234);
    const std::vector<hostkit::ParamInfo> params = session.Params();
    const std::vector<std::string> texts = {"", "HELLO {TIME}", "\xc3\xa9t\xc3\xa9 {DATE}|two|three",
                                            std::string(300, 'W'), "\xe2\x82\xac\xe2\x9c\x93 \xf0\x9f\x94\xa5"};
    // --soak-warm: before the count, every element of every option
    // parameter is chosen once (two frames each), so the caches that fill by
    // choice (faces of every font, programs of every material) reach their
    // full set first; what grows after that is not a cache filling.
    if (warmOptions) {
        for (const hostkit::ParamInfo& p : params) {
            if (p.elementNames.empty() || p.isText) continue;
            for (const std::string& element : p.elementNames) {
                if (!session.SetParam(p.name, element, &error) || !run.Steady(2, &error)) return Fail(error);
            }
            if (!session.SetParam(p.name, p.elementNames[static_cast<size_t>(p.defaultValue)], &error))
                return Fail(error);
        }
        std::printf("bench_hitch --soak-warm: every option element chosen once before frame 1\n");
    }
    std::printf("bench_hitch --soak: %d frames at %d x %d\n  frame    RSS MiB   heap in use MiB\n", frameCount, w, h);
    size_t firstRss = 0, firstHeap = 0;
    for (int frame = 1; frame <= frameCount; ++frame) {
        if (frame % 3 == 0) {
            const hostkit::ParamInfo& p = params[random() % params.size()];
            std::string value;
            if (p.name == "Logo") {
                value = logos[random() % logos.size()];
            } else if (p.isText) {
                value = texts[random() % texts.size()];
            } else if (!p.elementNames.empty()) {
                value = p.elementNames[random() % p.elementNames.size()];
            } else {
                const float lo = p.hasRange ? p.rangeMin : 0.0f, hi = p.hasRange ? p.rangeMax : 1.0f;
                value = std::to_string(lo + (hi - lo) * static_cast<float>(random() % 1001) / 1000.0f);
            }
            if (!session.SetParam(p.name, value, &error)) return Fail(p.name + ": " + error);
        }
        if (!run.Run("", &error)) return Fail(error);
        if (frame % 500 == 0) {
            const size_t rss = ResidentBytes(), heap = HeapInUse();
            if (frame == 1000) firstRss = rss, firstHeap = heap;
            std::printf("  %6d  %9.1f  %9.1f\n", frame, static_cast<double>(rss) / 1048576.0, static_cast<double>(heap) / 1048576.0);
            std::fflush(stdout);
        }
    }
    if (firstRss) {
        std::printf("  growth from frame 1000 to %d: RSS %+.2f MiB, heap in use %+.2f MiB\n", frameCount,
                    (static_cast<double>(ResidentBytes()) - static_cast<double>(firstRss)) / 1048576.0,
                    (static_cast<double>(HeapInUse()) - static_cast<double>(firstHeap)) / 1048576.0);
    }
    session.Stop();
    session.Close();
    for (const std::string& path : logos)
        if (!path.empty()) std::remove(path.c_str());
    rmdir(folder.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    // --demo-clock: the demo clock stays on, so logos load inside the frame
    // that asks for them (as every logo did before the loader thread).
    if (!args.empty() && args[0] == "--demo-clock") {
        setenv("FX_DEMO_CLOCK", "1", 1);
        args.erase(args.begin());
    } else {
        unsetenv("FX_DEMO_CLOCK");
    }
    if (!args.empty() && (args[0] == "--soak" || args[0] == "--soak-warm")) {
        if (args.size() < 2) return Fail("--soak expects a frame count");
        const int frames = std::atoi(args[1].c_str());
        int w = 160, h = 90;
        if (args.size() > 3 && !ParseSize(args[3].c_str(), &w, &h)) return Fail("WxH expected");
        return Soak(frames, args.size() > 2 && !args[2].empty() ? args[2] : PYRO_PLUGIN_SO, w, h,
                    args[0] == "--soak-warm");
    }
    int w = 1280, h = 720;
    if (args.size() > 1 && !ParseSize(args[1].c_str(), &w, &h)) return Fail("WxH expected");
    return Sweep(!args.empty() && !args[0].empty() ? args[0] : PYRO_PLUGIN_SO, w, h);
}
