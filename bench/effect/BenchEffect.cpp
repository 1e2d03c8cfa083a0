// BenchEffect.cpp - how fast Zub Pyroglimmer runs in a host on this GL driver,
// next to a minimal effect that copies its input in one pass, both measured
// in the same run with the same input.
//
// Usage: bench_effect [frames [plugin.so [copy.so [baseline.so [WxH]]]]]   (default 40 frames)
//
// WxH measures that one size instead of 1280 x 720 and 1920 x 1080; an empty
// plug-in argument keeps the default. Under callgrind each case's timed frames
// are dumped on their own (scripts/bench-callgrind.sh counts instructions).
// A baseline plug-in (an earlier build of the effect) is measured in the same
// run, next to the current one, for before/after comparisons.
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
//   x copy        the effect's frame in copy passes: wall time and process
//                 CPU time over those of the copy effect at the same size
//   draws, GL calls  per frame, the draw calls and all GL calls (state
//                 changes, uniforms, queries) the plug-in made; counted by
//                 handing every GL loader in the process counting entry
//                 points (this program's eglGetProcAddress stands in front
//                 of the driver's); a plug-in linked to the GL library
//                 itself, like the copy effect, shows 0
// The effect runs with Scope "Person", with the defaults, and with Scope
// "Person" and debris (Material "Sparks" and "Gas Fire", Debris 1: as many
// pieces as the walking figure throws off; bench_debris measures all 96).
// The demo clock is on so the effect sees the host's time.
#include <EffectSession.h>
#include <HeadlessGL.h>
#include <Scenes.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "../support/BenchFigures.h"

// ---- GL call counting. Every GL entry point the plug-ins load through
// eglGetProcAddress is wrapped by one that counts it, then calls the driver.
// Under callgrind (scripts/bench-callgrind.sh) the timed frames of each case
// are counted alone and written out under the case's name; elsewhere these
// do nothing.
#if __has_include(<valgrind/callgrind.h>)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wconversion"
#pragma GCC diagnostic ignored "-Wsign-conversion"
#pragma GCC diagnostic ignored "-Wunused-but-set-variable"
#include <valgrind/callgrind.h>
static void CallgrindZero() { CALLGRIND_ZERO_STATS; }
static void CallgrindDump(const char* name) { CALLGRIND_DUMP_STATS_AT(name); }
#pragma GCC diagnostic pop
#else
static void CallgrindZero() {}
static void CallgrindDump(const char*) {}
#endif

namespace glcount {

uint64_t draws = 0;
uint64_t calls = 0;

#define ZUB_COUNTED(ret, name, params, args, isDraw)               \
    using name##Fn = ret(GLAD_API_PTR*) params;                    \
    name##Fn real_##name = nullptr;                                \
    ret GLAD_API_PTR counted_##name params {                       \
        ++calls;                                                   \
        if (isDraw) ++draws;                                       \
        return real_##name args;                                   \
    }
ZUB_COUNTED(void, glDrawArrays, (GLenum m, GLint f, GLsizei n), (m, f, n), true)
ZUB_COUNTED(void, glActiveTexture, (GLenum u), (u), false)
ZUB_COUNTED(void, glBindTexture, (GLenum t, GLuint x), (t, x), false)
ZUB_COUNTED(void, glGetIntegerv, (GLenum p, GLint* v), (p, v), false)
ZUB_COUNTED(void, glTexParameteri, (GLenum t, GLenum p, GLint v), (t, p, v), false)
ZUB_COUNTED(void, glBindFramebuffer, (GLenum t, GLuint f), (t, f), false)
ZUB_COUNTED(void, glBindBuffer, (GLenum t, GLuint b), (t, b), false)
ZUB_COUNTED(void, glPixelStorei, (GLenum p, GLint v), (p, v), false)
ZUB_COUNTED(void, glViewport, (GLint x, GLint y, GLsizei w, GLsizei h), (x, y, w, h), false)
ZUB_COUNTED(void, glUseProgram, (GLuint p), (p), false)
ZUB_COUNTED(void, glUniform1i, (GLint l, GLint v), (l, v), false)
ZUB_COUNTED(void, glUniform1f, (GLint l, GLfloat v), (l, v), false)
ZUB_COUNTED(void, glUniform2f, (GLint l, GLfloat x, GLfloat y), (l, x, y), false)
ZUB_COUNTED(void, glUniform4f, (GLint l, GLfloat x, GLfloat y, GLfloat z, GLfloat w), (l, x, y, z, w), false)
ZUB_COUNTED(void, glUniform4fv, (GLint l, GLsizei n, const GLfloat* v), (l, n, v), false)
ZUB_COUNTED(GLint, glGetUniformLocation, (GLuint p, const GLchar* n), (p, n), false)
ZUB_COUNTED(void, glClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a), false)
ZUB_COUNTED(void, glClear, (GLbitfield m), (m), false)
ZUB_COUNTED(void, glBindVertexArray, (GLuint v), (v), false)
ZUB_COUNTED(void, glDrawBuffers, (GLsizei n, const GLenum* b), (n, b), false)
ZUB_COUNTED(void, glFramebufferTexture2D, (GLenum t, GLenum a, GLenum x, GLuint tex, GLint l), (t, a, x, tex, l), false)
ZUB_COUNTED(GLenum, glCheckFramebufferStatus, (GLenum t), (t), false)
ZUB_COUNTED(GLboolean, glIsTexture, (GLuint t), (t), false)
ZUB_COUNTED(GLboolean, glIsFramebuffer, (GLuint f), (f), false)
ZUB_COUNTED(GLboolean, glIsProgram, (GLuint p), (p), false)
ZUB_COUNTED(GLenum, glGetError, (void), (), false)
ZUB_COUNTED(void, glReadPixels, (GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum t, void* p),
            (x, y, w, h, f, t, p), false)
