// BenchMatteUpdate.cpp - the person matte's own cost on the render thread:
// the CPU time of the calling thread inside PersonMatte::Update (polling the
// fence, mapping the read-back and lending it to the worker, unmapping what
// the worker gave back, uploading a finished matte, drawing the view and
// issuing its read) per frame, at 1280 x 720,
// with the worker on its own thread as in a host. bench_matte_frame gives
// the whole plug-in's frame next to "Alpha"; on a busy machine that
// difference is lost in the noise of the other passes, this is not.
//
// Usage: bench_matte_update [frames]   (default 200; as many again are timed
// in parts)
//
// Two pictures: a still one (an opaque ramp with a block: the search reads one
// square a frame), and three blocks far apart that move every frame (the
// search reads a square around each moving region: up to three a frame, as
// the worker's results come in; the picture's upload is not timed).
// Printed per picture: median and mean CPU time per Update over all frames,
// how many frames started a read-back (frames are back to back here, far
// faster than the worker, so most wait for it: MatteReadSchedule), how many
// looks (256 x 256 squares read besides the 128 x 72 copy of the whole
// picture) a read had, and the median of the frames that read 1, 2 and 3
// looks: the cost of a frame whenever the worker keeps up with the frames.
// Then, for the frames that read three looks, the median of each part,
// from frames of their own in between (every other frame): the GL calls
// Update makes are timed one by one (their entry points wrapped here), the
// time from a map to the next unmap on this thread is the hand-over (it was
// the copy out of the mapped buffer before the bytes were lent to the
// worker), and what is left is the rest (bindings, uniforms, the worker's
// lock, and the timing's own clock reads, some 10 us, which is why the
// other figures come from frames timed whole). The time is the thread's CPU
// time, but on a machine shared with other work it still moves with the
// load (caches): compare builds in runs taken in turn.
#include <HeadlessGL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <numeric>
#include <string>
#include <vector>

#include "FFGLGL.h"
#include "PersonMatte.h"

