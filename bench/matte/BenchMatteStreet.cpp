// BenchMatteStreet.cpp - the person matte on the street footage
// (tests/matte/StreetFootage.h), every clip whole: small walkers in dark
// clothes far apart, walking in and out, two passing each other, still
// things that are not people, a still portrait; 640 x 480, the worker run on
// the CPU frame by frame as with the demo clock, so the figures repeat.
//
// Usage: bench_matte_street [--dump DIR]   (DIR: every frame with its mask in red)
//
// Printed: per clip and person height, the share of person-frames found (at
// least 30% of the person inside the mask), frames until a newcomer is found
// (mean/worst), frames lost after being found, frames with mask away from
// every person and its mean area, still things found, and the mask's mean
// change a frame around a still person.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "MatteWorker.h"
#include "StreetFootage.h"

int main(int argc, char** argv) {
    std::string dump;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--dump") == 0) dump = argv[i + 1];
    const std::string media = mattetest::ScratchMedia();
    if (media.empty()) {
        std::fprintf(stderr, "bench_matte_street: Debian's scratch package is not installed\n");
        return 1;
    }
    const std::vector<mattetest::Clip> clips = mattetest::StreetClips(true);
    std::vector<mattetest::ClipScore> scores;
    double seconds = 0;
    int frames = 0;
    for (const mattetest::Clip& clip : clips) {
        fx::MatteWorker worker(fx::MatteWorker::Mode::Manual);
        const mattetest::MatteStep drive = mattetest::DriveWorker(worker);
        const mattetest::MatteStep timed = [&](const mattetest::Picture& picture, int frame) {
            const auto t0 = std::chrono::steady_clock::now();
            mattetest::MatteFrame m = drive(picture, frame);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
            ++frames;
            return m;
        };
        mattetest::ClipScore score;
        std::string error;
        if (!mattetest::ScoreClip(media, clip, timed, &score, &error, dump)) {
            std::fprintf(stderr, "bench_matte_street: %s\n", error.c_str());
            return 1;
        }
        scores.push_back(score);
    }
    mattetest::PrintScores("person matte on street footage, 640x480 (mask one frame behind the picture)", clips, scores);
    std::printf("%d frames; the read-backs made on the CPU, inferences and search: %.1f s\n", frames, seconds);
    return 0;
}
