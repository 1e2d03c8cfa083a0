// OverlaySplitTest.cpp - the main pass drawn in two parts: the program
// without the effect's overlay over the whole output, the one with it only
// over the rectangles the effect names. Box-to-pixel conversion, then a probe
// effect on the real frame pipeline whose overlay is a coloured box.
#include "PipelineFixture.h"

#include <OverlayRects.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using fieldtest::Host;
using fieldtest::ProbeEffect;
using testsupport::FloatImage;

// Pixel (x, y) has its centre at P ((x + 0.5) / 32 * aspect, (y + 0.5) / 18)
// on a 32 x 18 output whose resolution is 32 x 18 (aspect 16/9): one pixel
// is 1/18 in P. Box edges sit between centres, away from rounding.
TEST(OverlayRects, BoxesBecomeThePixelsTheirCentresReachPlusAMargin) {
    const fx::OverlayFrame frame{32.0f, 18.0f};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        fx::OverlayBox box;
        int margin;
        fx::PixelRect expected;
    };
    const Case cases[] = {
        {"centres 9..17 x 4..13", {9.3f / 18, 4.3f / 18, 17.7f / 18, 13.7f / 18}, 0, {9, 4, 18, 14}},
        {"between centres, no margin", {9.7f / 18, 4.7f / 18, 10.2f / 18, 5.2f / 18}, 0, {}},
        {"between centres, margin 1", {9.7f / 18, 4.7f / 18, 10.2f / 18, 5.2f / 18}, 1, {9, 4, 11, 6}},
        {"margin 2", {9.3f / 18, 4.3f / 18, 9.7f / 18, 4.7f / 18}, 2, {7, 2, 12, 7}},
        {"clipped to the output", {-5.0f, -5.0f, 0.7f / 18, 17.7f / 18}, 2, {0, 0, 3, 18}},
        {"beyond the right edge", {2.0f, 0.0f, 3.0f, 1.0f}, 2, {}},
        {"below the output", {0.0f, -1.0f, 1.0f, -0.5f}, 2, {}},
        {"inverted", {1.0f, 0.5f, 0.5f, 0.6f}, 2, {}},
        {"NaN corner", {nan, 0.2f, 1.0f, 0.6f}, 2, {}},
        {"whole output", fx::WholeOutputBox(), 2, {0, 0, 32, 18}},
    };
    for (const Case& c : cases) {
        const fx::PixelRect r = fx::PixelRectOfBox(c.box, frame, 32, 18, c.margin);
        if (c.expected.Empty()) {
            EXPECT_TRUE(r.Empty()) << c.what;
            continue;
        }
        EXPECT_EQ(r.x0, c.expected.x0) << c.what;
        EXPECT_EQ(r.y0, c.expected.y0) << c.what;
        EXPECT_EQ(r.x1, c.expected.x1) << c.what;
        EXPECT_EQ(r.y1, c.expected.y1) << c.what;
    }
    // A drawn area of another size than the resolution (the host viewport
    // differs from the size at InitGL): P still follows the resolution.
    const fx::PixelRect r = fx::PixelRectOfBox({9.3f / 18, 4.3f / 18, 17.7f / 18, 13.7f / 18}, frame, 64, 36, 0);
    EXPECT_EQ(r.x0, 19);
    EXPECT_EQ(r.x1, 35);
    EXPECT_EQ(r.y0, 9);
    EXPECT_EQ(r.y1, 27);
}

TEST(OverlayRects, RectangleVerticesCarryTheScreenQuadsUv) {
    std::vector<float> v;
    fx::AppendRectVertices({8, 9, 16, 18}, 32, 18, &v);
    fx::AppendRectVertices({4, 4, 4, 10}, 32, 18, &v);  // empty: nothing
    ASSERT_EQ(v.size(), 30u);
    for (size_t i = 0; i < v.size(); i += 5) {
        EXPECT_FLOAT_EQ(v[i + 2], v[i] * 2.0f - 1.0f);
        EXPECT_FLOAT_EQ(v[i + 3], v[i + 1] * 2.0f - 1.0f);
        EXPECT_TRUE(v[i] == 0.25f || v[i] == 0.5f) << v[i];
        EXPECT_TRUE(v[i + 1] == 0.5f || v[i + 1] == 1.0f) << v[i + 1];
    }
}