namespace {

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

// The parts of one Update, each the CPU time spent in its GL calls.
enum Part { kPoll, kMap, kHandOver, kUnmap, kUpload, kDraw, kRead, kFence, kRest, kPartCount };
const char* const kPartNames[kPartCount] = {"poll", "map", "mapped (hand-over)", "unmap", "upload",
                                            "draw", "read", "fence", "rest"};
double g_part[kPartCount];
double g_mappedSince = -1.0;

struct Originals {
    PFNGLCLIENTWAITSYNCPROC clientWaitSync;
    PFNGLMAPBUFFERRANGEPROC mapBufferRange;
    PFNGLUNMAPBUFFERPROC unmapBuffer;
    PFNGLTEXSUBIMAGE2DPROC texSubImage2D;
    PFNGLDRAWARRAYSINSTANCEDPROC drawArraysInstanced;
    PFNGLREADPIXELSPROC readPixels;
    PFNGLFENCESYNCPROC fenceSync;
} g_real;

GLenum GLAD_API_PTR TimedClientWaitSync(GLsync sync, GLbitfield flags, GLuint64 timeout) {
    const double t0 = ThreadCpuMs();
    const GLenum r = g_real.clientWaitSync(sync, flags, timeout);
    g_part[kPoll] += ThreadCpuMs() - t0;
    return r;
}
void* GLAD_API_PTR TimedMapBufferRange(GLenum target, GLintptr offset, GLsizeiptr length, GLbitfield access) {
    const double t0 = ThreadCpuMs();
    void* p = g_real.mapBufferRange(target, offset, length, access);
    g_mappedSince = ThreadCpuMs();
    g_part[kMap] += g_mappedSince - t0;
    return p;
}
GLboolean GLAD_API_PTR TimedUnmapBuffer(GLenum target) {
    const double t0 = ThreadCpuMs();
    if (g_mappedSince >= 0.0) g_part[kHandOver] += t0 - g_mappedSince;
    g_mappedSince = -1.0;
    const GLboolean r = g_real.unmapBuffer(target);
    g_part[kUnmap] += ThreadCpuMs() - t0;
    return r;
}
void GLAD_API_PTR TimedTexSubImage2D(GLenum target, GLint level, GLint x, GLint y, GLsizei w, GLsizei h, GLenum format,
                                     GLenum type, const void* pixels) {
    const double t0 = ThreadCpuMs();
    g_real.texSubImage2D(target, level, x, y, w, h, format, type, pixels);
    g_part[kUpload] += ThreadCpuMs() - t0;
}
void GLAD_API_PTR TimedDrawArraysInstanced(GLenum mode, GLint first, GLsizei count, GLsizei instances) {
    const double t0 = ThreadCpuMs();
    g_real.drawArraysInstanced(mode, first, count, instances);
    g_part[kDraw] += ThreadCpuMs() - t0;
}
void GLAD_API_PTR TimedReadPixels(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type, void* pixels) {
    const double t0 = ThreadCpuMs();
    g_real.readPixels(x, y, w, h, format, type, pixels);
    g_part[kRead] += ThreadCpuMs() - t0;
}
GLsync GLAD_API_PTR TimedFenceSync(GLenum condition, GLbitfield flags) {
    const double t0 = ThreadCpuMs();
    GLsync s = g_real.fenceSync(condition, flags);
    g_part[kFence] += ThreadCpuMs() - t0;
    return s;
}

void WrapGL() {
    g_real = {glad_glClientWaitSync, glad_glMapBufferRange, glad_glUnmapBuffer, glad_glTexSubImage2D,
              glad_glDrawArraysInstanced, glad_glReadPixels, glad_glFenceSync};
    glad_glClientWaitSync = &TimedClientWaitSync;
    glad_glMapBufferRange = &TimedMapBufferRange;
    glad_glUnmapBuffer = &TimedUnmapBuffer;
    glad_glTexSubImage2D = &TimedTexSubImage2D;
    glad_glDrawArraysInstanced = &TimedDrawArraysInstanced;
    glad_glReadPixels = &TimedReadPixels;
    glad_glFenceSync = &TimedFenceSync;
}

void UnwrapGL() {
    glad_glClientWaitSync = g_real.clientWaitSync;
    glad_glMapBufferRange = g_real.mapBufferRange;
    glad_glUnmapBuffer = g_real.unmapBuffer;
    glad_glTexSubImage2D = g_real.texSubImage2D;
    glad_glDrawArraysInstanced = g_real.drawArraysInstanced;
    glad_glReadPixels = g_real.readPixels;
    glad_glFenceSync = g_real.fenceSync;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    unsetenv("FX_DEMO_CLOCK");
    hostkit::HeadlessGL gl;
    std::string error;
    if (!gl.Create(&error) || !gl.MakeCurrent() || !ffglex::LoadGLFunctionsOnce()) {
        std::fprintf(stderr, "bench_matte_update: no GL context: %s\n", error.c_str());
        return 1;
    }
    const int width = 1280, height = 720;
    // An opaque ramp with `blocks` blocks 200 x 450 pixels, block k's left
    // edge at x[k].
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    auto paint = [&](int blocks, const int* x) {
        for (size_t i = 0; i < pixels.size(); i += 4) {
            const int px = static_cast<int>((i / 4) % width), py = static_cast<int>((i / 4) / width);
            bool block = false;
            for (int k = 0; k < blocks; ++k) block = block || (px > x[k] && px < x[k] + 200 && py > 200 && py < 650);
            pixels[i] = static_cast<uint8_t>(block ? 220 : px * 255 / width);
            pixels[i + 1] = static_cast<uint8_t>(block ? 180 : py * 255 / height);
            pixels[i + 2] = 90;
            pixels[i + 3] = 255;
        }
    };
    GLuint input = 0;
    glGenTextures(1, &input);
    glBindTexture(GL_TEXTURE_2D, input);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    ffglex::FFGLScreenQuad quad;
    if (!quad.Create()) {
        std::fprintf(stderr, "bench_matte_update: no quad\n");
        return 1;
    }
    std::printf("GL renderer: %s; input %dx%d, %d frames\n", reinterpret_cast<const char*>(glGetString(GL_RENDERER)),
                width, height, frames);
    for (const bool moving : {false, true}) {
        std::vector<double> times, byLooks[fx::kMatteMaxLooks + 1], parts[kPartCount];
        int looks = 0, reads = 0;
        fx::PersonMatte matte;
        int deferred = 0;
        // Frames in pairs: the first timed whole, the second in parts (the
        // wrapped entry points cost some 10 us of their own).
        for (int i = 0; i < 2 * frames + 12; ++i) {
            const bool inParts = i % 2 == 1;
            if (moving || i == 0) {
                const int step = moving ? 9 * (i % 40) : 0;  // 9 pixels a frame, back every 40
                const int x[3] = {60 + step, 560 - step, 900 + step / 2};
                const int still[1] = {500};
                paint(moving ? 3 : 1, moving ? x : still);
                glBindTexture(GL_TEXTURE_2D, input);
                glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
                glBindTexture(GL_TEXTURE_2D, 0);
                glFinish();
            }
            const fx::PersonMatteCounters before = matte.Counters();
            std::fill(g_part, g_part + kPartCount, 0.0);
            if (inParts) WrapGL();
            const double t0 = ThreadCpuMs();
            matte.Update(quad, input, 1.0f, 1.0f, static_cast<float>(width) / height);
            const double t1 = ThreadCpuMs();
            if (inParts) UnwrapGL();
            glFinish();  // the frame's end, as a host's swap would be
            if (i < 12) continue;  // warm-up: program, targets, the networks
            const bool read = matte.Counters().readsStarted != before.readsStarted;
            if (!inParts) {
                times.push_back(t1 - t0);
                deferred += matte.Counters().readsDeferred != before.readsDeferred ? 1 : 0;
                if (!read) continue;
                ++reads;
                looks += matte.LastRequest().looks;
                byLooks[matte.LastRequest().looks].push_back(t1 - t0);
            } else if (read && matte.LastRequest().looks == fx::kMatteMaxLooks) {
                double rest = t1 - t0;
                for (int p = 0; p < kRest; ++p) rest -= g_part[p];
                g_part[kRest] = rest;
                for (int p = 0; p < kPartCount; ++p) parts[p].push_back(g_part[p]);
            }
        }
        matte.Release();
        std::sort(times.begin(), times.end());
        std::printf("%s: PersonMatte::Update on the render thread: median %.3f ms, mean %.3f ms a frame; "
                    "%d of %d frames read (%.2f looks a read besides the small copy; %d frames waited for the "
                    "busy worker)\n",
                    moving ? "three moving blocks" : "still picture", times[times.size() / 2],
                    std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size()), reads,
                    frames, reads ? static_cast<double>(looks) / reads : 0.0, deferred);
        for (int k = 0; k <= fx::kMatteMaxLooks; ++k) {
            std::vector<double>& t = byLooks[k];
            if (t.empty()) continue;
            std::sort(t.begin(), t.end());
            std::printf("    frames that read %d looks: %zu, median %.3f ms\n", k, t.size(), t[t.size() / 2]);
        }
        if (!parts[0].empty()) {
            std::printf("    of these with %d looks, the median of each part (ms):", fx::kMatteMaxLooks);
            for (int p = 0; p < kPartCount; ++p) {
                std::sort(parts[p].begin(), parts[p].end());
                std::printf("%s %s %.3f", p ? "," : "", kPartNames[p], parts[p][parts[p].size() / 2]);
            }
            std::printf("\n");
        }
    }
    quad.Release();
    glDeleteTextures(1, &input);
    return 0;
}
