// BenchMatte.cpp - prints the CPU time of one inference of each built-in
// person-segmentation network (thread CPU time, so other work on the machine
// does not count), with its multiply-accumulate count and rate, for the AVX2
// + FMA loops and the generic ones.
//   bench_matte [runs] [rounds]   (default 30 runs, 3 rounds: per round the
//                                 median and the best run; then the median of
//                                 the rounds' medians and the best of all)
//   bench_matte --profile [runs]  per step of the general 256 x 256 network:
//                                 median CPU time, share and rate, per build
//
// The machine may be shared: the figures are medians and minima of many runs
// on one thread, and only the best ones mean much when the load is high.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

bool Build(const char* name, fx::MatteModelBytes bytes, fx::MatteNet& net) {
    fx::MatteModel model;
    std::string error;
    if (!fx::ReadMatteModel(bytes.data, bytes.size, model, &error) || !net.Build(model, &error)) {
        std::fprintf(stderr, "%s: %s\n", name, error.c_str());
        return false;
    }
    return true;
}

std::vector<float> Picture(fx::MatteShape in) {
    std::vector<float> rgb(static_cast<size_t>(in.size()));
    for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<float>((i * 37u) % 255u) / 255.0f;
    return rgb;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

struct Figures {
    double median = 0, best = 0;
};

int Bench(const char* name, fx::MatteModelBytes bytes, int runs, Figures* figures) {
    fx::MatteNet net;
    if (!Build(name, bytes, net)) return 1;
    const fx::MatteShape in = net.input();
    const std::vector<float> rgb = Picture(in);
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
    const double median = Median(ms);
    figures->median = median;
    figures->best = *std::min_element(ms.begin(), ms.end());
    std::printf("%-10s %dx%d  %zu steps  %.1f M MAC  median %.2f ms  best %.2f ms  %.2f GMAC/s  (mean output %.3f)\n", name,
                in.w, in.h, net.stepCount(), static_cast<double>(net.macs()) * 1e-6, median,
                *std::min_element(ms.begin(), ms.end()), static_cast<double>(net.macs()) / (median * 1e6), mean);
    return 0;
}

struct StepTimes {
    std::vector<std::vector<double>> ms;  // [step][run]
    double last = 0;
};

void AfterStep(void* context, size_t step) {
    StepTimes& t = *static_cast<StepTimes*>(context);
    const double now = ThreadCpuMs();
    t.ms[step].push_back(now - t.last);
    t.last = now;
}

int Profile(int runs) {
    fx::MatteNet net;
    if (!Build("general", fx::GeneralMatteModel(), net)) return 1;
    const std::vector<float> rgb = Picture(net.input());
    net.Run(rgb.data());
    StepTimes t;
    t.ms.resize(net.stepCount());
    for (int r = 0; r < runs; ++r) {
        t.last = ThreadCpuMs();
        net.Run(rgb.data(), &AfterStep, &t);
    }
    std::vector<double> median(net.stepCount());
    double total = 0;
    for (size_t i = 0; i < median.size(); ++i) total += median[i] = Median(t.ms[i]);
    std::printf("  step  median ms  share  GMAC/s  operator\n");
    for (size_t i = 0; i < median.size(); ++i) {
        const int64_t macs = net.StepMacs(i);
        char rate[32] = "";
        if (macs > 0) std::snprintf(rate, sizeof rate, "%6.2f", static_cast<double>(macs) / (median[i] * 1e6));
        std::printf("  %4zu  %9.3f  %4.1f%%  %6s  %s\n", i, median[i], 100.0 * median[i] / total, rate,
                    net.DescribeStep(i).c_str());
    }
    // Totals per operator kind (the first word of the description).
    std::vector<std::pair<std::string, double>> kinds;
    for (size_t i = 0; i < median.size(); ++i) {
        std::string d = net.DescribeStep(i);
        std::string kind = d.substr(0, d.find(' '));
        if (kind == "Conv" && d.find("1x1/1") != std::string::npos) kind = "Conv 1x1";
        else if (kind == "Conv") kind = "Conv KxK";
        auto it = std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == kind; });
        if (it == kinds.end()) kinds.emplace_back(kind, median[i]);
        else it->second += median[i];
    }
    std::printf("  sum of step medians %.3f ms:", total);
    for (const auto& k : kinds) std::printf("  %s %.3f", k.first.c_str(), k.second);
    std::printf("\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool profile = argc > 1 && std::strcmp(argv[1], "--profile") == 0;
    const int runsArg = profile ? 2 : 1;
    const int runs = argc > runsArg ? std::max(1, std::atoi(argv[runsArg])) : 30;
    const int rounds = !profile && argc > 2 ? std::max(1, std::atoi(argv[2])) : profile ? 1 : 3;
    std::printf("person matte inference, CPU time on one thread, %d runs x %d rounds\n", runs, rounds);
    const int builds = fx::MatteAvx2Usable() ? 2 : 1;
    const char* const names[2] = {"landscape", "general"};
    std::vector<Figures> all[2][2];  // [build][network], one per round
    int failed = 0;
    for (int round = 0; round < rounds; ++round) {
        for (int pass = 0; pass < builds; ++pass) {
            const bool avx2 = fx::MatteAvx2Usable() && pass == 0;
            fx::MatteSelectKernels(avx2);
            std::printf("%s loops:\n", avx2 ? "AVX2 + FMA" : "generic (SSE2 on x86-64)");
            if (profile) {
                failed |= Profile(runs);
                continue;
            }
            for (int net = 0; net < 2; ++net) {
                Figures f;
                failed |= Bench(names[net], net == 0 ? fx::LandscapeMatteModel() : fx::GeneralMatteModel(), runs, &f);
                all[pass][net].push_back(f);
            }
        }
    }
    fx::MatteSelectKernels(true);
    if (!profile && !failed) {
        std::printf("over %d rounds (ms per inference: median of the rounds' medians, best run):\n", rounds);
        for (int pass = 0; pass < builds; ++pass)
            for (int net = 0; net < 2; ++net) {
                std::vector<double> medians;
                double best = 1e30;
                for (const Figures& f : all[pass][net]) {
                    medians.push_back(f.median);
                    best = std::min(best, f.best);
                }
                std::printf("  %-10s %-7s median %.2f  best %.2f\n", names[net],
                            fx::MatteAvx2Usable() && pass == 0 ? "AVX2" : "generic", Median(medians), best);
            }
    }
    return failed;
}
