// TrackingBoxTest.cpp - the target boxes of build/ZubPyroglimmer.so on moving
// input: a green box follows a walking figure, an empty Box_Label leaves the
// box without its tag, tracks too faint for the HUD level (or HUD 0) draw
// nothing at all, and tags stay readable wherever the boxes are.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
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

namespace {

// Still people: bright opaque rectangles (uv x0, y0, x1, y1) over transparency.
hostkit::Image StillPeople(const std::vector<std::array<float, 4>>& boxes) {
    Image img(kW, kH);
    for (const auto& b : boxes)
        for (int y = static_cast<int>(b[1] * kH); y < std::min(kH, static_cast<int>(b[3] * kH)); ++y)
            for (int x = static_cast<int>(b[0] * kW); x < std::min(kW, static_cast<int>(b[2] * kW)); ++x) {
                uint8_t* p = img.Pixel(x, y);
                p[0] = 220, p[1] = 170, p[2] = 130, p[3] = 255;
            }
    return img;
}

// The last of `frames` frames of a still input.
Image LastFrame(const Image& input, int frames, const Settings& settings) {
    hostkit::EffectSession s;
    pyrotest::StartSession(&s, kW, kH);
    if (::testing::Test::HasFatalFailure()) return {};
    for (const auto& [name, value] : settings) pyrotest::Set(&s, name, value);
    Image out;
    for (int f = 0; f < frames; ++f) out = pyrotest::Render(&s, input, f / kFps);
    EXPECT_TRUE(s.Stop());
    pyrotest::ExpectCleanState(s);
    return out;
}

size_t Index(int x, int y) { return static_cast<size_t>(y) * kW + static_cast<size_t>(x); }

// Pixels where two renders differ by more than 12 levels in any channel: what
// the one text parameter changed between them drew.
std::vector<char> Changed(const Image& a, const Image& b) {
    std::vector<char> changed(static_cast<size_t>(kW) * kH, 0);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            for (int c = 0; c < 4; ++c)
                if (std::abs(a.Pixel(x, y)[c] - b.Pixel(x, y)[c]) > 12) changed[Index(x, y)] = 1;
    return changed;
}

Rect Bounds(const std::vector<char>& mask) {
    Rect r{kW, kH, 0, 0};
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x)
            if (mask[Index(x, y)])
                r = {std::min(r.x0, x), std::min(r.y0, y), std::max(r.x1, x + 1), std::max(r.y1, y + 1)};
    return r;
}

int CountIn(const std::vector<char>& mask, const Rect& r) {
    int n = 0;
    for (int y = std::max(r.y0, 0); y < std::min(r.y1, kH); ++y)
        for (int x = std::max(r.x0, 0); x < std::min(r.x1, kW); ++x) n += mask[Index(x, y)];
    return n;
}

}  // namespace

// A table of box layouts through the plug-in: the tag (what Box_Label adds)
// shows in full, and never on the read-outs (what Info adds) or the status
// line (what Status adds); tags of boxes side by side do not print over each
// other.
TEST_F(TrackingBox, TagsStayOnScreenAndOffTheText) {
    if (HasFatalFailure()) return;
    const Settings base = {{"Scope", "Person"}, {"Text_Size", "2"}};
    auto with = [&](Settings extra) {
        Settings s = base;
        s.insert(s.end(), extra.begin(), extra.end());
        return s;
    };
    constexpr int kFrames = 14;  // the boxes have settled on the still people
    const Image empty(kW, kH);
    const std::vector<char> readout =
        Changed(LastFrame(empty, 2, with({{"Status", ""}})), LastFrame(empty, 2, with({{"Status", ""}, {"Info", ""}})));
    const std::vector<char> status =
        Changed(LastFrame(empty, 2, with({{"Info", ""}})), LastFrame(empty, 2, with({{"Info", ""}, {"Status", ""}})));
    const Rect readoutBox = Bounds(readout), statusBox = Bounds(status);
    ASSERT_FALSE(readoutBox.Empty());
    ASSERT_FALSE(statusBox.Empty());

    struct Case {
        const char* what;
        std::vector<std::array<float, 4>> people;
    };
    const Case cases[] = {
        {"room above: the reference tag", {{0.45f, 0.2f, 0.6f, 0.7f}}},
        {"top reaching the top edge", {{0.45f, 0.3f, 0.6f, 1.0f}}},
        {"over the read-outs, top left", {{0.03f, 0.35f, 0.2f, 0.85f}}},
        {"short one in the status corner", {{0.8f, 0.0f, 0.9f, 0.07f}}},
        {"two side by side", {{0.35f, 0.2f, 0.40f, 0.7f}, {0.42f, 0.2f, 0.47f, 0.7f}}},
    };
    int referenceTag = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image input = StillPeople(c.people);
        const Image on = LastFrame(input, kFrames, base);
        const Image off = LastFrame(input, kFrames, with({{"Box_Label", ""}}));
        if (HasFatalFailure()) return;
        const std::vector<char> tag = Changed(on, off);
        const int tagPixels = CountIn(tag, {0, 0, kW, kH});
        if (referenceTag == 0) referenceTag = tagPixels;
        ASSERT_GT(referenceTag, 40) << "the reference tag is missing";
        // Shown in full: as large as the reference tag, once per box.
        EXPECT_GE(tagPixels, static_cast<int>(0.9 * referenceTag * static_cast<double>(c.people.size())));
        EXPECT_EQ(CountIn(tag, readoutBox), 0) << "a tag on the read-outs";
        EXPECT_EQ(CountIn(tag, statusBox), 0) << "a tag on the status line";
    }
}
