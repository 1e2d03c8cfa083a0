// TrackingBoxTest.cpp - the target boxes of build/ZubPyroglimmer.so on moving
// input: a green box follows a walking figure, an empty Box_Label leaves the
// box without its tag, and tracks too faint for the HUD level (or HUD 0) draw
// nothing at all.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "PyroSession.h"
#include "Scenes.h"
#include "TestSupport.h"

using hostkit::Image;
using hostkit::Scene;
using pyrotest::Rect;

namespace {

constexpr int kW = 192, kH = 108;
constexpr double kFps = 20;

using Settings = std::vector<std::pair<std::string, std::string>>;

struct SceneRun {
    std::vector<Image> inputs;
    std::vector<Image> outputs;
};

// Renders `frames` frames of a scene at kFps in a fresh instance.
SceneRun RenderScene(Scene scene, int frames, const Settings& settings) {
    SceneRun run;
    hostkit::EffectSession s;
    pyrotest::StartSession(&s, kW, kH);
    if (::testing::Test::HasFatalFailure()) return run;
    for (const auto& [name, value] : settings) pyrotest::Set(&s, name, value);
    for (int f = 0; f < frames; ++f) {
        const double t = f / kFps;
        run.inputs.push_back(hostkit::RenderScene(scene, kW, kH, t));
        run.outputs.push_back(pyrotest::Render(&s, run.inputs.back(), t));
        pyrotest::ExpectColourWithinCoverage(run.outputs.back(), "frame " + std::to_string(f + 1));
    }
    EXPECT_TRUE(s.Stop());
    pyrotest::ExpectCleanState(s);
    return run;
}

class TrackingBox : public ::testing::Test {
protected:
    void SetUp() override { pyrotest::PrepareProcess(); }
};

// Only the boxes and their centre crosses are green: no text lines.
const Settings kBoxesOnly = {{"Scope", "Person"}, {"Info", ""}, {"Status", ""}, {"Box_Label", ""}};

}  // namespace

TEST_F(TrackingBox, GreenBoxFollowsAWalkingFigure) {
    if (HasFatalFailure()) return;
    const SceneRun run = RenderScene(Scene::Figure, 44, kBoxesOnly);
    if (HasFatalFailure()) return;
    float firstBox = -1, firstFigure = -1, lastBox = 0, lastFigure = 0;
    for (size_t f = 12; f < run.outputs.size(); f += 4) {
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        const Rect box = pyrotest::GreenBounds(run.outputs[f], pyrotest::Whole(run.outputs[f]));
        const Rect figure = pyrotest::AlphaBounds(run.inputs[f], 127);
        ASSERT_FALSE(box.Empty()) << "no green box";
        EXPECT_NEAR(box.CentreX(), figure.CentreX(), 0.08 * kW);
        EXPECT_LT(box.y0, figure.CentreY());
        EXPECT_GT(box.y1, figure.CentreY());
        // The box surrounds the figure's body, not a sliver of it.
        EXPECT_GT(box.y1 - box.y0, 0.6f * static_cast<float>(figure.y1 - figure.y0));
        if (firstBox < 0) {
            firstBox = box.CentreX();
            firstFigure = figure.CentreX();
        }
        lastBox = box.CentreX();
        lastFigure = figure.CentreX();
    }
    // It travelled with the figure.
    EXPECT_GT(lastFigure - firstFigure, 0.15f * kW);
    EXPECT_NEAR(lastBox - firstBox, lastFigure - firstFigure, 0.05 * kW);
}

// A square that walks right for 2 s and stops: its box keeps its outline with
// an empty label, but loses the tag and its dark backing above the box.
TEST_F(TrackingBox, EmptyBoxLabelDrawsNoTagButKeepsTheBox) {
    if (HasFatalFailure()) return;
    for (const char* label : {"PYROGLIMMER", ""}) {
        SCOPED_TRACE(std::string("Box_Label '") + label + "'");
        const Settings settings = {{"Scope", "Person"}, {"Info", ""}, {"Status", ""}, {"Box_Label", label},
                                   {"Text_Size", "3"}};
        const SceneRun run = RenderScene(Scene::Square, 50, settings);
        if (HasFatalFailure()) return;
        const Image& out = run.outputs.back();
        const hostkit::SquareBox sq = hostkit::SquareSceneBox(kW, kH, static_cast<double>(run.outputs.size() - 1) / kFps);
        const int left = static_cast<int>(sq.left), top = static_cast<int>(sq.bottom + sq.side);

        const Rect outline{left - 4, top - 4, static_cast<int>(sq.left + sq.side) + 4, top + 4};
        EXPECT_GT(pyrotest::CountGreen(out, outline), 20) << "no box outline along the square's top";

        // The tag of Text_Size 3 is about 10 pixels high, starting ~2 above the box.
        const Rect tag{left, top + 5, left + 20, std::min(kH, top + 11)};
        int covered = 0;
        for (int y = tag.y0; y < tag.y1; ++y)
            for (int x = tag.x0; x < tag.x1; ++x) covered += out.Pixel(x, y)[3] > 25 ? 1 : 0;
        if (*label)
            EXPECT_GT(covered, (tag.x1 - tag.x0) * (tag.y1 - tag.y0) / 2) << "tag missing";
        else
            EXPECT_EQ(covered, 0) << "something drawn where the tag would be";
    }
}

// A track draws at its strength x HUD and is skipped below 0.02: with HUD
// 0.019 no track can ever draw, so the frames are those of HUD 0 (which
// draws no boxes at all), while HUD 0.05 shows the full-strength box.
TEST_F(TrackingBox, TracksTooFaintForTheHudLevelDrawNothing) {
    if (HasFatalFailure()) return;
    auto settings = [](const char* hud) {
        return Settings{{"Scope", "Person"}, {"Info", ""}, {"Status", ""}, {"HUD", hud}};
    };
    const SceneRun off = RenderScene(Scene::Square, 36, settings("0"));
    const SceneRun faint = RenderScene(Scene::Square, 36, settings("0.019"));
    const SceneRun dim = RenderScene(Scene::Square, 36, settings("0.05"));
    if (HasFatalFailure()) return;
    int dimDiffers = 0;
    for (size_t f = 0; f < off.outputs.size(); ++f) {
        SCOPED_TRACE("frame " + std::to_string(f + 1));
        EXPECT_EQ(pyrotest::CountGreen(off.outputs[f], pyrotest::Whole(off.outputs[f])), 0) << "HUD 0 drew green";
        EXPECT_LE(testsupport::MaxDifference(off.outputs[f], faint.outputs[f]), 1);
        dimDiffers += testsupport::MaxDifference(off.outputs[f], dim.outputs[f]) > 4 ? 1 : 0;
    }
    EXPECT_GT(dimDiffers, 10) << "HUD 0.05 never showed the box";
}
