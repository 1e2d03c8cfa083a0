// TimeUnitCliTest.cpp - the effect driven by ffgl-render with the host time
// sent in milliseconds draws what it draws with seconds: every frame of the
// run, and the last frame against the expected picture.
#include <gtest/gtest.h>

#include <filesystem>

#include "Image.h"
#include "TestSupport.h"

using testsupport::RunProcess;
using testsupport::ScratchDir;

namespace {

// One run, rendered twice, once per time unit; name also names both runs' output folders, e.g.
// "square-settled-s" and "square-settled-ms".
struct Case {
    const char* name;     // also the expected picture's name
    const char* scene;
    int frames;
    const char* fps;
    std::vector<std::string> settings;
};

// A failed load adds a test failure but still pushes the image, so the result always holds count
// entries and the per-frame indexing below stays in range.
std::vector<hostkit::Image> Frames(const std::string& folder, int count) {
    std::vector<hostkit::Image> frames;
    for (int f = 1; f <= count; ++f) {
        char name[32];
        // Frames are numbered from 1 and zero-padded to four digits, e.g. frame 7 gives
        // "/frame_0007.png".
        std::snprintf(name, sizeof name, "/frame_%04d.png", f);
        hostkit::Image image;
        std::string error;
        EXPECT_TRUE(hostkit::LoadImageFile(folder + name, &image, &error)) << error;
        frames.push_back(std::move(image));
    }
    return frames;
}

}  // namespace

TEST(TimeUnitCli, MillisecondHostDrawsTheSecondsPictures) {
    const Case cases[] = {
        // The square walks for 2 s and stops: its box and the physics settle.
        {"square-settled", "scene:square", 56, "20",
         {"--set", "Scope=Person", "--set", "Background=1", "--set", "Tint=0.5", "--set", "Text_Size=1.6", "--set",
          "Line=2.5", "--set", "Box_Label=TARGET 01", "--set", "Status=SCAN OK"}},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        // runs[0] holds the seconds run and runs[1] the milliseconds run, in the order of units.
        std::vector<hostkit::Image> runs[2];
        const char* units[2] = {"s", "ms"};
        for (int u = 0; u < 2; ++u) {
            const std::string out = dir.File(std::string(c.name) + "-" + units[u]);
            std::vector<std::string> args = {PYRO_PLUGIN_SO, c.scene, "--size", "160x90", "--frames",
                                             std::to_string(c.frames), "--fps", c.fps, "--time-unit", units[u],
                                             "--out", out};
            args.insert(args.end(), c.settings.begin(), c.settings.end());
            // Both runs get the same environment, so the time unit is the only difference between
            // them.
            const testsupport::RunResult r = RunProcess(FFGL_RENDER_EXE, args, {{"FX_DEMO_CLOCK", "1"}});
            // Stops the test before loading frames a failed run may not have written.
            ASSERT_EQ(r.exitCode, 0) << c.name << " " << units[u] << ": " << r.err;
            runs[u] = Frames(out, c.frames);
        }
        // Every frame of the milliseconds run must match the same frame of the seconds run within
        // 1.
        for (size_t f = 0; f < static_cast<size_t>(c.frames); ++f)
            EXPECT_LE(testsupport::MaxDifference(runs[0][f], runs[1][f]), 1) << c.name << ", frame " << f + 1;

        hostkit::Image expected;
        std::string error;
        ASSERT_TRUE(hostkit::LoadImageFile(std::string(EFFECT_EXPECTED_DIR) + "/" + c.name + ".png", &expected, &error))
            << error;
        // The effect tests' own tolerance for another Mesa's rounding.
        const hostkit::Image& last = runs[1].back();
        // Both buffers are indexed together below, so their sizes must agree first.
        ASSERT_EQ(last.rgba.size(), expected.rgba.size());
        int far = 0;
        // Steps one RGBA pixel at a time; a pixel counts as far when its worst channel differs by
        // more than 16.
        for (size_t i = 0; i < last.rgba.size(); i += 4) {
            int worst = 0;
            for (size_t ch = 0; ch < 4; ++ch)
                worst = std::max(worst, std::abs(last.rgba[i + ch] - expected.rgba[i + ch]));
            far += worst > 16 ? 1 : 0;
        }
        // At 160x90, 14400 / 200 allows at most 72 far pixels.
        EXPECT_LE(far, last.width * last.height / 200) << c.name;
    }
}

TEST(TimeUnitCli, RejectsOtherUnits) {
    const testsupport::RunResult r = RunProcess(FFGL_RENDER_EXE, {PYRO_PLUGIN_SO, "--time-unit", "us"});
    // Exit code 2 and this message are what an unsupported unit such as "us" must produce.
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("--time-unit expects s or ms"), std::string::npos) << r.err;
}
