// LookTest.cpp - the thermal look of build/ZubPyroglimmer.so read back from
// real frames and checked against the CPU evaluation of its colour maths:
// "Full Frame" colouring and coverage, the sensor noise and the scan line,
// HUD 0, Mix 0, empty read-outs, and colour never above coverage.
//
// Uniform inputs make the heat haze invisible, so every pixel has one
// expected colour up to the noise range (x 0.95 .. 1.02) plus the scan band.
#include <gtest/gtest.h>

#include <cmath>

#include "PyroSession.h"
#include "Scenes.h"

using hostkit::Image;
using pyroref::RGB;
using pyrotest::Rect;

namespace {

constexpr int kW = 256, kH = 144;
// Where the read-outs (top left) and the status line (bottom right) sit.
const Rect kReadOuts{0, kH * 3 / 4, kW / 2, kH};
const Rect kStatus{kW / 2, 0, kW, kH / 8};

class Look : public ::testing::Test {
protected:
    void SetUp() override {
        pyrotest::PrepareProcess();
        if (HasFatalFailure()) return;
        pyrotest::StartSession(&s, kW, kH);
    }
    void TearDown() override {
        if (s.Instance()) {
            EXPECT_TRUE(s.Stop());
        }
        pyrotest::ExpectCleanState(s);
    }
    Image Frame(const Image& input, double t) {
        Image out = pyrotest::Render(&s, input, t);
        pyrotest::ExpectColourWithinCoverage(out, "frame at t=" + std::to_string(t));
        return out;
    }
    hostkit::EffectSession s;
};

RGB Straight(int r, int g, int b, int a) {
    if (a == 0) return {};
    return {float(r) / float(a), float(g) / float(a), float(b) / float(a)};
}

}  // namespace

// "Full Frame" is the default Scope: the mask is 1 everywhere, so every pixel
// takes the inferno colouring of its luma and is fully covered, whatever the
// input's own coverage.
TEST_F(Look, FullFrameColoursEveryPixelAndCoversIt) {
    if (HasFatalFailure()) return;
    pyrotest::Set(&s, "HUD", "0");
    struct Case { const char* what; int r, g, b, a; } cases[] = {
        {"opaque", 153, 115, 77, 255},
        {"transparent", 0, 0, 0, 0},
        {"half covered", 40, 60, 20, 128},
        {"white", 255, 255, 255, 255},
    };
    double t = 2.0;  // scan band across the middle
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Image out = Frame(pyrotest::Uniform(kW, kH, c.r, c.g, c.b, c.a), t);
        const RGB want = pyroref::ThermalColour(Straight(c.r, c.g, c.b, c.a), 1.0f, 0.8f);
        std::string first;
        EXPECT_EQ(pyrotest::CountOutsideThermal(out, want, 1.0f, t, pyrotest::Whole(out), &first), 0) << first;
        t += 1.0 / 30.0;
    }
}

// The noise is one factor per 2 x 2 block of output pixels within 0.95..1.02,
// a new pattern 30 times a second; the scan band adds 0.07 x coverage at its
// centre, fract(t / 4) of the way up.
TEST_F(Look, SensorNoiseIsBlockyAndScanLineClimbs) {
    if (HasFatalFailure()) return;
    pyrotest::Set(&s, "HUD", "0");
    const Image input = pyrotest::Uniform(kW, kH, 153, 115, 77, 255);
    const RGB want = pyroref::ThermalColour(Straight(153, 115, 77, 255), 1.0f, 0.8f);

    const Image a = Frame(input, 2.0);        // band centre at y = 0.5
    const Image b = Frame(input, 2.0 + 0.04);  // next noise pattern, band nearly still
    float lo = 10, hi = 0;
    int unequalBlocks = 0, changedBlocks = 0, blocks = 0;
    for (int y = 0; y < kH / 4; y += 2)  // rows far from the band
        for (int x = 0; x < kW; x += 2) {
            const float r00 = a.Pixel(x, y)[0];
            for (const auto& [dx, dy] : {std::pair{1, 0}, {0, 1}, {1, 1}})
                unequalBlocks += std::abs(a.Pixel(x + dx, y + dy)[0] - r00) > 1 ? 1 : 0;
            const float ratio = r00 / (want.r * 255.0f);
            lo = std::min(lo, ratio);
            hi = std::max(hi, ratio);
            changedBlocks += std::abs(b.Pixel(x, y)[0] - r00) > 1 ? 1 : 0;
            ++blocks;
        }
    EXPECT_EQ(unequalBlocks, 0) << "pixels of one 2x2 block differ";
    EXPECT_LT(lo, 0.96f);
    EXPECT_GT(hi, 1.005f);
    EXPECT_GT(changedBlocks, blocks / 4) << "the pattern did not change between frames";

    auto rowMean = [&](const Image& img, int y) {
        double sum = 0;
        for (int x = 0; x < kW; ++x) sum += img.Pixel(x, y)[0];
        return sum / kW;
    };
    const int centre = kH / 2;
    const double lift = rowMean(a, centre) - rowMean(a, kH / 8);
    EXPECT_NEAR(lift, 255 * pyroref::ScanBand((centre + 0.5f) / kH, 2.0f), 2.5);
    // A quarter of the cycle later the band is a quarter higher.
    const Image c = Frame(input, 3.0);  // band at y = 0.75
    const int up = kH * 3 / 4;
    EXPECT_GT(rowMean(c, up) - rowMean(c, kH / 8), 15.0);
    EXPECT_LT(std::abs(rowMean(c, kH / 2) - rowMean(c, kH / 8)), 2.5);
}

