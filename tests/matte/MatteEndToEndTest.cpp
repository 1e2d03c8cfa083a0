// Mask_Source "Person Matte" end to end: build/ZubPyroglimmer.so run by the
// command-line host with the GL state checked after every call, on opaque
// frames of a photographed person walking over a photographed beach (made by
// pyroglimmer-demo-inputs). The same walker over transparency gives the
// truth. The person must glow (warm palette) where the background takes the
// cool tint, and a green box must follow the person.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "Image.h"
#include "ScratchPictures.h"
#include "TestSupport.h"

namespace {

constexpr int kW = 256, kH = 144, kFrames = 10;

struct Box {
    int x0 = kW, y0 = kH, x1 = -1, y1 = -1;
    bool Empty() const { return x1 < x0; }
    float CentreX() const { return 0.5f * static_cast<float>(x0 + x1); }
    void Add(int x, int y) {
        x0 = std::min(x0, x), x1 = std::max(x1, x), y0 = std::min(y0, y), y1 = std::max(y1, y);
    }
};

hostkit::Image Load(const std::string& path) {
    hostkit::Image image;
    std::string error;
    EXPECT_TRUE(hostkit::LoadImageFile(path, &image, &error)) << error;
    return image;
}

std::string FrameName(int f) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.png", f);
    return name;
}

// Mean colour distance (sum of the three channels' differences, levels) of
// the matte run from the run where everything is the person and from the
// run where nothing is, over the person (truth alpha above 250 with its
// 3 x 3 neighbours) and over the background far from the person (no truth
// alpha within 10 pixels). Green box pixels are left out.
struct Distances {
    double personToAll = 0, personToNone = 0, backgroundToAll = 0, backgroundToNone = 0;
};

Distances Compare(const hostkit::Image& matte, const hostkit::Image& all, const hostkit::Image& none,
                  const hostkit::Image& truth) {
    Distances d;
    int nP = 0, nB = 0;
    auto distance = [](const uint8_t* a, const uint8_t* b) {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    };
    for (int y = 10; y < kH - 10; ++y)
        for (int x = 10; x < kW - 10; ++x) {
            const uint8_t* m = matte.Pixel(x, y);
            if (m[1] > m[0] + 24 && m[1] > m[2] + 24) continue;
            int minA = 255, maxA = 0;
            for (int dy = -10; dy <= 10; ++dy)
                for (int dx = -10; dx <= 10; ++dx) {
                    const int a = truth.Pixel(x + dx, y + dy)[3];
                    if (dx >= -1 && dx <= 1 && dy >= -1 && dy <= 1) minA = std::min(minA, a);
                    maxA = std::max(maxA, a);
                }
            if (minA > 250) {
                d.personToAll += distance(m, all.Pixel(x, y));
                d.personToNone += distance(m, none.Pixel(x, y));
                ++nP;
            } else if (maxA == 0) {
                d.backgroundToAll += distance(m, all.Pixel(x, y));
                d.backgroundToNone += distance(m, none.Pixel(x, y));
                ++nB;
            }
        }
    EXPECT_GT(nP, 200);
    EXPECT_GT(nB, 2000);
    d.personToAll /= std::max(nP, 1);
    d.personToNone /= std::max(nP, 1);
    d.backgroundToAll /= std::max(nB, 1);
    d.backgroundToNone /= std::max(nB, 1);
    return d;
}

Box GreenBox(const hostkit::Image& out) {
    Box b;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            const uint8_t* p = out.Pixel(x, y);
            if (p[1] > p[0] + 24 && p[1] > p[2] + 24) b.Add(x, y);
        }
    return b;
}

Box AlphaBox(const hostkit::Image& truth) {
    Box b;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (truth.Pixel(x, y)[3] > 128) b.Add(x, y);
    return b;
}

}  // namespace