// The overlay: a green box at probeBox (P space) while Probe_Out is above 0,
// compiled out by FX_USE_PROBE_HUD 0. probeBox is set in the effect's hook,
// so the second part only shows it when the hooks ran for its program too.
const char* const kOverlayBody = R"GLSL(
#ifndef FX_USE_PROBE_HUD
#define FX_USE_PROBE_HUD 1
#endif
uniform vec4 probeBox;
void main()
{
    vec4 c = texture(inputTexture, i_uv);
#if FX_USE_PROBE_HUD
    if (Probe_Out > 0.0) {
        vec2 P = toP(i_uv / maxUV);
        if (all(greaterThanEqual(P, probeBox.xy)) && all(lessThanEqual(P, probeBox.zw)))
            c = vec4(0.1 * Probe_Out, 0.9, 0.1, 1.0);
    }
#endif
    fragColor = c;
}
)GLSL";

class OverlayProbe : public ProbeEffect {
public:
    OverlayProbe() : ProbeEffect(kOverlayBody, 2) {
        AddParamSwitch("FX_USE_PROBE_HUD", "Probe_Out", 0.0f);
        SetOverlaySwitch("FX_USE_PROBE_HUD");
    }
    fx::OverlayBox drawn;     // where the overlay is
    fx::OverlayBox reported;  // where the effect says it is

protected:
    void SetEffectUniforms(fx::FrameContext& frame) override {
        ProbeEffect::SetEffectUniforms(frame);
        frame.Program().Set("probeBox", drawn.x0, drawn.y0, drawn.x1, drawn.y1);
    }
    void OverlayBoxes(const fx::OverlayFrame&, std::vector<fx::OverlayBox>* boxes) override {
        boxes->push_back(reported);
    }
};

class OverlaySplit : public fieldtest::SmallHostTest {
protected:
    // Frames until the pass is drawn in two parts (the variants may compile
    // in the background); false when it never is.
    bool FramesUntilSplit(OverlayProbe& effect) {
        for (int i = 0; i < 40; ++i) {
            if (host.Frame(effect, 0.1 * ++frames) != FFResult(FF_SUCCESS)) return false;
            if (effect.DrewOverlaySplit()) return true;
        }
        return false;
    }
    // Pixels showing the overlay must be exactly those whose centre lies in
    // `box` (P space); every other pixel is the input.
    void ExpectOverlayExactlyIn(const fx::OverlayBox& box, const std::string& what) {
        const FloatImage out = host.ReadOutput();
        int shown = 0;
        for (int y = 0; y < out.height; ++y)
            for (int x = 0; x < out.width; ++x) {
                const float px = (static_cast<float>(x) + 0.5f) / 18.0f, py = (static_cast<float>(y) + 0.5f) / 18.0f;
                const bool in = px >= box.x0 && px <= box.x1 && py >= box.y0 && py <= box.y1;
                const float expected[4] = {in ? 0.5f : 0.2f, in ? 0.9f : 0.4f, in ? 0.1f : 0.6f, 1.0f};
                shown += in;
                for (size_t c = 0; c < 4; ++c)
                    ASSERT_NEAR(out.At(x, y)[c], expected[c], 1e-3f) << what << " at " << x << "," << y;
            }
        EXPECT_GT(shown, 0) << what;
    }
};

