// BenchTracker.cpp - bench_tracker: CPU time per frame of blob detection
// plus one tracking update on a 480 x 270 RGBA float field (the size a
// 1920 x 1080 output gives), for three kinds of picture:
//   people   five soft-edged figures walking across the frame;
//   full     every cell occupied (one component of 120 x 67 cells, the
//            flood fill's largest case, e.g. "Bright" on a white frame);
//   speckle  random cells, about 45% occupied (many small components).
// The picture of each frame is drawn outside the timed region. "cpu" is
// this thread's CPU time (what the tracker costs), "wall" the elapsed time.
//
// Usage: bench_tracker [frames]   (default 2000)
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <time.h>
#include <vector>

#include "BlobTracker.h"

namespace {

constexpr int kFieldWidth = 480;
constexpr int kFieldHeight = 270;

struct Field {
    std::vector<float> rgba = std::vector<float>(size_t(kFieldWidth) * kFieldHeight * 4, 0.0f);
    fx::FieldPicture View() const {
        fx::FieldPicture view;
        view.pixels = rgba.data();
        view.width = kFieldWidth;
        view.height = kFieldHeight;
        view.channelCount = 4;
        view.valueCount = rgba.size();
        return view;
    }
};

// Five upright ellipses (about 10% of the width, 45% of the height) walking
// at different speeds; the mask is 1 inside, softened over a few texels.
void DrawPeople(Field& field, int frame) {
    std::fill(field.rgba.begin(), field.rgba.end(), 0.0f);
    constexpr float kWidth = kFieldWidth, kHeight = kFieldHeight;
    for (int person = 0; person < 5; ++person) {
        const float p = static_cast<float>(person);
        const float phase = 0.004f * static_cast<float>(frame) * (1.0f + 0.3f * p) + 0.2f * p;
        const float cx = (0.5f + 0.45f * std::sin(phase * 6.2831853f)) * kWidth;
        const float cy = (0.3f + 0.05f * p) * kHeight;
        const float rx = 0.05f * kWidth, ry = 0.22f * kHeight;
        const int x0 = std::max(0, int(cx - rx - 3)), x1 = std::min(kFieldWidth, int(cx + rx + 4));
        const int y0 = std::max(0, int(cy - ry - 3)), y1 = std::min(kFieldHeight, int(cy + ry + 4));
        for (int y = y0; y < y1; ++y) {
            for (int x = x0; x < x1; ++x) {
                const float dx = (static_cast<float>(x) + 0.5f - cx) / rx;
                const float dy = (static_cast<float>(y) + 0.5f - cy) / ry;
                const float inside = std::clamp((1.0f - std::sqrt(dx * dx + dy * dy)) * 12.0f, 0.0f, 1.0f);
                float& mask = field.rgba[(size_t(y) * kFieldWidth + size_t(x)) * 4];
                mask = std::max(mask, inside);
            }
        }
    }
}

void DrawFull(Field& field, int) {
    for (size_t i = 0; i < field.rgba.size(); i += 4) field.rgba[i] = 1.0f;
}

void DrawSpeckle(Field& field, int frame) {
    std::mt19937 random(12345u + unsigned(frame));
    std::bernoulli_distribution on(0.45);
    const int cols = kFieldWidth / 4, rows = kFieldHeight / 4;
    std::fill(field.rgba.begin(), field.rgba.end(), 0.0f);
    for (int r = 0; r < rows; ++r)
        for (int q = 0; q < cols; ++q) {
            if (!on(random)) continue;
            for (int y = r * 4; y < r * 4 + 4; ++y)
                for (int x = q * 4; x < q * 4 + 4; ++x) field.rgba[(size_t(y) * kFieldWidth + size_t(x)) * 4] = 1.0f;
        }
}

// CPU time of this thread: other processes on a busy machine do not count.
double ThreadMicros() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) * 1e-3;
}

double Percentile(std::vector<double> sorted, double p) {
    const size_t index = std::min(sorted.size() - 1, size_t(p * double(sorted.size() - 1) + 0.5));
    return sorted[index];
}

void Run(const char* name, void (*draw)(Field&, int), int frames) {
    Field field;
    fx::BlobTracker tracker;
    fx::BlobParams params;  // Threshold 0.5, Max_Blobs 8, Blob_Smooth 0.5
    params.maxBlobs = 16.0f;
    std::vector<double> micros, wallMicros;
    micros.reserve(size_t(frames));
    wallMicros.reserve(size_t(frames));
    size_t trackSum = 0;
    for (int frame = 0; frame < frames; ++frame) {
        draw(field, frame);
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = ThreadMicros();
        DetectAndTrackBlobs(tracker, field.View(), 0, params);
        micros.push_back(ThreadMicros() - cpuStart);
        const auto end = std::chrono::steady_clock::now();
        wallMicros.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        trackSum += tracker.tracks.size();
    }
    std::sort(micros.begin(), micros.end());
    std::sort(wallMicros.begin(), wallMicros.end());
    double mean = 0.0;
    for (double m : micros) mean += m;
    mean /= double(micros.size());
    std::printf("%-8s cpu median %7.1f us  p95 %7.1f us  max %8.1f us  mean %7.1f us | wall median %7.1f us  p95 %8.1f us"
                "  | avg tracks %.1f\n",
                name, Percentile(micros, 0.5), Percentile(micros, 0.95), micros.back(), mean,
                Percentile(wallMicros, 0.5), Percentile(wallMicros, 0.95), double(trackSum) / frames);
}

}  // namespace

int main(int argc, char** argv) {
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    std::printf("blob detection + tracking per frame, %d x %d RGBA float field (%d x %d cells), %d frames each\n",
                kFieldWidth, kFieldHeight, kFieldWidth / 4, kFieldHeight / 4, frames);
    Run("people", DrawPeople, frames);
    Run("full", DrawFull, frames);
    Run("speckle", DrawSpeckle, frames);
    return 0;
}