TEST(MatteEndToEnd, OpaquePhotographPersonGlowsAndIsBoxed) {
    const std::string media = mattetest::ScratchMedia();
    if (media.empty()) GTEST_SKIP() << "Debian's scratch package is not installed (scripts/install-deps.sh installs it)";
    testsupport::ScratchDir dir;
    std::string walker;
    for (int i = 1; i <= 6; ++i) walker += (i > 1 ? "," : "") + media + "/Costumes/People/dan" + std::to_string(i) + ".gif";
    const std::vector<std::string> common = {"--size", "256x144", "--frames", std::to_string(kFrames), "--fps", "12",
                                             "--walker", walker};
    std::vector<std::string> opaque = common, clear = common;
    opaque.insert(opaque.end(), {"--out", dir.File("in"), "--background", media + "/Backgrounds/Nature/beach-malibu.jpg"});
    clear.insert(clear.end(), {"--out", dir.File("truth")});
    for (const auto& args : {opaque, clear}) {
        const testsupport::RunResult made = testsupport::RunProcess(DEMO_INPUTS_EXE, args);
        ASSERT_EQ(made.exitCode, 0) << made.err;
    }

    // The matte run, and the same frames with everything and with nothing
    // counted as the person (Scope "Full Frame"; a luma key nothing passes).
    // Inertia 0: the body lag moves the look of a walking person behind
    // them as one piece by design, which this pixel-by-pixel comparison with
    // the unmoved looks would count against the matte.
    const std::vector<std::vector<std::string>> settings = {
        {"Scope=Person", "Mask_Source=Person Matte"}, {"Scope=Full Frame"}, {"Scope=Person", "Mask_Source=Luma Key", "Luma_Key=1"}};
    const char* runs[] = {"matte", "all", "none"};
    for (size_t r = 0; r < 3; ++r) {
        std::vector<std::string> args = {PYRO_PLUGIN_SO, dir.File("in"), "--frames", std::to_string(kFrames), "--fps",
                                         "12", "--check-state", "--set", "Info=", "--set", "Status=", "--set",
                                         "Box_Label=", "--set", "Inertia=0", "--out", dir.File(runs[r])};
        for (const std::string& s : settings[r]) args.insert(args.end(), {"--set", s});
        const testsupport::RunResult run = testsupport::RunProcess(FFGL_RENDER_EXE, args, {{"FX_DEMO_CLOCK", "1"}});
        ASSERT_EQ(run.exitCode, 0) << runs[r] << ": " << run.err;
        EXPECT_EQ(run.err.find("GL state"), std::string::npos) << run.err;
    }

    // From the third frame on the matte of two frames before is in use.
    Box first;
    double sumToAll = 0, sumToNone = 0;
    for (int f = 3; f <= kFrames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const hostkit::Image out = Load(dir.File("matte/" + FrameName(f)));
        const hostkit::Image truth = Load(dir.File("truth/" + FrameName(f)));
        ASSERT_EQ(out.width, kW);
        const Distances d = Compare(out, Load(dir.File("all/" + FrameName(f))), Load(dir.File("none/" + FrameName(f))), truth);
        std::printf("frame %d: person %.1f from all, %.1f from none; background %.1f from all, %.1f from none\n", f,
                    d.personToAll, d.personToNone, d.backgroundToAll, d.backgroundToNone);
        // The matte trails a walking person by two frames and misses some
        // hair and shadow, so the person is held to being nearer the look of
        // the person than of the background; the background to being that of
        // the background.
        EXPECT_LT(d.personToAll, d.personToNone) << "the person glows as a person";
        EXPECT_LT(d.backgroundToNone * 10, d.backgroundToAll) << "the background takes the tint";
        sumToAll += d.personToAll;
        sumToNone += d.personToNone;
        if (f < 6) continue;  // the box fades in over the first frames of its track
        const Box green = GreenBox(out), body = AlphaBox(truth);
        ASSERT_FALSE(green.Empty()) << "no target box";
        EXPECT_GT(green.CentreX(), static_cast<float>(body.x0)) << "box centre left of the person";
        EXPECT_LT(green.CentreX(), static_cast<float>(body.x1)) << "box centre right of the person";
        if (first.Empty()) first = green;
        if (f == kFrames) {
            EXPECT_GT(green.CentreX(), first.CentreX() + 4.0f) << "the box follows the person walking right";
        }
    }
    EXPECT_GT(sumToNone, 1.5 * sumToAll) << "over the frames the person looks like the person";
}