ZUB_COUNTED(GLsync, glFenceSync, (GLenum c, GLbitfield f), (c, f), false)
ZUB_COUNTED(GLenum, glClientWaitSync, (GLsync s, GLbitfield f, GLuint64 t), (s, f, t), false)
ZUB_COUNTED(void, glDeleteSync, (GLsync s), (s), false)
ZUB_COUNTED(void*, glMapBufferRange, (GLenum t, GLintptr o, GLsizeiptr n, GLbitfield a), (t, o, n, a), false)
ZUB_COUNTED(GLboolean, glUnmapBuffer, (GLenum t), (t), false)
ZUB_COUNTED(void, glBufferData, (GLenum t, GLsizeiptr n, const void* d, GLenum u), (t, n, d, u), false)
ZUB_COUNTED(void, glTexImage2D,
            (GLenum t, GLint l, GLint i, GLsizei w, GLsizei h, GLint b, GLenum f, GLenum y, const void* p),
            (t, l, i, w, h, b, f, y, p), false)
ZUB_COUNTED(void, glTexSubImage2D,
            (GLenum t, GLint l, GLint x, GLint y, GLsizei w, GLsizei h, GLenum f, GLenum z, const void* p),
            (t, l, x, y, w, h, f, z, p), false)
ZUB_COUNTED(void, glGenerateMipmap, (GLenum t), (t), false)
#undef ZUB_COUNTED

using Proc = void (*)();

Proc Wrap(const char* name, Proc real) {
#define ZUB_WRAP(fn)                                           \
    if (std::strcmp(name, #fn) == 0) {                         \
        real_##fn = reinterpret_cast<fn##Fn>(real);            \
        return reinterpret_cast<Proc>(&counted_##fn);          \
    }
    ZUB_WRAP(glDrawArrays) ZUB_WRAP(glActiveTexture) ZUB_WRAP(glBindTexture) ZUB_WRAP(glGetIntegerv)
    ZUB_WRAP(glTexParameteri) ZUB_WRAP(glBindFramebuffer) ZUB_WRAP(glBindBuffer) ZUB_WRAP(glPixelStorei)
    ZUB_WRAP(glViewport) ZUB_WRAP(glUseProgram) ZUB_WRAP(glUniform1i) ZUB_WRAP(glUniform1f) ZUB_WRAP(glUniform2f)
    ZUB_WRAP(glUniform4f) ZUB_WRAP(glUniform4fv) ZUB_WRAP(glGetUniformLocation) ZUB_WRAP(glClearColor)
    ZUB_WRAP(glClear) ZUB_WRAP(glBindVertexArray) ZUB_WRAP(glDrawBuffers) ZUB_WRAP(glFramebufferTexture2D)
    ZUB_WRAP(glCheckFramebufferStatus) ZUB_WRAP(glIsTexture) ZUB_WRAP(glIsFramebuffer) ZUB_WRAP(glIsProgram)
    ZUB_WRAP(glGetError) ZUB_WRAP(glReadPixels) ZUB_WRAP(glFenceSync) ZUB_WRAP(glClientWaitSync)
    ZUB_WRAP(glDeleteSync) ZUB_WRAP(glMapBufferRange) ZUB_WRAP(glUnmapBuffer) ZUB_WRAP(glBufferData)
    ZUB_WRAP(glTexImage2D) ZUB_WRAP(glTexSubImage2D) ZUB_WRAP(glGenerateMipmap)
#undef ZUB_WRAP
    return real;
}

}  // namespace glcount

// Found by the GL loaders of this program and of the plug-ins it loads
// (they look the symbol up process-wide), in front of the driver's.
extern "C" __attribute__((visibility("default"))) glcount::Proc eglGetProcAddress(const char* name) {
    using Real = glcount::Proc (*)(const char*);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "eglGetProcAddress"));
    if (!real || !name) return nullptr;
    const glcount::Proc p = real(name);
    return p ? glcount::Wrap(name, p) : p;
}

