// BenchMatte.cpp - prints the CPU time of one inference of each built-in
// person-segmentation network (thread CPU time, so other work on the machine
// does not count), with its multiply-accumulate count and rate.
//   bench_matte [runs]   (default 30; the median and the best run are shown)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "EmbeddedMatteModels.h"
#include "MatteKernels.h"
#include "MatteModel.h"
#include "MatteNet.h"

namespace {

double ThreadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) * 1e-6;
}

int Bench(const char* name, fx::MatteModelBytes bytes, int runs) {
    fx::MatteModel model;
    fx::MatteNet net;
    std::string error;
    if (!fx::ReadMatteModel(bytes.data, bytes.size, model, &error) || !net.Build(model, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return 1;
    }
    const fx::MatteShape in = net.input();
    std::vector<float> rgb(static_cast<size_t>(in.size()));
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<float>((i * 37u) % 255u) / 255.0f;
    net.Run(rgb.data());  // warm-up: first touch of the buffers
    std::vector<double> ms;
    for (int r = 0; r < runs; ++r) {
        const double t0 = ThreadCpuMs();
        net.Run(rgb.data());
        ms.push_back(ThreadCpuMs() - t0);
    }
    const float* out = net.Run(rgb.data());
    double mean = 0;  // printed so the work cannot be optimised away
    for (int64_t i = 0; i < net.output().size(); ++i) mean += out[i];
    mean /= static_cast<double>(net.output().size());
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2];
    std::printf("%-10s %dx%d  %zu steps  %.1f M MAC  median %.2f ms  best %.2f ms  %.2f GMAC/s  (mean output %.3f)\n", name,
                in.w, in.h, net.stepCount(), static_cast<double>(net.macs()) * 1e-6, median, ms.front(),
                static_cast<double>(net.macs()) / (median * 1e6), mean);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 30;
    std::printf("person matte inference, CPU time on one thread, %d runs\n", runs);
    int failed = 0;
    for (int pass = 0; pass < (fx::MatteAvx2Usable() ? 2 : 1); ++pass) {
        const bool avx2 = fx::MatteAvx2Usable() && pass == 0;
        fx::MatteSelectKernels(avx2);
        std::printf("%s loops:\n", avx2 ? "AVX2 + FMA" : "generic (SSE2)");
        failed |= Bench("landscape", fx::LandscapeMatteModel(), runs);
        failed |= Bench("general", fx::GeneralMatteModel(), runs);
    }
    return failed;
}