TEST_F(OverlaySplit, OverlayIsDrawnOnlyInsideItsRectanglesAndTheFrameLooksTheSame) {
    OverlayProbe effect;
    effect.Set("Inertia", 0.0f);
    effect.Set("Probe_Out", 5.0f);
    // Box edges between pixel centres: x 8.9 .. 14.1, y 4.9 .. 10.1 pixels.
    effect.drawn = {9.4f / 18, 5.4f / 18, 14.6f / 18, 10.6f / 18};
    effect.reported = effect.drawn;
    const FFGLViewportStruct vp{0, 0, 32, 18};
    ASSERT_EQ(effect.InitGL(&vp), FFResult(FF_SUCCESS));

    // On at load: both parts' programs exist without compiling on the render
    // thread (made at Init, or in the background where the driver can).
    ASSERT_TRUE(FramesUntilSplit(effect));
    EXPECT_TRUE(effect.DrawsVariant()) << "the whole output is drawn without the overlay";
    EXPECT_EQ(effect.OverlayRectCount(), 1);
    ExpectOverlayExactlyIn(effect.drawn, "split, exact box");

    // A box reported too small cuts the overlay at its rectangle (two pixels
    // of margin): the proof that the rest comes from the program without it.
    effect.reported = {9.4f / 18, 5.4f / 18, 9.6f / 18, 5.6f / 18};  // pixel (9, 5) and its margin
    ASSERT_EQ(host.Frame(effect, 0.1 * ++frames), FFResult(FF_SUCCESS));
    ASSERT_TRUE(effect.DrewOverlaySplit());
    ExpectOverlayExactlyIn({9.4f / 18, 5.4f / 18, 11.6f / 18, 7.6f / 18}, "split, box cut to (9..11, 5..7)");

    // A box the output does not show: nothing drawn in the second part.
    effect.reported = {5.0f, 5.0f, 6.0f, 6.0f};
    ASSERT_EQ(host.Frame(effect, 0.1 * ++frames), FFResult(FF_SUCCESS));
    EXPECT_TRUE(effect.DrewOverlaySplit());
    EXPECT_EQ(effect.OverlayRectCount(), 0);
    const FloatImage out = host.ReadOutput();
    EXPECT_NEAR(out.At(12, 8)[1], 0.4f, 1e-3f) << "no overlay";

    // Rectangles over more than half the output: one draw with the overlay.
    effect.reported = {0.0f, 0.0f, 1.5f, 0.8f};
    ASSERT_EQ(host.Frame(effect, 0.1 * ++frames), FFResult(FF_SUCCESS));
    EXPECT_FALSE(effect.DrewOverlaySplit());
    ExpectOverlayExactlyIn(effect.drawn, "one draw, box reported over two thirds of the output");

    // Overlay off: one draw with the variant without it.
    effect.Set("Probe_Out", 0.0f);
    ASSERT_EQ(host.Frame(effect, 0.1 * ++frames), FFResult(FF_SUCCESS));
    EXPECT_FALSE(effect.DrewOverlaySplit());
    effect.DeInitGL();
}

TEST_F(OverlaySplit, FullProgramSwitchDrawsTheOverlayInOnePass) {
    setenv("FX_FULL_PROGRAM", "1", 1);
    OverlayProbe effect;
    effect.Set("Inertia", 0.0f);
    effect.Set("Probe_Out", 5.0f);
    effect.drawn = {9.4f / 18, 5.4f / 18, 14.6f / 18, 10.6f / 18};
    effect.reported = {5.0f, 5.0f, 6.0f, 6.0f};  // would cut everything off if used
    const FFGLViewportStruct vp{0, 0, 32, 18};
    const FFResult init = effect.InitGL(&vp);
    unsetenv("FX_FULL_PROGRAM");
    ASSERT_EQ(init, FFResult(FF_SUCCESS));
    ASSERT_EQ(host.Frame(effect, 0.1), FFResult(FF_SUCCESS));
    EXPECT_FALSE(effect.DrewOverlaySplit());
    ExpectOverlayExactlyIn(effect.drawn, "full program");
    effect.DeInitGL();
}

}  // namespace
