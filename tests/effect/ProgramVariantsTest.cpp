// ProgramVariantsTest.cpp - the cheaper program variants the framework draws
// while features are off give the picture of the full program: the same
// frames rendered by one instance with variants and one kept on the full
// program (FX_FULL_PROGRAM), parameters changing between frames as a VJ
// changes them. Each setting is held for kHeldFrames frames, long enough for
// its variant to be compiled and drawn (it is started only once wanted for
// ProgramVariants::kSettleFrames frames in a row).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "PyroSession.h"
#include "Scenes.h"

using hostkit::Image;

namespace {

constexpr int kW = 64, kH = 36;
// ProgramVariants::kSettleFrames (8) frames to start a variant, one to draw it.
constexpr int kHeldFrames = 9;

using Settings = std::vector<std::pair<const char*, const char*>>;

struct VariantCase {
    const char* what;
    Settings start;                // before the first frame
    std::vector<Settings> changes;  // each applied, then held for kHeldFrames frames
};

std::vector<Image> RenderCase(const VariantCase& c, bool fullProgram) {
    if (fullProgram) setenv("FX_FULL_PROGRAM", "1", 1);
    hostkit::EffectSession s;
    pyrotest::StartSession(&s, kW, kH);
    unsetenv("FX_FULL_PROGRAM");
    std::vector<Image> out;
    if (::testing::Test::HasFatalFailure()) return out;
    for (const auto& [name, value] : c.start) pyrotest::Set(&s, name, value);
    int frame = 0;
    for (const Settings& change : c.changes) {
        for (const auto& [name, value] : change) pyrotest::Set(&s, name, value);
        for (int i = 0; i < kHeldFrames; ++i, ++frame) {
            const double t = 0.4 + 0.05 * frame;
            out.push_back(pyrotest::Render(&s, hostkit::RenderScene(hostkit::Scene::Figure, kW, kH, t), t));
        }
    }
    EXPECT_TRUE(s.Stop());
    pyrotest::ExpectCleanState(s);
    return out;
}

// Largest channel difference and how many channels differ at all.
std::pair<int, int> Compare(const Image& a, const Image& b) {
    int worst = 0, differing = 0;
    for (size_t i = 0; i < a.rgba.size() && i < b.rgba.size(); ++i) {
        const int d = std::abs(int(a.rgba[i]) - int(b.rgba[i]));
        worst = std::max(worst, d);
        differing += d != 0;
    }
    return {worst, differing};
}

}  // namespace

TEST(ProgramVariants, EveryFrameLooksAsTheFullProgramDrawsIt) {
    pyrotest::PrepareProcess();
    if (HasFatalFailure()) return;
    const VariantCase cases[] = {
        {"HUD and Inertia 0", {{"Scope", "Person"}, {"HUD", "0"}, {"Inertia", "0"}}, {{}}},
        // The overlay on: the frame drawn without it, then the overlay's
        // rectangles with it (the boxes around the walking figure, the
        // read-outs, the status line).
        {"defaults", {}, {{}}},
        {"big text, thick lines, then small", {{"Text_Size", "3"}, {"Line", "5"}}, {{}, {{"Text_Size", "0.3"}, {"Line", "0.5"}}}},
        {"changed while running",
         {{"Scope", "Person"}},
         {{}, {{"Studio_3D", "0.8"}, {"HUD", "0"}}, {{"Studio_3D", "0"}, {"Volume_3D", "1"}}, {{"HUD", "1"}}}},
    };
    for (const VariantCase& c : cases) {
        const std::vector<Image> full = RenderCase(c, true);
        const std::vector<Image> variants = RenderCase(c, false);
        if (HasFatalFailure()) return;
        ASSERT_EQ(full.size(), c.changes.size() * kHeldFrames) << c.what;
        ASSERT_EQ(variants.size(), full.size()) << c.what;
        for (size_t i = 0; i < full.size(); ++i) {
            const auto [worst, differing] = Compare(full[i], variants[i]);
            // Differently compiled code may round a channel the other way.
            EXPECT_LE(worst, 1) << c.what << ", frame " << i << ": " << differing << " channels differ";
        }
    }
}
