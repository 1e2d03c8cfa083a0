// ExpectedPicturesTest.cpp - small frames of build/ZubPyroglimmer.so compared
// with the expected pictures in tests/effect/expected/, on the demo clock so
// every frame's time is the host's.
//
// A frame matches when at most 0.5 % of its pixels differ by more than 16
// levels in some channel and the mean difference stays below 1.5 levels
// (room for another Mesa version's rounding, none for a changed look). On a
// mismatch the actual frame and an amplified difference picture are written
// next to the test binary, in effect-mismatch/.
//
// After an intended change of the look, regenerate the pictures with
//   UPDATE_EXPECTED=1 build/tests/effect_tests --gtest_filter='ExpectedPictures*'
// (or scripts/update-expected.sh) and review them before committing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "PyroSession.h"
#include "Scenes.h"

using hostkit::Image;
using hostkit::Scene;

namespace {

struct Case {
    const char* name;
    Scene scene;
    int frames;
    double fps;
    std::vector<std::pair<std::string, std::string>> settings;
};

// How CTest and failure messages name a case.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Small sizes, each case a different corner of the look.
const Case kCases[] = {
    // The walking figure through its alpha: inferno body, box, tag, read-outs, status.
    {"figure-person", Scene::Figure, 24, 24, {{"Scope", "Person"}}},
    // Full Frame on an opaque ramp: the whole picture in the heat palette.
    {"gradient-full-frame", Scene::Gradient, 3, 12, {}},
    // The square after it stopped: a settled box, larger text, thick line, raised floor.
    {"square-settled", Scene::Square, 56, 20,
     {{"Scope", "Person"}, {"Background", "1"}, {"Tint", "0.5"}, {"Text_Size", "1.6"}, {"Line", "2.5"},
      {"Box_Label", "TARGET 01"}, {"Status", "SCAN OK"}}},
    // The 3D volume and studio finish under a partial Mix, the built-in pixel font.
    {"figure-volume", Scene::Figure, 16, 24,
     {{"Scope", "Person"}, {"Volume_3D", "1"}, {"Studio_3D", "0.7"}, {"Background", "0.5"}, {"Mix", "0.85"},
      {"Font", "Built-in Pixel"}}},
};

constexpr int kW = 160, kH = 90;

std::string ExpectedPath(const std::string& name) { return std::string(EFFECT_EXPECTED_DIR) + "/" + name + ".png"; }
std::string MismatchDir() { return std::string(EFFECT_MISMATCH_DIR); }

// |a - b| per channel, x4, opaque, for looking at.
Image Difference(const Image& a, const Image& b) {
    Image d(a.width, a.height);
    for (size_t i = 0; i < a.rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c)
            d.rgba[i + c] = static_cast<uint8_t>(std::min(255, 4 * std::abs(a.rgba[i + c] - b.rgba[i + c]) +
                                                                 4 * std::abs(a.rgba[i + 3] - b.rgba[i + 3])));
        d.rgba[i + 3] = 255;
    }
    return d;
}

class ExpectedPictures : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(ExpectedPictures, FrameMatchesTheExpectedPicture) {
    const Case& c = GetParam();
    pyrotest::PrepareProcess();
    if (HasFatalFailure()) return;
    hostkit::EffectSession s;
    pyrotest::StartSession(&s, kW, kH);
    if (HasFatalFailure()) return;
    for (const auto& [name, value] : c.settings) pyrotest::Set(&s, name, value);
    Image out;
    for (int f = 0; f < c.frames; ++f) {
        const double t = f / c.fps;
        out = pyrotest::Render(&s, hostkit::RenderScene(c.scene, kW, kH, t), t);
    }
    EXPECT_TRUE(s.Stop());
    pyrotest::ExpectCleanState(s);
    pyrotest::ExpectColourWithinCoverage(out, c.name);

    std::string error;
    const char* update = std::getenv("UPDATE_EXPECTED");
    if (update && *update && std::string(update) != "0") {
        ASSERT_TRUE(hostkit::WritePng(ExpectedPath(c.name), out, &error)) << error;
        std::printf("wrote %s\n", ExpectedPath(c.name).c_str());
        return;
    }
    Image expected;
    ASSERT_TRUE(hostkit::LoadImageFile(ExpectedPath(c.name), &expected, &error))
        << error << " (run with UPDATE_EXPECTED=1 to create it)";
    ASSERT_EQ(expected.width, out.width);
    ASSERT_EQ(expected.height, out.height);

    int far = 0;
    double sum = 0;
    for (size_t i = 0; i < out.rgba.size(); i += 4) {
        int worst = 0;
        for (int ch = 0; ch < 4; ++ch) {
            const int d = std::abs(out.rgba[i + ch] - expected.rgba[i + ch]);
            worst = std::max(worst, d);
            sum += d;
        }
        far += worst > 16 ? 1 : 0;
    }
    const int pixels = out.width * out.height;
    const double mean = sum / (4.0 * pixels);
    const bool match = far <= pixels / 200 && mean < 1.5;
    if (!match) {
        std::filesystem::create_directories(MismatchDir());
        const std::string actual = MismatchDir() + "/" + c.name + "-actual.png";
        const std::string diff = MismatchDir() + "/" + c.name + "-diff.png";
        EXPECT_TRUE(hostkit::WritePng(actual, out, &error)) << error;
        EXPECT_TRUE(hostkit::WritePng(diff, Difference(out, expected), &error)) << error;
        ADD_FAILURE() << c.name << ": " << far << " of " << pixels << " pixels differ by more than 16 levels, mean "
                      << mean << " levels; wrote " << actual << " and " << diff;
    }
}

INSTANTIATE_TEST_SUITE_P(Effect, ExpectedPictures, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });
