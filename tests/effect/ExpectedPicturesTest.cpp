// ExpectedPicturesTest.cpp - small frames of build/ZubPyroglimmer.so compared
// with the expected pictures in tests/effect/expected/, on the demo clock so
// every frame's time is the host's.
//
// The cases and the tolerance are in ExpectedPictureCases.h. On a mismatch
// the actual frame and an amplified difference picture are written next to
// the test binary, in effect-mismatch/.
//
// After an intended change of the look, regenerate the pictures with
//   UPDATE_EXPECTED=1 build/tests/effect_tests --gtest_filter='ExpectedPictures*'
// (or scripts/update-expected.sh) and review them before committing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <ostream>

#include "ExpectedPictureCases.h"
#include "PyroSession.h"
#include "Scenes.h"

using hostkit::Image;
using hostkit::Scene;

namespace {

using Case = pyrotest::PictureCase;

constexpr int kW = pyrotest::kPictureWidth, kH = pyrotest::kPictureHeight;

std::string ExpectedPath(const std::string& name) { return pyrotest::ExpectedPicturePath(name); }
std::string MismatchDir() { return std::string(EFFECT_MISMATCH_DIR); }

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

    const pyrotest::PictureComparison comparison = pyrotest::ComparePictures(out, expected);
    const int pixels = out.width * out.height;
    const bool match = comparison.Matches(pixels);
    if (!match) {
        std::filesystem::create_directories(MismatchDir());
        const std::string actual = MismatchDir() + "/" + c.name + "-actual.png";
        const std::string diff = MismatchDir() + "/" + c.name + "-diff.png";
        EXPECT_TRUE(hostkit::WritePng(actual, out, &error)) << error;
        EXPECT_TRUE(hostkit::WritePng(diff, pyrotest::DifferencePicture(out, expected), &error)) << error;
        ADD_FAILURE() << c.name << ": " << comparison.Describe(pixels) << "; wrote " << actual << " and " << diff;
    }
}

INSTANTIATE_TEST_SUITE_P(Effect, ExpectedPictures, ::testing::ValuesIn(pyrotest::PictureCases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             std::string name = param.param.name;
                             for (char& ch : name)
                                 if (ch == '-') ch = '_';
                             return name;
                         });
