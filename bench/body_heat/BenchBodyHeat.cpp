// BenchBodyHeat.cpp - how warm people in dark clothes come out, with and
// without Body_Heat: the share of a person's pixels that the effect colours
// warm (red above blue).
//
// Usage: bench_body_heat [--out DIR] [--frames N] [--darken D] [--set NAME=VALUE ...]
//
// Footage: Scratch's cut-out people (Debian's scratch package), their colours
// multiplied by D (default 0.35, dark clothes), walking over transparency at
// 1/8, 1/5 and 1/3 of a 640 x 480 picture's height, made by
// pyroglimmer-demo-inputs; N frames at 10 fps (default 20). Their alpha is the
// mask: Scope "Person", Mask_Source "Alpha (ZubAlpha)", HUD 0 (the boxes
// would cover some of them), Background 1, then any --set. Each size runs through two
// instances, Body_Heat 0 and 1, frame by frame; a person pixel is one whose
// input alpha is at least one half. Printed per size: frames, person pixels
// per frame, and the warm share at Body_Heat 0 and 1 (the aim at 1 is 60% or
// more). With --out, contact sheets of the input and both outputs per size
// (DIR/<size>-input.png, -heat0.png, -heat1.png) and the largest size's
// walkers over a street photograph with the person matte (DIR/street-*.png),
// to look at. The demo clock is on, so every run gives the same figures.
#include <EffectSession.h>
#include <HeadlessGL.h>
#include <Image.h>

#include "BodyHeat.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const char* kPeople = "/usr/share/scratch/Media/Costumes/People";
const char* kStreet = "/usr/share/scratch/Media/Backgrounds/Outdoors/driveway.jpg";

struct Size {
    const char* name;
    double height;
};

std::string Poses(const char* prefix, int count) {
    std::string list;
    for (int i = 1; i <= count; ++i)
        list += std::string(i > 1 ? "," : "") + kPeople + "/" + prefix + std::to_string(i) + ".gif";
    return list;
}

bool MakeInputs(const std::string& dir, double height, int frames, double darken, const std::string& background) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::string cmd = std::string("'") + DEMO_INPUTS_EXE + "' --size 640x480 --frames " + std::to_string(frames) +
                      " --fps 10 --speed 0.12 --walker-height " + std::to_string(height) + " --darken " +
                      std::to_string(darken) + " --out '" + dir + "'";
    if (!background.empty()) cmd += " --background '" + background + "'";
    cmd += " --walker '" + Poses("dan", 6) + "' --walker '" + Poses("cassy-dancing-", 4) + "' --walker '" +
           Poses("anjuli-", 5) + "'";
    return std::system(cmd.c_str()) == 0;
}

bool LoadFrames(const std::string& dir, int frames, std::vector<hostkit::Image>* out) {
    out->clear();
    for (int f = 1; f <= frames; ++f) {
        char name[32];
        std::snprintf(name, sizeof(name), "/frame_%04d.png", f);
        hostkit::Image img;
        std::string error;
        if (!hostkit::LoadImageFile(dir + name, &img, &error)) {
            std::fprintf(stderr, "bench_body_heat: %s\n", error.c_str());
            return false;
        }
        out->push_back(std::move(img));
    }
    return true;
}