namespace {

double CpuSeconds(clockid_t clock) {
    timespec ts{};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Result {
    double fps = 0, msPerFrame = 0, pluginCpuMs = 0, processCpuMs = 0, draws = 0, glCalls = 0;
};

bool Measure(const std::string& label, const std::string& plugin, int width, int height, int frames,
             const std::vector<std::string>& settings, Result* out) {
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
    std::vector<double> wall, pluginCpu, processCpu, draws, glCalls;
    CallgrindZero();
    for (int i = 0; i < frames; ++i, ++frame) {
        s.Output().Bind();
        const auto t0 = std::chrono::steady_clock::now();
        const double p0 = CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
        const double c0 = CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
        s.Host().SetTime(s.Instance(), frame / fps);
        const uint64_t draws0 = glcount::draws, calls0 = glcount::calls;
        const bool ok = s.Host().Process(s.Instance(), &texture, s.Output().Fbo());
        draws.push_back(double(glcount::draws - draws0));
        glCalls.push_back(double(glcount::calls - calls0));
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
    CallgrindDump((label + " " + std::to_string(width) + "x" + std::to_string(height)).c_str());
    const double w = bench::Median(wall);
    out->fps = w > 0 ? 1.0 / w : 0;
    out->msPerFrame = w * 1e3;
    out->pluginCpuMs = bench::Median(pluginCpu) * 1e3;
    out->processCpuMs = bench::Median(processCpu) * 1e3;
    out->draws = bench::Median(draws);
    out->glCalls = bench::Median(glCalls);
    return s.Stop();
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 40;
    const std::string pyro = argc > 2 && argv[2][0] ? argv[2] : PYRO_PLUGIN_SO;
    const std::string copy = argc > 3 && argv[3][0] ? argv[3] : COPY_PLUGIN_SO;
    const std::string baseline = argc > 4 && argv[4][0] ? argv[4] : "";
    setenv("FX_DEMO_CLOCK", "1", 1);

    hostkit::HeadlessGL gl;
    std::string error;
    if (!gl.Create(&error) || !gl.MakeCurrent()) {
        std::fprintf(stderr, "bench_effect: no GL context: %s\n", error.c_str());
        return 1;
    }
    std::printf("GL renderer: %s\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
    std::printf("%d timed frames per case after 12 warm-up frames; input: the walking figure\n", frames);
    if (!baseline.empty()) std::printf("baseline: %s\n", baseline.c_str());
    std::printf("\n%-36s %-10s %8s %10s %12s %13s %6s %9s %18s\n", "plug-in", "size", "fps", "ms/frame",
                "plugin CPU", "process CPU", "draws", "GL calls", "x copy (wall/CPU)");
    struct Case {
        std::string label;
        std::string path;
        std::vector<std::string> settings;
    };
    std::vector<Case> cases = {{"copy effect (one pass)", copy, {}},
                               {"Zub Pyroglimmer (Scope Person)", pyro, {"Scope", "Person"}},
                               {"Zub Pyroglimmer (defaults)", pyro, {}},
                               {"Zub Pyroglimmer (Person, Sparks)", pyro,
                                {"Scope", "Person", "Material", "Sparks", "Debris", "1"}},
                               {"Zub Pyroglimmer (Person, Gas Fire)", pyro,
                                {"Scope", "Person", "Material", "Gas Fire", "Debris", "1"}}};
    if (!baseline.empty()) {
        cases.push_back({"baseline (Scope Person)", baseline, {"Scope", "Person"}});
        cases.push_back({"baseline (defaults)", baseline, {}});
    }
    std::vector<std::vector<int>> sizes = {{1280, 720}, {1920, 1080}};
    int onlyW = 0, onlyH = 0;
    if (argc > 5 && std::sscanf(argv[5], "%dx%d", &onlyW, &onlyH) == 2 && onlyW > 0 && onlyH > 0)
        sizes = {{onlyW, onlyH}};
    for (const auto& size : sizes) {
        Result copyResult;
        for (const Case& c : cases) {
            Result r;
            if (!Measure(c.label, c.path, size[0], size[1], frames, c.settings, &r)) return 1;
            if (&c == &cases.front()) copyResult = r;
            char dims[16];
            std::snprintf(dims, sizeof(dims), "%dx%d", size[0], size[1]);
            std::printf("%-36s %-10s %8.2f %10.1f %9.2f ms %10.1f ms %6.0f %9.0f", c.label.c_str(), dims, r.fps,
                        r.msPerFrame, r.pluginCpuMs, r.processCpuMs, r.draws, r.glCalls);
            if (&c != &cases.front() && copyResult.msPerFrame > 0 && copyResult.processCpuMs > 0)
                std::printf(" %10.1f / %.1f", r.msPerFrame / copyResult.msPerFrame,
                            r.processCpuMs / copyResult.processCpuMs);
            std::printf("\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