// HUD 0 hides the read-outs, the status and the text-placed logo; HUD 1 on
// the same picture shows them (so the check would see them).
TEST_F(Look, HudZeroDrawsNoOverlay) {
    if (HasFatalFailure()) return;
    const Image input = pyrotest::Uniform(kW, kH, 153, 115, 77, 255);
    const RGB want = pyroref::ThermalColour(Straight(153, 115, 77, 255), 1.0f, 0.8f);
    std::string first;

    const Image shown = Frame(input, 1.0);
    EXPECT_GT(pyrotest::CountOutsideThermal(shown, want, 1.0f, 1.0, kReadOuts, &first), 50) << "read-outs missing";
    EXPECT_GT(pyrotest::CountOutsideThermal(shown, want, 1.0f, 1.0, kStatus, &first), 5) << "status missing";

    pyrotest::Set(&s, "HUD", "0");
    const Image hidden = Frame(input, 1.0 + 1.0 / 30);
    EXPECT_EQ(pyrotest::CountOutsideThermal(hidden, want, 1.0f, 1.0 + 1.0 / 30, pyrotest::Whole(hidden), &first), 0)
        << first;
}

// Mix 0 gives back the input (no colouring, no overlay although HUD is 1),
// with the sensor noise and the scan line still on top.
TEST_F(Look, MixZeroReturnsTheInputUnderNoiseAndScanLine) {
    if (HasFatalFailure()) return;
    const Image input = pyrotest::Uniform(kW, kH, 40, 60, 20, 128);
    const RGB straight = Straight(40, 60, 20, 128);
    std::string first;

    const Image full = Frame(input, 0.5);
    EXPECT_GT(pyrotest::CountOutsideThermal(full, straight, 128 / 255.0f, 0.5, pyrotest::Whole(full), &first), 1000)
        << "Mix 1 should colour the picture";

    pyrotest::Set(&s, "Mix", "0");
    const double t = 0.5 + 1.0 / 30;
    const Image none = Frame(input, t);
    EXPECT_EQ(pyrotest::CountOutsideThermal(none, straight, 128 / 255.0f, t, pyrotest::Whole(none), &first), 0) << first;
}

// With every read-out line empty there is no read-out backing either; the
// status line is unaffected.
TEST_F(Look, EmptyReadOutsDrawNoBacking) {
    if (HasFatalFailure()) return;
    const Image input = pyrotest::Uniform(kW, kH, 90, 140, 200, 255);
    const RGB want = pyroref::ThermalColour(Straight(90, 140, 200, 255), 1.0f, 0.8f);
    double t = 1.0;
    for (const char* info : {"", "||", "|"}) {
        SCOPED_TRACE(std::string("Info = '") + info + "'");
        pyrotest::Set(&s, "Info", info);
        const Image out = Frame(input, t);
        std::string first;
        EXPECT_EQ(pyrotest::CountOutsideThermal(out, want, 1.0f, t, kReadOuts, &first), 0) << first;
        EXPECT_GT(pyrotest::CountOutsideThermal(out, want, 1.0f, t, kStatus, &first), 5) << "status missing";
        t += 1.0 / 30;
    }
    // One non-empty line brings the backing back.
    pyrotest::Set(&s, "Info", "||X");
    const Image back = Frame(input, t);
    std::string first;
    EXPECT_GT(pyrotest::CountOutsideThermal(back, want, 1.0f, t, kReadOuts, &first), 50);
}

// Colour never exceeds coverage, also where everything that can add light
// meets soft edges: the moving figure's matte, the 3D volume and studio
// finish, a partial Mix, the overlay at its widest and a raised floor.
TEST_F(Look, ColourNeverExceedsCoverage) {
    if (HasFatalFailure()) return;
    struct Case { const char* scope; const char* volume; const char* studio; const char* mix; const char* background; }
    cases[] = {
        {"Person", "1", "1", "0.6", "0.35"},
        {"Person", "0", "0", "1", "0"},
        {"Full Frame", "1", "0.5", "0.3", "0"},
    };
    double t = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.scope) + " volume " + c.volume + " studio " + c.studio + " mix " + c.mix);
        pyrotest::Set(&s, "Scope", c.scope);
        pyrotest::Set(&s, "Volume_3D", c.volume);
        pyrotest::Set(&s, "Studio_3D", c.studio);
        pyrotest::Set(&s, "Mix", c.mix);
        pyrotest::Set(&s, "Background", c.background);
        pyrotest::Set(&s, "Line", "5");
        pyrotest::Set(&s, "Text_Size", "3");
        for (int f = 0; f < 6; ++f, t += 1.0 / 15) Frame(hostkit::RenderScene(hostkit::Scene::Figure, kW, kH, t), t);
    }
}