// Renders the frames through one instance with the settings given.
// *medianMs: the median wall time of a frame (PROCESS_OPENGL with the host's
// upload and read-back, the same for every setting).
bool RenderAll(const std::vector<hostkit::Image>& inputs, const std::vector<std::pair<std::string, std::string>>& set,
               std::vector<hostkit::Image>* outputs, double* medianMs = nullptr) {
    hostkit::EffectSession s;
    std::string error;
    if (!s.Open(PYRO_PLUGIN_SO, &error) || !s.Start(inputs[0].width, inputs[0].height, &error)) {
        std::fprintf(stderr, "bench_body_heat: %s\n", error.c_str());
        return false;
    }
    for (const auto& [name, value] : set)
        if (!s.SetParam(name, value, &error)) {
            std::fprintf(stderr, "bench_body_heat: %s\n", error.c_str());
            return false;
        }
    outputs->clear();
    std::vector<double> ms;
    for (size_t f = 0; f < inputs.size(); ++f) {
        hostkit::EffectSession::FrameOptions options;
        options.timeSeconds = 1.0 + static_cast<double>(f) / 10.0;
        hostkit::Image out;
        const auto start = std::chrono::steady_clock::now();
        if (!s.RenderFrame(inputs[f], options, &out, &error)) {
            std::fprintf(stderr, "bench_body_heat: %s\n", error.c_str());
            return false;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        outputs->push_back(std::move(out));
    }
    if (medianMs) {
        std::sort(ms.begin(), ms.end());
        *medianMs = ms[ms.size() / 2];
    }
    return s.Stop();
}

struct Share {
    double warm = 0;
    double personPixels = 0;
};

Share WarmShare(const std::vector<hostkit::Image>& inputs, const std::vector<hostkit::Image>& outputs) {
    long long warm = 0, person = 0;
    for (size_t f = 0; f < inputs.size(); ++f)
        for (int y = 0; y < inputs[f].height; ++y)
            for (int x = 0; x < inputs[f].width; ++x) {
                if (inputs[f].Pixel(x, y)[3] < 128) continue;
                const uint8_t* p = outputs[f].Pixel(x, y);
                ++person;
                warm += p[0] > p[2] ? 1 : 0;
            }
    Share share;
    share.warm = person ? static_cast<double>(warm) / static_cast<double>(person) : 0.0;
    share.personPixels = static_cast<double>(person) / static_cast<double>(inputs.size());
    return share;
}

void WriteSheet(const std::string& path, const std::vector<hostkit::Image>& frames) {
    // Six frames spread over the run, at half their size (the sheet's
    // thumbnails are a quarter): small people stay visible.
    std::vector<hostkit::Image> picked;
    const size_t step = std::max<size_t>(1, frames.size() / 6);
    for (size_t f = step / 2; f < frames.size() && picked.size() < 6; f += step) {
        const hostkit::Image& img = frames[f];
        hostkit::Image up(img.width * 2, img.height * 2);
        for (int y = 0; y < up.height; ++y)
            for (int x = 0; x < up.width; ++x)
                for (int c = 0; c < 4; ++c) up.Pixel(x, y)[c] = img.Pixel(x / 2, y / 2)[c];
        picked.push_back(std::move(up));
    }
    std::string error;
    if (!hostkit::WritePng(path, hostkit::ComposeContactSheet(picked, 3), &error))
        std::fprintf(stderr, "bench_body_heat: %s\n", error.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string outDir;
    int frames = 20;
    double darken = 0.35;
    std::vector<std::pair<std::string, std::string>> extra;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const std::string v = argv[i + 1];
        if (a == "--set" && v.find('=') != std::string::npos)
            extra.push_back({v.substr(0, v.find('=')), v.substr(v.find('=') + 1)});
        else if (a == "--out") outDir = argv[i + 1];
        else if (a == "--frames") frames = std::max(1, std::atoi(argv[i + 1]));
        else if (a == "--darken") darken = std::atof(argv[i + 1]);
    }
    if (!std::filesystem::exists(kPeople)) {
        std::printf("bench_body_heat: %s not found (Debian's scratch package); nothing measured\n", kPeople);
        return 0;
    }
    setenv("FX_DEMO_CLOCK", "1", 1);
    hostkit::HeadlessGL gl;
    std::string error;
    if (!gl.Create(&error) || !gl.MakeCurrent()) {
        std::fprintf(stderr, "bench_body_heat: %s\n", error.c_str());
        return 1;
    }
    if (!outDir.empty()) std::filesystem::create_directories(outDir);
    const std::string work = std::filesystem::temp_directory_path().string() + "/bench_body_heat." +
                             std::to_string(static_cast<long>(getpid()));

    std::vector<std::pair<std::string, std::string>> base = {
        {"Scope", "Person"}, {"Mask_Source", "Alpha (ZubAlpha)"}, {"HUD", "0"}, {"Background", "1"}};
    base.insert(base.end(), extra.begin(), extra.end());
    std::printf("warm share (red above blue) of people in dark clothes (colours x %.2f), 640x480, %d frames\n",
                darken, frames);
    std::printf("%-8s %10s | %-27s | %s\n", "", "", "defaults", "Inertia 0, Edge_Smooth 0");
    std::printf("%-8s %10s | %13s %13s | %13s %13s\n", "height", "person px", "Body_Heat 0", "Body_Heat 1",
                "Body_Heat 0", "Body_Heat 1");
    const Size sizes[] = {{"1/8", 1.0 / 8}, {"1/5", 1.0 / 5}, {"1/3", 1.0 / 3}};
    std::vector<double> frameMs[2];
    int failures = 0;
    for (const Size& size : sizes) {
        const std::string dir = work + "/" + std::to_string(static_cast<int>(1.0 / size.height));
        std::vector<hostkit::Image> inputs, cold, hot;
        // The tallest pose is drawn this high; nearer walkers are a little taller.
        if (!MakeInputs(dir, size.height, frames, darken, "") || !LoadFrames(dir, frames, &inputs)) return 1;
        // With the defaults the inertial lag and the input's temporal
        // smoothing let the mask trail a pose that jumps; without them the
        // mask is exactly the alpha, which shows the colouring alone.
        Share shares[4];
        for (int still = 0; still < 2; ++still) {
            auto heat0 = base, heat1 = base;
            if (still) {
                for (auto* set : {&heat0, &heat1}) {
                    set->push_back({"Inertia", "0"});
                    set->push_back({"Edge_Smooth", "0"});
                }
            }
            heat0.push_back({"Body_Heat", "0"});
            heat1.push_back({"Body_Heat", "1"});
            double ms0 = 0, ms1 = 0;
            if (!RenderAll(inputs, heat0, &cold, &ms0) || !RenderAll(inputs, heat1, &hot, &ms1)) return 1;
            frameMs[0].push_back(ms0);
            frameMs[1].push_back(ms1);
            shares[2 * still] = WarmShare(inputs, cold);
            shares[2 * still + 1] = WarmShare(inputs, hot);
            if (!still && !outDir.empty()) {
                const std::string stem = outDir + "/" + std::to_string(static_cast<int>(1.0 / size.height));
                WriteSheet(stem + "-heat0.png", cold);
                WriteSheet(stem + "-heat1.png", hot);
            }
        }
        std::printf("%-8s %10.0f | %12.1f%% %12.1f%% | %12.1f%% %12.1f%%\n", size.name, shares[0].personPixels,
                    100 * shares[0].warm, 100 * shares[1].warm, 100 * shares[2].warm, 100 * shares[3].warm);
        failures += shares[1].warm < 0.6 ? 1 : 0;
        if (!outDir.empty()) {
            const std::string stem = outDir + "/" + std::to_string(static_cast<int>(1.0 / size.height));
            std::vector<hostkit::Image> opaque = inputs;
            for (hostkit::Image& img : opaque)
                for (size_t i = 3; i < img.rgba.size(); i += 4) img.rgba[i] = 255;  // premultiplied: black behind
            WriteSheet(stem + "-input.png", opaque);
        }
    }
    if (!outDir.empty() && std::filesystem::exists(kStreet)) {
        // To look at: the nearest walkers over a street photograph, found by
        // the person matte, with the overlay.
        const std::string dir = work + "/street";
        std::vector<hostkit::Image> inputs, cold, hot;
        if (MakeInputs(dir, 1.0 / 3, frames, darken, kStreet) && LoadFrames(dir, frames, &inputs)) {
            const std::vector<std::pair<std::string, std::string>> matte = {{"Scope", "Person"},
                                                                            {"Mask_Source", "Person Matte"}};
            auto heat0 = matte, heat1 = matte;
            heat0.push_back({"Body_Heat", "0"});
            heat1.push_back({"Body_Heat", "1"});
            if (RenderAll(inputs, heat0, &cold) && RenderAll(inputs, heat1, &hot)) {
                WriteSheet(outDir + "/street-input.png", inputs);
                WriteSheet(outDir + "/street-heat0.png", cold);
                WriteSheet(outDir + "/street-heat1.png", hot);
            }
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(work, ec);

    // What the levels cost: the whole frame at Body_Heat 0 and 1 (median of
    // the runs' medians), and the measurement on the CPU alone, on the stats
    // picture of a 1920 x 1080 output (the field is 480 wide whatever the
    // output; the stats picture 240).
    for (std::vector<double>& runs : frameMs) std::sort(runs.begin(), runs.end());
    const double ms0 = frameMs[0][frameMs[0].size() / 2], ms1 = frameMs[1][frameMs[1].size() / 2];
    std::printf("frame at 640x480 (with the host's upload and read-back): %.2f ms at Body_Heat 0, %.2f ms at 1 "
                "(x %.3f)\n", ms0, ms1, ms1 / ms0);
    const int statsW = pyro::kBodyStatsWidth, statsH = statsW * 9 / 16;
    std::vector<uint8_t> stats(static_cast<size_t>(statsW) * statsH * 4);
    for (size_t i = 0; i < stats.size(); i += 4) {
        stats[i] = static_cast<uint8_t>((i / 4) % 3 == 0 ? 255 : 0);
        stats[i + 3] = static_cast<uint8_t>((i * 7) % 251);
    }
    const pyro::BodyStatsPicture picture{stats.data(), statsW, statsH, stats.size(), false};
    std::vector<double> us;
    pyro::BodyLevels levels;
    for (int run = 0; run < 200; ++run) {
        const auto start = std::chrono::steady_clock::now();
        pyro::MeasureBodyLevels(picture, &levels);
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    std::printf("levels measured on the CPU from a %dx%d stats picture: %.1f us (median of 200)\n", statsW, statsH,
                us[us.size() / 2]);
    std::printf("aim: at least 60%% warm at Body_Heat 1 with the defaults (%s)\n", failures ? "missed" : "met");
    return 0;
}
